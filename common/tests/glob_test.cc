#include "common/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* pattern;
  std::string text;
  bool matches;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.pattern << "\" vs \"" << c.text << '"'; }

class GlobMatch : public testing::TestWithParam<Case> {};

TEST_P(GlobMatch, MatchesTheWholeText) {
  const Case& c = GetParam();
  auto pattern = common::GlobPattern::compile(c.pattern);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->matches(c.text), c.matches);
}

// Window labels: whole text, case-sensitive.
INSTANTIATE_TEST_SUITE_P(Labels, GlobMatch,
                         testing::Values(Case{"main", "main", true}, Case{"main", "Main", false},
                                         Case{"main", "MAIN", false}, Case{"main", "main2", false},
                                         Case{"main", "mai", false}, Case{"main", "", false},
                                         Case{"main", " main", false}, Case{"quick", "quick", true},
                                         Case{"quick", "main", false}, Case{"", "", true},
                                         Case{"", "main", false}, Case{"*", "", true},
                                         Case{"*", "anything", true}));

// The opener's URL patterns: the scheme must be written in lower case; "*" crosses "/" and "\".
INSTANTIATE_TEST_SUITE_P(
    UrlPatterns, GlobMatch,
    testing::Values(Case{"mailto:*", "mailto:someone@example.com", true}, Case{"mailto:*", "mailto:", true},
                    Case{"mailto:*", "Mailto:x", false}, Case{"mailto:*", "MAILTO:x", false},
                    Case{"tel:*", "tel:+43-1-234", true}, Case{"tel:*", "tel", false},
                    Case{"http://*", "http://example.com/", true}, Case{"http://*", "http:/x", false},
                    Case{"https://*", "https://example.com/a/b/c?q=/x#/y", true},
                    Case{"https://*", "https://example.com\\a\\b/c\\d", true},
                    Case{"https://*", "https://", true}, Case{"https://*", "HTTPS://x", false},
                    Case{"https://*", "http://x", false}, Case{"https://*", " https://x", false},
                    Case{"http://*", "file:///x", false}, Case{"https://*", "ftp://x", false},
                    Case{"http://*", "https://x", false}, Case{"a*b", "a/\\/b", true}));

// "?" takes exactly one character (a whole UTF-8 sequence), classes one character of a set.
INSTANTIATE_TEST_SUITE_P(
    Wildcards, GlobMatch,
    testing::Values(Case{"m?in", "main", true}, Case{"m?in", "min", false}, Case{"m?in", "maain", false},
                    Case{"?", "/", true}, Case{"?", "\\", true}, Case{"?", "\xC3\xA4", true},
                    Case{"??", "\xC3\xA4", false}, Case{"a?c", "a\xE2\x82\xAC" "c", true},
                    Case{"[abc]", "b", true}, Case{"[abc]", "d", false}, Case{"[abc]", "", false},
                    Case{"[a-z]x", "qx", true}, Case{"[a-z]x", "Qx", false}, Case{"[!a-z]", "Q", true},
                    Case{"[!a-z]", "q", false}, Case{"[^0-9]", "5", false}, Case{"[^0-9]", "x", true},
                    Case{"[]]", "]", true}, Case{"[!]]", "]", false}, Case{"[!]]", "a", true},
                    Case{"[a-]", "-", true}, Case{"[-a]", "-", true}, Case{"[*]", "*", true},
                    Case{"[*]", "x", false}, Case{"[?]", "?", true}, Case{"[[]", "[", true},
                    Case{"[\xC3\xA0-\xC3\xBF]", "\xC3\xA4", true}, Case{"[\xC3\xA0-\xC3\xBF]", "a", false},
                    Case{"a\\b", "a\\b", true}, Case{"a\\*", "a\\xyz", true}, Case{"a\\*", "a*", false},
                    Case{"*.txt", "dir/file.txt", true}, Case{"*.txt", "file.txt.bak", false},
                    Case{"a**b", "ab", true}, Case{"*a*", "bab", true}, Case{"*a*", "bbb", false}));

// Patterns that make naive backtracking take exponential time.
INSTANTIATE_TEST_SUITE_P(
    Pathological, GlobMatch,
    testing::Values(Case{"*a*a*a*a*b", std::string(5000, 'a'), false},
                    Case{"*a*a*a*a*b", std::string(5000, 'a') + "b", true},
                    Case{"*a*a*a*a*a*a*a*a*a*a*a*a*a*c", std::string(3000, 'a') + "b", false},
                    Case{"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(4000, 'a'), false},
                    Case{"*?*?*?*?*?*?*?*?*?*?*?*?x", std::string(4000, 'y'), false},
                    Case{"*/*/*/*/*/*/*/*/*\\", std::string(3000, '/'), false}));

TEST(GlobPattern, KeepsItsSourceText) {
  auto pattern = common::GlobPattern::compile("https://*");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->source(), "https://*");
}

TEST(GlobPattern, RefusesMalformedClasses) {
  for (const char* text : {"[", "[abc", "[!", "[]", "a[b", "[z-a]"}) {
    auto pattern = common::GlobPattern::compile(text);
    EXPECT_FALSE(pattern) << text;
  }
  EXPECT_EQ(common::GlobPattern::compile("[z-a]").error().message,
            "invalid range in character class of glob pattern: [z-a]");
  EXPECT_EQ(common::GlobPattern::compile("x[ab").error().message,
            "unclosed character class in glob pattern: x[ab");
}

TEST(GlobPattern, MatchesInvalidUtf8WithoutFault) {
  auto pattern = common::GlobPattern::compile("a?b*");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->matches("a\xFF" "b\xC3"));
  EXPECT_FALSE(pattern->matches("a\xFF\xFF" "b"));
}

}  // namespace
