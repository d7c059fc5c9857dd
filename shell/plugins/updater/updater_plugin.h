// The updater plugin.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

Plugin make_updater_plugin();

}  // namespace shell
