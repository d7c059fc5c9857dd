// The update feed's pure parts: semantic-version order, RFC 3339 dates, the feed's JSON and a
// platform's entry.
#include "shell/plugins/updater/update_feed.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "shell/plugins/updater/semantic_version.h"

namespace shell {
namespace {

// Parsing accepts one leading lowercase "v", which to_string drops again. The prerelease is split
// on dots into identifiers, while the build text after "+" is kept whole. In build metadata,
// leading zeros such as "005" stay allowed.
TEST(SemanticVersion, ReadsVersionsAndRefusesWhatIsNotOne) {
  const auto v = SemanticVersion::parse("v1.18.0-beta.2+build.005");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 18u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"beta", "2"}));
  EXPECT_EQ(v->build, "build.005");  // leading zeros are fine in build metadata
  EXPECT_EQ(v->to_string(), "1.18.0-beta.2+build.005");
  // 18446744073709551615 is the largest unsigned 64-bit value, so it is the biggest major that
  // parses. One more, at the end of the refused list, must be refused rather than wrap to zero.
  EXPECT_EQ(SemanticVersion::parse("18446744073709551615.0.0")->major, 18446744073709551615u);
  // Hyphens are allowed inside prerelease identifiers, so "--" is a whole identifier and "x-y-z"
  // is not split.
  EXPECT_EQ(SemanticVersion::parse("1.0.0-x-y-z.--")->prerelease, (std::vector<std::string>{"x-y-z", "--"}));

  // Each text breaks one rule: too few or too many core parts, a leading zero in a number or a
  // numeric prerelease identifier, an empty identifier, an empty prerelease or build after its
  // sign, an uppercase or doubled "v", surrounding or inner spaces, a non-ASCII character, a minus
  // sign, a second "+", letters in the core, or a major over 64 bits.
  const char* refused[] = {"",       "1",       "1.2",      "1.2.3.4",    "01.2.3",    "1.02.3",
                           "1.2.03", "1.2.3-",  "1.2.3+",   "1.2.3-a..b", "1.2.3-01",  "1.2.3+a..b",
                           "V1.2.3", "vv1.2.3", " 1.2.3",   "1.2.3 ",     "1.2.3-a b", "1.2.3-é",
                           "-1.2.3", "1.-2.3",  "1.2.3-a+", "a.b.c",      "1.2.3+b+c", "18446744073709551616.0.0"};
  // The text is printed in quotes so that a failure on the empty string or on a surrounding space
  // can be seen.
  for (const char* text : refused) EXPECT_FALSE(SemanticVersion::parse(text)) << '"' << text << '"';
}

// Numeric identifiers compare as numbers, so "beta.2" < "beta.11" and "1.9.0" < "1.10.0". Other
// identifiers compare by ASCII, so "A" (65) < "a" (97). A numeric identifier ranks below any
// alphanumeric one, even "99999999999999999999999", which exceeds 64 bits yet must still count as
// numeric. A release ranks above its prereleases, and a shorter prerelease list ranks below a
// longer one that starts the same way.
TEST(SemanticVersion, OrdersByPrecedence) {
  // Each one comes before the next (the standard's own example list, and then some).
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.9.0",       "1.10.0",        "1.17.0-rc.1",
                             "1.17.0",      "1.17.1",        "1.18.0",
                             "2.0.0",       "10.0.0-0",      "10.0.0-99999999999999999999999",
                             "10.0.0-A",    "10.0.0-a"};
  // Only neighbours are compared. Checking both directions catches a comparison that answers
  // "less" whichever way round it is asked.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = SemanticVersion::parse(ascending[i]);
    const auto higher = SemanticVersion::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare_precedence(*lower, *higher), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_precedence(*higher, *lower), std::strong_ordering::greater) << ascending[i + 1];
  }
  // Build metadata and the "v" take no part.
  EXPECT_EQ(compare_precedence(*SemanticVersion::parse("v1.17.0+linux"), *SemanticVersion::parse("1.17.0+other")),
            std::strong_ordering::equal);
}

// Accepted forms include lowercase "t" and "z", fractions of any length, non-zero offsets, second
// 60, and 29 February in 2000, which is divisible by 400. 1900 is refused because it is divisible
// by 100 but not 400.
TEST(UpdateFeed, Rfc3339DateTimes) {
  const char* accepted[] = {"2025-05-20T10:00:00Z",      "2025-05-20t10:00:00z", "2025-05-20T10:00:00.123456+02:00",
                            "2024-02-29T23:59:60-00:30", "2000-02-29T00:00:00Z", "2025-12-31T23:59:59.5Z"};
  for (const char* text : accepted) EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
  const char* refused[] = {"",
                           "2025-05-20",
                           "2025-05-20 10:00:00Z",  // a space for the "T"
                           "2025-05-20T10:00:00",   // no offset
                           "2025-02-29T10:00:00Z",  // not a leap year
                           "1900-02-29T10:00:00Z",  // nor this one
                           "2025-04-31T10:00:00Z",
                           "2025-13-01T10:00:00Z",
                           "2025-00-01T10:00:00Z",
                           "2025-05-00T10:00:00Z",
                           "2025-05-20T24:00:00Z",
                           "2025-05-20T10:60:00Z",
                           "2025-05-20T10:00:61Z",
                           "2025-05-20T10:00:00.Z",
                           "2025-05-20T10:00:00+2:00",
                           "2025-05-20T10:00:00+24:00",
                           "2025-05-20T10:00:00Zjunk",
                           "2025-5-20T10:00:00Z",
                           "20250520T100000Z"};
  // The refused forms show that a fraction needs at least one digit, an offset needs two-digit
  // hours below 24, and nothing may follow the offset.
  for (const char* text : refused) EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
}

// The feed mixes what the reader needs with what it must pass over: an unknown top-level key, a
// "size" inside an entry, and a platform entry that is not even an object.
constexpr const char* kFeed = R"({
  "version": "v1.18.0",
  "notes": "Faster start.",
  "pub_date": "2025-05-20T10:00:00Z",
  "extra": {"ignored": true},
  "platforms": {
    "linux-x86_64": {"url": "https://updates.example/tolmerik", "signature": "dW50cnVzdGVk", "size": 3},
    "windows-x86_64": {"url": "https://updates.example/Tolmerik_1.18.0_x64-setup.exe", "signature": "c2ln"},
    "darwin-aarch64": "whatever other platforms hold"
  }
})";

TEST(UpdateFeed, ReadsTheFeedAndIgnoresWhatItDoesNotNeed) {
  const auto feed = parse_update_feed(kFeed);
  ASSERT_TRUE(feed) << feed.error().message;
  EXPECT_EQ(feed->version.to_string(), "1.18.0");
  EXPECT_EQ(feed->notes, "Faster start.");
  EXPECT_EQ(feed->pub_date, "2025-05-20T10:00:00Z");
  // platform_entry checks an entry only when that platform is asked for, so the darwin string does
  // not stop the feed from parsing. The signature comes back decoded from base64.
  const auto linux_entry = platform_entry(*feed, "linux-x86_64");
  ASSERT_TRUE(linux_entry) << linux_entry.error().message;
  EXPECT_EQ(linux_entry->url, "https://updates.example/tolmerik");
  EXPECT_EQ(linux_entry->signature, "untrusted");
  EXPECT_EQ(platform_entry(*feed, "windows-x86_64")->signature, "sig");

  // Notes and date may be left out (or null).
  const auto bare = parse_update_feed(R"({"version": "2.0.0", "pub_date": null, "platforms": {}})");
  // A null "pub_date" gives an empty optional, and missing notes give an empty string.
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->notes, "");
  EXPECT_FALSE(bare->pub_date);
}

// Only the start of each message is compared, because the JSON reader's own explanation follows
// the colon.
TEST(UpdateFeed, SaysWhatIsWrongWithAFeed) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "the feed is not valid JSON: "},
      {"{\"version\": \"1.18.0\",", "the feed is not valid JSON: "},
      // A number no double holds is an error of another kind to the JSON reader, still a bad feed.
      {"77e751", "the feed is not valid JSON: "},
      {R"({"version": "1.18.0", "size": 1e400, "platforms": {}})", "the feed is not valid JSON: "},
      {"[1, 2]", "the feed is not a JSON object"},
      {R"({"platforms": {}})", "the feed's \"version\" is missing"},
      {R"({"version": 118, "platforms": {}})", "the feed's \"version\" is not a text"},
      {R"({"version": "1.18", "platforms": {}})", "the feed's \"version\" is not a semantic version: \"1.18\""},
      {R"({"version": "1.18.0", "notes": 5, "platforms": {}})", "the feed's \"notes\" is not a text"},
      {R"({"version": "1.18.0", "pub_date": "yesterday", "platforms": {}})",
       "the feed's \"pub_date\" is not an RFC 3339 date and time: \"yesterday\""},
      {R"({"version": "1.18.0"})", "the feed's \"platforms\" is missing"},
      {R"({"version": "1.18.0", "platforms": []})", "the feed's \"platforms\" is not an object"},
  };
  for (const auto& [text, error] : cases) {
    const auto feed = parse_update_feed(text);
    ASSERT_FALSE(feed) << text;
    EXPECT_TRUE(feed.error().message.starts_with(error)) << text << "\n  gave: " << feed.error().message;
  }
  // The input is nothing but spaces, which would also be invalid JSON. The exact message therefore
  // shows that the size limit is tested before any parsing.
  EXPECT_EQ(parse_update_feed(std::string(kUpdateFeedSizeLimit + 1, ' ')).error().message,
            "the feed is larger than its limit");
}

// Every feed here parses, since "platforms" is an object. An entry's faults surface only from
// platform_entry, as full messages naming the platform, and only an https address is accepted.
TEST(UpdateFeed, SaysWhatIsWrongWithAPlatformEntry) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({})", "the feed has no entry for the platform \"linux-x86_64\""},
      {R"({"linux-x86_64": "https://x.example/a"})", "the feed's platform \"linux-x86_64\" is not an object"},
      {R"({"linux-x86_64": {"signature": "c2ln"}})", "the feed's platform \"linux-x86_64\" has no \"url\" text"},
      {R"({"linux-x86_64": {"url": "http://x.example/a", "signature": "c2ln"}})",
       "the feed's platform \"linux-x86_64\" has a \"url\" that is not an https address: \"http://x.example/a\""},
      {R"({"linux-x86_64": {"url": "ftp://x.example/a", "signature": "c2ln"}})",
       "the feed's platform \"linux-x86_64\" has a \"url\" that is not an https address: \"ftp://x.example/a\""},
      {R"({"linux-x86_64": {"url": "https://x.example/a"}})",
       "the feed's platform \"linux-x86_64\" has no \"signature\" text"},
      {R"({"linux-x86_64": {"url": "https://x.example/a", "signature": "not base64!"}})",
       "the feed's platform \"linux-x86_64\" has a \"signature\" that is not base64"},
  };
  for (const auto& [platforms, error] : cases) {
    const auto feed = parse_update_feed(R"({"version": "1.18.0", "platforms": )" + platforms + "}");
    ASSERT_TRUE(feed) << platforms;
    const auto entry = platform_entry(*feed, "linux-x86_64");
    ASSERT_FALSE(entry) << platforms;
    EXPECT_EQ(entry.error().message, error);
  }
}

}  // namespace
}  // namespace shell
