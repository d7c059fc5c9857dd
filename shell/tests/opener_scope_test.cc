/*
 * Tests the URL scope that decides which addresses may be opened. check_url_scope reads a UrlScope
 * from an allowed list and a denied list of {"url": glob} values, then checks one URL against it,
 * and a value that cannot be read fails the whole check with the reader's message. The cases
 * establish four rules: patterns match the scheme's case literally, a denied match beats an
 * allowed one, a program named on either side refuses the request, and empty lists admit nothing.
 */
#include "shell/plugins/opener/opener_scope.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;
using shell::ScopeLists;

// Reads the scope and holds the URL to it, as open_url does.
common::Status check_url_scope(std::string_view url, bool names_program, const ScopeLists& lists) {
  // A read error returns before any URL is looked at, so a single malformed value fails every URL,
  // even one that a well-formed entry would admit.
  auto scope = shell::UrlScope::read(lists);
  if (!scope) return common::fail(std::move(scope).error());
  return scope->check(url, names_program);
}

// The first list is the allowed one and the second, empty here, is the denied one. Later tests
// reuse the allowed half as kDefaultUrls.allowed.
const ScopeLists kDefaultUrls{
    {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}, {}};

TEST(OpenerScope, TheDefaultUrlsAdmitMailTelephoneAndWebAddressesOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"mailto:team@example.com", true},
      {"mailto:", true},
      {"tel:+441234567", true},
      {"http://example.com", true},
      {"https://example.com/", true},
      {"https://example.com/a/b/c?x=/y#/z", true},
      {"https://example.com\\a\\b", true},
      {"https://example.com/a\\b/c\\", true},
      {"http://", true},
      {"file:///etc/passwd", false},
      {"file://host/share", false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com/", false},
      {"Https://example.com/", false},
      {"MAILTO:team@example.com", false},
      {"Tel:123", false},
      {" https://example.com/", false},
      {"https:/example.com", false},
      {"javascript:alert(1)", false},
      {"tolmerik://open", false},
      {"", false},
  };
  for (const auto& [url, admitted] : cases) {
    const common::Status status = check_url_scope(url, false, kDefaultUrls);
    // Each URL is printed on failure, so one bad row names itself without stopping the rest.
    EXPECT_EQ(status.has_value(), admitted) << url;
    if (!status) {
      // A refused URL fails with a message quoting the URL exactly as it was given.
      EXPECT_EQ(status.error().message, "Not allowed to open url " + std::string(url));
    }
  }
}

TEST(OpenerScope, DeniedValuesWinAndProgramsMatchNothing) {
  const ScopeLists with_denial{kDefaultUrls.allowed, {Json{{"url", "https://*.example.com/*"}}}};
  EXPECT_TRUE(check_url_scope("https://example.org/", false, with_denial));
  EXPECT_FALSE(check_url_scope("https://a.example.com/x", false, with_denial));
  // A request that names a program, and a value that names one, admit nothing.
  EXPECT_FALSE(check_url_scope("https://example.org/", true, kDefaultUrls));
  // A value with an "app" member admits nothing, even for a request that names no program.
  const ScopeLists with_program{{Json{{"url", "https://*"}, {"app", "firefox"}}}, {}};
  EXPECT_FALSE(check_url_scope("https://example.org/", false, with_program));
  EXPECT_FALSE(check_url_scope("https://example.org/", true, with_program));
  // With both lists empty, no URL is admitted.
  EXPECT_FALSE(check_url_scope("https://example.org/", false, ScopeLists{}));
}

TEST(OpenerScope, ValuesOfAnotherShapeFailWithTheReadersMessage) {
  const std::pair<Json, std::string> cases[] = {
      {Json("https://*"), R"(error deserializing scope: expected a map with a text member "url", found "https://*")"},
      {Json{{"path", "x"}},
       R"(error deserializing scope: expected a map with a text member "url", found {"path":"x"})"},
      {Json{{"url", 5}}, R"(error deserializing scope: expected a map with a text member "url", found {"url":5})"},
      {Json{{"url", "https://[a-"}},
       "error deserializing scope: unclosed character class in glob pattern: https://[a-"},
  };
  for (const auto& [value, message] : cases) {
    // Each bad value is tried once alone in the allowed list and once in the denied list beside
    // good allowed values. Both fail the same way, so denied values are read by the same rules.
    for (const ScopeLists& scope : {ScopeLists{{value}, {}}, ScopeLists{kDefaultUrls.allowed, {value}}}) {
      const common::Status status = check_url_scope("https://example.com/", false, scope);
      ASSERT_FALSE(status) << value;
      EXPECT_EQ(status.error().message, message);
    }
  }
}

}  // namespace
