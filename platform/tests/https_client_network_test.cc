// The HTTPS client against a local TLS server whose authority only the (private) system store
// holds: bodies, statuses, redirects, TLS, limits, time-outs, cancelling and proxies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "platform/https.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_tls.h"
#include "tests/support/test_https_server.h"

namespace {

using testing_support::PrivateNetworkEnvironment;
using testing_support::TestConnectProxy;
using testing_support::TestHttpsServer;
using testing_support::TestResponse;
using namespace std::chrono_literals;

// Registers the environment before any test runs; Google Test takes ownership of the pointer and
// sets it up once for the whole program.
const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);
  return true;
}();

// Keeps what arrived; can refuse to take more.
struct Collected final : platform::HttpsReceiver {
  // Counts start calls; 0 shows that no answer reached the receiver.
  int starts = 0;
  std::optional<std::uint64_t> announced;
  std::string body;
  // When set, its status is returned from every receive, which lets a test stop the transfer
  // midway.
  std::function<common::Status()> on_receive;

  common::Status start(std::optional<std::uint64_t> length) override {
    ++starts;
    announced = length;
    return common::ok();
  }
  common::Status receive(std::span<const std::uint8_t> bytes) override {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return on_receive ? on_receive() : common::ok();
  }
};

class HttpsClient : public ::testing::Test {
 protected:
  // Each test gets a fresh server and no proxy variables, so every request goes straight to the
  // server unless a test sets them.
  void SetUp() override {
    const auto& certificates = PrivateNetworkEnvironment::certificates();
    server = std::make_unique<TestHttpsServer>(certificates.server_certificate, certificates.server_key);
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
  }

  // A default stop token can never be stopped, so only the cancelling test ends a request early.
  common::Status get(const std::string& url, Collected& into, platform::HttpsRequest request = {},
                     std::stop_token stop = {}) {
    request.url = url;
    request.user_agent = "Tolmerik-test/1";
    return platform::https_get(request, into, stop);
  }

  std::unique_ptr<TestHttpsServer> server;
};

TEST_F(HttpsClient, ReceivesTheBodyWithItsLengthAndSendsItsHeaders) {
  server->route("/feed.json?x=1", TestResponse(200, R"({"version": "1.18.0"})"));
  Collected got;
  platform::HttpsRequest request;
  request.accept = "application/json";
  const auto status = get(server->url("/feed.json?x=1"), got, request);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(got.starts, 1);
  // 21 is the byte length of the JSON text, announced by the server and passed on to start.
  EXPECT_EQ(got.announced, 21u);
  EXPECT_EQ(got.body, R"({"version": "1.18.0"})");
  // This is the head of the first request the server received, checked for its request line and
  // both headers.
  const std::string head = server->request_heads().at(0);
  EXPECT_TRUE(head.starts_with("GET /feed.json?x=1 HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: Tolmerik-test/1"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: application/json"), std::string::npos) << head;

  // Without a length the body runs to the end of the connection; an empty one still starts.
  server->route("/unannounced", TestResponse(200, "abc").without_length());
  server->route("/empty", TestResponse(204));
  Collected unannounced, empty;
  ASSERT_TRUE(get(server->url("/unannounced"), unannounced));
  EXPECT_EQ(unannounced.announced, std::nullopt);
  EXPECT_EQ(unannounced.body, "abc");
  ASSERT_TRUE(get(server->url("/empty"), empty));
  // A 204 has no body, yet start still runs once.
  EXPECT_EQ(empty.starts, 1);
}

TEST_F(HttpsClient, FollowsRedirectsBetweenHttpsAddressesOnly) {
  // A second server whose URL is not https; it is the target of the refused redirects.
  TestHttpsServer plain;
  plain.route("/feed.json", TestResponse(200, "plain"));
  server->route("/moved", TestResponse(302, "", {{"Location", "/feed.json"}}));
  server->route("/feed.json", TestResponse(200, "secure"));
  server->route("/to-plain", TestResponse(302, "", {{"Location", plain.url("/feed.json")}}));
  // A 301 leading to a 302 checks that the refusal still holds one redirect later.
  server->route("/to-plain-later", TestResponse(301, "", {{"Location", "/to-plain"}}));

  Collected followed;
  ASSERT_TRUE(get(server->url("/moved"), followed));
  EXPECT_EQ(followed.body, "secure");
  for (const char* start : {"/to-plain", "/to-plain-later"}) {
    Collected refused;
    const auto status = get(server->url(start), refused);
    ASSERT_FALSE(status) << start;
    EXPECT_EQ(status.error().message, "refused a redirect to an address that is not https: " + plain.url("/feed.json"))
        << start;
    // No answer reached the receiver, and the checks below show the plain server got no request at
    // all.
    EXPECT_EQ(refused.starts, 0);
  }
  EXPECT_TRUE(plain.requests().empty());
  Collected direct;
  // A plain address given directly is also refused before any request leaves, as the next check
  // confirms.
  EXPECT_EQ(get(plain.url("/feed.json"), direct).error().message, "not an https address: " + plain.url("/feed.json"));
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(HttpsClient, ReportsEachFailureClearly) {
  const auto& certificates = PrivateNetworkEnvironment::certificates();
  TestHttpsServer untrusted(certificates.untrusted_certificate, certificates.untrusted_key);
  untrusted.route("/feed.json", TestResponse(200, "{}"));
  server->route("/missing", TestResponse(404, "gone"));
  server->route("/broken", TestResponse(500));
  // 101 bytes is one over the limit of 100 set below, tried both with and without an announced
  // length.
  server->route("/big", TestResponse(200, std::string(101, 'x')));
  server->route("/big-unannounced", TestResponse(200, std::string(101, 'x')).without_length());
  // The server stops after 400 bytes of a 1000-byte answer.
  server->route("/cut", TestResponse(200, std::string(1000, 'x')).cut_after_bytes(400));
  // This is the port of a server already destroyed when the request is made, so nothing answers
  // the connect.
  std::uint16_t closed_port = 0;
  {
    TestHttpsServer gone;
    closed_port = gone.port();
  }
  platform::HttpsRequest limited;
  limited.max_body = 100;
  struct Case {
    std::string url;
    platform::HttpsRequest request;
    std::string error_start;
  };
  // Each case pairs a request with the start of its expected error, because the rest of the
  // message may hold system text.
  const Case cases[] = {
      {server->url("/missing"), {}, "the server answered with status 404"},
      {server->url("/broken"), {}, "the server answered with status 500"},
      {untrusted.url("/feed.json"), {}, "TLS failed: "},
      {"https://127.0.0.1:" + std::to_string(closed_port) + "/", {}, "could not connect: "},
      {server->url("/big"), limited, "the answer is larger than its limit of 100 bytes"},
      {server->url("/big-unannounced"), limited, "the answer is larger than its limit of 100 bytes"},
      {server->url("/cut"), {}, "the answer ended early: "},
      {"https://", {}, "not an https address: https://"},
  };
  for (const Case& c : cases) {
    Collected got;
    const auto status = get(c.url, got, c.request);
    ASSERT_FALSE(status) << c.url;
    EXPECT_TRUE(status.error().message.starts_with(c.error_start)) << c.url << "\n  gave: " << status.error().message;
    // An error status fails before any body is handed on, so the receiver never starts.
    if (c.error_start.starts_with("the server answered")) {
      EXPECT_EQ(got.starts, 0) << c.url;
    }
  }
  EXPECT_TRUE(untrusted.requests().empty());  // nothing was sent over the untrusted connection
}

TEST_F(HttpsClient, EndsAStalledRequestAndOneThatIsCancelled) {
  server->route("/silent", TestResponse().silent());
  platform::HttpsRequest quick;
  // One second without data ends the request instead of waiting for the silent server.
  quick.stall_timeout = 1s;
  Collected stalled;
  const auto status = get(server->url("/silent"), stalled, quick);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("the request timed out")) << status.error().message;

  // Cancelled while it waits for an answer that would never come.
  std::stop_source stop;
  std::thread canceller([&] {
    // Two requests means the stalled one above and this one have both arrived, so the stop comes
    // while this one waits. The 20 s limit bounds the wait if that never happens.
    testing_support::wait_until([&] { return server->requests().size() == 2; }, 20s);
    stop.request_stop();
  });
  Collected cancelled;
  const auto ended = get(server->url("/silent"), cancelled, {}, stop.get_token());
  canceller.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "the request was cancelled");

  // A receiver that refuses more ends the transfer with its own error.
  server->route("/data", TestResponse(200, std::string(500000, 'x')));
  Collected refusing;
  // Every receive fails, so the first chunk ends the transfer and its message is what get returns.
  refusing.on_receive = [] { return common::Status(common::fail("the disk is full")); };
  EXPECT_EQ(get(server->url("/data"), refusing).error().message, "the disk is full");
}

TEST_F(HttpsClient, TakesItsProxyFromTheEnvironment) {
  TestConnectProxy proxy;
  server->route("/feed.json", TestResponse(200, "through"));
  // This is the CONNECT target the proxy should record for a tunnelled request.
  const std::string tunnel = "127.0.0.1:" + std::to_string(server->port());
  struct Case {
    std::vector<std::pair<const char*, std::string>> environment;
    bool through_proxy;
  };
  const Case cases[] = {
      {{{"HTTPS_PROXY", proxy.url()}}, true},
      {{{"https_proxy", proxy.url()}}, true},
      {{{"ALL_PROXY", proxy.url()}}, true},
      {{{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, false},
      {{{"https_proxy", proxy.url()}, {"no_proxy", "localhost,127.0.0.1"}}, false},
      {{{"ALL_PROXY", proxy.url()}, {"NO_PROXY", "*"}}, false},
      // http_proxy is for plain-http requests, which this client never makes.
      {{{"HTTP_PROXY", proxy.url()}, {"http_proxy", proxy.url()}}, false},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] : c.environment) ::setenv(name, value.c_str(), 1);
    // Tunnels are counted before and after each case, so a case sees only its own.
    const std::size_t before = proxy.tunnels().size();
    Collected got;
    const auto status = get(server->url("/feed.json"), got);
    // The variables are cleared before the assertions, so a failing case does not leave them set
    // for the next one.
    for (const auto& [name, value] : c.environment) ::unsetenv(name);
    // Names the first variable, with " + more" added when the case sets several.
    const std::string label = c.environment.front().first + std::string(c.environment.size() > 1 ? " + more" : "");
    ASSERT_TRUE(status) << label << ": " << status.error().message;
    EXPECT_EQ(got.body, "through") << label;
    const auto tunnels = proxy.tunnels();
    if (c.through_proxy) {
      ASSERT_EQ(tunnels.size(), before + 1) << label;
      EXPECT_EQ(tunnels.back(), tunnel) << label;
    } else {
      // A direct request adds no tunnel.
      EXPECT_EQ(tunnels.size(), before) << label;
    }
  }
}

}  // namespace
