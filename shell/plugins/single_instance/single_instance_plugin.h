// The single-instance plugin.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/core/plugin.h"

namespace shell {

// Runs in the first process when a second one hands over: its arguments (program path first)
// and its current directory.
using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

Plugin make_single_instance_plugin(SecondInstanceCallback on_second_instance);

}  // namespace shell
