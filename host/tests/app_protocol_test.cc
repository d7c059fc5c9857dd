/*
 * Tests the page protocol that serves the embedded page files. It covers path normalisation and
 * file candidates, content types, the fallback to the app page, and the two response headers. It
 * also covers files that fail to decompress, UTF-8 repair of pages, and asset_key's splitting of
 * paths. Requests are built by appending a path to the origin, which the protocol strips again.
 */
#include "host/src/assets/app_protocol.h"

#include <gtest/gtest.h>

#include "host/tests/page_fixture.h"

namespace host {
// Declared here for the tests; it returns the table that most cases look their files up in.
EmbeddedFileTable standin_page_files();
}

namespace {

using namespace std::literals;
using host::testing::file;
using host::testing::FixtureTable;
using host::testing::text_of;

// The protocol's own origin, used as both the URL prefix and the presented origin unless a case
// gives another.
const std::string kOrigin = host::appOrigin();

// Builds a request whose URL is the origin followed by the path and query, presenting the same
// origin.
shell::ProtocolResponse serve(const host::EmbeddedFileTable& table, std::string_view path_and_query,
                              const std::string& origin = kOrigin) {
  return host::appProtocol(table, {origin + std::string(path_and_query), origin});
}

std::string header(const shell::ProtocolResponse& r, std::string_view name) {
  const std::string* value = r.header(name);
  return value ? *value : "<none>";
}

TEST(AppProtocol, OriginIsTheProtocolNameUnderLocalhost) {
  EXPECT_EQ(host::kAppProtocolName, "tolmerik-page");
  EXPECT_EQ(host::appOrigin(), "http://tolmerik-page.localhost");
}

TEST(AppProtocol, ServesThePageFiles) {
  struct Case {
    std::string_view request;  // after the origin
    std::string_view content_type;
    std::string_view file;  // the key whose bytes come back
  };
  // The content type follows the requested path's extension even when the body falls back to
  // index.html. So "/assets/missing.css" comes back as text/css with the app page's bytes. The
  // query and fragment are dropped before the lookup.
  const Case cases[] = {
      {"", "text/html", "/index.html"},
      {"/", "text/html", "/index.html"},
      {"/index.html", "text/html", "/index.html"},
      {"/index.html?quick=1", "text/html", "/index.html"},
      {"/?quick=1#top", "text/html", "/index.html"},
      // Paths that name no file get the app page, typed by their extension.
      {"/settings", "text/html", "/index.html"},
      {"/settings/profile?tab=2", "text/html", "/index.html"},
      {"/assets/missing-AbCd1234.js", "text/javascript", "/index.html"},
      {"/assets/missing.css", "text/css", "/index.html"},
      {"/legal", "text/html", "/index.html"},
      {"/assets/", "text/html", "/index.html"},
      {"/push", "text/html", "/index.html"},
      // ".html" and "/index.html" candidates; one trailing "/" is dropped.
      {"/legal/terms", "text/html", "/legal/terms.html"},
      {"/legal/terms.html", "text/html", "/legal/terms.html"},
      {"/legal/terms/", "text/html", "/legal/terms.html"},
      {"/legal/terms.html/", "text/html", "/legal/terms.html"},
      {"/legal/privacy", "text/html", "/legal/privacy.html"},
      {"/legal/refund", "text/html", "/legal/refund.html"},
      // Content types of the page's kinds of file.
      {"/assets/index-Bq3xK9_a.js", "text/javascript", "/assets/index-Bq3xK9_a.js"},
      {"/assets/standin-C7mQe2Lr.js", "text/javascript", "/assets/standin-C7mQe2Lr.js"},
      {"/sw.js", "text/javascript", "/sw.js"},
      {"/push/sw.js", "text/javascript", "/push/sw.js"},
      {"/assets/index-D4kPz-1w.css", "text/css", "/assets/index-D4kPz-1w.css"},
      {"/legal/legal.css", "text/css", "/legal/legal.css"},
      {"/assets/inter-latin-wght-normal-Dx4kS2pQ.woff2", "application/font-woff",
       "/assets/inter-latin-wght-normal-Dx4kS2pQ.woff2"},
      {"/icons/icon-192.png", "image/png", "/icons/icon-192.png"},
      {"/icons/icon-512.png", "image/png", "/icons/icon-512.png"},
      {"/icons/apple-touch-icon.png", "image/png", "/icons/apple-touch-icon.png"},
      {"/tolmerik-logo.svg", "image/svg+xml", "/tolmerik-logo.svg"},
      {"/manifest.webmanifest", "text/html", "/manifest.webmanifest"},
      // Percent-escapes, backslashes, empty and "." segments; ".." is kept and so names nothing.
      {"/tolmerik%2Dlogo.svg", "image/svg+xml", "/tolmerik-logo.svg"},
      {"/%6Cegal/terms", "text/html", "/legal/terms.html"},
      {"/icons\\icon-192.png", "image/png", "/icons/icon-192.png"},
      {"/icons%5Cicon-192.png", "image/png", "/icons/icon-192.png"},
      {"//icons/./icon-192.png", "image/png", "/icons/icon-192.png"},
      {"/icons/../icons/icon-192.png", "text/html", "/index.html"},
      {"/legal/../sw.js", "text/javascript", "/index.html"},
  };
  // Every response is 200 with exactly two headers in this order, the second echoing the origin.
  const auto table = host::standin_page_files();
  for (const auto& c : cases) {
    const auto r = serve(table, c.request);
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(header(r, "Content-Type"), c.content_type) << c.request;
    EXPECT_EQ(r.body, table.lookup(c.file)) << c.request;
    ASSERT_EQ(r.headers.size(), 2u) << c.request;
    EXPECT_EQ(r.headers[0].first, "Content-Type");
    EXPECT_EQ(r.headers[1].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[1].second, kOrigin);
  }
}

// The handler holds its own table and answers from it as appProtocol does.
TEST(AppProtocol, HandlerServesTheTableItHolds) {
  const auto handler = host::app_protocol_handler(host::standin_page_files());
  const auto r = handler({kOrigin + "/legal/terms", kOrigin});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, host::standin_page_files().lookup("/legal/terms.html"));
}

TEST(AppProtocol, AnswersWithTheRequestingOriginAndNeverAPolicy) {
  const auto table = host::standin_page_files();
  // The GTK back-end presents its own form of the origin; the path after it is what counts.
  const std::string gtk_origin = "tolmerik-page://localhost";
  // The path is taken after the presented origin, whatever form that origin has.
  const auto r = serve(table, "/legal/terms", gtk_origin);
  EXPECT_EQ(r.body, table.lookup("/legal/terms.html"));
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), gtk_origin);
  EXPECT_EQ(header(r, "Content-Security-Policy"), "<none>");

  // A URL outside the presented origin has the empty path: the app page.
  const auto other = host::appProtocol(table, {"http://elsewhere.localhost/legal/terms", kOrigin});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, table.lookup("/index.html"));
}

// A file whose bytes do not decompress counts as absent, so the lookup tries the next candidate:
// "/page" fails and "/page.html" is served.
TEST(AppProtocol, DamagedFilesFallThroughToTheNextCandidate) {
  const std::vector<std::uint8_t> damaged = {0xff, 0xee, 0xdd};
  const FixtureTable fixture({{"/page", damaged}, file("/page.html", "<p>page</p>"), {"/index.html", damaged}});
  const auto table = fixture.table();

  const auto page = serve(table, "/page");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(text_of(page.body), "<p>page</p>");

  // Nothing left to serve: the index page itself cannot be decompressed.
  struct Case {
    std::string_view request, body;
  };
  // With index.html itself damaged, the answer is a 500 in plain text naming the decoded path
  // without its leading slash. "/" names index.html, and the byte from %FF comes back replaced.
  for (const Case& c : {Case{"/", "asset not found: index.html"}, Case{"/settings/", "asset not found: settings"},
                        Case{"/a%20b", "asset not found: a b"}, Case{"/%FF", "asset not found: \xef\xbf\xbd"}}) {
    const auto r = serve(table, c.request);
    EXPECT_EQ(r.status, 500) << c.request;
    EXPECT_EQ(header(r, "Content-Type"), "text/plain") << c.request;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin) << c.request;
    EXPECT_EQ(text_of(r.body), c.body) << c.request;
  }
}

// Files ending in .html go through a UTF-8 repair that replaces each invalid byte. Other files
// keep their bytes, and .bin is typed application/octet-stream.
TEST(AppProtocol, PagesAreServedAsUtf8TextOtherFilesAsTheyAre) {
  const FixtureTable fixture(
      {file("/index.html", "<p>ok</p>"), file("/bad.html", "<p>\xff\xc3</p>"), file("/data.bin", "\xff\xc3\x00"sv)});
  const auto table = fixture.table();
  // "/bad" finds "/bad.html" through the .html candidate, and each of the two invalid bytes gets
  // its own replacement.
  EXPECT_EQ(text_of(serve(table, "/bad").body), "<p>\xef\xbf\xbd\xef\xbf\xbd</p>");
  const auto data = serve(table, "/data.bin");
  EXPECT_EQ(text_of(data.body), "\xff\xc3\x00"sv);
  EXPECT_EQ(header(data, "Content-Type"), "application/octet-stream");
}

// Broken escapes, NUL bytes, non-UTF-8 bytes, 2000 "../" segments and a path of 1 << 20 =
// 1,048,576 characters all fall back to the app page with status 200.
TEST(AppProtocol, MalformedRequestsGetTheAppPage) {
  const auto table = host::standin_page_files();
  const auto index = table.lookup("/index.html");
  const std::string long_path = "/" + std::string(1 << 20, 'a');
  std::string deep = "/";
  for (int i = 0; i < 2000; ++i) deep += "../";
  deep += "etc/passwd";
  const std::string_view requests[] = {
      "/%",  "/%zz",     "/%4",        "/%ff%fe",          "/\xff\xfe\x80", "/a%00b", "/a\0b"sv, "/\0"sv,
      "/..", "/../../x", "/..\\..\\x", "/%2e%2e/%2e%2e/x", "/.%2E/index",   "?",      "#",       "/?#?",
      deep,  long_path,  "/\\\\",      "/index.html%",     "/%E2%82",
  };
  for (std::string_view request : requests) {
    const auto r = serve(table, request);
    // Failure messages show only the first 40 characters of the request, so the long paths stay
    // readable.
    EXPECT_EQ(r.status, 200) << request.substr(0, 40);
    EXPECT_EQ(r.body, index) << request.substr(0, 40);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin);
  }
}

// asset_key turns a path into a key with one leading '/'. Both slash kinds separate segments, and
// empty and "." segments vanish. ".." and all other text stay as they are, and an empty path gives
// "/".
TEST(AssetKey, SplitsOnBothSeparatorsAndDropsEmptyAndDotSegments) {
  struct Case {
    std::string_view text, key;
  };
  const Case cases[] = {
      {"index.html", "/index.html"},
      {"legal/terms.html", "/legal/terms.html"},
      {"legal\\terms.html", "/legal/terms.html"},
      {"/legal//terms.html", "/legal/terms.html"},
      {"./legal/./terms.html/.", "/legal/terms.html"},
      {"../index.html", "/../index.html"},
      {"legal/../index.html", "/legal/../index.html"},
      {"legal\\..\\index.html", "/legal/../index.html"},
      {"...", "/..."},
      {".hidden", "/.hidden"},
      {"a/ /b", "/a/ /b"},
      {"", "/"},
      {"/\\/./", "/"},
      {"a\0b"sv, "/a\0b"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(host::asset_key(c.text), c.key) << c.text;
}

}  // namespace
