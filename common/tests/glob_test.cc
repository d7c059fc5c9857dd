#include "common/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* pattern;
  std::string text;
  bool matches;
};

// This lets a failing case print as pattern versus text rather than as raw struct bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.pattern << "\" vs \"" << c.text << '"'; }

class GlobMatch : public testing::TestWithParam<Case> {};

TEST_P(GlobMatch, MatchesTheWholeText) {
  const Case& c = GetParam();
  auto pattern = common::GlobPattern::compile(c.pattern);
  // Every table pattern must compile; if one does not, its error message is printed.
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->matches(c.text), c.matches);
}

// Window labels: whole text, case-sensitive.
const Case kLabels[] = {
    {"main", "main", true},   {"main", "Main", false}, {"main", "MAIN", false},  {"main", "main2", false},
    {"main", "mai", false},   {"main", "", false},     {"main", " main", false}, {"quick", "quick", true},
    {"quick", "main", false}, {"", "", true},          {"", "main", false},      {"*", "", true},
    {"*", "anything", true},
};
// The label cases show that matching covers the whole text and is case-sensitive, that the empty
// pattern matches only the empty text, and that a lone star matches even the empty text.
INSTANTIATE_TEST_SUITE_P(Labels, GlobMatch, testing::ValuesIn(kLabels));

// The opener's URL patterns: the scheme must be written in lower case; "*" crosses "/" and "\".
const Case kUrlPatterns[] = {
    {"mailto:*", "mailto:someone@example.com", true},
    {"mailto:*", "mailto:", true},
    {"mailto:*", "Mailto:x", false},
    {"mailto:*", "MAILTO:x", false},
    {"tel:*", "tel:+43-1-234", true},
    {"tel:*", "tel", false},
    {"http://*", "http://example.com/", true},
    {"http://*", "http:/x", false},
    {"https://*", "https://example.com/a/b/c?q=/x#/y", true},
    {"https://*", "https://example.com\\a\\b/c\\d", true},
    {"https://*", "https://", true},
    {"https://*", "HTTPS://x", false},
    {"https://*", "http://x", false},
    {"https://*", " https://x", false},
    {"http://*", "file:///x", false},
    {"https://*", "ftp://x", false},
    {"http://*", "https://x", false},
    {"a*b", "a/\\/b", true},
};
INSTANTIATE_TEST_SUITE_P(UrlPatterns, GlobMatch, testing::ValuesIn(kUrlPatterns));

// "?" takes exactly one character (a whole UTF-8 sequence), classes one character of a set.
const Case kWildcards[] = {
    {"m?in", "main", true},
    {"m?in", "min", false},
    {"m?in", "maain", false},
    {"?", "/", true},
    {"?", "\\", true},
    {"?", "\u00E4", true},
    {"??", "\u00E4", false},
    {"a?c", "a\u20ACc", true},
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[abc]", "", false},
    {"[a-z]x", "qx", true},
    {"[a-z]x", "Qx", false},
    {"[!a-z]", "Q", true},
    {"[!a-z]", "q", false},
    {"[^0-9]", "5", false},
    {"[^0-9]", "x", true},
    {"[]]", "]", true},
    {"[!]]", "]", false},
    {"[!]]", "a", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[*]", "*", true},
    {"[*]", "x", false},
    {"[?]", "?", true},
    {"[[]", "[", true},
    {"[\u00E0-\u00FF]", "\u00E4", true},
    {"[\u00E0-\u00FF]", "a", false},
    {"a\\b", "a\\b", true},
    {"a\\*", "a\\xyz", true},
    {"a\\*", "a*", false},
    {"*.txt", "dir/file.txt", true},
    {"*.txt", "file.txt.bak", false},
    {"a**b", "ab", true},
    {"*a*", "bab", true},
    {"*a*", "bbb", false},
};
// "a**b" matches "ab" because a run of stars compiles to one star token; "[]]" holds "]" because a
// bracket right after the opening one is a member.
INSTANTIATE_TEST_SUITE_P(Wildcards, GlobMatch, testing::ValuesIn(kWildcards));

// Patterns that make naive backtracking take exponential time.
const Case kPathological[] = {
    {"*a*a*a*a*b", std::string(5000, 'a'), false},
    {"*a*a*a*a*b", std::string(5000, 'a') + "b", true},
    {"*a*a*a*a*a*a*a*a*a*a*a*a*a*c", std::string(3000, 'a') + "b", false},
    {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(4000, 'a'), false},
    {"*?*?*?*?*?*?*?*?*?*?*?*?x", std::string(4000, 'y'), false},
    {"*/*/*/*/*/*/*/*/*\\", std::string(3000, '/'), false},
};
// Each of these would take exponential time with naive backtracking; the matcher remembers only
// its latest star, so they must finish quickly.
INSTANTIATE_TEST_SUITE_P(Pathological, GlobMatch, testing::ValuesIn(kPathological));

TEST(GlobPattern, KeepsItsSourceText) {
  auto pattern = common::GlobPattern::compile("https://*");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->source(), "https://*");
}

TEST(GlobPattern, RefusesMalformedClasses) {
  // "[]" and "[!" are unclosed, since a "]" right after "[" or "!" is a member rather than the end
  // of the class.
  for (const char* text : {"[", "[abc", "[!", "[]", "a[b", "[z-a]"}) {
    auto pattern = common::GlobPattern::compile(text);
    EXPECT_FALSE(pattern) << text;
  }
  // Error messages end with the whole pattern source.
  EXPECT_EQ(common::GlobPattern::compile("[z-a]").error().message,
            "invalid range in character class of glob pattern: [z-a]");
  EXPECT_EQ(common::GlobPattern::compile("x[ab").error().message, "unclosed character class in glob pattern: x[ab");
}

TEST(GlobPattern, MatchesInvalidUtf8WithoutFault) {
  auto pattern = common::GlobPattern::compile("a?b*");
  ASSERT_TRUE(pattern);
  // "?" takes the single invalid byte \xFF, and "*" takes the lone lead byte \xC3 at the end.
  EXPECT_TRUE(
      pattern->matches("a\xFF"
                       "b\xC3"));
  // Two invalid bytes stand before "b", but "?" takes only one of them, so the match fails.
  EXPECT_FALSE(
      pattern->matches("a\xFF\xFF"
                       "b"));
}

// Each byte outside a valid sequence is one character equal only to itself.
const Case kInvalidUtf8[] = {
    {"?", "\xF2\xA4", false},  // a sequence cut short is two characters, not one
    {"??", "\xF2\xA4", true},
    {"?", "\xFF", true},
    {"\xFF", "\xFF", true},
    {"\xFF", "\xFE", false},
    {"[\xFF]", "\xFF", true},
    {"[\xFF]", "\xFE", false},
    {"[!\xFF]", "\xFE", true},
    {"[\xEF\xBF\xBD]", "\xFF", false},  // U+FFFD stands for no other byte
    {"\xEF\xBF\xBD", "\xFF", false},
    {"[\xC3\xA4]", "\xC3", false},
    {"[\xC3]", "\xC3\xA4", false},
    {"[\xC2\x80-\xF4\x8F\xBF\xBF]", "\xC3\xA4", true},
    {"[a-\xF4\x8F\xBF\xBF]", "\xFF", false},  // no range reaches past the last code point
    {"*\xA4", "\xF2\xA4", true},
    {"\xF2*", "\xF2\xA4", true},
};
// "[\xC3\xA4]" holds one code point, so the lone byte \xC3 is not a member; "*\xA4" matches the
// cut-short sequence because each of its bytes is a separate character.
INSTANTIATE_TEST_SUITE_P(InvalidUtf8, GlobMatch, testing::ValuesIn(kInvalidUtf8));

TEST(GlobPattern, AnInvalidByteEndsNoRange) {
  // An invalid byte can be neither end of a range: \xFF is invalid on its own, and \xC3 without a
  // continuation byte is invalid too.
  for (const char* text : {"[\xFF-\xFF]", "[a-\xFF]", "[\xC3-z]"})
    EXPECT_FALSE(common::GlobPattern::compile(text)) << text;
}

}  // namespace
