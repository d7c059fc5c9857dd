// The Win32 back-end: real top-level windows made from window records, and the event loop of
// the main thread. The WebView2 runtime is not available to this build, so a window carries no
// embedded page; it paints a short note in its place. The back-end is made and run on one thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/core/backend.h"
#include "shell/core/tray_service.h"

namespace shell {

class Win32Backend;

// A monitor as the page receives it, in physical pixels.
Monitor monitor_info(HMONITOR monitor);

// A message-only window of the calling thread, of a class registered on first use; its procedure
// finds `owner` with message_window_owner. Null when the system refuses it.
HWND make_message_window(const wchar_t* class_name, WNDPROC procedure, void* owner);
// In such a window's procedure: the owner given when it was made (null before).
void* message_window_owner(HWND hwnd, UINT message, LPARAM lparam);

class Win32Window final : public NativeWindow {
 public:
  // Makes the window on the calling thread, which must be the thread of the event loop.
  // `on_destroyed` runs once when the system destroys the window, but not from the destructor.
  static common::Result<std::unique_ptr<Win32Window>> create(Win32Backend& backend, const WindowConfig& config,
                                                             std::function<void()> on_destroyed = {});
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  common::Status show() override;
  common::Status hide() override;
  common::Status unminimize() override;
  common::Status set_focus() override;
  common::Result<bool> is_visible() override;
  common::Status destroy() override;
  // Without an embedded web view there is no page to hand messages to.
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

  // The system's handle; null once the window has been destroyed.
  HWND hwnd() const { return hwnd_; }
  const WindowConfig& config() const { return config_; }

 private:
  friend class Win32Backend;

  Win32Window(Win32Backend& backend, WindowConfig config, std::function<void()> on_destroyed);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  common::Status alive() const;
  void place(UINT dpi);
  void paint();
  void fill_min_max(MINMAXINFO& info) const;
  // The client size kept within the record's minimum and maximum, in physical pixels at `dpi`.
  SIZE constrained(int width, int height, UINT dpi) const;
  void resize_client(SIZE client, UINT flags);

  Win32Backend& backend_;
  WindowConfig config_;
  std::function<void()> on_destroyed_;
  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  // A window made hidden but maximised is maximised when first shown.
  bool maximize_on_show_ = false;
};

class Win32Backend final : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  common::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, WebViewSetup setup) override;
  bool is_own_page(std::string_view url, std::string_view protocol_name) const override;
  std::string origin(std::string_view protocol_name) const override;
  // Pumps every window of the calling thread, the single-instance hand-over window included.
  int run(std::function<void()> on_ready) override;
  void post(std::function<void()> task) override;
  void quit(int exit_code) override;

  common::Result<PhysicalPosition> cursor_position() override;
  common::Result<std::optional<Monitor>> primary_monitor() override;
  common::Result<std::optional<Monitor>> monitor_from_point(double x, double y) override;
  HotkeyService* hotkeys() override;
  // The notification area and menus, and notifications as its balloons (win32_tray.cc).
  TrayService* tray_service() override;
  void notify(const DesktopNotification& notification, NotifyDone done) override;

 private:
  friend class Win32Window;
  friend class Win32TrayService;
  // Registers a window class once per name; returns the name as the system takes it.
  common::Result<std::wstring> window_class(const std::optional<std::string>& name);
  void window_created(Win32Window& window);
  // Forgets a window the system has destroyed.
  void window_destroyed(Win32Window& window);
  HWND window_handle(std::string_view label) const;
  void run_tasks();
  static LRESULT CALLBACK task_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // A message-only window wakes the loop for posted tasks and for quit(); unlike thread messages,
  // its messages are not lost while a modal loop (moving or sizing a window) runs.
  HWND task_window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  int exit_code_ = 0;
  std::vector<Win32Window*> windows_;  // alive, in order of creation
  std::set<std::wstring> classes_;
  std::unique_ptr<HotkeyService> hotkeys_;  // made on first use
  std::unique_ptr<TrayService> tray_;
};

}  // namespace shell
