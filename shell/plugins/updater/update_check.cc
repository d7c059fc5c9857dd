/*
 * Turns the updater's plugin settings into an UpdaterConfig and asks the update endpoints whether
 * a newer version exists. check_for_update fetches each endpoint's body into a TextReceiver and
 * hands the text to read_feed. read_feed parses the feed and compares its version with the running
 * one; only for a newer version does it take this platform's entry and parse its minisign
 * signature. The platform key is built by update_platform_key from the OS name and the
 * architecture fixed at compile time.
 */
#include "shell/plugins/updater/update_check.h"

#include "common/url.h"
#include "platform/https.h"
#include "platform/os.h"
#include "shell/plugins/updater/update_feed.h"

namespace shell {
namespace {

// Collects a small answer (the feed) in memory.
class TextReceiver final : public platform::HttpsReceiver {
 public:
  // The feed is small and kept whole, so the announced length is not needed.
  common::Status start(std::optional<std::uint64_t>) override { return common::ok(); }
  common::Status receive(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return common::ok();
  }
  std::string text;
};

// This is fixed when compiling, so a 32-bit x86 build asks for "i686" entries even on a 64-bit
// machine; a target not listed yields "unknown".
constexpr std::string_view kArchitecture =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#else
    "unknown";
#endif

// What one valid feed says.
common::Result<std::optional<AvailableUpdate>> read_feed(std::string_view text, const SemanticVersion& current,
                                                         std::string_view platform) {
  auto feed = parse_update_feed(text);
  if (!feed) return common::fail(feed.error());
  // A feed whose version is the same or older ends the check with no update before any platform
  // entry is read. Such a feed counts as valid even if it has no entry for this platform.
  if (compare_precedence(feed->version, current) <= 0) return std::optional<AvailableUpdate>();
  auto entry = platform_entry(*feed, platform);
  if (!entry) return common::fail(entry.error());
  auto signature = parse_minisign_signature(entry->signature);
  if (!signature)
    return common::fail("the feed's signature for \"" + std::string(platform) +
                        "\" is not valid: " + signature.error().message);
  return std::optional<AvailableUpdate>(AvailableUpdate{feed->version.to_string(), feed->pub_date, feed->notes,
                                                        std::move(entry->url), std::move(*signature)});
}

}  // namespace

common::Result<UpdaterConfig> read_updater_settings(const Json& settings) {
  if (!settings.is_object()) return common::fail("the updater has no settings");
  UpdaterConfig config;
  const auto endpoints = settings.find("endpoints");
  // An empty array is refused just like a missing one, so a config read here always holds at least
  // one endpoint.
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
    return common::fail("the updater's settings name no endpoints");
  for (const Json& endpoint : *endpoints) {
    const auto url = endpoint.is_string() ? common::Url::parse(endpoint.get_ref<const std::string&>()) : std::nullopt;
    if (!url || url->scheme() != "https")
      return common::fail("the updater's endpoint is not an https address: " + endpoint.dump());
    // href() stores the parsed form of the address, not the text as written.
    config.endpoints.push_back(url->href());
  }
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string())
    return common::fail("the updater's settings have no public key");
  auto key = parse_minisign_public_key(pubkey->get_ref<const std::string&>());
  if (!key) return common::fail(key.error());
  config.key = *key;
  // Only "passive" is known. A "windows.installMode" with any other value fails the whole
  // settings; a missing one is accepted.
  config.install_mode = "passive";
  const auto windows = settings.find("windows");
  if (windows != settings.end() && windows->is_object() && windows->contains("installMode") &&
      (*windows)["installMode"] != config.install_mode)
    return common::fail("the updater's install mode is not supported: " + (*windows)["installMode"].dump());
  return config;
}

std::string update_platform_key() { return std::string(platform::os_name()) + "-" + std::string(kArchitecture); }

common::Result<std::optional<AvailableUpdate>> check_for_update(const std::vector<std::string>& endpoints,
                                                                const SemanticVersion& current,
                                                                std::string_view platform,
                                                                const std::string& user_agent, std::stop_token stop) {
  if (endpoints.empty()) return common::fail("no update endpoint is configured");
  std::string last_failure;
  for (const std::string& endpoint : endpoints) {
    // This is checked only between endpoints; a request that is already running gets the same
    // token through https_get.
    if (stop.stop_requested()) return common::fail("the update check was cancelled");
    TextReceiver body;
    platform::HttpsRequest request;
    request.url = endpoint;
    request.user_agent = user_agent;
    request.accept = "application/json";
    request.connect_timeout = std::chrono::seconds(15);
    request.total_timeout = std::chrono::seconds(30);
    request.stall_timeout = std::chrono::seconds(15);
    // This matches the limit that parse_update_feed applies, so a body accepted here is not
    // refused there for its size.
    request.max_body = kUpdateFeedSizeLimit;
    auto answer = platform::https_get(request, body, stop);
    if (!answer) {
      last_failure = endpoint + ": " + answer.error().message;
      continue;
    }
    auto update = read_feed(body.text, current, platform);
    // A valid feed ends the loop whether or not it offers an update; only failures move on to the
    // next endpoint.
    if (update) return update;
    last_failure = endpoint + ": " + update.error().message;
  }
  // Only the last failure is reported, because each failure in the loop overwrites the one before.
  return common::fail("no update endpoint gave a valid feed; the last one, " + last_failure);
}

}  // namespace shell
