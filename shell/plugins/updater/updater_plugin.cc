#include "shell/plugins/updater/updater_plugin.h"

namespace shell {

Plugin make_updater_plugin() {
  Plugin plugin;
  plugin.name = "updater";
  return plugin;
}

}  // namespace shell
