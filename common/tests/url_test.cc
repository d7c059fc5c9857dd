/*
 * Tests the URL parser through its serialisation and its accessors. UrlHref parses each case's
 * input, against a base when one is given, and expects either an exact href or failure; every href
 * that succeeds must also parse back to itself. The instantiations group inputs in the program's
 * own scheme, special schemes, relative references and malformed text. The component tests then
 * read scheme, user information, host, port, path, query and fragment one by one, including the
 * difference between an empty query or fragment and an absent one.
 */
#include "common/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using common::Url;

// ---- Serialisation -------------------------------------------------------------------------

struct HrefCase {
  std::string input;
  const char* base;  // nullptr: none
  const char* href;  // nullptr: the parser fails
};

// Lets gtest show a failing parameter as its input and base.
void PrintTo(const HrefCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.input);
  if (c.base) *os << " against " << c.base;
}

class UrlHref : public testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, SerialisesOrFails) {
  const HrefCase& c = GetParam();
  std::optional<Url> base;
  // A base that fails to parse would make the case meaningless, so it is asserted before the input
  // is parsed.
  if (c.base) {
    base = Url::parse(c.base);
    ASSERT_TRUE(base);
  }
  const auto url = Url::parse(c.input, base ? &*base : nullptr);
  if (!c.href) {
    // gtest builds the streamed message only when the expectation fails, which is when url holds a
    // value, so the dereference is never reached on an empty optional.
    EXPECT_FALSE(url) << url->href();
    return;
  }
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), c.href);
  // The serialisation reads back to itself.
  const auto again = Url::parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), c.href);
}

// Our own scheme: an opaque host, paths with dot segments, opaque paths.
INSTANTIATE_TEST_SUITE_P(
    OwnScheme, UrlHref,
    testing::Values(HrefCase{"tolmerik://auth?code=1", nullptr, "tolmerik://auth?code=1"},
                    HrefCase{"tolmerik://auth/..", nullptr, "tolmerik://auth/"},
                    HrefCase{"tolmerik://auth/a/./b/../../c/.", nullptr, "tolmerik://auth/c/"},
                    HrefCase{"tolmerik://auth/%2e%2E/x/%2E", nullptr, "tolmerik://auth/x/"},
                    HrefCase{"TOLMERIK://Auth/x#f", nullptr, "tolmerik://Auth/x#f"},
                    HrefCase{"tolmerik:opaque path", nullptr, "tolmerik:opaque path"},
                    HrefCase{"tolmerik:x ?y", nullptr, "tolmerik:x%20?y"},
                    HrefCase{"tolmerik:\x01\xC3\xA4\x7F", nullptr, "tolmerik:%01%C3%A4%7F"},
                    HrefCase{"tolmerik:/.//x", nullptr, "tolmerik:/.//x"},
                    HrefCase{"tolmerik:/..//x", nullptr, "tolmerik:/.//x"},
                    HrefCase{"tolmerik:///x", nullptr, "tolmerik:///x"},
                    HrefCase{"tolmerik://", nullptr, "tolmerik://"}, HrefCase{"tolmerik:", nullptr, "tolmerik:"},
                    HrefCase{"tolmerik://h:80/", nullptr, "tolmerik://h:80/"},
                    HrefCase{"tolmerik://h:0080", nullptr, "tolmerik://h:80"},
                    HrefCase{"tolmerik://%41\xC3\xA4/", nullptr, "tolmerik://%41%C3%A4/"},
                    HrefCase{"tolmerik://[::1]/", nullptr, "tolmerik://[::1]/"},
                    HrefCase{"tolmerik://a@b@h/", nullptr, "tolmerik://a%40b@h/"},
                    HrefCase{"tolmerik://u;=[]:p:w@h", nullptr, "tolmerik://u%3B%3D%5B%5D:p%3Aw@h"},
                    HrefCase{"tolmerik://:@h", nullptr, "tolmerik://h"},
                    HrefCase{"tolmerik://h/a b\"{}^`|", nullptr, "tolmerik://h/a%20b%22%7B%7D%5E%60|"},
                    HrefCase{"tolmerik://h?'\"<>` ", nullptr, "tolmerik://h?'%22%3C%3E`"},
                    HrefCase{"tolmerik://h?a b#c\"<>` {}", nullptr, "tolmerik://h?a%20b#c%22%3C%3E%60%20{}"},
                    HrefCase{"tolmerik://h\\x", nullptr, nullptr},  // "\" is a forbidden host code point
                    HrefCase{" \t\x01tolmerik://a\tu\nth/x\r\n \x1F", nullptr, "tolmerik://auth/x"},
                    HrefCase{"tolmerik:\xFF", nullptr, "tolmerik:%EF%BF%BD"}));

// Special schemes: lower-cased hosts, default ports, IP addresses, backslashes, file URLs.
INSTANTIATE_TEST_SUITE_P(
    SpecialSchemes, UrlHref,
    testing::Values(
        HrefCase{"https://Example.COM:443/a/./b/../c?q=1 2#f", nullptr, "https://example.com/a/c?q=1%202#f"},
        HrefCase{"http://h:80", nullptr, "http://h/"}, HrefCase{"ws://h:443/", nullptr, "ws://h:443/"},
        HrefCase{"HTTP:\\\\h\\a\\..\\b", nullptr, "http://h/b"}, HrefCase{"http:h/x", nullptr, "http://h/x"},
        HrefCase{"http://h?'", nullptr, "http://h/?%27"}, HrefCase{"http://%41.com/", nullptr, "http://a.com/"},
        HrefCase{"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
        HrefCase{"http://4294967295/", nullptr, "http://255.255.255.255/"},
        HrefCase{"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
        HrefCase{"http://[1:0:0:2:0:0:0:3]:8080/", nullptr, "http://[1:0:0:2::3]:8080/"},
        HrefCase{"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
        HrefCase{"http://[0:0:0:0:0:0:0:0]/", nullptr, "http://[::]/"},
        HrefCase{"http://xn--4ca.com/", nullptr, "http://xn--4ca.com/"},
        HrefCase{"file:///C:/a/../..", nullptr, "file:///C:/"}, HrefCase{"file://localhost/x", nullptr, "file:///x"},
        HrefCase{"file:c:\\x", nullptr, "file:///c:/x"}, HrefCase{"file://C|/x", nullptr, "file:///C:/x"},
        HrefCase{"mailto:a@b", nullptr, "mailto:a@b"}));

// Relative references, as in the address of a window the page opens.
INSTANTIATE_TEST_SUITE_P(Relative, UrlHref,
                         testing::Values(HrefCase{"index.html?quick=1", "https://tolmerik.localhost/",
                                                  "https://tolmerik.localhost/index.html?quick=1"},
                                         HrefCase{"c", "tolmerik://auth/a/b?q#f", "tolmerik://auth/a/c"},
                                         HrefCase{"../../../c", "tolmerik://auth/a/b?q#f", "tolmerik://auth/c"},
                                         HrefCase{"?x", "tolmerik://auth/a/b?q#f", "tolmerik://auth/a/b?x"},
                                         HrefCase{"#y", "tolmerik://auth/a/b?q#f", "tolmerik://auth/a/b?q#y"},
                                         HrefCase{"//h2", "tolmerik://auth/a/b", "tolmerik://h2"},
                                         HrefCase{"\\\\h2\\c", "https://h/a", "https://h2/c"},
                                         HrefCase{"https:x", "https://h/a/b", "https://h/a/x"},
                                         HrefCase{"D|", "file:///C:/dir/f", "file:///D:"},
                                         HrefCase{"/x", "file:///C:/dir/f", "file:///C:/x"},
                                         HrefCase{"#z", "mailto:x", "mailto:x#z"}, HrefCase{"y", "mailto:x", nullptr}));

// Among these: "a%25b" decodes to a forbidden "%". "foo.09" ends in an all-digit label, so it must
// be IPv4 and fails. "xn--a" decodes to U+0080, a control. "[::1.2.3]" has only three IPv4
// numbers. "u@/" leaves an empty host after the at sign. The twenty-digit port fails before it can
// wrap.
INSTANTIATE_TEST_SUITE_P(
    Malformed, UrlHref,
    testing::Values(HrefCase{"", nullptr, nullptr}, HrefCase{" \t\n", nullptr, nullptr},
                    HrefCase{"://x", nullptr, nullptr}, HrefCase{"tolmerik://[", nullptr, nullptr},
                    HrefCase{"tolmerik://[::1", nullptr, nullptr}, HrefCase{"http://", nullptr, nullptr},
                    HrefCase{"http://:80/", nullptr, nullptr}, HrefCase{"1tolmerik:x", nullptr, nullptr},
                    HrefCase{"tolmerik", nullptr, nullptr}, HrefCase{"tolmerik://a b", nullptr, nullptr},
                    HrefCase{"tolmerik://u@/", nullptr, nullptr}, HrefCase{"tolmerik://h:65536/", nullptr, nullptr},
                    HrefCase{"tolmerik://h:8x/", nullptr, nullptr}, HrefCase{"http://a<b/", nullptr, nullptr},
                    HrefCase{"http://a%25b/", nullptr, nullptr}, HrefCase{"http://1.2.3.256/", nullptr, nullptr},
                    HrefCase{"http://foo.09/", nullptr, nullptr}, HrefCase{"http://[1::2::3]/", nullptr, nullptr},
                    HrefCase{"http://[::1.2.3]/", nullptr, nullptr}, HrefCase{"http://xn--a/", nullptr, nullptr},
                    HrefCase{"http://h:99999999999999999999/", nullptr, nullptr}));

// ---- Components ----------------------------------------------------------------------------

// The scheme check that registrations and window records use says yes exactly where the parser
// reads the text as the scheme of "<text>:x".
TEST(Url, SchemeCheckAgreesWithTheParser) {
  // Each text is checked both by is_url_scheme and by parsing the text followed by ":x".
  const std::pair<std::string, bool> cases[] = {
      {"tolmerik", true}, {"Web+t.x-1", true},  {"a", true},     {"A1", true},   {"", false},
      {"1abc", false},    {"+a", false},        {"a_b", false},  {"a b", false}, {"a:b", false},
      {"a/b", false},     {"\xc3\xa9t", false}, {"a\tb", false},
  };
  for (const auto& [text, scheme] : cases) {
    EXPECT_EQ(common::is_url_scheme(text), scheme) << text;
    // Success alone would not show agreement. "a:b:x" parses with scheme "a", and "a\tb:x" loses
    // its tab, so the parsed scheme must also equal the text.
    const auto url = Url::parse(text + ":x");
    std::string lower = text;
    // The parser lowercases the scheme, so the expected text is lowercased the same way.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(url && url->scheme() == lower, scheme) << text;
  }
}

TEST(Url, ReadsTheSignInReturnAddress) {
  // A non-special scheme with nothing after the host has an empty path, not "/". A missing
  // fragment stays nullopt.
  const auto url = Url::parse("tolmerik://auth?code=1");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "tolmerik");
  EXPECT_FALSE(url->is_special());
  EXPECT_EQ(url->username(), "");
  EXPECT_EQ(url->password(), "");
  EXPECT_EQ(url->host(), "auth");
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->path(), "");
  EXPECT_TRUE(url->path_segments().empty());
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->query(), "code=1");
  EXPECT_EQ(url->fragment(), std::nullopt);
}

TEST(Url, ReadsAllPartsOfAnAuthority) {
  // There are two at signs. The last ends the user information, and the first stays in the
  // password as %40. The %20 in the user name stays encoded. The host keeps its case because the
  // scheme is not special.
  const auto url = Url::parse("TOLMERIK://us%20er:p@ss@Auth:8080/a/b?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "tolmerik");
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->host(), "Auth");
  EXPECT_EQ(url->port(), 8080);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
  // A trailing "?#" gives an empty query and an empty fragment, not absent ones.
  EXPECT_EQ(url->query(), "");
  EXPECT_EQ(url->fragment(), "");
}

TEST(Url, KeepsAnOpaquePathWhole) {
  // With no "/" after the colon, the rest up to "?" is one opaque path, with no host and no
  // segments.
  const auto url = Url::parse("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), std::nullopt);
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->path(), "someone@example.com");
  EXPECT_TRUE(url->path_segments().empty());
  EXPECT_EQ(url->query(), "subject=hi");
}

TEST(Url, DropsTheDefaultPortOfSpecialSchemes) {
  const auto url = Url::parse("https://Example.COM:443/a/./b/../c?q=1 2#f");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), std::nullopt);
  // Dot segments are resolved, and the space in the query is encoded.
  EXPECT_EQ(url->path(), "/a/c");
  EXPECT_EQ(url->query(), "q=1%202");
  EXPECT_EQ(url->fragment(), "f");
  // Only the scheme's default port is dropped; 444 stays.
  EXPECT_EQ(Url::parse("https://h:444")->port(), 444);
}

TEST(Url, RefusesDomainsWithNonAsciiCharacters) {
  // Mapping them to punycode needs the IDNA tables, which the host has no use for.
  EXPECT_FALSE(Url::parse("http://\xC3\xA4.com/"));
  EXPECT_FALSE(Url::parse("https://%C3%A4.com/"));
  // Non-special URLs keep such hosts percent-encoded.
  EXPECT_EQ(Url::parse("tolmerik://\xC3\xA4/")->host(), "%C3%A4");
}

}  // namespace
