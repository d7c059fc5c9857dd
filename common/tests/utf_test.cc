/*
 * Checks the UTF-16 to UTF-8 conversion and the UTF-8 sanitiser, each of which writes U+FFFD
 * (bytes EF BF BD) where the input is ill-formed, and checks that validity agrees with the
 * sanitiser.
 */
#include "common/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // A lone high or low surrogate, at the end or between other units, becomes one replacement each.
  const Case cases[] = {
      {u"abc", "abc"},
      {u"d\u00fc\u011f", "d\xc3\xbc\xc4\x9f"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xef\xbf\xbd" "b"},
      {std::u16string{char16_t(0xDC00)}, "\xef\xbf\xbd"},
      {std::u16string{char16_t(0xD83D)}, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::utf16_to_utf8(c.in), c.out);
}

TEST(Utf, Utf8SanitizeFollowsTheMaximalSubpartRule) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xef\xbf\xbd";
  // E2 82 is the valid start of a three-byte sequence cut short, so it becomes one replacement. ED
  // A0 can never start a valid sequence, so each of the three bytes is replaced on its own.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xff", r},
      {"a\xc3", "a" + r},
      {"\xe2\x82", r},                // truncated three-byte sequence: one replacement
      {"\xed\xa0\x80", r + r + r},    // encoded surrogate: each byte on its own
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::utf8_sanitize(c.in), c.out) << c.in;
    // Input is valid exactly when sanitising leaves it unchanged.
    EXPECT_EQ(common::is_valid_utf8(c.in), c.in == c.out);
  }
  // The UTF-16 conversion replaces a bad byte the same way.
  EXPECT_EQ(common::utf8_to_utf16("\xc3\xbc\xff"), (std::u16string{u'\u00fc', u'\uFFFD'}));
}

}  // namespace
