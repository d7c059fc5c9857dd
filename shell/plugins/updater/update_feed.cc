/*
 * Reads the update feed's JSON text into an UpdateFeed and takes one platform's entry from it.
 * parse_update_feed checks the size limit and parses the JSON. It then checks the version, the
 * optional notes, the optional pub_date (through is_rfc3339_date_time) and the platforms object,
 * which it keeps without reading the entries. platform_entry later checks only the requested
 * platform's url and base64 signature. The helpers read fixed-width digit fields and build the
 * error texts.
 */
#include "shell/plugins/updater/update_feed.h"

#include "common/base64.h"
#include "common/url.h"

namespace shell {
namespace {

// `count` digits at `at`, as a number; nothing when they are not all digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // A field that runs past the end counts as not being digits, so a short text fails here and
  // nothing is read out of range.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not, so "1900-02-29" is
  // refused.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month is used as an index without a check; is_rfc3339_date_time ensures 1..12 before calling.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool is_at(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

std::string quoted(std::string_view key) { return "the feed's \"" + std::string(key) + "\""; }

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  // full-date "T" partial-time time-offset
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  if (!year || !month || !day || !is_at(text, 4, '-') || !is_at(text, 7, '-')) return false;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return false;
  if (!is_at(text, 10, 'T') && !is_at(text, 10, 't')) return false;
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!hour || !minute || !second || !is_at(text, 13, ':') || !is_at(text, 16, ':')) return false;
  if (*hour > 23 || *minute > 59 || *second > 60) return false;
  // The fields sit at fixed positions: "2025-05-20T10:00:00" fills 0..18, so anything optional
  // starts at 19.
  std::size_t at = 19;
  if (is_at(text, at, '.')) {
    // Any number of fraction digits is allowed, but at least one: "10:00:00.Z" fails.
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return false;
  }
  // "Z" must be the last character, so "...00Zx" fails.
  if (is_at(text, at, 'Z') || is_at(text, at, 'z')) return at + 1 == text.size();
  if (!is_at(text, at, '+') && !is_at(text, at, '-')) return false;
  const auto offset_hour = digits(text, at + 1, 2);
  const auto offset_minute = digits(text, at + 4, 2);
  if (!offset_hour || !offset_minute || !is_at(text, at + 3, ':')) return false;
  // Worked example: in "2025-05-20t10:00:00.5+02:00" the sign is at 21, the hours at 22, ":" at 24
  // and the minutes at 25, and 21 + 6 = 27 is the text's length.
  return *offset_hour <= 23 && *offset_minute <= 59 && at + 6 == text.size();
}

common::Result<UpdateFeed> parse_update_feed(std::string_view text) {
  // The size is checked before parsing, so an oversized text costs no parsing work.
  if (text.size() > kUpdateFeedSizeLimit) return common::fail("the feed is larger than its limit");
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::exception& error) {
    // Not only syntax: a number beyond what a double holds is an error of its own kind.
    return common::fail(std::string("the feed is not valid JSON: ") + error.what());
  }
  if (!json.is_object()) return common::fail("the feed is not a JSON object");

  UpdateFeed feed;
  const auto version = json.find("version");
  if (version == json.end()) return common::fail(quoted("version") + " is missing");
  if (!version->is_string()) return common::fail(quoted("version") + " is not a text");
  const auto parsed = SemanticVersion::parse(version->get_ref<const std::string&>());
  if (!parsed) return common::fail(quoted("version") + " is not a semantic version: " + version->dump());
  feed.version = *parsed;

  // For notes and pub_date, an explicit null is treated like a missing key.
  if (const auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
    if (!notes->is_string()) return common::fail(quoted("notes") + " is not a text");
    feed.notes = notes->get<std::string>();
  }
  if (const auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
    if (!date->is_string() || !is_rfc3339_date_time(date->get_ref<const std::string&>()))
      return common::fail(quoted("pub_date") + " is not an RFC 3339 date and time: " + date->dump());
    feed.pub_date = date->get<std::string>();
  }
  const auto platforms = json.find("platforms");
  if (platforms == json.end()) return common::fail(quoted("platforms") + " is missing");
  if (!platforms->is_object()) return common::fail(quoted("platforms") + " is not an object");
  // Platform entries stay as JSON and are checked only when one is asked for, so a broken entry
  // for another platform does not make the feed invalid.
  feed.platforms = std::move(*platforms);
  return feed;
}

common::Result<UpdatePlatformEntry> platform_entry(const UpdateFeed& feed, std::string_view platform) {
  const std::string name = "the feed's platform \"" + std::string(platform) + "\"";
  const auto entry = feed.platforms.find(std::string(platform));
  if (entry == feed.platforms.end())
    return common::fail("the feed has no entry for the platform \"" + std::string(platform) + "\"");
  if (!entry->is_object()) return common::fail(name + " is not an object");

  const auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return common::fail(name + " has no \"url\" text");
  const auto parsed = common::Url::parse(url->get_ref<const std::string&>());
  // A URL with no host, or an empty one, is refused just like a scheme other than https.
  if (!parsed || parsed->scheme() != "https" || !parsed->host() || parsed->host()->empty())
    return common::fail(name + " has a \"url\" that is not an https address: " + url->dump());

  const auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string()) return common::fail(name + " has no \"signature\" text");
  auto decoded = common::base64_decode(signature->get_ref<const std::string&>());
  if (!decoded) return common::fail(name + " has a \"signature\" that is not base64");
  // The stored url is the parsed href. The signature is the decoded bytes as text, ready for
  // parse_minisign_signature.
  return UpdatePlatformEntry{parsed->href(), std::move(*decoded)};
}

}  // namespace shell
