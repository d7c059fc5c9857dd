#include "shell/plugins/deep_link/deep_link_plugin.h"

namespace shell {

Plugin make_deep_link_plugin() {
  Plugin plugin;
  plugin.name = "deep-link";
  return plugin;
}

}  // namespace shell
