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

#include "common/percent.h"
#include "tests/support/host_process.h"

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
constexpr const char* kReportPrefix = "https://e2e.invalid/";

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

  // The page's report under `tag`, waiting for it.
  Json report(const std::string& tag) {
    const std::string prefix = kReportPrefix + tag + "?";
    std::optional<Json> found;
    wait_until(
        [&] {
          for (const std::string& line : opened())
            if (line.starts_with(prefix)) {
              found = Json::parse(common::percent_decode(line.substr(prefix.size())), nullptr, false);
              return true;
            }
          return false;
        },
        kStartTimeout);
    if (!found) {
      ADD_FAILURE() << "no report " << tag << "; host output:\n" << read_text(dir_ / "host.log");
      return Json();
    }
    return *found;
  }

  // The X window of `pid` titled exactly `title`; with `visible`, only a mapped one.
  std::optional<std::string> window(pid_t pid, const std::string& title, bool visible) {
    std::vector<std::string> args = {"xdotool", "search", "--all"};
    if (visible) args.push_back("--onlyvisible");
    args.insert(args.end(), {"--pid", std::to_string(pid), "--name", "^" + title + "$"});
    auto out = run_tool(args, dir_);
    if (!out || out->empty()) return std::nullopt;
    return out->substr(0, out->find('\n'));
  }

  std::map<std::string, int> geometry(const std::string& id) {
    std::map<std::string, int> values;
    auto out = run_tool({"xdotool", "getwindowgeometry", "--shell", id}, dir_);
    std::istringstream in(out.value_or(""));
    for (std::string line; std::getline(in, line);)
      if (const auto eq = line.find('='); eq != std::string::npos && eq + 1 < line.size())
        values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return values;
  }

  // A second launch hands over and ends with code 0.
  void hand_over(const std::string& url, const std::string& log_name) {
    const pid_t second = launch({url}, log_name);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_exit(second, kExitTimeout), 0) << read_text(dir_ / log_name);
  }

  std::unique_ptr<testing_support::HostSandbox> sandbox_;
  fs::path dir_;
};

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
  ASSERT_TRUE(run_tool({"xdotool", "sleep", "0.3", "keydown", "ctrl", "click", "1", "keyup", "ctrl"}, dir_));
  auto clicked = [&] {
    std::size_t n = 0;
    for (const std::string& line : opened()) n += line == "https://example.com/clicked";
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return clicked() >= 1; }, 10s));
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

}  // namespace
