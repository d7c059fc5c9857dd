// The headless back-end: real windows in every respect but pixels. Window state is kept as
// plain fields, the event loop is a task queue on the calling thread, and a test plays the page
// by posting bridge messages and reading what the host sent back.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "shell/core/backend.h"

namespace shell {

class HeadlessBackend;

class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, WindowConfig config, WebViewSetup setup, std::string origin);

  common::Status show() override;
  common::Status hide() override;
  common::Status unminimize() override;
  common::Status set_focus() override;
  common::Result<bool> is_visible() override;
  common::Status destroy() override;
  void post_to_page(const std::string& message) override;

  common::Result<double> scale_factor() override;
  common::Result<PhysicalPosition> outer_position() override;
  common::Result<PhysicalSize> inner_size() override;
  common::Status set_size(PhysicalSize size) override;
  common::Status set_position(PhysicalPosition position) override;
  common::Status set_resizable(bool resizable) override;
  common::Status start_dragging() override;
  common::Status toggle_maximize() override;
  common::Result<std::optional<Monitor>> current_monitor() override;

  // What a page would do: post a bridge message from the page at `page_url` (by default the
  // window's own page).
  void send_from_page(std::string_view message);
  void send_from_page(std::string_view page_url, std::string_view message);
  // The page loads a new document (a reload or a navigation).
  void navigate();
  // The user presses the close button; true when the window closed.
  bool request_close();
  // Serves a request of the page protocol as the web view would.
  ProtocolResponse request(std::string_view url);

  const WindowConfig& config() const { return config_; }
  const WebViewSetup& webview() const { return setup_; }
  std::string page_url() const;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool destroyed = false;
  bool resizable = true;
  bool maximized = false;
  double scale = 1;
  PhysicalPosition position;
  PhysicalSize size;
  // Every operation in order ("show", "unminimize", "set_focus", ...).
  std::vector<std::string> operations;
  // Every message the host posted to the page.
  std::vector<std::string> page_messages;

 private:
  HeadlessBackend& backend_;
  WindowConfig config_;
  WebViewSetup setup_;
  std::string origin_;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();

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

  // Runs every queued task (tests that do not run the loop).
  void run_pending();

  // The windows made so far, in order of creation (owned by the application).
  std::vector<HeadlessWindow*> created;
  // The screens, the first one primary; one 1920 x 1080 screen to begin with.
  std::vector<Monitor> monitors;
  PhysicalPosition cursor;
  // Notifications shown; with `notification_service` false, notify fails as on a desktop
  // without a notification service.
  std::vector<DesktopNotification> notifications;
  bool notification_service = true;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  int exit_code_ = 0;
};

}  // namespace shell
