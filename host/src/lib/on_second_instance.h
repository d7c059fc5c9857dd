// What the running process does when a later one hands over its arguments and directory.
#pragma once

#include <string>
#include <vector>

#include "shell/core/app.h"

namespace host {

// Forwards a deep link among `args` (program path first) to the pages, then shows, unminimizes
// and focuses window `main` when it exists; every result is ignored.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace host
