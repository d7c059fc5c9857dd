// D-Bus pieces for tests that need a desktop's session bus: a bus daemon of the test's own, a
// stand-in for a panel's StatusNotifierWatcher (the one part of a desktop's notification area that
// cannot run here), and a client that calls services while the calling thread's default main
// context keeps turning (the service may live in the test's own process).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_bus.h"

namespace testing_support {

// Owns org.kde.StatusNotifierWatcher on the bus and records the items that register, from a
// thread of its own.
class StandInWatcher {
 public:
  explicit StandInWatcher(std::string address) : address_(std::move(address)) {}
  ~StandInWatcher() { stop(); }
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  // Returns once the watcher owns its name (false when it could not).
  bool start();
  // Leaves the bus, as a panel that ends does.
  void stop();
  // The services the items registered, in order.
  std::vector<std::string> registered();

 private:
  void serve();
  bool wait_for_ready(std::unique_lock<std::mutex>& lock);
  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::vector<std::string> registered_;
  bool owned_ = false;
  bool ready_ = false;
};

// `value` as GVariant text with its types ("(none)" for null); takes the reference.
std::string printed(GVariant* value);

// Turns the default main context until `condition` holds or `timeout` passes.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

class BusClient {
 public:
  explicit BusClient(const std::string& address);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  bool connected() const { return bus_ != nullptr; }
  // The method's answer (the caller unrefs it), or null with the error's text in `error`.
  GVariant* call(const std::string& service, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* arguments, std::string* error = nullptr);
  // One property's value (the caller unrefs it), or null.
  GVariant* property(const std::string& service, const std::string& path, const std::string& interface,
                     const std::string& name);
  bool has_owner(const std::string& name);
  // Signals of `interface` that arrive from now on, as "<member> <parameters>".
  void watch_signals(const std::string& interface);
  std::vector<std::string> signals() const { return signals_; }

 private:
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<std::string> signals_;
};

}  // namespace testing_support
