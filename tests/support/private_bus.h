// A session bus of the test's own (a dbus-daemon it starts, which starts no services of its own) with, when asked, a stand-in desktop
// notification service on it that records what it is asked to show. The service can hold its
// answers until the test releases them, as a slow desktop would.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address; empty when the daemon did not start.
  const std::string& address() const { return address_; }
  // Owns org.freedesktop.Notifications on the bus, served from a thread of its own. With `hold`,
  // each Notify call waits for release().
  void serve_notifications(bool hold = false);
  // Answers every Notify call held so far and every later one at once.
  void release();
  // Each Notify call: its signature and its printed arguments.
  std::vector<std::string> calls();

 private:
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data);

  GPid daemon_ = 0;
  std::string address_;
  std::string config_;  // the daemon's configuration file
  std::thread service_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  bool hold_ = false;
  std::vector<GDBusMethodInvocation*> held_;
};

}  // namespace testing_support
