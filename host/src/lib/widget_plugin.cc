#include "host/src/lib/widget_plugin.h"

namespace host {

common::Status noop_plugin_setup(shell::App&, shell::PluginHandle handle) {
  // Released here, at the end of its scope.
  (void)handle;
  return common::ok();
}

shell::Plugin make_widget_plugin() {
  shell::Plugin plugin;
  plugin.name = "tolmerik-widget";
  plugin.setup = noop_plugin_setup;
  return plugin;
}

}  // namespace host
