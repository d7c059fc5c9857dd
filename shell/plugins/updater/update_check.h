// The update check: the configured endpoints in turn, until one answers with a valid feed.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/core/json.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/semantic_version.h"

namespace shell {

// The updater's entry of the plugin settings: {"endpoints": [...], "pubkey": "<base64>",
// "windows": {"installMode": "passive"}}.
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // https addresses, tried in this order
  MinisignPublicKey key;
  std::string install_mode;  // "passive", the only mode there is
};
common::Result<UpdaterConfig> read_updater_settings(const Json& settings);

// The feed's platform key of this build: "linux-x86_64", "windows-x86_64", ...
std::string update_platform_key();

// A version newer than the running one, as the feed offers it.
struct AvailableUpdate {
  std::string version;  // without a leading "v"
  std::optional<std::string> date;
  std::string notes;
  std::string url;
  MinisignSignature signature;
};

// Asks the endpoints in order. The first valid feed decides: an update when its version is
// newer than `current`, nothing when it is the same or older. An endpoint that cannot be
// reached, answers with an error status, too slowly or too much, or with a feed that is not
// valid (for this platform) passes the question to the next one; when none is left, the error
// names the last endpoint and its cause.
common::Result<std::optional<AvailableUpdate>> check_for_update(const std::vector<std::string>& endpoints,
                                                                const SemanticVersion& current,
                                                                std::string_view platform,
                                                                const std::string& user_agent, std::stop_token stop);

}  // namespace shell
