// Runs in the first process when a second one hands over its arguments and directory.
#pragma once

#include <string>
#include <vector>

#include "shell/core/app.h"

namespace host {

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace host
