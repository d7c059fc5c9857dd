// The autostart plugin.
#pragma once

#include <string>
#include <vector>

#include "shell/core/plugin.h"

namespace shell {

// What the start-at-login entry starts: this executable with these arguments. Kept as the
// plugin's state once it is set up.
struct AutostartLaunch {
  std::vector<std::string> arguments;
};

Plugin make_autostart_plugin(std::vector<std::string> launcher_arguments);

}  // namespace shell
