// The HTTPS client's refusals that need no server (the network tests cover the rest on Linux;
// here they also run the Windows client under wine).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/https.h"

namespace {

// However the machine is set up, these requests go to the loopback address directly.
void without_proxies() {
#ifdef _WIN32
  _putenv_s("NO_PROXY", "*");
  _putenv_s("no_proxy", "*");
#else
  ::setenv("NO_PROXY", "*", 1);
  ::setenv("no_proxy", "*", 1);
#endif
}

struct Nothing final : platform::HttpsReceiver {
  int calls = 0;
  common::Status start(std::optional<std::uint64_t>) override { return ++calls, common::ok(); }
  common::Status receive(std::span<const std::uint8_t>) override { return ++calls, common::ok(); }
};

TEST(HttpsClientAlone, RefusesWhatIsNotHttpsAndReportsAnAddressThatDoesNotAnswer) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:1/latest.json", "not an https address: http://127.0.0.1:1/latest.json"},
      {"ftp://127.0.0.1/latest.json", "not an https address: ftp://127.0.0.1/latest.json"},
      {"latest.json", "not an https address: latest.json"},
      // Port 1 on the loopback address: nothing listens there.
      {"https://127.0.0.1:1/latest.json", "could not connect: "},
  };
  without_proxies();
  for (const auto& [url, error] : cases) {
    Nothing receiver;
    platform::HttpsRequest request;
    request.url = url;
    const auto status = platform::https_get(request, receiver);
    ASSERT_FALSE(status) << url;
    EXPECT_TRUE(status.error().message.starts_with(error)) << url << "\n  gave: " << status.error().message;
    EXPECT_EQ(receiver.calls, 0) << url;
  }
}

}  // namespace
