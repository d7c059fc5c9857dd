/*
 * An in-memory window back-end that needs no display. Each HeadlessWindow keeps its visibility,
 * focus, size and position as plain fields, and appends every operation's name to `operations`.
 * The window hands page traffic to the WebViewSetup callbacks: messages and navigation events go
 * to those callbacks, messages to the page are collected, and asset requests go straight to the
 * protocol handler. HeadlessBackend provides one fixed monitor and the page origin. It also has a
 * task queue that post() and quit() fill under a mutex from any thread, and that run() drains on
 * its own thread until quit. run_pending() drains the same queue without blocking. Notifications
 * are queued and answered through that queue.
 */
#include "shell/backends/headless/headless_backend.h"

#include <cmath>

namespace shell {
namespace {

// The monitor rectangle is half-open. A point on the right or bottom edge belongs to the next
// monitor: on a monitor at x 0 and 1920 wide, x = 1920 is outside.
bool contains(const Monitor& monitor, double x, double y) {
  return x >= monitor.position.x && y >= monitor.position.y && x < monitor.position.x + double(monitor.size.width) &&
         y < monitor.position.y + double(monitor.size.height);
}

// Negative products are clamped to 0 before rounding. For example, 800 × 1.25 gives 1000, and −5 ×
// 1 gives 0.
std::uint32_t physical(double logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical * scale)));
}

}  // namespace

// The window starts focused only if it is both asked to take focus and visible.
HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, WindowConfig config, WebViewSetup setup, std::string origin)
    : visible(config.visible),
      focused(config.focus && config.visible),
      resizable(config.resizable),
      maximized(config.maximized),
      backend_(backend),
      config_(std::move(config)),
      setup_(std::move(setup)),
      origin_(std::move(origin)) {
  // The first monitor is taken as the screen, or a default Monitor if the list is empty.
  const Monitor screen = backend_.monitors.empty() ? Monitor{} : backend_.monitors.front();
  scale = screen.scale_factor;
  size = {physical(config_.width, scale), physical(config_.height, scale)};
  if (config_.center) {
    // The offsets are computed as signed values, so a window larger than the work area gets a
    // negative offset instead of an unsigned wrap. For example, size 1280×800 in a 1920×1040 work
    // area is placed 320, 120 from the work area's corner.
    position = {
        screen.work_area_position.x + (std::int32_t(screen.work_area_size.width) - std::int32_t(size.width)) / 2,
        screen.work_area_position.y + (std::int32_t(screen.work_area_size.height) - std::int32_t(size.height)) / 2};
  } else if (config_.x && config_.y) {
    position = {std::int32_t(std::lround(*config_.x * scale)), std::int32_t(std::lround(*config_.y * scale))};
  }
}

common::Status HeadlessWindow::show() {
  operations.push_back("show");
  visible = true;
  return common::ok();
}

common::Status HeadlessWindow::hide() {
  operations.push_back("hide");
  visible = false;
  // A hidden window loses focus as well.
  focused = false;
  return common::ok();
}

common::Status HeadlessWindow::unminimize() {
  operations.push_back("unminimize");
  minimized = false;
  return common::ok();
}

common::Status HeadlessWindow::set_focus() {
  operations.push_back("set_focus");
  focused = true;
  return common::ok();
}

common::Result<bool> HeadlessWindow::is_visible() { return visible; }

common::Status HeadlessWindow::destroy() {
  // Every call is recorded, but on_destroyed fires only on the first one.
  operations.push_back("destroy");
  if (destroyed) return common::ok();
  destroyed = true;
  visible = false;
  if (setup_.on_destroyed) setup_.on_destroyed();
  return common::ok();
}

void HeadlessWindow::post_to_page(const std::string& message) { page_messages.push_back(message); }

common::Result<double> HeadlessWindow::scale_factor() { return scale; }

common::Result<PhysicalPosition> HeadlessWindow::outer_position() { return position; }

common::Result<PhysicalSize> HeadlessWindow::inner_size() { return size; }

common::Status HeadlessWindow::set_size(PhysicalSize new_size) {
  operations.push_back("set_size");
  size = new_size;
  return common::ok();
}

common::Status HeadlessWindow::set_position(PhysicalPosition new_position) {
  operations.push_back("set_position");
  position = new_position;
  return common::ok();
}

common::Status HeadlessWindow::set_resizable(bool value) {
  operations.push_back("set_resizable");
  resizable = value;
  return common::ok();
}

common::Status HeadlessWindow::start_dragging() {
  operations.push_back("start_dragging");
  return common::ok();
}

common::Status HeadlessWindow::toggle_maximize() {
  operations.push_back("toggle_maximize");
  maximized = !maximized;
  return common::ok();
}

common::Result<std::optional<Monitor>> HeadlessWindow::current_monitor() {
  // The window belongs to the monitor that contains its centre. For example, at 320, 120 with size
  // 1280×800 the centre is 960, 520. If the centre lies on no monitor, the result is empty.
  const double cx = position.x + size.width / 2.0, cy = position.y + size.height / 2.0;
  for (const Monitor& monitor : backend_.monitors)
    if (contains(monitor, cx, cy)) return std::optional<Monitor>(monitor);
  return std::optional<Monitor>();
}

std::string HeadlessWindow::page_url() const {
  // An external URL is returned as it is. A path inside the app is joined to this window's origin
  // with exactly one leading slash, so "index.html?quick=1" becomes origin +
  // "/index.html?quick=1".
  if (config_.url.kind == WindowUrl::Kind::External) return config_.url.value;
  std::string path = config_.url.value;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return origin_ + path;
}

void HeadlessWindow::send_from_page(std::string_view message) { send_from_page(page_url(), message); }

void HeadlessWindow::send_from_page(std::string_view url, std::string_view message) {
  if (setup_.on_message) setup_.on_message(url, message);
}

void HeadlessWindow::navigate() {
  operations.push_back("navigate");
  if (setup_.on_document_changed) setup_.on_document_changed();
}

bool HeadlessWindow::request_close() {
  operations.push_back("request_close");
  // If on_close_requested returns true, the close is vetoed: nothing is destroyed and false is
  // returned.
  if (setup_.on_close_requested && setup_.on_close_requested()) return false;
  (void)destroy();
  return true;
}

ProtocolResponse HeadlessWindow::request(std::string_view url) {
  // The protocol handler is called directly on the caller's thread, with this window's origin.
  return setup_.protocol(ProtocolRequest{std::string(url), origin_});
}

HeadlessBackend::HeadlessBackend() {
  Monitor screen;
  screen.name = "headless-0";
  screen.size = {1920, 1080};
  // The monitor has a work area 40 pixels shorter than the screen. Its scale factor and positions
  // are left at the Monitor defaults.
  screen.work_area_size = {1920, 1040};
  monitors.push_back(screen);
}

common::Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowConfig& config,
                                                                             WebViewSetup setup) {
  std::string page_origin = origin(setup.protocol_name);
  auto window = std::make_unique<HeadlessWindow>(*this, config, std::move(setup), std::move(page_origin));
  created.push_back(window.get());
  return std::unique_ptr<NativeWindow>(std::move(window));
}

bool HeadlessBackend::is_own_page(std::string_view url, std::string_view protocol_name) const {
  const std::string own = origin(protocol_name);
  // The origin must be followed by the end of the URL or by '/'. This refuses a port after the
  // host, or a longer host that merely starts with the same text.
  return url.starts_with(own) && (url.size() == own.size() || url[own.size()] == '/');
}

std::string HeadlessBackend::origin(std::string_view protocol_name) const {
  return "http://" + std::string(protocol_name) + ".localhost";
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  // on_ready runs before any queued task.
  on_ready();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      // quit is checked before the queue, so tasks still queued when quit is set are not run.
      if (quit_) return exit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs outside the lock, so it may post() or quit() itself without deadlocking.
    task();
  }
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HeadlessBackend::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exit_code_ = exit_code;
  }
  wake_.notify_one();
}

void HeadlessBackend::run_pending() {
  // Tasks are run until the queue is empty, including tasks queued by those tasks; quit is not
  // checked here.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

common::Result<PhysicalPosition> HeadlessBackend::cursor_position() { return cursor; }

common::Result<std::optional<Monitor>> HeadlessBackend::primary_monitor() {
  if (monitors.empty()) return std::optional<Monitor>();
  return std::optional<Monitor>(monitors.front());
}

common::Result<std::optional<Monitor>> HeadlessBackend::monitor_from_point(double x, double y) {
  for (const Monitor& monitor : monitors)
    if (contains(monitor, x, y)) return std::optional<Monitor>(monitor);
  return std::optional<Monitor>();
}

void HeadlessBackend::notify(const DesktopNotification& notification, NotifyDone done) {
  // Answered on a later turn of the loop, as a desktop service would.
  common::Status status = common::ok();
  // Only with notification_service set is the notification kept; without it, the done callback
  // gets an error.
  if (notification_service)
    notifications.push_back(notification);
  else
    status = common::fail("no desktop notification service is running");
  post([done = std::move(done), status = std::move(status)]() mutable { done(std::move(status)); });
}

// On this build, the default back-end is the headless one.
std::unique_ptr<Backend> make_default_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace shell
