#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"

namespace shell {

Plugin make_global_shortcut_plugin() {
  Plugin plugin;
  plugin.name = "global-shortcut";
  return plugin;
}

}  // namespace shell
