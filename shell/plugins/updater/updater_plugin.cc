#include "shell/plugins/updater/updater_plugin.h"

#include "shell/plugins/core/command_support.h"

namespace shell {

// This shell downloads and installs no updates: the page's update calls fail and it goes on.
Plugin make_updater_plugin() {
  return make_unsupported_plugin("updater", {"check", "download", "download_and_install", "install"});
}

}  // namespace shell
