// The quick-note shortcut and the drag region, end to end: the real host executable on an Xvfb
// display of the test's own with openbox as window manager, keys and pointer driven with xdotool
// (XTest) while a window of another program has the focus. One test runs the shortcut page of
// tests/e2e, which reports what it sees through the opener; the other runs the stand-in page the
// host carries. Every wait is bounded.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_desktop.h"
#include "tests/support/host_process.h"
#include "tests/support/private_display.h"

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

struct Point {
  int x = 0, y = 0;
};

class ShortcutE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root =
        fs::current_path() / "e2e-runs" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    sandbox_ = std::make_unique<testing_support::HostSandbox>(root);
    dir_ = sandbox_->root();
    display_ = std::make_unique<testing_support::PrivateDisplay>(dir_ / "display", true);
    ASSERT_FALSE(display_->name().empty())
        << read_text(dir_ / "display" / "xvfb.log") << read_text(dir_ / "display" / "openbox.log");
    // The host, xdotool and the other programs all go to the test's own display.
    if (const char* shared = std::getenv("DISPLAY")) shared_display_ = shared;
    setenv("DISPLAY", display_->name().c_str(), 1);
  }

  void TearDown() override {
    sandbox_.reset();
    display_.reset();
    if (shared_display_)
      setenv("DISPLAY", shared_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

  pid_t launch(const std::string& host, const std::vector<std::string>& args, const std::string& log_name) {
    return sandbox_->launch(host, args, log_name);
  }

  Json report(const std::string& tag) {
    auto found = testing_support::page_report(*sandbox_, tag, kStartTimeout);
    if (!found) {
      ADD_FAILURE() << "no report " << tag << "; host output:\n" << read_text(dir_ / "host.log");
      return Json();
    }
    return *found;
  }

  void hand_over(const std::string& host, const std::string& url, const std::string& log_name) {
    const pid_t second = launch(host, {url}, log_name);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_exit(second, kExitTimeout), 0) << read_text(dir_ / log_name);
  }

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_tool(args, dir_).has_value();
  }

  std::optional<std::string> window(const std::string& title, pid_t pid, bool visible) {
    return testing_support::x_window(title, pid, visible, dir_);
  }
  std::optional<std::string> wait_window(const std::string& title, pid_t pid) {
    std::optional<std::string> id;
    wait_until([&] { return (id = window(title, pid, true)).has_value(); }, kStartTimeout);
    return id;
  }

  std::map<std::string, int> geometry(const std::string& id) { return testing_support::x_geometry(id, dir_); }
  Point position(const std::string& id) {
    auto g = geometry(id);
    return {g["X"], g["Y"]};
  }
  Point centre(const std::string& id) {
    auto g = geometry(id);
    return {g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] / 2};
  }

  std::string focused() {
    auto out = run_tool({"xdotool", "getwindowfocus"}, dir_);
    std::string id = out.value_or("");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }
  bool wait_focus(const std::string& id) {
    return wait_until([&] { return focused() == id; }, 10s);
  }

  bool maximised(const std::string& id) {
    auto out = run_tool({"xprop", "-id", id, "_NET_WM_STATE"}, dir_);
    return out && out->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
           out->find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
  }

  // A window of another program, given the focus.
  std::string other_program() {
    const pid_t pid = launch("xmessage", {"-geometry", "+40+40", "another program"}, "xmessage.log");
    EXPECT_GT(pid, 0);
    const auto id = wait_window("xmessage", 0);  // it names no process on its window
    EXPECT_TRUE(id) << read_text(dir_ / "xmessage.log");
    if (!id) return "";
    give_focus(*id);
    return *id;
  }
  void give_focus(const std::string& id) {
    EXPECT_TRUE(xdotool({"windowactivate", id}));
    EXPECT_TRUE(wait_focus(id));
  }

  bool press_shortcut() { return xdotool({"key", "ctrl+shift+space"}); }

  // Presses the primary button at `from`, moves the pointer by `by` and lets go once `until`
  // holds, or after `limit` of moving the pointer about the end point.
  void drag(Point from, Point by, const std::function<bool()>& until, std::chrono::milliseconds limit) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"}));
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step)
      ASSERT_TRUE(xdotool({"mousemove", std::to_string(from.x + by.x * step / kSteps),
                           std::to_string(from.y + by.y * step / kSteps), "sleep", "0.03"}));
    // The move may begin only after the pointer got there: it follows the next motion.
    const Point to{from.x + by.x, from.y + by.y};
    wait_until(
        [&] {
          xdotool({"mousemove", std::to_string(to.x + 1), std::to_string(to.y), "mousemove", std::to_string(to.x),
                   std::to_string(to.y)});
          return until();
        },
        limit);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
  }

  bool double_click(Point at) {
    return xdotool(
        {"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat", "2", "--delay", "120", "1"});
  }

  std::unique_ptr<testing_support::HostSandbox> sandbox_;
  std::unique_ptr<testing_support::PrivateDisplay> display_;
  std::optional<std::string> shared_display_;
  fs::path dir_;
};

TEST_F(ShortcutE2e, TheShortcutReachesThePageWhileAnotherProgramHasTheFocusUntilItIsUnregistered) {
  const std::string host_exe = TOLMERIK_SHORTCUT_HOST;
  const pid_t host = launch(host_exe, {}, "host.log");
  ASSERT_GT(host, 0);
  const Json registered = report("registered");
  EXPECT_EQ(registered["first"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(registered["second"],
            (Json{{"error", R"(cannot register the shortcut "ctrl+shift+space": it is already registered)"}}));
  EXPECT_EQ(registered["registered"], (Json{{"ok", true}}));
  EXPECT_EQ(registered["drag"], (Json{{"error", "Command plugin:window|start_dragging not allowed by ACL"}}));

  const std::string other = other_program();
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(press_shortcut());
  EXPECT_EQ(report("press-1"), (Json{{"shortcut", "Control+Shift+Space"}, {"state", "Pressed"}}));
  EXPECT_EQ(report("press-2"), (Json{{"shortcut", "Control+Shift+Space"}, {"state", "Released"}}));
  // The page showed window quick, which took the focus.
  report("quick-ready");
  const auto quick = wait_window("shortcut-e2e quick", host);
  ASSERT_TRUE(quick);
  EXPECT_TRUE(wait_focus(*quick));

  // Main's drag region: the grants refuse start_dragging to main, and main stays where it is.
  const auto main = wait_window("Tolmerik", host);
  ASSERT_TRUE(main);
  const Point main_at = position(*main);
  drag(
      {main_at.x + 300, main_at.y + 60}, {150, 100}, [] { return false; }, 1s);
  EXPECT_EQ(position(*main).x, main_at.x);
  EXPECT_EQ(position(*main).y, main_at.y);

  // Unregistered, the same press is the focused program's.
  hand_over(host_exe, "tolmerik://e2e/unregister", "unregister.log");
  EXPECT_EQ(report("unregistered"), (Json{{"result", {{"ok", nullptr}}}, {"registered", {{"ok", false}}}}));
  give_focus(other);
  ASSERT_TRUE(press_shortcut());
  hand_over(host_exe, "tolmerik://e2e/count", "count.log");
  EXPECT_EQ(report("count"), (Json{{"presses", 2}, {"registered", {{"ok", false}}}}));
  EXPECT_EQ(testing_support::report_count(*sandbox_, "press-3"), 0u);

  hand_over(host_exe, "tolmerik://e2e/quit", "quit.log");
  EXPECT_EQ(wait_exit(host, kExitTimeout), 0) << read_text(dir_ / "host.log");
}

TEST_F(ShortcutE2e, TheStandInShowsItsQuickStripOnTheShortcutAndTheStripMovesAndMaximisesItsWindow) {
  const pid_t host = launch(TOLMERIK_STANDIN_HOST, {}, "host.log");
  ASSERT_GT(host, 0);
  ASSERT_TRUE(wait_window("Tolmerik", host)) << read_text(dir_ / "host.log");
  const std::string other = other_program();
  ASSERT_FALSE(other.empty());

  // The page registers the shortcut once it has loaded; until then a press is the other program's.
  std::optional<std::string> quick;
  wait_until(
      [&] {
        press_shortcut();
        wait_until([&] { return (quick = window("Tolmerik - quick", host, true)).has_value(); }, 2s);
        return quick.has_value();
      },
      kStartTimeout);
  ASSERT_TRUE(quick) << read_text(dir_ / "host.log");
  EXPECT_TRUE(wait_focus(*quick));

  // Escape hides the strip (once its page has loaded); the next press shows it again, with the
  // focus.
  EXPECT_TRUE(wait_until(
      [&] {
        xdotool({"key", "Escape"});
        return wait_until([&] { return !window("Tolmerik - quick", host, true); }, 500ms);
      },
      kStartTimeout));
  give_focus(other);
  ASSERT_TRUE(press_shortcut());
  EXPECT_TRUE(wait_window("Tolmerik - quick", host));
  EXPECT_TRUE(wait_focus(*quick));

  // A drag on the strip moves the window with the pointer.
  auto before = geometry(*quick);
  const Point from = centre(*quick);
  const Point moved{before["X"] + 150, before["Y"] - 100};
  drag(
      from, {150, -100}, [&] { return position(*quick).x == moved.x && position(*quick).y == moved.y; }, 10s);
  EXPECT_EQ(position(*quick).x, moved.x);
  EXPECT_EQ(position(*quick).y, moved.y);

  // A double click maximises it; another one gives back its size and place.
  ASSERT_TRUE(double_click(centre(*quick)));
  EXPECT_TRUE(wait_until([&] { return maximised(*quick) && geometry(*quick)["WIDTH"] == 1920; }, 10s));
  ASSERT_TRUE(double_click(centre(*quick)));
  EXPECT_TRUE(wait_until([&] { return !maximised(*quick) && geometry(*quick)["WIDTH"] == before.at("WIDTH"); }, 10s));
  EXPECT_EQ(position(*quick).x, moved.x);
  EXPECT_EQ(position(*quick).y, moved.y);
  EXPECT_EQ(geometry(*quick)["HEIGHT"], before.at("HEIGHT"));

  kill(host, SIGTERM);
  EXPECT_TRUE(wait_exit(host, kExitTimeout).has_value());
}

}  // namespace
