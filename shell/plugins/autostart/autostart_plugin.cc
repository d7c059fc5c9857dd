#include "shell/plugins/autostart/autostart_plugin.h"

namespace shell {

Plugin make_autostart_plugin(std::vector<std::string> launcher_arguments) {
  (void)launcher_arguments;
  Plugin plugin;
  plugin.name = "autostart";
  return plugin;
}

}  // namespace shell
