// End-to-end tests of the Linux build: the real host executable (with the end-to-end page in place
// of the page files) under Xvfb, each test with a home, data, configuration and runtime folder of
// its own. The page reports what it sees through the opener, which a stand-in xdg-open records;
// the windows are looked at with xdotool. Every wait is bounded.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/percent.h"

extern char** environ;

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartTimeout = 45s;
constexpr auto kExitTimeout = 20s;
constexpr const char* kReportPrefix = "https://e2e.invalid/";

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `argv` with `env`, its output going to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  std::optional<int> code;
  wait_until(
      [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return code;
}

// Runs a tool to its end and returns its standard output; nothing when it fails.
std::optional<std::string> run_tool(const std::vector<std::string>& argv, const fs::path& scratch) {
  const fs::path out = scratch / "tool.out";
  fs::remove(out);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t pid = spawn(argv, env, out);
  if (pid < 0) return std::nullopt;
  const auto code = wait_exit(pid, 20s);
  if (!code) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  if (code != 0) return std::nullopt;
  return read_text(out);
}

class LinuxE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    dir_ = fs::current_path() / "e2e-runs" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    for (const char* sub : {"home", "config", "data", "cache", "bin"}) fs::create_directories(dir_ / sub);
    // The runtime folder holds the single-instance socket, whose path must stay short.
    char runtime[] = "/tmp/tolmerik-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    runtime_ = runtime;
    // The desktop's opener, replaced by a recorder of what it is asked to open.
    const fs::path opener = dir_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$E2E_OPEN_LOG\"\n";
    fs::permissions(opener, fs::perms::owner_all);
  }

  void TearDown() override {
    for (pid_t pid : started_)
      if (waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    if (!runtime_.empty()) fs::remove_all(runtime_);
  }

  std::vector<std::string> environment() const {
    static const std::vector<std::string> replaced = {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                                      "XDG_RUNTIME_DIR=", "PATH=", "E2E_OPEN_LOG=",
                                                      "DBUS_SESSION_BUS_ADDRESS=", "NO_AT_BRIDGE="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view var(*e);
      bool keep = true;
      for (const auto& prefix : replaced) keep = keep && !var.starts_with(prefix);
      if (keep) env.emplace_back(var);
    }
    const char* path = std::getenv("PATH");
    env.push_back("HOME=" + (dir_ / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    env.push_back("PATH=" + (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("E2E_OPEN_LOG=" + (dir_ / "opened.log").string());
    env.push_back("NO_AT_BRIDGE=1");
    // No session bus: nothing may start one for the test (GIO would launch a daemon that stays).
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_ / "no-bus").string());
    return env;
  }

  pid_t launch(std::vector<std::string> args, const std::string& log_name) {
    args.insert(args.begin(), TOLMERIK_E2E_HOST);
    const pid_t pid = spawn(args, environment(), dir_ / log_name);
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(dir_ / "opened.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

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

  fs::path dir_;
  fs::path runtime_;
  std::vector<pid_t> started_;
};

TEST_F(LinuxE2e, ThePageRunsOnTheOriginWithItsBridgeGrantsStorageAndLinks) {
  const pid_t host = launch({}, "host.log");
  ASSERT_GT(host, 0);
  const Json main = report("main");
  // Before any host answer could arrive the bridge is there and notifications are granted.
  EXPECT_EQ(main["first"], (Json{{"bridge", "object"}, {"platform", "linux"}, {"permission", "granted"}}));
  EXPECT_EQ(main["href"], "tolmerik-page://localhost/index.html");
  EXPECT_EQ(main["version"], (Json{{"ok", "1.17.0"}}));
  EXPECT_EQ(main["autostart"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(main["autostartEnabled"], (Json{{"ok", true}}));
  EXPECT_EQ(main["notificationGranted"], (Json{{"ok", true}}));
  EXPECT_EQ(main["visible"], (Json{{"ok", true}}));
  EXPECT_NE(read_text(dir_ / "host.log").find("dropped a call with a wrong invoke key (11 characters) from window main"),
            std::string::npos);
  const std::map<std::string, std::string> types = {
      {"/", "text/html"},           {"/index.html", "text/html"},   {"/e2e.js", "text/javascript"},
      {"/style.css", "text/css"},   {"/logo.svg", "image/svg+xml"}, {"/data.json", "application/json"},
      {"/settings", "text/html"}};  // a path that names no file gets the app page
  ASSERT_TRUE(main["files"].is_array());
  for (const Json& file : main["files"]) {
    const std::string path = file.value("path", "");
    EXPECT_EQ(file.value("status", 0), 200) << path;
    EXPECT_EQ(file.value("type", ""), types.at(path)) << path;
  }

  // The start-at-login entry starts this executable hidden.
  const std::string entry = read_text(dir_ / "config" / "autostart" / "Tolmerik.desktop");
  EXPECT_NE(entry.find("Exec=\"" + fs::canonical(TOLMERIK_E2E_HOST).string() + "\" --hidden\n"), std::string::npos)
      << entry;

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
