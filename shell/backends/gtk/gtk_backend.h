// The GTK 3 + WebKitGTK back-end (Linux). One WebKitWebContext serves every window, with a
// persistent data folder named after the application's identifier, so both windows of a run
// and every later run share the page origin's storage. The page protocol is a custom URI scheme
// named after the protocol; pages live at "<name>://localhost/". Its requests are answered on
// worker threads and finished on the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "shell/core/backend.h"
#include "shell/core/tray_service.h"

namespace shell {

class PageProtocolServer;

class GtkBackend final : public Backend {
 public:
  // `page_workers`: the threads that answer page-protocol requests; with none they are answered
  // on the main thread.
  explicit GtkBackend(unsigned page_workers = default_page_workers());
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  common::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, WebViewSetup setup) override;
  bool is_own_page(std::string_view url, std::string_view protocol_name) const override;
  std::string origin(std::string_view protocol_name) const override;
  int run(std::function<void()> on_ready) override;
  void post(std::function<void()> task) override;
  void quit(int exit_code) override;

  common::Result<PhysicalPosition> cursor_position() override;
  common::Result<std::optional<Monitor>> primary_monitor() override;
  common::Result<std::optional<Monitor>> monitor_from_point(double x, double y) override;
  void notify(const DesktopNotification& notification, NotifyDone done) override;
  HotkeyService* hotkeys() override;
  TrayService* tray_service() override;  // gtk_tray.cc

  // The folder the web context keeps the origin's storage in (empty before the first window).
  const std::string& data_directory() const { return data_directory_; }
  // The top-level window of a live window, for windows that name a parent.
  GtkWindow* toplevel(std::string_view label) const;
  void add_toplevel(const std::string& label, GtkWindow* window) { toplevels_[label] = window; }
  void remove_toplevel(const std::string& label) { toplevels_.erase(label); }

  static unsigned default_page_workers();

  // Page-protocol requests taken and not yet finished or dropped, and those dropped unanswered
  // because their web view went away first (main thread).
  std::size_t page_requests_in_flight() const;
  std::size_t page_requests_dropped() const;

 private:
  struct TaskQueue;
  struct WebContext {
    WebKitWebContext* context = nullptr;
    std::set<std::string, std::less<>> schemes;  // page protocols registered with it
  };
  // The shared persistent context, or (for an incognito window) an ephemeral one.
  common::Result<WebKitWebContext*> web_context(const WebViewSetup& setup, bool ephemeral);

  bool display_ready_ = false;
  WebContext persistent_;
  WebContext ephemeral_;
  std::map<std::string, GtkWindow*, std::less<>> toplevels_;
  std::string data_directory_;
  std::shared_ptr<TaskQueue> tasks_;
  std::unique_ptr<HotkeyService> hotkeys_;  // made on first use
  std::unique_ptr<TrayService> tray_;
  std::unique_ptr<PageProtocolServer> page_server_;
  std::thread::id loop_thread_;
  bool running_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;
};

// Monitor geometry in physical pixels from a GDK monitor.
Monitor monitor_info(GdkMonitor* monitor);

}  // namespace shell
