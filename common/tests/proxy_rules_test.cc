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
  struct Case {
    Env env;
    const char* host;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {{}, "example.com", std::nullopt},
      {{{"HTTPS_PROXY", "http://upper:1"}}, "example.com", "http://upper:1"},
      {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}}, "example.com", "http://lower:1"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:1"}}, "example.com", "http://upper:1"},
      {{{"ALL_PROXY", "http://all:1"}}, "example.com", "http://all:1"},
      {{{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://https:1"}}, "example.com", "http://https:1"},
      // http_proxy serves plain-http requests only.
      {{{"HTTP_PROXY", "http://plain:1"}, {"http_proxy", "http://plain:1"}}, "example.com", std::nullopt},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "example.com", std::nullopt},
      {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "other.com"}, {"NO_PROXY", "example.com"}},
       "example.com",
       "http://p:1"},
      {{{"ALL_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(common::environment_proxy_for(c.host, read), c.proxy) << c.host;
  }
}

}  // namespace
