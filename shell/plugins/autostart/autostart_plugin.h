// The autostart plugin.
#pragma once

#include <string>
#include <vector>

#include "shell/core/plugin.h"

namespace shell {

Plugin make_autostart_plugin(std::vector<std::string> launcher_arguments);

}  // namespace shell
