/*
 * Builds the autostart plugin. Setup stores the launcher arguments as app-managed AutostartLaunch
 * state. The command handler answers is_enabled, enable and disable by calling the given
 * AutostartStore, using the product name as the entry name. Any other command name returns
 * nothing, so this plugin leaves the call unanswered.
 */
#include "shell/plugins/autostart/autostart_plugin.h"

#include <memory>

#include "platform/process.h"
#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"

namespace shell {

// Binds each of the store's three functions straight to a platform call; a caller may pass a
// different store instead.
AutostartStore platform_autostart_store() {
  return {platform::autostart_is_enabled, platform::autostart_enable, platform::autostart_disable};
}

Plugin make_autostart_plugin(std::vector<std::string> launcher_arguments, AutostartStore store) {
  Plugin plugin;
  plugin.name = "autostart";
  plugin.setup = [arguments = launcher_arguments](App& app, PluginHandle) {
    app.manage(std::make_shared<AutostartLaunch>(AutostartLaunch{arguments}));
    return common::ok();
  };
  // Setup's lambda above has already copied the arguments, so moving them into this lambda leaves
  // both holding them.
  plugin.commands = [arguments = std::move(launcher_arguments),
                     store = std::move(store)](Invocation& call) -> std::optional<CommandResult> {
    const std::string& name = call.app.context().product_name;
    if (call.name == "is_enabled") {
      auto enabled = store.is_enabled(name);
      if (!enabled) return command_error(enabled.error());
      return CommandResult(Json(*enabled));
    }
    if (call.name == "enable") {
      const std::string executable = platform::executable_path();
      // An empty path is refused before the store is touched, so no entry is written without a
      // program to start.
      if (executable.empty()) return command_error(common::Error{"the path of this program is unknown"});
      if (auto done = store.enable({name, executable, arguments}); !done) return command_error(done.error());
      return CommandResult(Json(nullptr));
    }
    if (call.name == "disable") {
      if (auto done = store.disable(name); !done) return command_error(done.error());
      return CommandResult(Json(nullptr));
    }
    return std::nullopt;
  };
  return plugin;
}

}  // namespace shell
