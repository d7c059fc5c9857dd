// The updater plugin: checks the update feed, downloads and verifies an update and installs it.
// Commands (all answer later; the network and the disk work on worker threads):
//   check                          -> null, or {rid, version, currentVersion, date, notes}
//   download {rid, onEvent?}       -> null once the update is downloaded and verified
//   install {rid}                  -> installs a downloaded update, then hands over to it
//   download_and_install {rid, onEvent?}
// A pending update is a resource (closed by "plugin:resources|close", which also ends its
// download and removes its file). docs/updater.md describes the page's side.
#pragma once

#include <filesystem>
#include <functional>

#include "common/result.h"
#include "platform/update_install.h"
#include "shell/core/plugin.h"

namespace shell {

// How a verified update is put in place and started; the defaults are the platform's.
struct UpdateInstaller {
  // Runs on a worker. Default: the platform's install over the running executable. The
  // downloaded file is removed at once when the install no longer needs it.
  std::function<common::Result<platform::UpdateFile>(const std::filesystem::path& update)> install;
  // Runs on the loop's thread after a successful install. Default: the platform's hand-over
  // (Linux: the new executable takes this process's place; Windows: the process ends while the
  // installer runs). Returns only when the hand-over failed.
  std::function<common::Status(App&)> start;
};

Plugin make_updater_plugin(UpdateInstaller installer = {});

}  // namespace shell
