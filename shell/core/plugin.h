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
#include "shell/core/loop_link.h"
#include "shell/core/reply.h"

namespace shell {

class App;
class Window;

// One page command being run.
struct Invocation {
  App& app;
  Window& window;            // the window whose page sent the call
  std::string_view command;  // the command text as sent
  std::string_view plugin;   // the part between "plugin:" and the first "|"
  std::string_view name;     // the command name
  const Json& args;
  AcceptedGrants grants;
  std::shared_ptr<DocumentLife> document;  // the sending page's document
  std::uint64_t call_id = 0;
  bool deferred = false;

  // Makes the call answer later: what the command returns is then ignored, and the call is
  // settled through the reply, from any thread. A page gone by then gets nothing.
  Reply answer_later();

  // Scope reads of the running command.
  common::Result<ScopeLists> command_scope() const;
  common::Result<ScopeLists> global_scope() const;
};

// A command's answer (CommandResult, in reply.h): a JSON value, or an error value (usually a
// JSON string).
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
  CommandHandler commands;  // empty: claims no command
  PluginSetup setup;        // empty: nothing to set up
  std::string page_script;  // empty: none
};

}  // namespace shell
