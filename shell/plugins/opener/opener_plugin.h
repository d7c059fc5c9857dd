// The opener plugin.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

Plugin make_opener_plugin();

}  // namespace shell
