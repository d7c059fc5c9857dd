// The global-shortcut plugin.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

Plugin make_global_shortcut_plugin();

}  // namespace shell
