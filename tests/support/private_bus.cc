/*
 * Starts a dbus-daemon of the test's own from a temporary configuration file and, on request,
 * serves a Notify method on it from a separate thread. The constructor learns the bus address from
 * the daemon's first line of output. serve_notifications connects to that address with its own
 * main context and loop, and returns only once the name request has finished and the loop exists.
 * on_method runs on that thread and shares calls_, hold_ and held_ with the test thread under
 * mutex_. The destructor answers held calls, ends the loop, then stops the daemon.
 */
#include "tests/support/private_bus.h"

#include <signal.h>
#include <cstring>
#include <unistd.h>
#include <sys/wait.h>
#include <glib/gstdio.h>

#include <condition_variable>
#include <cstdio>

namespace testing_support {

namespace {

// Only Notify is declared, so no other method reaches on_method, which therefore never checks the
// method name.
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

void answer(GDBusMethodInvocation* invocation) {
  // Every answer gives the same id, 7, whatever was asked.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
}

}  // namespace

// A session bus that starts no services: nothing of the machine's desktop (an accessibility bus,
// say) comes up on it and outlives the test.
constexpr const char* kBusConfig =
    R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

PrivateBus::PrivateBus() {
  gchar* config_path = nullptr;
  // g_file_open_tmp fills in XXXXXX and returns an open descriptor plus an allocated path, copied
  // into config_ before being freed; config_ being set is what lets the destructor unlink the
  // file.
  const gint config = g_file_open_tmp("tolmerik-bus-XXXXXX.conf", &config_path, nullptr);
  if (config < 0) return;
  config_ = config_path;
  g_free(config_path);
  // A short write leaves address_ empty, as does any other failure here, which is how address()
  // shows that the daemon did not start.
  const bool written = write(config, kBusConfig, strlen(kBusConfig)) == static_cast<ssize_t>(strlen(kBusConfig));
  close(config);
  if (!written) return;
  const std::string config_argument = "--config-file=" + config_;
  gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_argument.c_str()),
                   const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
  gint out = -1;
  // --print-address=1 makes the daemon write its address to standard output, which comes back as
  // the pipe `out`; --nofork keeps daemon_ the daemon's own pid, so it can be killed and reaped.
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &daemon_, nullptr, &out,
                                nullptr, nullptr))
    return;
  char line[512] = {};
  FILE* stream = fdopen(out, "r");
  // Only the first line is read, and g_strstrip trims its newline in place. fclose also closes
  // `out`.
  if (stream && fgets(line, sizeof line, stream)) address_ = g_strstrip(line);
  if (stream) fclose(stream);
}

PrivateBus::~PrivateBus() {
  // loop_ is set only once serve_notifications ran. Held calls are answered before the loop quits,
  // so no caller is left waiting; join precedes the unref because the thread uses the loop until
  // run returns.
  if (loop_) {
    release();
    g_main_loop_quit(loop_);
    service_.join();
    g_main_loop_unref(loop_);
  }
  if (daemon_) {
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
    g_spawn_close_pid(daemon_);
  }
  if (!config_.empty()) g_unlink(config_.c_str());
}

void PrivateBus::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<PrivateBus*>(data);
  std::lock_guard lock(self->mutex_);
  // Each record is the argument tuple's type string, then its values printed without type
  // annotations.
  gchar* text = g_variant_print(parameters, FALSE);
  self->calls_.push_back(std::string(g_variant_get_type_string(parameters)) + " " + text);
  g_free(text);
  // While holding, the invocation stays unanswered until release() answers it from the test
  // thread.
  if (self->hold_)
    self->held_.push_back(invocation);
  else
    answer(invocation);
}

void PrivateBus::serve_notifications(bool hold) {
  hold_ = hold;
  std::mutex mutex;
  std::condition_variable ready;
  bool owned = false;
  // The thread makes its own context the thread default before connecting, so the connection's
  // dispatch, on_method included, happens in the loop this thread runs.
  service_ = std::thread([&] {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    if (bus) {
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // The name is requested with no flags and the result is not inspected; a failed connection
      // skips registration but the loop still starts.
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    loop_ = g_main_loop_new(context_, FALSE);
    {
      std::lock_guard lock(mutex);
      owned = true;
    }
    ready.notify_one();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  });
  std::unique_lock lock(mutex);
  // Waiting for `owned` under the lock orders the thread's writes of context_ and loop_ before
  // this return, so the destructor sees loop_.
  ready.wait(lock, [&] { return owned; });
}

void PrivateBus::release() {
  std::lock_guard lock(mutex_);
  // Cleared under the same lock on_method takes, so every later call is answered at once.
  hold_ = false;
  for (GDBusMethodInvocation* invocation : held_) answer(invocation);
  held_.clear();
}

std::vector<std::string> PrivateBus::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace testing_support
