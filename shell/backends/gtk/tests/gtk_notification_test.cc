// Desktop notifications through the session bus: a private bus with a stand-in notification
// service that records what it is asked to show.
#include <gtest/gtest.h>

#include <optional>

#include "shell/backends/gtk/gtk_backend.h"
#include "tests/support/private_bus.h"

namespace shell {
namespace {

using testing_support::PrivateBus;

// Shows one notification and runs the loop until the service has answered (at most 10 s).
common::Status notify(GtkBackend& backend, const DesktopNotification& notification) {
  std::optional<common::Status> outcome;
  backend.notify(notification, [&](common::Status status) { outcome = std::move(status); });
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!outcome && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  if (!outcome) return common::fail("no answer within 10 s");
  return *outcome;
}

// No accessibility bus under Xvfb: GTK is told not to look for one.
const bool no_accessibility_bridge = g_setenv("NO_AT_BRIDGE", "1", TRUE);

TEST(GtkNotifications, ShowsThroughTheDesktopService) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  bus.serve_notifications();
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
  GtkBackend backend;
  ASSERT_TRUE(notify(backend, {"Tolmerik", "Due", "Call Ada", ""}));
  EXPECT_EQ(bus.calls(),
            std::vector<std::string>{"(susssasa{sv}i) ('Tolmerik', 0, '', 'Due', 'Call Ada', [], {}, -1)"});
}

TEST(GtkNotifications, NoServiceIsAClearError) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
  GtkBackend backend;
  const auto shown = notify(backend, {"Tolmerik", "Due", "", ""});
  ASSERT_FALSE(shown);
  EXPECT_TRUE(shown.error().message.starts_with("no desktop notification service: ")) << shown.error().message;
}

TEST(GtkNotifications, NoSessionBusIsAClearError) {
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  g_setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", TRUE);
  GtkBackend backend;
  const auto shown = notify(backend, {"Tolmerik", "Due", "", ""});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, "no desktop notification service: no session bus");
}

}  // namespace
}  // namespace shell
