#include "shell/plugins/opener/opener_plugin.h"

namespace shell {

Plugin make_opener_plugin() {
  Plugin plugin;
  plugin.name = "opener";
  return plugin;
}

}  // namespace shell
