#include "shell/plugins/autostart/autostart_plugin.h"

#include <memory>

#include "shell/core/app.h"

namespace shell {

Plugin make_autostart_plugin(std::vector<std::string> launcher_arguments) {
  Plugin plugin;
  plugin.name = "autostart";
  plugin.setup = [arguments = std::move(launcher_arguments)](App& app, PluginHandle) {
    app.manage(std::make_shared<AutostartLaunch>(AutostartLaunch{arguments}));
    return common::ok();
  };
  return plugin;
}

}  // namespace shell
