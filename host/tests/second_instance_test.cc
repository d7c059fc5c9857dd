#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "host/src/lib/on_second_instance.h"
#include "host/tests/child_process.h"
#include "platform/single_instance.h"
#include "platform/tests/message_pump.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/deep_link/deep_link_plugin.h"
#include "shell/tests/fake_authority.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/instance_paths.h"
#include "platform/tests/long_runtime_folder.h"
#endif

namespace host {
namespace {

using namespace std::chrono_literals;
using shell::Json;

// Registers the one scheme the cases use; a link with any other scheme is not forwarded.
const Json kDeepLinkSettings = Json::parse(R"({"desktop":{"schemes":["tolmerik"]}})");

// backend and main point into objects that the builder and then the app took over, so they are
// used only while app lives.
struct Running {
  std::unique_ptr<shell::App> app;
  shell::HeadlessBackend* backend = nullptr;
  shell::HeadlessWindow* main = nullptr;
};

// with_deep_link adds the deep-link plugin. with_main creates a hidden main window registered as
// listener 1, which is the handler id the expected page messages name.
Running start(bool with_deep_link, bool with_main) {
  shell::ShellContext context;
  context.identifier = "com.example.app";
  context.protocol_name = "tolmerik";
  // Every custom-protocol request gets an empty response.
  context.protocol = [](const shell::ProtocolRequest&) { return shell::ProtocolResponse{}; };
  context.plugin_settings = Json{{"deep-link", kDeepLinkSettings}};
  context.authority = std::make_unique<shell::testing::FakeAuthority>(std::set<std::pair<std::string, std::string>>{});
  auto backend = std::make_unique<shell::HeadlessBackend>();
  Running running;
  // The raw pointer is taken before the unique_ptr is moved into the builder, after which backend
  // is empty.
  running.backend = backend.get();
  auto builder = shell::Builder::with_defaults();
  builder.backend(std::move(backend));
  if (with_deep_link) builder.plugin(shell::make_deep_link_plugin({}));
  auto app = builder.build(std::move(context));
  EXPECT_TRUE(app);
  running.app = std::move(*app);
  if (with_main) {
    shell::WindowConfig main;
    main.visible = false;
    EXPECT_TRUE(running.app->create_window(main));
    // The first window the headless backend created is the main window, the only one made here.
    running.main = running.backend->created.at(0);
    // The page listens for deep links, as the application's page does.
    running.app->listen(*running.app->get_webview_window("main"), shell::Listener{"deep-link://new-url", 1, {}});
  }
  return running;
}

// Called only on apps started with the deep-link plugin, since try_state's result is used without
// a check; null means no link has been recorded.
Json current_links(shell::App& app) { return app.try_state<shell::DeepLinkState>()->current_links(); }

TEST(OnSecondInstance, ForwardsALinkThenShowsUnminimizesAndFocusesMain) {
  struct Case {
    std::vector<std::string> args;
    Json event;  // null: none
  };
  // Only a command line of exactly the program path and one parseable tolmerik link is forwarded.
  // Another scheme, two links, no link, no arguments at all and text that is not a URL forward
  // nothing. Case and percent escapes in the link pass through unchanged.
  const std::vector<Case> cases = {
      {{"/opt/t", "tolmerik://auth?code=1"}, Json::array({"tolmerik://auth?code=1"})},
      {{"/opt/t", "tolmerik://Auth/a%20b#x"}, Json::array({"tolmerik://Auth/a%20b#x"})},
      {{"/opt/t", "https://tolmerik.com"}, nullptr},
      {{"/opt/t", "tolmerik://a", "tolmerik://b"}, nullptr},
      {{"/opt/t"}, nullptr},
      {{}, nullptr},
      {{"/opt/t", "::not a url"}, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh app per case keeps operations and page_messages from carrying over between cases.
    Running running = start(true, true);
    on_second_instance(*running.app, c.args, "/home/u");
    // The window is raised in every case, link or not, and in this order.
    EXPECT_EQ(running.main->operations, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_TRUE(running.main->visible);
    EXPECT_TRUE(running.main->focused);
    if (c.event.is_null()) {
      // The argument count is printed to tell the cases apart on failure.
      EXPECT_TRUE(running.main->page_messages.empty()) << c.args.size();
      EXPECT_EQ(current_links(*running.app), Json(nullptr));
    } else {
      ASSERT_EQ(running.main->page_messages.size(), 1u);
      // The page message names the listener registered in start and carries the links as an array.
      EXPECT_EQ(Json::parse(running.main->page_messages[0]),
                (Json{{"event", "deep-link://new-url"}, {"handlers", {1}}, {"payload", c.event}}));
      EXPECT_EQ(current_links(*running.app), c.event);
    }
  }
}

TEST(OnSecondInstance, MissingMainOrDeepLinkStateIsNoError) {
  Running without_main = start(true, false);
  on_second_instance(*without_main.app, {"/opt/t", "tolmerik://auth"}, "");
  // The link is recorded even though there is no window to raise or to send it to.
  EXPECT_EQ(current_links(*without_main.app), Json::array({"tolmerik://auth"}));

  Running without_deep_link = start(false, true);
  on_second_instance(*without_deep_link.app, {"/opt/t", "tolmerik://auth"}, "");
  // Without the plugin nothing reaches the page, yet the window is still raised.
  EXPECT_TRUE(without_deep_link.main->page_messages.empty());
  EXPECT_EQ(without_deep_link.main->operations, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

// Hand-overs between real processes: the test's helper runs the single-instance check as the host
// does, with a report file for what the first process saw.
class BetweenProcesses : public ::testing::Test {
 protected:
  // A fresh identifier per test keeps its lock, channel and report apart from other runs. Both
  // variables are set here so every child started later inherits them.
  void SetUp() override {
    identifier_ = platform::testing::unique_identifier("instance");
    report_ = identifier_ + ".jsonl";
    set_environment("TOLMERIK_TEST_INSTANCE_ID", identifier_);
    set_environment("TOLMERIK_TEST_INSTANCE_REPORT", report_);
    helper_ = testing::sibling_program("host_instance_helper");
  }
  void TearDown() override {
    // The result is ignored, so a test that never produced a report does not fail here.
    std::remove(report_.c_str());
    // Restores the value the simultaneous-launch test raises to thirty, since the environment
    // outlives a single test in this process and children inherit it.
    set_environment("TOLMERIK_TEST_INSTANCE_HAND_OVERS", "1");
  }

  // An existing value is overwritten on both platforms.
  static void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
  }

  // The report's lines once it has `count` of them (fewer when the bound passes).
  std::vector<Json> report_lines(std::size_t count) {
    // Re-reads the whole file on each pass, since another process appends to it, polling every 20
    // ms for up to 30 s. On timeout the shorter list is returned so the caller's size check
    // reports the failure.
    const auto bound = std::chrono::steady_clock::now() + 30s;
    std::vector<Json> lines;
    do {
      lines.clear();
      std::ifstream in(report_);
      // Parsing without exceptions turns a line that is not valid JSON into a value instead of
      // throwing out of the test.
      for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line, nullptr, false));
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < bound);
    return lines;
  }

  // Starts the helper with no link as the first instance and waits for its ready line, so later
  // launches begin only once it is up. The child is returned even when the checks fail, so the
  // caller's ASSERT stops the test.
  std::optional<testing::ChildProcess> start_first() {
    auto first = testing::ChildProcess::start(helper_, {});
    EXPECT_TRUE(first) << helper_;
    const auto lines = report_lines(1);
    EXPECT_EQ(lines.size(), 1u);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0], (Json{{"ready", true}}));
    }
    return first;
  }

  std::string identifier_;
  std::string report_;
  std::string helper_;
};

TEST_F(BetweenProcesses, SecondProcessHandsOverItsLinkAndExitsWithZero) {
  auto first = start_first();
  ASSERT_TRUE(first);
  // The link is the only argument passed; the report later shows the helper's own path ahead of
  // it.
  auto second = testing::ChildProcess::start(helper_, {"tolmerik://auth?code=xyz&state=1"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(60s), 0);

  const auto lines = report_lines(2);
  ASSERT_EQ(lines.size(), 2u);
  // The report's first entry is the ready line, the second what the first process saw on the
  // hand-over.
  const Json& seen = lines[1];
  ASSERT_EQ(seen["args"].size(), 2u);
  EXPECT_NE(seen["args"][0].get<std::string>().find("host_instance_helper"), std::string::npos);
  EXPECT_EQ(seen["args"][1], "tolmerik://auth?code=xyz&state=1");
  // The working folder reported is the second process's, which it inherited from this test.
  EXPECT_EQ(seen["cwd"], platform::current_directory());
  EXPECT_EQ(seen["operations"], Json::array({"show", "unminimize", "set_focus"}));
  EXPECT_EQ(seen["visible"], true);
  EXPECT_EQ(
      seen["page_messages"],
      Json::array(
          {{{"event", "deep-link://new-url"}, {"handlers", {1}}, {"payload", {"tolmerik://auth?code=xyz&state=1"}}}}));
  EXPECT_EQ(seen["current"], Json::array({"tolmerik://auth?code=xyz&state=1"}));
  EXPECT_EQ(first->wait(30s), 0);
}

TEST_F(BetweenProcesses, OlderFormIsSplitAtBars) {
  auto first = start_first();
  ASSERT_TRUE(first);
  // The length of 47 bytes is given explicitly because of the embedded NUL. The payload holds the
  // working folder, the program and the link separated by bars, then the NUL and "ignored". The
  // trailing "|x" lies past byte 47 and is never sent.
  const std::string data("C:\\Users\\u|C:\\t.exe|tolmerik://auth?x=1\0ignored|x", 47);
  // Sends the bar-separated payload directly with platform::hand_over rather than through a second
  // helper process.
  const platform::HandOverOutcome outcome = platform::hand_over(identifier_, 1542, data);
  EXPECT_TRUE(outcome.found);
  EXPECT_TRUE(outcome.answered);
  const auto lines = report_lines(2);
  ASSERT_EQ(lines.size(), 2u);
  // The first field becomes the working folder and the remaining ones the arguments; everything
  // from the NUL on is dropped.
  EXPECT_EQ(lines[1]["args"], Json::array({"C:\\t.exe", "tolmerik://auth?x=1"}));
  EXPECT_EQ(lines[1]["cwd"], "C:\\Users\\u");
  EXPECT_EQ(lines[1]["current"], Json::array({"tolmerik://auth?x=1"}));
  EXPECT_EQ(first->wait(30s), 0);
}

TEST_F(BetweenProcesses, SecondProcessGivesUpWhenTheLockHasNoChannelAndExitsWithZero) {
  // The test takes the instance lock itself without publishing any channel, so the second process
  // finds another instance but nothing to hand over to.
  auto lock = platform::acquire_instance_lock(identifier_);
  ASSERT_TRUE(lock && *lock);
  const auto started = std::chrono::steady_clock::now();
  auto second = testing::ChildProcess::start(helper_, {"tolmerik://auth"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(60s), 0);
  // The elapsed time shows every search try ran: with a pause between consecutive tries, N tries
  // take at least N - 1 pauses.
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            (platform::kHandOverSearchTries - 1) * platform::kHandOverSearchPause);
  std::ifstream report(report_);
  EXPECT_FALSE(report.good());  // it never got as far as its setup step
}

#ifndef _WIN32

// Nine connections of the same user that say nothing, then thirty launches at the same moment,
// each with a link of its own: the first process hears every launch and each ends with code 0.
TEST_F(BetweenProcesses, IdleConnectionsAndSimultaneousLaunchesAllHandOver) {
  // Set before start_first so the first process inherits it.
  constexpr int kLaunches = 30;
  set_environment("TOLMERIK_TEST_INSTANCE_HAND_OVERS", std::to_string(kLaunches));
  auto first = start_first();
  ASSERT_TRUE(first);
  // The socket path the first process published for this identifier; the idle clients connect to
  // it directly.
  const auto socket_path = platform::published_channel(identifier_);
  ASSERT_TRUE(socket_path) << socket_path.error().message;
  std::vector<int> idle;
  // These connections connect and never send, and they stay open while the real launches hand
  // over.
  for (int i = 0; i < 9; ++i) {
    idle.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf copies the path into the fixed-size sun_path, cutting it to fit and always ending
    // it with NUL.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path->c_str());
    ASSERT_EQ(connect(idle.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  std::vector<testing::ChildProcess> launches;
  std::set<std::string> links;
  // Each launch carries its own link, so comparing the set of links seen afterwards shows that no
  // hand-over was lost.
  for (int i = 0; i < kLaunches; ++i) {
    links.insert("tolmerik://auth?launch=" + std::to_string(i));
    auto launch = testing::ChildProcess::start(helper_, {"tolmerik://auth?launch=" + std::to_string(i)});
    ASSERT_TRUE(launch);
    launches.push_back(std::move(*launch));
  }
  // Waiting starts only after every launch has been started, so the launches overlap.
  for (auto& launch : launches) EXPECT_EQ(launch.wait(60s), 0);

  const auto lines = report_lines(1 + kLaunches);
  ASSERT_EQ(lines.size(), 1u + kLaunches);
  std::set<std::string> seen;
  // Entry 0 is the ready line; each later entry is one hand-over, which must have reached the page
  // exactly once.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i]["args"].size(), 2u);
    seen.insert(lines[i]["args"][1].get<std::string>());
    EXPECT_EQ(lines[i]["page_messages"].size(), 1u);
  }
  EXPECT_EQ(seen, links);
  EXPECT_EQ(first->wait(30s), 0);
  // The idle connections stay open until the first process has finished.
  for (int fd : idle) close(fd);
}

// A runtime folder too long for a socket address still keeps one process per user: the second
// process finds the first through the lock file and hands over.
TEST_F(BetweenProcesses, LongRuntimeFolderStillHandsOver) {
  // Lives for the whole test, covering both launches; the length check confirms the folder really
  // has the length this case needs.
  const platform::testing::LongRuntimeFolder long_folder;
  ASSERT_EQ(long_folder.path().size(), platform::testing::LongRuntimeFolder::kLength);
  auto first = start_first();
  ASSERT_TRUE(first);
  auto second = testing::ChildProcess::start(helper_, {"tolmerik://auth?long=1"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(60s), 0);
  const auto lines = report_lines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["current"], Json::array({"tolmerik://auth?long=1"}));
  EXPECT_EQ(first->wait(30s), 0);
}

#endif

}  // namespace
}  // namespace host
