// An update feed from the network: what reads as a feed holds a version that prints back as
// itself, and its platform entries read without harm, each with an https address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "shell/plugins/updater/update_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto feed = shell::parse_update_feed(text);
  if (!feed) return 0;
  const auto again = shell::SemanticVersion::parse(feed->version.to_string());
  FUZZ_CHECK(again && shell::compare_precedence(*again, feed->version) == 0 &&
             again->to_string() == feed->version.to_string());
  for (const char* platform : {"linux-x86_64", "windows-x86_64", ""}) {
    const auto entry = shell::platform_entry(*feed, platform);
    if (entry) FUZZ_CHECK(entry->url.starts_with("https://"));
  }
  return 0;
}
