// The updater plugin end to end on the headless back-end: a local TLS server (trusted through
// the private system store) serves the feed and the update, Debian's minisign tool makes the
// keys and signatures, and the page's calls go through the command bridge.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/base64.h"
#include "platform/process.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "shell/tests/fake_authority.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_tls.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/test_https_server.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing_support::MinisignKeys;
using testing_support::PrivateNetworkEnvironment;
using testing_support::TestHttpsServer;
using testing_support::TestResponse;
using namespace std::chrono_literals;

// Registering the environment during static initialization makes gtest set up the private network
// and its trusted authority once, before the first test. The bool only exists so that the lambda
// runs.
const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);
  return true;
}();

std::string read_file(const fs::path& path) { return testing_support::read_text(path); }

// The names are sorted so they can be compared with a literal list. Tests call this to show that
// no temporary file or folder is left behind.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own HTTPS server with the trusted certificate, a folder named after the test,
// two fresh key pairs and a signed artifact served at /download/tolmerik. build() then makes an
// app whose updater plugin records installs instead of performing them.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& certificates = PrivateNetworkEnvironment::certificates();
    server = std::make_unique<TestHttpsServer>(certificates.server_certificate, certificates.server_key);
    folder = PrivateNetworkEnvironment::folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder / "tmp");
    // The downloads' private folders go here, where the test can see what is left.
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    keys = testing_support::make_minisign_keys(folder, "updates");
    // A second key pair that the app is not configured with, for signatures the app must reject.
    other_keys = testing_support::make_minisign_keys(folder, "other");
    artifact = folder / "tolmerik-1.18.0";
    // Large enough to arrive in several pieces.
    std::string content;
    // Numbered lines are added until the text reaches 3 MiB. The download therefore reports
    // several progress chunks, and every line differs.
    for (int i = 0; content.size() < 3 * 1024 * 1024; ++i)
      content += "Tolmerik 1.18.0 piece " + std::to_string(i) + "\n";
    std::ofstream(artifact, std::ios::binary) << content;
    artifact_content = content;
    // The trusted comment starts with "timestamp:1", which one refusal case later rewrites.
    signature = testing_support::minisign_sign(keys, artifact, false, "timestamp:1 file:tolmerik-1.18.0");
    server->route("/download/tolmerik", TestResponse().from_file(artifact));
  }

  void TearDown() override {
    app.reset();
    ::unsetenv("TMPDIR");
  }

  // signature_file is the whole text of a signature file, put into the feed base64-encoded. Both
  // platform entries carry that same signature, and the windows address gets ".msi" appended.
  static std::string feed(const std::string& version, const std::string& url, const std::string& signature_file) {
    return Json{{"version", version},
                {"notes", "Faster start."},
                {"pub_date", "2025-05-20T10:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", url}, {"signature", common::base64_encode(signature_file)}}},
                  {"windows-x86_64", {{"url", url + ".msi"}, {"signature", common::base64_encode(signature_file)}}}}}}
        .dump();
  }
  std::string good_feed(const std::string& version = "1.18.0") {
    return feed(version, server->url("/download/tolmerik"), signature);
  }

  // Tests may call build() more than once; each call replaces backend and app. Its ASSERTs leave
  // only this helper, so the calling test carries on after a failed build.
  void build(const std::vector<std::string>& endpoints) {
    auto headless = std::make_unique<HeadlessBackend>();
    backend = headless.get();
    ShellContext context;
    context.identifier = "com.tolmerik.update-test";
    context.product_name = "Tolmerik";
    context.version = "1.17.0";
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    context.plugin_settings =
        Json{{"updater",
              {{"endpoints", endpoints}, {"pubkey", keys.configured}, {"windows", {{"installMode", "passive"}}}}}};
    // The fake authority allows exactly these pairs of command and window "main"; any other
    // command from the page is refused.
    std::set<std::pair<std::string, std::string>> grants{{"plugin:resources|close", "main"}};
    for (const char* command : {"check", "download", "install", "download_and_install"})
      grants.insert({std::string("plugin:updater|") + command, "main"});
    context.authority = std::make_unique<testing::FakeAuthority>(std::move(grants));
    UpdateInstaller installer;
    // Instead of installing, this records the file's content, taking the mutex first. It answers
    // no_longer_needed, after which the tests expect the download's folder to be gone.
    installer.install = [this](const fs::path& update) -> common::Result<platform::UpdateFile> {
      std::lock_guard lock(mutex);
      installed.push_back(read_file(update));
      return platform::UpdateFile::no_longer_needed;
    };
    // Counts the start of the new version instead of replacing the process.
    installer.start = [this](App&) {
      ++started;
      return common::ok();
    };
    auto built = Builder::with_defaults()
                     .backend(std::move(headless))
                     .plugin(make_updater_plugin(installer))
                     .build(std::move(context));
    ASSERT_TRUE(built) << built.error().message;
    app = std::move(*built);
    ASSERT_TRUE(app->create_window(WindowConfig{}));
  }

  // Sends a call from the page and runs the loop until its answer: {ok, value|error}.
  Json call(const std::string& command, const Json& args = Json::object()) {
    HeadlessWindow& page = *backend->created.front();
    // Ids start at 1 and rise, so an answer can be matched to its own call.
    const std::uint64_t id = ++next_id;
    page.send_from_page(Json{{"id", id}, {"cmd", command}, {"args", args}, {"key", app->invoke_key()}}.dump());
    Json answer;
    // wait_until polls the headless loop for up to 60 s. If no answer comes, answer stays null and
    // the caller's comparison fails.
    testing_support::wait_until(
        [&] {
          backend->run_pending();
          for (const std::string& text : page.page_messages) {
            Json message = Json::parse(text);
            if (message.value("id", std::uint64_t{0}) == id) {
              // The id is removed so that answers compare equal to the shapes built by ok() and
              // error().
              message.erase("id");
              answer = std::move(message);
              return true;
            }
          }
          return false;
        },
        60s);
    return answer;
  }

  // The messages channel `id` received, in order.
  std::vector<Json> channel_messages(std::uint64_t id) {
    backend->run_pending();
    std::vector<std::pair<std::uint64_t, Json>> indexed;
    for (const std::string& text : backend->created.front()->page_messages) {
      Json message = Json::parse(text);
      if (message.value("channel", std::uint64_t{0}) == id) indexed.emplace_back(message["index"], message["message"]);
    }
    std::sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> out;
    for (auto& [index, message] : indexed) out.push_back(std::move(message));
    return out;
  }

  static Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
  static Json error(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

  std::unique_ptr<TestHttpsServer> server;
  fs::path folder;
  MinisignKeys keys;
  MinisignKeys other_keys;
  fs::path artifact;
  std::string artifact_content;
  std::string signature;
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;
  std::uint64_t next_id = 0;
  std::mutex mutex;
  std::vector<std::string> installed;
  int started = 0;
};

TEST_F(Updater, OffersANewerVersionAndNothingForTheSameOrAnOlderOne) {
  build({server->url("/latest.json")});
  // The feed's "v1.18.0" is offered as "1.18.0". The rid is 1 because this is the first resource
  // the app gives out.
  server->route("/latest.json", TestResponse(200, good_feed("v1.18.0")));
  EXPECT_EQ(call("plugin:updater|check"), ok({{"rid", 1},
                                              {"version", "1.18.0"},
                                              {"currentVersion", "1.17.0"},
                                              {"date", "2025-05-20T10:00:00Z"},
                                              {"notes", "Faster start."}}));
  // The feed request must carry a User-Agent made of the product name and the current version.
  const std::string head = server->request_heads().at(0);
  EXPECT_NE(head.find("\r\nUser-Agent: Tolmerik/1.17.0"), std::string::npos) << head;

  // Only a version of higher precedence than 1.17.0 is offered. A "v" or build metadata makes no
  // difference, and 1.17.0-rc.1 ranks below 1.17.0. 1.17.1-beta.1 is offered because patch 1 > 0
  // decides before the prerelease is looked at.
  const std::pair<const char*, Json> cases[] = {
      {"1.17.0", nullptr},      {"v1.17.0", nullptr}, {"1.17.0+other-build", nullptr},    {"1.16.9", nullptr},
      {"1.17.0-rc.1", nullptr}, {"0.99.0", nullptr},  {"1.17.1-beta.1", "1.17.1-beta.1"}, {"2.0.0", "2.0.0"},
  };
  for (const auto& [version, offered] : cases) {
    server->route("/latest.json", TestResponse(200, good_feed(version)));
    const Json answer = call("plugin:updater|check");
    ASSERT_EQ(answer["ok"], true) << version << " " << answer;
    if (offered.is_null()) {
      EXPECT_EQ(answer["value"], nullptr) << version;
    } else {
      EXPECT_EQ(answer["value"]["version"], offered) << version;
    }
  }
}

// Each first endpoint fails in a different way, and check must move on to /second.json every time.
TEST_F(Updater, AsksTheEndpointsInOrderUntilOneAnswersWithAValidFeed) {
  const auto& certificates = PrivateNetworkEnvironment::certificates();
  TestHttpsServer untrusted(certificates.untrusted_certificate, certificates.untrusted_key);
  TestHttpsServer plain;
  server->route("/second.json", TestResponse(200, good_feed()));
  server->route("/404.json", TestResponse(404, "no such feed"));
  server->route("/bad.json", TestResponse(200, "{\"version\": "));
  server->route("/array.json", TestResponse(200, "[]"));
  server->route("/other-platform.json", TestResponse(200, R"({"version": "1.18.0", "platforms": {"plan9-mips": {}}})"));
  server->route("/bad-signature.json",
                TestResponse(200, feed("1.18.0", server->url("/download/tolmerik"), "not a signature file")));
  server->route("/huge.json", TestResponse(200, std::string(1024 * 1024 + 1, ' ')));
  // A redirect from the TLS server to a plain http server; the empty request list at the end shows
  // it was not followed.
  server->route("/to-plain.json", TestResponse(302, "", {{"Location", plain.url("/latest.json")}}));
  // The port of a server that has already been destroyed, so nothing listens there.
  std::uint16_t closed_port = 0;
  {
    TestHttpsServer gone;
    closed_port = gone.port();
  }
  const std::string first_endpoints[] = {
      server->url("/404.json"),
      server->url("/bad.json"),
      server->url("/array.json"),
      server->url("/other-platform.json"),
      server->url("/bad-signature.json"),
      server->url("/huge.json"),
      server->url("/to-plain.json"),
      untrusted.url("/latest.json"),
      "https://127.0.0.1:" + std::to_string(closed_port) + "/latest.json",
  };
  for (const std::string& first : first_endpoints) {
    build({first, server->url("/second.json")});
    const std::size_t before = server->requests().size();
    const Json answer = call("plugin:updater|check");
    EXPECT_EQ(answer["ok"], true) << first << ": " << answer;
    EXPECT_EQ(answer["value"]["version"], "1.18.0") << first;
    const auto requests = server->requests();
    ASSERT_GE(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), "/second.json") << first;
    // An endpoint on the same server adds two requests, its own and /second.json. An endpoint
    // elsewhere adds only the second request.
    if (first.starts_with(server->url("/"))) {
      EXPECT_EQ(requests.size(), before + 2) << first;
    }
  }
  EXPECT_TRUE(plain.requests().empty());
  // The untrusted server got no request at all: its certificate is refused before any request is
  // sent.
  EXPECT_TRUE(untrusted.requests().empty());
}

// Only the last endpoint tried, and its cause, make it into the error. Swapping the order swaps
// the message.
TEST_F(Updater, WhenEveryEndpointFailsTheErrorNamesTheLastAndItsCause) {
  server->route("/404.json", TestResponse(404));
  server->route("/bad.json", TestResponse(200, R"({"version": "1.18", "platforms": {}})"));
  build({server->url("/404.json"), server->url("/bad.json")});
  EXPECT_EQ(call("plugin:updater|check"),
            error("no update endpoint gave a valid feed; the last one, " + server->url("/bad.json") +
                  ": the feed's \"version\" is not a semantic version: \"1.18\""));
  build({server->url("/bad.json"), server->url("/404.json")});
  EXPECT_EQ(call("plugin:updater|check"), error("no update endpoint gave a valid feed; the last one, " +
                                                server->url("/404.json") + ": the server answered with status 404"));
  // Four requests across two checks of two endpoints each, so every endpoint is asked once per
  // check, with no retry.
  EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(Updater, DownloadsWithProgressVerifiesBothSignatureFormsAndInstalls) {
  // The `legacy` flag is passed to minisign_sign, covering both signature forms the plugin must
  // verify.
  for (const bool legacy : {false, true}) {
    const std::string signature_file = testing_support::minisign_sign(keys, artifact, legacy, "file:tolmerik");
    server->route("/latest.json", TestResponse(200, feed("1.18.0", server->url("/download/tolmerik"), signature_file)));
    build({server->url("/latest.json")});
    started = 0;
    installed.clear();
    const Json offer = call("plugin:updater|check");
    ASSERT_EQ(offer["ok"], true) << offer;
    EXPECT_EQ(
        call("plugin:updater|download_and_install", {{"rid", offer["value"]["rid"]}, {"onEvent", {{"$channel", 5}}}}),
        ok(nullptr))
        << (legacy ? "legacy" : "prehashed");
    ASSERT_EQ(installed.size(), 1u);
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing 3 MiB of content.
    EXPECT_TRUE(installed[0] == artifact_content);
    EXPECT_EQ(started, 1);
    // Nothing of the download is left once it is in place.
    EXPECT_TRUE(entries(folder / "tmp").empty());

    const std::vector<Json> events = channel_messages(5);
    // At least a Started event, one Progress event and a Finished event; the Progress chunks
    // between them must add up to the whole size.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"contentLength", artifact_content.size()}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::uint64_t total = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress") << events[i];
      total += events[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, artifact_content.size());
  }
}

TEST_F(Updater, RefusesADownloadThatIsNotWholeAndSignedByTheKeyAndLeavesNothing) {
  std::string changed = artifact_content;
  // Flips the lowest bit of byte 100, so the size stays the same and only the signature check can
  // catch the change.
  changed[100] ^= 1;
  std::ofstream(folder / "changed", std::ios::binary) << changed;
  server->route("/download/changed", TestResponse().from_file(folder / "changed"));
  server->route("/download/cut", TestResponse().from_file(artifact).cut_after_bytes(100000));
  std::string changed_comment = signature;
  // 11 is the length of "timestamp:1", so only the timestamp changes. The signature's global
  // signature then no longer covers the trusted comment.
  changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:2");
  struct Case {
    const char* what;
    std::string url;
    std::string signature_file;
    std::string error;
    bool finished;  // the whole file arrived
  };
  const Case cases[] = {
      {"a changed file", server->url("/download/changed"), signature,
       "the update's signature is not valid: the signature does not match the file", true},
      {"another key", server->url("/download/tolmerik"),
       testing_support::minisign_sign(other_keys, artifact, false, "file:tolmerik"),
       "the update's signature is not valid: the signature was made with another key", true},
      {"a changed trusted comment", server->url("/download/tolmerik"), changed_comment,
       "the update's signature is not valid: the signature's trusted comment is not signed by the key", true},
      {"a cut download", server->url("/download/cut"), signature,
       "the update could not be downloaded: the answer ended early", false},
      {"a missing file", server->url("/download/missing"), signature,
       "the update could not be downloaded: the server answered with status 404", false},
  };
  for (const Case& c : cases) {
    server->route("/latest.json", TestResponse(200, feed("1.18.0", c.url, c.signature_file)));
    build({server->url("/latest.json")});
    installed.clear();
    const Json offer = call("plugin:updater|check");
    ASSERT_EQ(offer["ok"], true) << c.what << ": " << offer;
    const Json answer =
        call("plugin:updater|download_and_install", {{"rid", offer["value"]["rid"]}, {"onEvent", {{"$channel", 9}}}});
    ASSERT_EQ(answer["ok"], false) << c.what;
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.error)) << c.what << "\n  gave: " << answer["error"];
    EXPECT_TRUE(installed.empty()) << c.what;
    EXPECT_EQ(started, 0) << c.what;
    EXPECT_TRUE(entries(folder / "tmp").empty()) << c.what;  // the file is gone
    const auto events = channel_messages(9);
    // Finished arrives only when the whole file came in. The first three cases fail at
    // verification after it; the cut and missing downloads fail before it.
    const bool finished = !events.empty() && events.back() == Json{{"event", "Finished"}};
    EXPECT_EQ(finished, c.finished) << c.what;
  }
}

TEST_F(Updater, DownloadThenInstallAndThePageReleasesWhatItHolds) {
  server->route("/latest.json", TestResponse(200, good_feed()));
  build({server->url("/latest.json")});
  const Json rid = call("plugin:updater|check")["value"]["rid"];
  // A check's resource cannot be installed until it has been downloaded.
  EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}), error("the update has not been downloaded yet"));
  EXPECT_EQ(call("plugin:updater|download", {{"rid", rid}}), ok(nullptr));  // no channel: no progress
  EXPECT_TRUE(installed.empty());
  // The verified file waits in a private folder.
  const auto waiting = entries(folder / "tmp");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_TRUE(waiting[0].starts_with("tolmerik-update-")) << waiting[0];
  // owner_all is mode 0700, so only the owner can reach the verified file while it waits.
  EXPECT_EQ(fs::status(folder / "tmp" / waiting[0]).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(read_file(folder / "tmp" / waiting[0] / "tolmerik") == artifact_content);

  // A second check offers a second resource; closing it releases its own download only.
  const Json second = call("plugin:updater|check")["value"]["rid"];
  // Closing the second, never-downloaded resource leaves the first download's folder in place.
  // Closing the first removes it, after which its rid is invalid.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", second}}), ok(nullptr));
  EXPECT_EQ(entries(folder / "tmp").size(), 1u);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), ok(nullptr));
  EXPECT_TRUE(entries(folder / "tmp").empty());
  EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}), error("resource id " + rid.dump() + " is invalid"));

  const Json third = call("plugin:updater|check")["value"]["rid"];
  EXPECT_EQ(call("plugin:updater|download", {{"rid", third}}), ok(nullptr));
  EXPECT_EQ(call("plugin:updater|install", {{"rid", third}}), ok(nullptr));
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(started, 1);

  // Refused arguments: a missing rid, a rid given as text, an unknown rid, and an onEvent that is
  // not a channel object.
  const std::pair<Json, Json> invalid[] = {
      {Json::object(), error("invalid args `rid` for command `download`: expected a resource id")},
      {{{"rid", "1"}}, error("invalid args `rid` for command `download`: expected a resource id")},
      {{{"rid", 99}}, error("resource id 99 is invalid")},
      {{{"rid", third}, {"onEvent", 3}}, error("invalid args `onEvent` for command `download`: expected a channel")},
  };
  for (const auto& [args, expected] : invalid) EXPECT_EQ(call("plugin:updater|download", args), expected) << args;
}

TEST_F(Updater, ClosingThePendingUpdateEndsItsDownload) {
  // A silent route never answers, so the download stays in flight until something ends it.
  server->route("/download/slow", TestResponse().silent());
  server->route("/latest.json", TestResponse(200, feed("1.18.0", server->url("/download/slow"), signature)));
  build({server->url("/latest.json")});
  const Json rid = call("plugin:updater|check")["value"]["rid"];
  HeadlessWindow& page = *backend->created.front();
  page.send_from_page(
      Json{{"id", 100}, {"cmd", "plugin:updater|download"}, {"args", {{"rid", rid}}}, {"key", app->invoke_key()}}
          .dump());
  // Waiting until the server has seen the request makes the close below land in the middle of the
  // download.
  ASSERT_TRUE(testing_support::wait_until([&] { return server->requests().back() == "/download/slow"; }, 20s));
  EXPECT_EQ(call("plugin:updater|download", {{"rid", rid}}),
            error("the update is already being downloaded or installed"));
  // Closing the resource cancels its download. Call 100, still pending, then answers with the
  // cancellation error, and its folder is removed.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), ok(nullptr));
  Json answer;
  testing_support::wait_until(
      [&] {
        backend->run_pending();
        for (const std::string& text : page.page_messages)
          if (Json message = Json::parse(text); message.value("id", 0) == 100) answer = message;
        return !answer.is_null();
      },
      20s);
  EXPECT_EQ(
      answer,
      (Json{{"id", 100}, {"ok", false}, {"error", "the update could not be downloaded: the request was cancelled"}}));
  EXPECT_TRUE(entries(folder / "tmp").empty());
}

// The shipped install, in a small host of its own: the new executable (here a script) is put in
// place of the running one and starts in its place, as the same process.
TEST_F(Updater, TheInstallReplacesTheRunningExecutableAndStartsTheNewVersionInItsPlace) {
  const fs::path home = folder / "app";
  fs::create_directories(home);
  const fs::path executable = home / "tolmerik";
  // The install helper, copied in as the app's executable, runs the plugin's real installer on
  // itself.
  fs::copy_file(fs::path(platform::executable_path()).parent_path() / "shell_updater_install_helper", executable);
  fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const std::string script = "#!/bin/sh\necho \"$$ $0 $#\" > \"$UPDATE_MARKER\"\n";
  std::ofstream(folder / "new-version", std::ios::binary) << script;
  server->route("/download/new-version", TestResponse().from_file(folder / "new-version"));
  server->route(
      "/latest.json",
      TestResponse(200, feed("1.18.0", server->url("/download/new-version"),
                             testing_support::minisign_sign(keys, folder / "new-version", false, "file:new"))));

  std::vector<std::string> environment;
  // The helper inherits this process's environment, plus the marker path the script reads.
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  environment.push_back("UPDATE_MARKER=" + (folder / "marker").string());
  const pid_t pid = testing_support::spawn({executable, server->url("/latest.json"), keys.configured}, environment,
                                           folder / "helper.log");
  ASSERT_GT(pid, 0);
  const auto code = testing_support::wait_exit(pid, 60s);
  // The helper itself only ever exits with 3, so exit code 0 comes from the script that replaced
  // it.
  ASSERT_EQ(code, 0) << read_file(folder / "helper.log");
  // The new version ran as the same process, from the executable's own path, with no arguments.
  EXPECT_EQ(read_file(folder / "marker"), std::to_string(pid) + " " + executable.string() + " 0\n");
  EXPECT_EQ(read_file(executable), script);
  // The replaced executable keeps the permissions the old one had.
  EXPECT_EQ(fs::status(executable).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entries(home), (std::vector<std::string>{"tolmerik"}));  // no temporary file beside it
  EXPECT_TRUE(entries(folder / "tmp").empty());                      // nor the download
}

}  // namespace
}  // namespace shell
