// The single-instance plugin: the first process of an identifier keeps running and receives what
// later processes hand over; a later process hands over its directory and arguments and exits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/core/plugin.h"

namespace shell {

// Runs in the first process, on the main thread, when a later one hands over: its arguments
// (program path first) and its current directory.
using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

// Its setup is the single-instance check, keyed by the application's identifier. A later process
// hands over and ends there with exit code 0, after the shell's clean-up, whether or not the
// first one took the data.
Plugin make_single_instance_plugin(SecondInstanceCallback on_second_instance);

}  // namespace shell
