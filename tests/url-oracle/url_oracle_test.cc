// Compares common::Url with the URL Standard's reference implementation (the npm package
// whatwg-url, run by oracle.js) on a generated corpus: every case must give the same failure or
// the same record and serialisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/url.h"

namespace {

// One parse: input alone, or resolved against base when base is set.
struct Case {
  std::string input;
  std::optional<std::string> base;
};

// The corpus reads best as dense tables.
// clang-format off
std::vector<Case> corpus() {
  // Cases are written out and read back by index, so their order must match the lines the
  // reference writes.
  std::vector<Case> cases;
  // Whole URLs built from parts: every scheme with every authority and path, each with a few
  // queries and fragments.
  const std::vector<std::string> schemes = {"tolmerik", "TOLMERIK", "http", "https", "file",
                                            "mailto",   "tel",      "x-y.z", "ws",   "ftp"};
  // The empty entry gives "scheme:path" with no authority. The others cover malformed hosts, IPv4
  // and IPv6 edge values, ports up to and past 65535, backslashes and percent-escapes.
  const std::vector<std::string> authorities = {
      "",          "//",          "//auth",       "//user:pw@h",   "//h:80",     "//[::1]",      "//a b",
      "//%41",     "//H%2EX",     "//h:",         "//@h",          "//u@",       "//u:@h",       "//:p@h",
      "//a@b@c",   "//h:65535",   "//h:65536",    "//h:0021",      "//h:x",      "//1.2.3.4",    "//0x7f.1",
      "//1.2.3.256", "//4294967295", "//4294967296", "//[1:2::3]:8080", "//[::1.2.3.4]", "//[0:0:1::]", "//[1::2::3]",
      "//[g::]",   "//\\x",       "/\\x",         "///x",          "//h\\y",     "//Ex%41mple.com", "//a%2Fb",
      "//ä",       "//a<b",       "//a^b",        "//a|b",         "//%zz",      "//h.",          "//h..",
      "//localhost", "//C:",      "//C|",         "//[::1]x"};
  // Dot segments in plain and percent-encoded forms, drive letters, backslashes and characters
  // that need escaping.
  const std::vector<std::string> paths = {"",      "/",          "/a/../b",  "/..",     "/./x",     "a",
                                          "%2e%2E", "\\x",       "/a b",     "/C:/x",   "/C|/x",    "/%2e%2e/x",
                                          "//x",   "/a/./../..", "/\"{}^`|", "/ä€",    "/%zz%41",  "/.%2E/x",
                                          "..",    "./a",        " x ",      "/a/b/..", "/a/b/../"};
  const std::vector<std::string> queries = {"", "?", "?q=1 2", "?'\"<>`#x", "?ä", "?a\tb\nc", "?%zz{}"};
  // Queries and fragments carry tabs, newlines, controls and characters that need escaping.
  const std::vector<std::string> fragments = {"", "#", "#f g", "#'\"<>`{}", "#ä", "#a\tb\rc", "#\x01#?"};
  // Each query meets one fragment per combination, a different one each time, so that every
  // pairing occurs without multiplying the corpus.
  std::size_t rotation = 0;
  for (const auto& scheme : schemes) {
    for (const auto& authority : authorities) {
      for (const auto& path : paths) {
        // rotation counts scheme, authority and path combinations from 1. The first combination
        // pairs query 0 with fragment 1 and query 6 with fragment 0, so each combination uses all
        // 7 fragments once. 10 schemes × 46 authorities × 23 paths × 7 queries give 74,060 cases.
        ++rotation;
        for (std::size_t q = 0; q < queries.size(); ++q) {
          const auto& fragment = fragments[(q + rotation) % fragments.size()];
          cases.push_back({scheme + ":" + authority + path + queries[q] + fragment, std::nullopt});
        }
      }
    }
  }
  // Whole inputs with surrounding controls, spaces and scattered tabs and newlines; malformed
  // schemes; inputs that are not URLs at all.
  for (const char* input : {"  tolmerik://auth  ", "\x01tolmerik:x\x1F", "tol\tmer\nik://a\ruth/p", "\t\n",
                            "", " ", "://x", ":", "1tolmerik:x", "tol merik:x", "tolmerik", "-x:y", "a:",
                            "a+b-c.d:x", "tolmerik://[", "tolmerik://]", "tolmerik://[::1", "http://", "http:",
                            "http:/", "http:x", "http:\\\\x", "https:////x", "file:", "file:/", "file://",
                            "file:///", "file:C:", "file:///C|/x", "file://localhost/x", "file://LOCALHOST/x",
                            "file://h/C:/x", "file:\\\\h\\x", "file:/..", "file:///C:/..", "mailto:a@b",
                            "mailto:  a  ", "tel:+1 2 ?x", "tolmerik:x #y", "tolmerik:/.//x", "tolmerik:/..//x",
                            "tolmerik://h/..//x", "tolmerik:x\x7f\xc3\xa4", "http://a\xff", "tolmerik:\xc3",
                            "http://xn--4ca.com/", "http://xn--a/", "http://xn--/", "http://%30x7f.1/",
                            "http://0x/", "http://1.2.3/", "http://1..2/", "http://09/", "http://0.0.0.0x100/",
                            "http://[::ffff:1.2.3.4]/", "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7::]/",
                            "http://[::1:2:3:4:5:6:7]/", "http://[1:0:0:2:0:0:0:3]/", "http://[1:2:3:4:5:6:1.2.3.4]/",
                            "http://[1:2:3:4:5:6:7:1.2.3.4]/", "http://[::1.2.3.04]/", "http://[::1.2.3]/",
                            "http://[:1]/", "http://[1:]/", "http://[12345::]/", "ws://h:80/", "wss://h:443/",
                            "ftp://h:21/", "https://h:80/", "tolmerik://h:0/", "http://h:00000000000080/",
                            "http://h:99999999999999999999/", "http://xn--abc-/", "http://XN--4CA.com/",
                            "http://a.xn--ls8h/", "http://xn--zca/", "http://xn--4ca-/", "http://xn--ab-/",
                            "http://xn--/", "http://xn---/", "http://0x100000000/", "http://1.2.3.4.5/",
                            "http://1.2.3.4./", "http://foo.09/", "http://foo.0x/", "http://0xg/",
                            "http://1.0x/", "http://%31.2.3.4/", "http://a..b/", "http://./", "http://../",
                            "http://%2e/", "http://a%00b/", "http://a%7Fb/", "http://a%25b/", "http://a b/",
                            "tolmerik:x \t#y", "tolmerik:x  ?", "tolmerik:x %20?", "tolmerik://h/ ?",
                            "tolmerik://%/", "tolmerik://\xc3\xa4%zz/", "tolmerik://h:99999/",
                            "tolmerik://u:p:q@h/", "tolmerik://a:b@c:d@h/", "tolmerik://@@h/", "non-spec:/..//",
                            "non-spec:/a/..//", "non-spec://h//.././x"}) {
    // Fixed inputs carry no base.
    cases.push_back({input, std::nullopt});
  }
  // Relative references against bases of each kind.
  const std::vector<std::string> bases = {"tolmerik://auth/a/b?q#f", "https://example.com/a/b?q",
                                          "file:///C:/dir/file",     "file://host/share/x",
                                          "mailto:x?y",              "tolmerik:/a/b",
                                          "http://u:p@h:8080/a/"};
  const std::vector<std::string> relatives = {
      "",     "?x",    "#y",        "c",   "../c",  "../../../c", "/c",      "//h2/c",  "\\c",  "\\\\h2\\c",
      "C:/x", "C|",    "C|/x",      "/C:", "..",    ".",          "https:x", "https:", "tolmerik:z",
      "//",   "///x",  "file:x",    "file:", "/..", "?",          "#",       "a b?c d#e f", "//@", "/./%2e/."};
  for (const auto& base : bases) {
    // 29 relatives against each of 7 bases give 203 cases. Each base must also parse with
    // common::Url, which the test asserts.
    for (const auto& relative : relatives) cases.push_back({relative, base});
  }
  return cases;
}
// clang-format on

nlohmann::json record(const std::optional<common::Url>& url) {
  // A failed parse becomes JSON null. Absent host, port, query and fragment are null, not empty
  // strings, so "?" with its empty query differs from no query at all.
  if (!url) return nullptr;
  return {{"href", url->href()},
          {"scheme", url->scheme()},
          {"username", url->username()},
          {"password", url->password()},
          {"host", url->host() ? nlohmann::json(*url->host()) : nlohmann::json(nullptr)},
          {"port", url->port() ? nlohmann::json(*url->port()) : nlohmann::json(nullptr)},
          {"path", url->path()},
          {"opaque", url->has_opaque_path()},
          {"query", url->query() ? nlohmann::json(*url->query()) : nlohmann::json(nullptr)},
          {"fragment", url->fragment() ? nlohmann::json(*url->fragment()) : nlohmann::json(nullptr)}};
}

TEST(UrlOracle, AgreesWithTheReferenceParserOnTheCorpus) {
  // Both directories come from build definitions. The work directory must be a string literal so
  // it joins with the file name.
  const std::filesystem::path oracle_dir = TOLMERIK_URL_ORACLE_DIR;
  ASSERT_TRUE(std::filesystem::exists(oracle_dir / "node_modules" / "whatwg-url" / "package.json"))
      << "the reference parser is not installed; run scripts/setup.sh";

  const auto cases = corpus();
  const std::filesystem::path input_path = TOLMERIK_URL_ORACLE_WORK_DIR "/url-cases.jsonl";
  const std::filesystem::path output_path = TOLMERIK_URL_ORACLE_WORK_DIR "/url-reference.jsonl";
  {
    std::ofstream out(input_path, std::ios::binary);
    for (const auto& c : cases) {
      // A null base marks an input parsed on its own.
      const nlohmann::json line = {{"input", c.input}, {"base", c.base ? nlohmann::json(*c.base) : nullptr}};
      // Invalid UTF-8 reaches the reference as U+FFFD, as our parser reads it.
      out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  }
  // Every part is quoted so paths with spaces survive the shell.
  const std::string command = std::string("\"") + TOLMERIK_NODE_EXECUTABLE + "\" \"" +
                              (oracle_dir / "oracle.js").string() + "\" \"" + input_path.string() + "\" \"" +
                              output_path.string() + "\"";
  // A nonzero status from the shell or the script stops the test before any comparison.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream in(output_path, std::ios::binary);
  std::string line;
  std::size_t index = 0;
  std::size_t mismatches = 0;
  std::size_t refused_idna = 0;
  // The reference writes one JSON line per case, in order. ASSERT_LT stops on an extra line; the
  // EXPECT_EQ after the loop catches missing ones.
  while (std::getline(in, line)) {
    ASSERT_LT(index, cases.size());
    const Case& c = cases[index++];
    std::optional<common::Url> base;
    if (c.base) {
      base = common::Url::parse(*c.base);
      ASSERT_TRUE(base) << *c.base;
    }
    // The base is parsed afresh for each case and passed by pointer, null when the case has none.
    const auto ours = record(common::Url::parse(c.input, base ? &*base : nullptr));
    const auto reference = nlohmann::json::parse(line);
    // Skipped only when ours failed, the reference parsed a host containing xn-- and the input had
    // no xn--, so the punycode came from the reference's own mapping. Any other difference is a
    // mismatch.
    if (ours != reference && reference.is_object() && ours.is_null() && reference["host"].is_string() &&
        reference["host"].get<std::string>().find("xn--") != std::string::npos &&
        c.input.find("xn--") == std::string::npos) {
      // Full IDNA is left out on purpose: a domain with non-ASCII characters is refused where
      // the reference maps it to punycode.
      ++refused_idna;
      continue;
    }
    // Every mismatch is counted, but only the first 50 are reported in full. The input is dumped
    // with replacement so invalid UTF-8 does not throw.
    if (ours != reference && ++mismatches <= 50) {
      ADD_FAILURE() << "input "
                    << nlohmann::json(c.input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << (c.base ? " against " + *c.base : std::string()) << "\n  ours:      " << ours.dump()
                    << "\n  reference: " << reference.dump();
    }
  }
  EXPECT_EQ(index, cases.size());
  EXPECT_EQ(mismatches, 0u);
  // Printed on success too, so each run shows how many domains were skipped.
  std::cout << cases.size() << " cases, " << refused_idna << " non-ASCII domains refused by design\n";
}

}  // namespace
