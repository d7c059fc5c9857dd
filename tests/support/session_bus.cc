#include "tests/support/session_bus.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>

namespace testing_support {
namespace {

constexpr const char* kWatcherIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Both the readiness wait in start and every BusClient call's D-Bus timeout.
constexpr auto kCallTimeout = std::chrono::seconds(10);

}  // namespace


bool StandInWatcher::start() {
  // Stopping any earlier thread first lets start be called again after stop; the reset keeps the
  // wait below from being met by the previous run's flags.
  stop();
  {
    std::lock_guard lock(mutex_);
    ready_ = owned_ = false;
  }
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  const bool answered = wait_for_ready(lock);
  // False both when the thread did not report within ten seconds and when it reported without
  // owning the name.
  return answered && owned_;
}

bool StandInWatcher::wait_for_ready(std::unique_lock<std::mutex>& lock) {
  return ready_changed_.wait_for(lock, kCallTimeout, [this] { return ready_; });
}

void StandInWatcher::serve() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherIntrospection, nullptr);
  bool owned = false;
  // A failed connection or parse skips registration, but ready_ is still set below, so start does
  // not wait out its timeout.
  if (bus && node) {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<StandInWatcher*>(data);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // A path stands for an object of the sender; a name for its own object.
            const std::string entry = service[0] == '/' ? std::string(sender) + service : std::string(service);
            {
              std::lock_guard lock(self->mutex_);
              self->registered_.push_back(entry);
            }
            g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                          "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", entry.c_str()), nullptr);
          }
          // Every method, RegisterStatusNotifierHost included, gets an empty reply.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
           gpointer data) -> GVariant* {
          auto* self = static_cast<StandInWatcher*>(data);
          if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // Any other property name falls through to the registered list; g_variant_new_strv
          // copies the strings, so pointers into registered_ need to live only while the lock is
          // held.
          std::lock_guard lock(self->mutex_);
          std::vector<const gchar*> items;
          for (const std::string& item : self->registered_) items.push_back(item.c_str());
          return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned = result == 1;  // primary owner
      g_variant_unref(reply);
    }
  }
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  {
    std::lock_guard lock(mutex_);
    loop_ = loop;
    owned_ = owned;
    ready_ = true;
  }
  ready_changed_.notify_all();
  // The loop runs only when the name was won; otherwise the thread cleans up and ends at once, and
  // stop merely joins it.
  if (owned) g_main_loop_run(loop);
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (node) g_dbus_node_info_unref(node);
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

void StandInWatcher::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // loop_ is read under the lock serve published it with, and reset only after the join, since
    // serve has already unreffed the loop by then.
    if (loop_) g_main_loop_quit(loop_);
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  loop_ = nullptr;
}

std::vector<std::string> StandInWatcher::registered() {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::string printed(GVariant* value) {
  if (!value) return "(none)";
  gchar* text = g_variant_print(value, TRUE);
  std::string out = text;
  g_free(text);
  // The reference is consumed though only text is returned, so callers pass a value they own.
  g_variant_unref(value);
  return out;
}

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Dispatches every pending event without blocking before each check, so the condition is
    // tested at least once even with a zero timeout; rounds are 5 ms apart.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    g_usleep(5000);
  }
}

BusClient::BusClient(const std::string& address) {
  bus_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

BusClient::~BusClient() {
  if (!bus_) return;
  // Subscriptions go before the connection closes, so no signal callback reaches this object after
  // it is destroyed.
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

GVariant* BusClient::call(const std::string& service, const std::string& path, const std::string& interface,
                          const std::string& method, GVariant* arguments, std::string* error) {
  struct Outcome {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  } outcome;
  if (!bus_) {
    if (error) *error = "not connected";
    // The call would have consumed a floating `arguments`; sinking and unreffing it here does the
    // same on the unconnected path.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  // The callback writes into the stack-held Outcome, so this function must not return before done
  // is set, which the loop below ensures.
  g_dbus_connection_call(
      bus_, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), arguments, nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(std::chrono::milliseconds(kCallTimeout).count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* failure = nullptr;
        out->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        if (failure) {
          out->error = failure->message;
          g_error_free(failure);
        }
        out->done = true;
      },
      &outcome);
  // The D-Bus timeout answers every call, so the wait always ends.
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  // The error text is empty when the call succeeded.
  if (error) *error = outcome.error;
  return outcome.value;
}

GVariant* BusClient::property(const std::string& service, const std::string& path, const std::string& interface,
                              const std::string& name) {
  GVariant* reply = call(service, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface.c_str(), name.c_str()));
  if (!reply) return nullptr;
  GVariant* boxed = nullptr;
  // The "(v)" format hands out its own reference to the inner value, so the reply can be released
  // first.
  g_variant_get(reply, "(v)", &boxed);
  g_variant_unref(reply);
  return boxed;
}

bool BusClient::has_owner(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()));
  // A failed call and an unowned name both give false.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

void BusClient::watch_signals(const std::string& interface) {
  if (!bus_) return;
  // Sender, path and member are left unmatched, so every signal of `interface` is recorded; the
  // callback runs in the calling thread's default context, so signals_ grows only while that
  // context turns, e.g. in pump_until or call.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_, nullptr, interface.c_str(), nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* parameters,
         gpointer data) {
        gchar* text = g_variant_print(parameters, TRUE);
        static_cast<BusClient*>(data)->signals_.push_back(std::string(member) + " " + text);
        g_free(text);
      },
      this, nullptr));
}

}  // namespace testing_support
