// Plugins: a name, a command handler, a setup step run when the application is built, and a
// page script put in every page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/core/authority.h"
#include "shell/core/json.h"

namespace shell {

class App;
class Window;

// One page command being run.
struct Invocation {
  App& app;
  Window& window;              // the window whose page sent the call
  std::string_view command;    // the command text as sent
  std::string_view plugin;     // the part between "plugin:" and the first "|"
  std::string_view name;       // the command name
  const Json& args;
  AcceptedGrants grants;

  // Scope reads of the running command.
  common::Result<ScopeLists> command_scope() const;
  common::Result<ScopeLists> global_scope() const;
};

// A command's answer: a JSON value, or an error value (usually a JSON string).
using CommandResult = common::Result<Json, Json>;
// Returns nothing when the plugin does not handle the command.
using CommandHandler = std::function<std::optional<CommandResult>(Invocation&)>;

// The plugin's handle on the shell's plugin services during its setup.
struct PluginHandle {
  std::string name;
  Json settings;  // the plugin's entry of the plugin settings, null when there is none
};

using PluginSetup = std::function<common::Status(App&, PluginHandle)>;

struct Plugin {
  std::string name;
  CommandHandler commands;    // empty: claims no command
  PluginSetup setup;          // empty: nothing to set up
  std::string page_script;    // empty: none
};

}  // namespace shell
