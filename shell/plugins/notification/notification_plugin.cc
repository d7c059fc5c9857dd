#include "shell/plugins/notification/notification_plugin.h"

namespace shell {

Plugin make_notification_plugin() {
  Plugin plugin;
  plugin.name = "notification";
  return plugin;
}

}  // namespace shell
