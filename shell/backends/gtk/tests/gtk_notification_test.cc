// Desktop notifications through the session bus: a private bus with a stand-in notification
// service that records what it is asked to show.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/backends/gtk/gtk_backend.h"

namespace shell {
namespace {

// Introspection data for a Notify method taking eight arguments and returning one unsigned id; its
// argument types give the "(susssasa{sv}i)" signature recorded in calls_.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// A bus daemon of the test's own, and (when asked) a notification service on it, served from a
// thread of its own.
class PrivateBus {
 public:
  // The daemon prints its address on descriptor 1, which is read from the pipe. If spawning fails
  // or no line arrives, address_ stays empty and the tests stop on that.
  PrivateBus() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"), const_cast<gchar*>("--nofork"),
                     const_cast<gchar*>("--print-address=1"), nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &daemon_, nullptr,
                                  &out, nullptr, nullptr))
      return;
    char line[512] = {};
    FILE* stream = fdopen(out, "r");
    // g_strstrip removes the trailing newline in place, before the buffer is copied into address_.
    if (stream && fgets(line, sizeof line, stream)) address_ = g_strstrip(line);
    if (stream) fclose(stream);
  }
  ~PrivateBus() {
    // The service thread is stopped and joined before the daemon is signalled; loop_ is set only
    // once serve_notifications has reached its ready point.
    if (loop_) {
      g_main_loop_quit(loop_);
      service_.join();
      g_main_loop_unref(loop_);
    }
    if (daemon_) kill(daemon_, SIGTERM);
  }

  const std::string& address() const { return address_; }

  void serve_notifications() {
    std::mutex mutex;
    std::condition_variable ready;
    bool owned = false;
    // The thread runs its own main context, pushed as thread default, so the connection's method
    // calls are dispatched there and not on the default context the test iterates.
    service_ = std::thread([&] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      // Each Notify call records its signature and printed arguments under mutex_, then replies
      // with id 7.
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<PrivateBus*>(data);
            {
              std::lock_guard lock(self->mutex_);
              gchar* text = g_variant_print(parameters, FALSE);
              self->calls_.push_back(std::string(g_variant_get_type_string(parameters)) + " " + text);
              g_free(text);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
          },
          nullptr,
          nullptr,
          {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // Without owning the well-known name, a client on the bus would find no notification
      // service. The reply's content is not checked.
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      loop_ = g_main_loop_new(context, FALSE);
      {
        std::lock_guard lock(mutex);
        // owned is set only after the name request and the loop creation, so the caller cannot
        // notify before the service exists or quit a null loop.
        owned = true;
      }
      ready.notify_one();
      g_main_loop_run(loop_);
      g_dbus_node_info_unref(node);
      g_object_unref(bus);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    std::unique_lock lock(mutex);
    // The predicate covers a wake-up that comes before the wait starts, and any spurious one.
    ready.wait(lock, [&] { return owned; });
  }

  // Returns a copy under the lock, because the service thread appends to the list.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  GPid daemon_ = 0;
  std::string address_;
  std::thread service_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Shows one notification and runs the loop until the service has answered (at most 10 s).
common::Status notify(GtkBackend& backend, const DesktopNotification& notification) {
  // The callback may come later from the default main context, which is iterated without blocking
  // until it fires or the deadline passes.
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
  // Set before the backend is made, so its session-bus lookup finds the private daemon.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
  GtkBackend backend;
  ASSERT_TRUE(notify(backend, {"Tolmerik", "Due", "Call Ada", ""}));
  // The notification's text fields appear among the arguments, with replace id 0, no actions or
  // hints, and an expiry of -1.
  EXPECT_EQ(bus.calls(),
            std::vector<std::string>{"(susssasa{sv}i) ('Tolmerik', 0, '', 'Due', 'Call Ada', [], {}, -1)"});
}

// The daemon runs, but no client owns the notification name, so the call fails with the service
// prefix.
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
  // Environment changes from earlier tests persist in the process. Unsetting the variable and
  // pointing the runtime directory at a path that does not exist leave no session bus to find.
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  g_setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", TRUE);
  GtkBackend backend;
  const auto shown = notify(backend, {"Tolmerik", "Due", "", ""});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, "no desktop notification service: no session bus");
}

}  // namespace
}  // namespace shell
