#include "shell/plugins/single_instance/single_instance_plugin.h"

namespace shell {

Plugin make_single_instance_plugin(SecondInstanceCallback on_second_instance) {
  Plugin plugin;
  plugin.name = "single-instance";
  (void)on_second_instance;
  return plugin;
}

}  // namespace shell
