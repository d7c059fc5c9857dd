// The autostart plugin: the page switches the application's start-at-login entry on and off.
// The entry is named after the product name and starts this executable with the launcher
// arguments.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "shell/core/plugin.h"

namespace shell {

// What the start-at-login entry starts: this executable with these arguments. Kept as the
// plugin's state once it is set up.
struct AutostartLaunch {
  std::vector<std::string> arguments;
};

// Where the entry lives; by default the platform's start-at-login entry.
struct AutostartStore {
  std::function<common::Result<bool>(std::string_view name)> is_enabled;
  std::function<common::Status(const platform::AutostartEntry&)> enable;
  std::function<common::Status(std::string_view name)> disable;
};

AutostartStore platform_autostart_store();

Plugin make_autostart_plugin(std::vector<std::string> launcher_arguments,
                             AutostartStore store = platform_autostart_store());

}  // namespace shell
