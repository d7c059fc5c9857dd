/*
 * Checks the two proxy helpers: matching a host against a no-proxy list, and choosing a proxy from
 * environment variables read through a lookup the caller passes in. The second test feeds a map
 * instead of the process environment, so each case states exactly which variables exist and which
 * are empty.
 */
#include "common/proxy_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ProxyRules, NoProxyMatchesHostsAndTheNamesBelowThem) {
  struct Case {
    const char* no_proxy;
    const char* host;
    bool matches;
  };
  // As the cases expect, an entry matches the host itself or any name below it at a label
  // boundary. Case, a leading dot and a trailing dot are ignored. Commas, spaces and tabs separate
  // entries, empty entries are skipped, and brackets around an IPv6 literal are ignored on either
  // side. Only a lone "*" acts as a wildcard.
  const Case cases[] = {
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "updates.example.com", true},
      {".example.com", "example.com", true},
      {".example.com", "a.b.example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {"EXAMPLE.com", "Updates.Example.COM", true},
      {"example.com.", "example.com", true},
      {"localhost, 127.0.0.1", "127.0.0.1", true},
      {"localhost,127.0.0.1", "127.0.0.2", false},
      {"a.test b.test\tc.test", "c.test", true},
      {"::1", "[::1]", true},
      {"[::1]", "::1", true},
      {"", "example.com", false},
      {",, ,", "example.com", false},
      {"*.example.com", "a.example.com", false},  // no wildcards but the lone "*"
      {"10.0.0.0/8", "10.1.2.3", false},          // no address ranges
  };
  for (const Case& c : cases)
    EXPECT_EQ(common::no_proxy_matches(c.no_proxy, c.host), c.matches) << c.no_proxy << " / " << c.host;
}

TEST(ProxyRules, HttpsProxyThenAllProxyLowerCaseFirstUnlessNoProxyNamesTheHost) {
  using Env = std::map<std::string, std::string>;
  using Kind = common::ProxyChoice::Kind;
  struct Case {
    Env env;
    const char* host;
    common::ProxyChoice choice;
  };
  // Builds the expected choice for a named proxy address.
  const auto proxy = [](const char* address) { return common::ProxyChoice{Kind::proxy, address}; };
  const common::ProxyChoice unset{Kind::unset, ""};
  // Unset and direct both carry an empty address, so only the kind tells them apart. Unset means
  // no variable applied; direct means a no-proxy entry named the host.
  const common::ProxyChoice direct{Kind::direct, ""};
  // Lowercase https_proxy comes before HTTPS_PROXY, and an empty lowercase value counts as absent;
  // ALL_PROXY is used only after both. Lowercase no_proxy likewise wins over NO_PROXY: in one case
  // it names another host, so the proxy is used even though NO_PROXY names this one.
  const Case cases[] = {
      {{}, "example.com", unset},
      {{{"HTTPS_PROXY", "http://upper:1"}}, "example.com", proxy("http://upper:1")},
      {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}}, "example.com", proxy("http://lower:1")},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:1"}}, "example.com", proxy("http://upper:1")},
      {{{"ALL_PROXY", "http://all:1"}}, "example.com", proxy("http://all:1")},
      {{{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://https:1"}}, "example.com", proxy("http://https:1")},
      // http_proxy serves plain-http requests only.
      {{{"HTTP_PROXY", "http://plain:1"}, {"http_proxy", "http://plain:1"}}, "example.com", unset},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "example.com", direct},
      {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "other.com"}, {"NO_PROXY", "example.com"}},
       "example.com",
       proxy("http://p:1")},
      {{{"ALL_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "example.com", direct},
      // A host named there goes without the system's proxy too.
      {{{"NO_PROXY", ".example.com"}}, "updates.example.com", direct},
  };
  for (const Case& c : cases) {
    // A missing name gives nullopt, while a present but empty value comes back as an empty string;
    // the empty https_proxy case relies on that difference.
    const auto read = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    };
    const auto choice = common::environment_proxy_for(c.host, read);
    EXPECT_EQ(choice.kind, c.choice.kind) << c.host;
    EXPECT_EQ(choice.address, c.choice.address) << c.host;
  }
}

}  // namespace
