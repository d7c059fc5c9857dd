// What a back-end supplies: native windows with one web view each, and the event loop. The rules
// live in the core; a back-end only translates (GLFW's null platform is the model for headless).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/core/context.h"
#include "shell/core/protocol.h"
#include "shell/core/window_config.h"

namespace shell {

// Everything a web view needs from the core when it is made.
struct WebViewSetup {
  // Runs in every page before the page's own scripts.
  std::string init_script;
  // The page protocol: its name and its handler.
  std::string protocol_name;
  ProtocolHandler protocol;
  // The application's identifier: names its per-user data folder, so every window of every run
  // shares one origin storage.
  std::string identifier;
  // The window's icon, where the platform shows one.
  std::optional<RgbaImage> icon;
  // A message the page posted through the bridge, with the page's current address.
  std::function<void(std::string_view page_url, std::string_view message)> on_message;
  // The web view began showing a new document (a navigation committed).
  std::function<void()> on_document_changed;
  // The user asked to close the window (its close button). True: the page takes the request and
  // the window stays; false: the window closes.
  std::function<bool()> on_close_requested;
  // The platform destroyed the window (the user closed it, or destroy() ran). Called at most
  // once, never from the NativeWindow's destructor.
  std::function<void()> on_destroyed;
};

// Screen geometry in physical pixels (device pixels), as the page receives it.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
  bool operator==(const Monitor&) const = default;
};

struct DesktopNotification {
  std::string app_name;
  std::string title;
  std::string body;
  std::string icon;  // an icon name or file path; empty: the application's
};

// An operation a back-end does not carry out fails with this text.
inline common::Error unsupported_operation(std::string_view operation) {
  return common::Error{"the window operation " + std::string(operation) + " is not supported on this platform"};
}

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual common::Status show() = 0;
  virtual common::Status hide() = 0;
  virtual common::Status unminimize() = 0;
  virtual common::Status set_focus() = 0;
  virtual common::Result<bool> is_visible() = 0;
  // Closes the window for good.
  virtual common::Status destroy() = 0;
  // Hands one bridge message (a JSON text: a reply or an event) to the page.
  virtual void post_to_page(const std::string& message) = 0;

  // Geometry, all in physical pixels. Sizes are of the content (inner) area, positions of the
  // window's outer top-left corner.
  virtual common::Result<double> scale_factor() { return common::fail(unsupported_operation("scale_factor")); }
  virtual common::Result<PhysicalPosition> outer_position() {
    return common::fail(unsupported_operation("outer_position"));
  }
  virtual common::Result<PhysicalSize> inner_size() { return common::fail(unsupported_operation("inner_size")); }
  virtual common::Status set_size(PhysicalSize) { return common::fail(unsupported_operation("set_size")); }
  virtual common::Status set_position(PhysicalPosition) { return common::fail(unsupported_operation("set_position")); }
  virtual common::Status set_resizable(bool) { return common::fail(unsupported_operation("set_resizable")); }
  // Starts moving the window with the pointer, as a drag on its title bar would.
  virtual common::Status start_dragging() { return common::fail(unsupported_operation("start_dragging")); }
  virtual common::Status toggle_maximize() { return common::fail(unsupported_operation("toggle_maximize")); }
  // The monitor that holds most of the window; nothing when it is on none.
  virtual common::Result<std::optional<Monitor>> current_monitor() {
    return common::fail(unsupported_operation("current_monitor"));
  }
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual common::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config,
                                                                      WebViewSetup setup) = 0;
  // True when `url` (a page address) belongs to a page protocol that this back-end serves,
  // in the form this back-end presents it.
  virtual bool is_own_page(std::string_view url, std::string_view protocol_name) const = 0;
  // The origin of the page protocol as this back-end presents it to pages.
  virtual std::string origin(std::string_view protocol_name) const = 0;
  // Runs the event loop on the calling thread; `on_ready` runs once when the loop is ready.
  // Returns the exit code given to quit().
  virtual int run(std::function<void()> on_ready) = 0;
  // Queues `task` to run on the loop's thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual void quit(int exit_code) = 0;

  // Screens and pointer, in physical pixels.
  virtual common::Result<PhysicalPosition> cursor_position() {
    return common::fail(unsupported_operation("cursor_position"));
  }
  virtual common::Result<std::optional<Monitor>> primary_monitor() {
    return common::fail(unsupported_operation("primary_monitor"));
  }
  virtual common::Result<std::optional<Monitor>> monitor_from_point(double x, double y) {
    (void)x, (void)y;
    return common::fail(unsupported_operation("monitor_from_point"));
  }
  // Shows a desktop notification through the desktop's notification service. Never waits on the
  // loop's thread: `done` runs on it later, once the service has answered.
  using NotifyDone = std::function<void(common::Status)>;
  virtual void notify(const DesktopNotification&, NotifyDone done) {
    post([done = std::move(done)] { done(common::fail("desktop notifications are not available on this platform")); });
  }
};

// Defined by whichever back-end library the executable links.
std::unique_ptr<Backend> make_default_backend();

}  // namespace shell
