/*
 * Tests is_own_page_address, which tells whether a URL is a page the app itself serves. That means
 * http or https on the host "<name>.localhost", where <name> is one of the served protocol names,
 * with no port or the scheme's default. Scheme and host compare without regard to case.
 * Subdomains, a trailing dot, other schemes, extra ports and userinfo that hides another host are
 * all refused.
 */
#include "shell/core/own_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OwnPage, WebSchemeOnAServedProtocolsLocalhostName) {
  const std::vector<std::string> served = {"tolmerik", "media"};
  const std::pair<std::string_view, bool> cases[] = {
      {"http://tolmerik.localhost", true},
      {"http://tolmerik.localhost/", true},
      {"https://tolmerik.localhost/index.html?quick=1#top", true},
      {"HTTP://Tolmerik.LOCALHOST/x", true},  // scheme and host compare as the browser reads them
      {"http://media.localhost/a.png", true},
      {"http://user:pw@tolmerik.localhost/", true},
      {"http://tolmerik.localhost:8080/", false},
      {"http://tolmerik.localhost:80/", true},  // the default port is no port
      {"http://localhost/", false},
      {"http://other.localhost/", false},
      {"http://tolmerik.localhost.example.com/", false},
      {"http://tolmerik.localhost@example.com/", false},
      {"http://x.tolmerik.localhost/", false},
      {"http://tolmerik.localhost./", false},
      {"ws://tolmerik.localhost/", false},
      {"file://tolmerik.localhost/x", false},
      {"tolmerik://localhost/", false},
      {"tolmerik://tolmerik.localhost/", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
      {"http://.localhost/", false},
  };
  // The URL is printed with each mismatch, so every row is reported on its own.
  for (const auto& [url, own] : cases) EXPECT_EQ(shell::is_own_page_address(url, served), own) << url;
  // With no served names, not even a well-formed own address is admitted.
  EXPECT_FALSE(shell::is_own_page_address("http://tolmerik.localhost/", {}));
  const std::vector<std::string> unnamed = {""};
  // An empty served name does not turn the bare ".localhost" host into an own page.
  EXPECT_FALSE(shell::is_own_page_address("http://.localhost/", unnamed));
}

}  // namespace
