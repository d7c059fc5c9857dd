// The page's tray, end to end: the real host executable (with the end-to-end page) under Xvfb, on
// a private session bus where a stand-in StatusNotifierWatcher plays the desktop's panel. The
// test reads the icon and its menu over D-Bus as a panel does, clicks them, and presses main's
// close button by sending it the window manager's close message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e_desktop.h"
#include "tests/support/host_process.h"
#include "tests/support/session_bus.h"
#include "tests/support/window_close.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::printed;
using testing_support::pump_until;
using testing_support::read_text;
using testing_support::run_tool;
using testing_support::wait_exit;

constexpr auto kStartTimeout = 45s;
constexpr auto kExitTimeout = 20s;
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

class LinuxTrayE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    sandbox_ = std::make_unique<testing_support::HostSandbox>(
        fs::current_path() / "e2e-runs" / ::testing::UnitTest::GetInstance()->current_test_info()->name());
    client_.emplace(bus_.address());
    ASSERT_TRUE(client_->connected());
  }

  void TearDown() override {
    if (host_ > 0 && waitpid(host_, nullptr, WNOHANG) == 0) {
      kill(host_, SIGKILL);
      waitpid(host_, nullptr, 0);
    }
    sandbox_.reset();
  }

  // The host, with the private bus as its session bus.
  void launch() {
    std::vector<std::string> env;
    for (const std::string& var : sandbox_->environment())
      if (!var.starts_with("DBUS_SESSION_BUS_ADDRESS=")) env.push_back(var);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    host_ = testing_support::spawn({TOLMERIK_E2E_HOST}, env, sandbox_->root() / "host.log");
    ASSERT_GT(host_, 0);
  }

  std::string log() const { return read_text(sandbox_->root() / "host.log"); }

  // The page's report under `tag`, waiting for it.
  Json report(const std::string& tag) {
    auto found = testing_support::page_report(*sandbox_, tag, kStartTimeout);
    if (!found) {
      ADD_FAILURE() << "no report " << tag << "; host output:\n" << log();
      return Json();
    }
    return *found;
  }

  // The bus name the host's icon registered with the watcher.
  std::string registered_item() {
    std::string name;
    pump_until(
        [&] {
          const auto items = watcher_.registered();
          if (!items.empty()) name = items.front();
          return !name.empty();
        },
        kStartTimeout);
    return name;
  }

  // Main's X window when it is shown.
  std::optional<std::string> shown_main() {
    auto out = run_tool(
        {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(host_), "--name", "^Tolmerik$"},
        sandbox_->root());
    if (!out || out->empty()) return std::nullopt;
    return out->substr(0, out->find('\n'));
  }

  bool main_shown_within(std::chrono::milliseconds timeout) {
    return pump_until([&] { return shown_main().has_value(); }, timeout);
  }
  bool main_hidden_within(std::chrono::milliseconds timeout) {
    return pump_until([&] { return !shown_main().has_value(); }, timeout);
  }

  static bool press_close_button(const std::string& window) { return testing_support::request_close(window); }

  // The labels of the menu's top-level items, with their dbusmenu ids.
  std::vector<std::pair<int, std::string>> menu_items(const std::string& item) {
    std::vector<std::pair<int, std::string>> out;
    GVariant* reply = client_->call(item, "/MenuBar", kMenuInterface, "GetLayout",
                                    g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return out;
    GVariant* children = nullptr;
    g_variant_get(reply, "(u(i@a{sv}@av))", nullptr, nullptr, nullptr, &children);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &properties, nullptr);
      const gchar* label = "";
      g_variant_lookup(properties, "label", "&s", &label);
      out.emplace_back(id, label);
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(reply);
    return out;
  }

  bool call_ok(const std::string& item, const std::string& path, const std::string& interface,
               const std::string& method, GVariant* arguments) {
    std::string error;
    GVariant* reply = client_->call(item, path, interface, method, arguments, &error);
    if (reply) g_variant_unref(reply);
    EXPECT_EQ(error, "") << method;
    return reply != nullptr;
  }

  bool choose(const std::string& item, int id) {
    return call_ok(item, "/MenuBar", kMenuInterface, "Event",
                   g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }

  testing_support::PrivateBus bus_;
  testing_support::StandInWatcher watcher_{bus_.address()};
  std::optional<testing_support::BusClient> client_;
  std::unique_ptr<testing_support::HostSandbox> sandbox_;
  pid_t host_ = -1;
};

TEST_F(LinuxTrayE2e, ThePagesTrayShowsMainAgainAndQuits) {
  ASSERT_TRUE(watcher_.start());
  launch();
  const Json tray = report("tray");
  const Json& steps = tray["steps"];
  EXPECT_EQ(steps["get_by_id"], (Json{{"ok", nullptr}}));
  EXPECT_FALSE(steps.contains("close"));
  ASSERT_TRUE(steps["default_window_icon"]["ok"].is_number()) << tray;
  EXPECT_EQ(steps["menu"]["ok"]["kind"], "Menu") << tray;
  EXPECT_EQ(steps["tray"]["ok"]["id"], "tolmerik") << tray;

  const std::string item = registered_item();
  ASSERT_FALSE(item.empty()) << "no icon registered with the watcher; host output:\n" << log();

  // The icon's pixels are the default window icon's, as ARGB in network byte order.
  GVariant* pixmaps = client_->property(item, "/StatusNotifierItem", kItemInterface, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  std::vector<int> rgba;
  for (gsize i = 0; i + 3 < size; i += 4) rgba.insert(rgba.end(), {argb[i + 1], argb[i + 2], argb[i + 3], argb[i]});
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
  EXPECT_EQ((Json{{"width", width}, {"height", height}}), tray["icon"]["size"]);
  EXPECT_GT(width, 0);
  EXPECT_EQ(Json(rgba), tray["icon"]["rgba"]);
  EXPECT_EQ(printed(client_->property(item, "/StatusNotifierItem", kItemInterface, "ToolTip")),
            "('', @a(iiay) [], 'Tolmerik', '')");
  EXPECT_EQ(printed(client_->property(item, "/StatusNotifierItem", kItemInterface, "ItemIsMenu")), "false");
  EXPECT_EQ(printed(client_->property(item, "/StatusNotifierItem", kItemInterface, "Id")), "'tolmerik'");
  const auto menu = menu_items(item);
  ASSERT_EQ(menu, (std::vector<std::pair<int, std::string>>{{1, "Show"}, {2, "Quit"}}));

  // Close to tray: main's close button hides it, and a left click on the icon shows it again.
  const auto main = shown_main();
  ASSERT_TRUE(main) << log();
  ASSERT_TRUE(press_close_button(*main));
  EXPECT_EQ(report("closed-to-tray-1"), (Json{{"label", "main"}}));
  EXPECT_TRUE(main_hidden_within(10s));
  ASSERT_TRUE(call_ok(item, "/StatusNotifierItem", kItemInterface, "Activate", g_variant_new("(ii)", 1900, 10)));
  const Json click = report("tray-click-1");
  EXPECT_EQ(click["type"], "Click");
  EXPECT_EQ(click["id"], "tolmerik");
  EXPECT_EQ(click["button"], "Left");
  EXPECT_EQ(click["buttonState"], "Up");
  EXPECT_EQ(click["position"], (Json{{"x", 1900}, {"y", 10}}));
  EXPECT_TRUE(main_shown_within(10s));

  // The menu's Show brings a hidden main back.
  ASSERT_TRUE(press_close_button(*shown_main()));
  EXPECT_FALSE(report("closed-to-tray-2").is_null());
  EXPECT_TRUE(main_hidden_within(10s));
  ASSERT_TRUE(choose(item, 1));
  EXPECT_EQ(report("menu-show"), (Json{{"id", "show"}}));
  EXPECT_TRUE(main_shown_within(10s));

  // Quit destroys every window: the host ends with code 0, and its icon is gone with it.
  ASSERT_TRUE(choose(item, 2));
  EXPECT_EQ(wait_exit(host_, kExitTimeout), 0) << log();
  EXPECT_TRUE(pump_until([&] { return !client_->has_owner(item); }, 10s));
}

TEST_F(LinuxTrayE2e, APanelThatStartsAfterTheHostStillGetsTheIcon) {
  launch();
  EXPECT_EQ(report("tray")["steps"]["tray"]["ok"]["id"], "tolmerik");
  ASSERT_TRUE(watcher_.start());
  const std::string item = registered_item();
  ASSERT_FALSE(item.empty()) << "no icon registered with the watcher; host output:\n" << log();
  EXPECT_EQ(menu_items(item).size(), 2u);
  ASSERT_TRUE(choose(item, 2));
  EXPECT_EQ(wait_exit(host_, kExitTimeout), 0) << log();
}

}  // namespace
