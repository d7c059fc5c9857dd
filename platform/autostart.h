// The current user's start-at-login entry for a program: a desktop entry in the user's autostart
// folder on Linux, the Run key value (with its Task Manager approval) on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace platform {

struct AutostartEntry {
  std::string name;        // the entry's name, as the desktop shows it
  std::string executable;  // full path of the program to start
  std::vector<std::string> arguments;
};

// Whether the entry named `name` is present and not switched off by the user.
common::Result<bool> autostart_is_enabled(std::string_view name);
// Writes (or rewrites) the entry and switches it on.
common::Status autostart_enable(const AutostartEntry& entry);
// Removes the entry; no entry is not an error.
common::Status autostart_disable(std::string_view name);
// The command line the entry starts, as stored; nothing when there is no entry.
std::optional<std::string> autostart_command(std::string_view name);

}  // namespace platform
