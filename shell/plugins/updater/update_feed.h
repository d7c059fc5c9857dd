// The update feed ("latest.json"): one JSON object naming the newest version, its notes and
// date, and per platform the installer's address and its minisign signature.
//
//   {"version": "1.18.0", "notes": "...", "pub_date": "2025-05-20T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}, ...}}
//
// Keys the feed does not need are ignored, and so are the entries of other platforms.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/core/json.h"
#include "shell/plugins/updater/semantic_version.h"

namespace shell {

// A feed larger than this is refused unread.
inline constexpr std::size_t kUpdateFeedSizeLimit = 1024 * 1024;

struct UpdateFeed {
  SemanticVersion version;
  std::string notes;                    // "" when the feed has none
  std::optional<std::string> pub_date;  // as written, RFC 3339
  Json platforms;                       // an object: platform key -> entry
};

struct UpdatePlatformEntry {
  std::string url;        // https only
  std::string signature;  // the minisign signature file's text (decoded from base64)
};

// Reads the feed's text. The errors name what is wrong ("the feed's \"version\" ...").
common::Result<UpdateFeed> parse_update_feed(std::string_view text);

// The entry of `platform` ("linux-x86_64", "windows-x86_64", ...), checked.
common::Result<UpdatePlatformEntry> platform_entry(const UpdateFeed& feed, std::string_view platform);

// RFC 3339 date-time: "2025-05-20T10:00:00Z", "2025-05-20t10:00:00.5+02:00", ... with the
// calendar's real day counts (29 February only in leap years) and a leap second allowed.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace shell
