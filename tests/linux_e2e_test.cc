// End-to-end tests of the Linux build: the real host executable (with the end-to-end page in place
// of the page files) under Xvfb, each test with a home, data, configuration and runtime folder of
// its own. The page reports what it sees through the opener, which a stand-in xdg-open records;
// the windows are looked at with xdotool. Every wait is bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_desktop.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/private_bus.h"
#include "tests/support/window_close.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::run_tool;
using testing_support::wait_exit;
using testing_support::wait_until;

constexpr auto kStartTimeout = 45s;
constexpr auto kExitTimeout = 20s;

class LinuxE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    sandbox_ = std::make_unique<testing_support::HostSandbox>(
        fs::current_path() / "e2e-runs" / ::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = sandbox_->root();
  }

  void TearDown() override { sandbox_.reset(); }

  pid_t launch(const std::vector<std::string>& args, const std::string& log_name) {
    return sandbox_->launch(TOLMERIK_E2E_HOST, args, log_name);
  }

  std::vector<std::string> opened() const { return sandbox_->opened(); }

  bool has_report(const std::string& tag) const {
    for (const std::string& line : opened())
      if (line.starts_with(testing_support::kReportPrefix + tag + "?")) return true;
    return false;
  }

  // A report a page posted to the loopback server, as JSON.
  Json posted(testing_support::LoopbackServer& server, const std::string& tag) {
    const auto body = server.report(tag, kStartTimeout);
    if (!body) {
      ADD_FAILURE() << "no report " << tag << " on the loopback server; host output:\n" << read_text(dir_ / "host.log");
      return Json();
    }
    return Json::parse(*body, nullptr, false);
  }

  bool running(pid_t pid) { return !wait_exit(pid, 0ms).has_value(); }

  // Starts the host and waits for its main page; the X window of main.
  std::pair<pid_t, std::string> start_main() {
    const pid_t host = launch({}, "host.log");
    EXPECT_GT(host, 0);
    report("main");
    const auto id = window(host, "Tolmerik", true);
    EXPECT_TRUE(id);
    return {host, id.value_or("")};
  }

  // What a page of another origin tried to change is as it was: start at login on, main's size,
  // nothing opened.
  void expect_untouched(const std::string& main_window) {
    EXPECT_TRUE(fs::exists(dir_ / "config" / "autostart" / "Tolmerik.desktop"));
    for (const std::string& line : opened()) EXPECT_NE(line, "https://e2e.invalid/attacker-opened");
    auto g = geometry(main_window);
    EXPECT_EQ(g["WIDTH"], 1280);
    EXPECT_EQ(g["HEIGHT"], 800);
  }

  // The page's report under `tag`, waiting for it.
  Json report(const std::string& tag) {
    auto found = testing_support::page_report(*sandbox_, tag, kStartTimeout);
    if (!found) {
      ADD_FAILURE() << "no report " << tag << "; host output:\n" << read_text(dir_ / "host.log");
      return Json();
    }
    return *found;
  }

  // The X window of `pid` titled exactly `title`; with `visible`, only a mapped one.
  std::optional<std::string> window(pid_t pid, const std::string& title, bool visible) {
    return testing_support::x_window(title, pid, visible, dir_);
  }

  std::map<std::string, int> geometry(const std::string& id) { return testing_support::x_geometry(id, dir_); }

  // A second launch hands over and ends with code 0.
  void hand_over(const std::string& url, const std::string& log_name) {
    const pid_t second = launch({url}, log_name);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_exit(second, kExitTimeout), 0) << read_text(dir_ / log_name);
  }

  std::unique_ptr<testing_support::HostSandbox> sandbox_;
  fs::path dir_;
};

// The pages of another origin that the frame tests put in front of the host.
std::map<std::string, std::string> loopback_pages() {
  std::map<std::string, std::string> pages;
  for (const char* name : {"attacker.html", "remote.html", "attack.js"})
    pages["/" + std::string(name)] = read_text(fs::path(TOLMERIK_E2E_LOOPBACK) / name);
  return pages;
}

// The message texts a page recorded are `count` answers to its calls and nothing else: no event,
// no sign-in code.
void expect_only_answers(const Json& seen, std::size_t count) {
  ASSERT_TRUE(seen.is_array()) << seen;
  EXPECT_EQ(seen.size(), count) << seen;
  for (const Json& text : seen) {
    const std::string message = text.get<std::string>();
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    EXPECT_TRUE(Json::parse(message, nullptr, false).contains("id")) << message;
  }
}

// What every call of a page of another origin gets: the refusal, in the order of its calls.
std::vector<std::string> refusals() {
  return {"Command plugin:autostart|disable not allowed by ACL", "Command plugin:window|set_size not allowed by ACL",
          "Command plugin:opener|open_url not allowed by ACL", "Command plugin:event|emit_to not allowed by ACL"};
}

TEST_F(LinuxE2e, ThePageRunsOnTheOriginWithItsBridgeGrantsStorageAndLinks) {
  const pid_t host = launch({}, "host.log");
  ASSERT_GT(host, 0);
  Json main = report("main");
  // Before any host answer could arrive the bridge is there and notifications are granted.
  ASSERT_TRUE(main["first"].is_object());
  main["first"].erase("time");  // the start-up benchmark's mark
  EXPECT_EQ(main["first"], (Json{{"bridge", "object"}, {"platform", "linux"}, {"permission", "granted"}}));
  EXPECT_EQ(main["href"], "tolmerik-page://localhost/index.html");
  EXPECT_EQ(main["version"], (Json{{"ok", "1.17.0"}}));
  EXPECT_EQ(main["autostart"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(main["autostartEnabled"], (Json{{"ok", true}}));
  EXPECT_EQ(main["notificationGranted"], (Json{{"ok", true}}));
  EXPECT_EQ(main["visible"], (Json{{"ok", true}}));
  // ps, top and pgrep show the process under its program's name.
  EXPECT_EQ(read_text("/proc/" + std::to_string(host) + "/comm"), "tolmerik-e2e\n");
  EXPECT_NE(
      read_text(dir_ / "host.log").find("dropped a call with a wrong invoke key (11 characters) from window main"),
      std::string::npos);
  const std::map<std::string, std::string> types = {
      {"/", "text/html"},         {"/index.html", "text/html"},   {"/e2e.js", "text/javascript"},
      {"/style.css", "text/css"}, {"/logo.svg", "image/svg+xml"}, {"/data.json", "application/json"},
      {"/settings", "text/html"}};  // a path that names no file gets the app page
  ASSERT_TRUE(main["files"].is_array());
  for (const Json& file : main["files"]) {
    const std::string path = file.value("path", "");
    EXPECT_EQ(file.value("status", 0), 200) << path;
    EXPECT_EQ(file.value("type", ""), types.at(path)) << path;
  }

  // The start-at-login entry starts this executable hidden. Its path is written as it is unless it
  // holds a character that the desktop-entry rules reserve (then it is quoted and escaped).
  const std::string entry = read_text(dir_ / "config" / "autostart" / "Tolmerik.desktop");
  const std::string program = fs::canonical(TOLMERIK_E2E_HOST).string();
  if (program.find_first_of(" \t\n\"'\\><~|&;$*?#`()%") == std::string::npos) {
    EXPECT_NE(entry.find("\nExec=" + program + " --hidden\n"), std::string::npos) << entry;
  } else {
    EXPECT_NE(entry.find(" --hidden\n"), std::string::npos) << entry;
  }

  // Window quick: refused the start-at-login command, sees main's storage.
  const Json quick = report("quick");
  EXPECT_EQ(quick["got"]["storage"], quick["token"]);
  EXPECT_EQ(quick["got"]["autostart"], (Json{{"error", "Command plugin:autostart|enable not allowed by ACL"}}));
  EXPECT_EQ(quick["got"]["version"], (Json{{"ok", "1.17.0"}}));
  EXPECT_EQ(quick["got"]["href"], "tolmerik-page://localhost/index.html?quick=1");

  // Window main: 1280 x 800, centred on the 1920 x 1080 screen.
  const auto id = window(host, "Tolmerik", true);
  ASSERT_TRUE(id);
  auto g = geometry(*id);
  EXPECT_EQ(g["WIDTH"], 1280);
  EXPECT_EQ(g["HEIGHT"], 800);
  EXPECT_EQ(g["X"], (1920 - 1280) / 2);
  EXPECT_EQ(g["Y"], (1080 - 800) / 2);

  // A plain click on the page's https link stays in the page; a Ctrl-click goes to the opener.
  const std::string x = std::to_string(g["X"] + 160), y = std::to_string(g["Y"] + 70);
  ASSERT_TRUE(run_tool({"xdotool", "windowraise", *id, "mousemove", x, y, "sleep", "0.3", "click", "1"}, dir_));
  auto clicked = [&] {
    std::size_t n = 0;
    for (const std::string& line : opened()) n += line == "https://example.com/clicked";
    return n;
  };
  // On a loaded machine the X server now and then loses a synthetic press; a press that brought
  // nothing within 5 s is made again (never more than one reaches the page, as checked below).
  bool reached = false;
  for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
    ASSERT_TRUE(run_tool(
        {"xdotool", "mousemove", x, y, "sleep", "0.3", "keydown", "ctrl", "click", "1", "keyup", "ctrl"}, dir_));
    reached = wait_until([&] { return clicked() >= 1; }, 5s);
  }
  EXPECT_TRUE(reached);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(clicked(), 1u);

  // The screenshot of main, kept with the build as the test's artifact.
  fs::create_directories(TOLMERIK_E2E_ARTIFACTS);
  const fs::path shot = fs::path(TOLMERIK_E2E_ARTIFACTS) / "main.png";
  fs::remove(shot);
  EXPECT_TRUE(run_tool({"import", "-window", *id, shot.string()}, dir_));
  EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0);

  // Destroying the last window ends the host with code 0 (the page does it on a deep link).
  hand_over("tolmerik://e2e/quit", "second.log");
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

TEST_F(LinuxE2e, AHiddenStartIsShownByASecondLaunchWithItsDeepLink) {
  const pid_t host = launch({"--hidden"}, "host.log");
  ASSERT_GT(host, 0);
  const Json main = report("main");
  EXPECT_EQ(main["visible"], (Json{{"ok", false}}));
  EXPECT_FALSE(window(host, "Tolmerik", true));

  hand_over("tolmerik://auth?code=1", "second.log");
  const Json link = report("deep-link");
  EXPECT_EQ(link["payload"], Json::array({"tolmerik://auth?code=1"}));
  EXPECT_EQ(link["current"], (Json{{"ok", Json::array({"tolmerik://auth?code=1"})}}));
  EXPECT_EQ(link["visible"], (Json{{"ok", true}}));
  EXPECT_TRUE(wait_until([&] { return window(host, "Tolmerik", true).has_value(); }, 10s));

  hand_over("tolmerik://e2e/quit", "third.log");
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

// A frame of another origin inside the own page, holding the invoke key (the page hands it over, as
// a leak would): every call it posts through its window's transport is judged by its own address
// and refused, its answers reach it alone, and nothing of the application changes.
TEST_F(LinuxE2e, AFrameOfAnotherOriginHoldingTheKeyIsRefusedEverything) {
  testing_support::LoopbackServer server(loopback_pages());
  ASSERT_TRUE(server.listening());
  const auto [host, main_window] = start_main();
  ASSERT_FALSE(main_window.empty());

  hand_over("tolmerik://e2e/frame?src=" + server.origin() + "/attacker.html", "second.log");
  Json expected = Json::array();
  for (const std::string& refusal : refusals())
    expected.push_back({{"id", expected.size() + 1}, {"ok", false}, {"error", refusal}});
  EXPECT_EQ(posted(server, "frame-calls"), expected);
  EXPECT_EQ(report("frame-attack"), (Json{{"autostartEnabled", {{"ok", true}}},
                                          {"size", {{"ok", {{"width", 1280}, {"height", 800}}}}},
                                          {"attackEvents", 0}}));
  expect_untouched(main_window);

  hand_over("tolmerik://e2e/quit", "third.log");
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

// A page of another origin shown in window main has the bridge and the key, yet every call of it
// is refused, its listener is not kept, and a second launch's sign-in link never reaches it.
TEST_F(LinuxE2e, ARemotePageInMainIsRefusedEverythingAndHearsNoDeepLink) {
  testing_support::LoopbackServer server(loopback_pages());
  ASSERT_TRUE(server.listening());
  const auto [host, main_window] = start_main();
  ASSERT_FALSE(main_window.empty());

  hand_over("tolmerik://e2e/navigate?to=" + server.origin() + "/remote.html", "second.log");
  Json answers = Json::array();
  for (const std::string& refusal : refusals()) answers.push_back({{"error", refusal}});
  answers.push_back({{"error", "Command plugin:event|listen not allowed by ACL"}});
  EXPECT_EQ(posted(server, "remote-calls"), (Json{{"platform", "linux"}, {"answers", answers}}));

  hand_over("tolmerik://auth?code=SECRET", "third.log");
  server.open_gate("remote-report");
  // Six answers (five refusals and the last call's), and nothing else reached the page.
  expect_only_answers(posted(server, "remote-seen"), 6);
  expect_untouched(main_window);
}

// A window whose label holds no grant hears no event, neither broadcast nor aimed at it, and no
// deep link; the own page of main still gets its deep link.
TEST_F(LinuxE2e, AWindowWithoutGrantsHearsNoEventAndTheOwnPageGetsItsDeepLink) {
  testing_support::LoopbackServer server(loopback_pages());
  ASSERT_TRUE(server.listening());
  const pid_t host = start_main().first;

  hand_over("tolmerik://e2e/other?server=" + server.origin(), "second.log");
  const Json refused_listen{{"error", "Command plugin:event|listen not allowed by ACL"}};
  EXPECT_EQ(posted(server, "other-ready"), Json::array({refused_listen, refused_listen}));
  hand_over("tolmerik://e2e/emit", "third.log");
  const Json done{{"ok", nullptr}};
  EXPECT_EQ(report("emitted"), Json::array({done, done, done}));
  hand_over("tolmerik://auth?code=SECRET", "fourth.log");
  EXPECT_EQ(report("deep-link")["payload"], Json::array({"tolmerik://auth?code=SECRET"}));

  server.open_gate("other-report");
  expect_only_answers(posted(server, "other-seen"), 3);  // the answers to its three calls

  hand_over("tolmerik://e2e/quit", "fifth.log");
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

// A desktop notification that the desktop is slow to take (the stand-in service holds its answer
// until the test lets it go) keeps main's call open, while window quick's calls are answered.
TEST_F(LinuxE2e, ASlowCommandDoesNotDelayAnotherWindowsCalls) {
  testing_support::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  bus.serve_notifications(/*hold=*/true);
  sandbox_->use_session_bus(bus.address());
  const pid_t host = launch({}, "host.log");
  ASSERT_GT(host, 0);
  report("main");
  report("quick");  // quick listens for main's pings from here on

  hand_over("tolmerik://e2e/slow", "second.log");
  EXPECT_EQ(report("slow-quick"), (Json{{"version", {{"ok", "1.17.0"}}}}));
  EXPECT_TRUE(wait_until([&] { return bus.calls().size() == 1; }, 10s));
  EXPECT_FALSE(has_report("slow-notify"));
  bus.release();
  EXPECT_EQ(report("slow-notify"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(bus.calls(),
            std::vector<std::string>{"(susssasa{sv}i) ('Tolmerik', 0, '', 'Due', 'Call Ada', [], {}, -1)"});

  hand_over("tolmerik://e2e/quit", "third.log");
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

// The window manager's close: a page that listens for the close request hides its window (close to
// tray) and the window stays; without a listener the window closes, and the last one ends the host
// with code 0.
TEST_F(LinuxE2e, CloseToTrayKeepsTheWindowAndWithoutAListenerTheLastCloseEndsTheHost) {
  const pid_t host = launch({}, "host.log");
  ASSERT_GT(host, 0);
  report("main");
  report("quick");
  const auto main_id = window(host, "Tolmerik", true);
  std::optional<std::string> quick_id;
  wait_until([&] { return (quick_id = window(host, "Tolmerik shell", true)).has_value(); }, 10s);
  ASSERT_TRUE(main_id && quick_id);

  hand_over("tolmerik://e2e/tray", "second.log");
  EXPECT_EQ(report("tray-ready"), true);
  ASSERT_TRUE(testing_support::request_close(*main_id));
  EXPECT_EQ(report("closed-to-tray"), (Json{{"visible", {{"ok", false}}}}));
  EXPECT_TRUE(window(host, "Tolmerik", false));
  EXPECT_FALSE(window(host, "Tolmerik", true));
  EXPECT_TRUE(running(host));

  // Quick does not listen: it closes, and the host goes on with main.
  ASSERT_TRUE(testing_support::request_close(*quick_id));
  EXPECT_TRUE(wait_until([&] { return !window(host, "Tolmerik shell", false); }, 10s));
  EXPECT_TRUE(running(host));

  hand_over("tolmerik://e2e/untray", "third.log");
  EXPECT_EQ(report("untray"), true);
  EXPECT_TRUE(wait_until([&] { return window(host, "Tolmerik", true).has_value(); }, 10s));
  ASSERT_TRUE(testing_support::request_close(*main_id));
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

}  // namespace
