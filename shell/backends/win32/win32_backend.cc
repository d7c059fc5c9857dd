/*
 * Runs the back-end's event loop and task queue through a message-only window, registers the
 * classes of top-level windows, keeps the live windows so one can be found by its label, and
 * answers pointer and monitor queries in physical pixels. post() queues a task under the mutex and
 * wakes the loop with one message per batch; task_window_proc then runs the whole batch on the
 * loop's thread. quit() posts a message that becomes WM_QUIT, so run() returns with its exit code.
 * Windows report their own creation and destruction to the back-end.
 */
#include "shell/backends/win32/win32_backend.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "common/utf.h"
#include "platform/win32/system_error.h"
#include "shell/backends/win32/win32_dpi.h"

namespace shell {
namespace {

// Both lie in the WM_APP range, and only task_window_proc acts on them.
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
constexpr wchar_t kTaskWindowClass[] = L"TolmerikShellTasks";
constexpr wchar_t kDefaultWindowClass[] = L"TolmerikWindow";
// The executable's own application icon, and the system's stock icon and cursor (the wide forms
// of IDI_APPLICATION and IDC_ARROW, which this build's headers give as narrow strings).
constexpr WORD kAppIconResource = 32512;
constexpr WORD kStockApplicationIcon = 32512;
constexpr WORD kStockArrowCursor = 32512;

// Loads the executable's icon at the system size for the given metrics, large or small; with
// LR_SHARED the system owns the handle, so it is never destroyed here. Falls back to the stock
// application icon when the executable has none.
HICON app_icon(int metric_x, int metric_y) {
  const int width = GetSystemMetrics(metric_x);
  const int height = GetSystemMetrics(metric_y);
  HANDLE icon =
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, width, height, LR_SHARED);
  return icon ? static_cast<HICON>(icon) : LoadIconW(nullptr, MAKEINTRESOURCEW(kStockApplicationIcon));
}

}  // namespace

Win32Backend::Win32Backend() {
  // Logical sizes become physical pixels by each monitor's own scale, and the system does not
  // stretch the windows' bitmaps. The executable's manifest asks for this before any code runs;
  // this covers programs without it (the tests).
  Dpi::system().make_process_aware();

  WNDCLASSEXW task_class{};
  task_class.cbSize = sizeof task_class;
  task_class.lpfnWndProc = task_window_proc;
  task_class.hInstance = GetModuleHandleW(nullptr);
  task_class.lpszClassName = kTaskWindowClass;
  RegisterClassExW(&task_class);  // already registered by an earlier back-end of this process: fine
  // The HWND_MESSAGE parent makes the window message-only, so it is never shown; `this` travels as
  // the creation parameter to WM_NCCREATE. If creation fails, task_window_ stays null: run()
  // reports the error and returns 1, and post() still queues but sends no wake-up.
  task_window_ =
      CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

Win32Backend::~Win32Backend() {
  if (task_window_) DestroyWindow(task_window_);
}

// The owner is stored at WM_NCCREATE; any message handled before that finds self null and gets the
// default handling.
LRESULT CALLBACK Win32Backend::task_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == kRunTasks) {
    self->run_tasks();
    return 0;
  }
  if (self && message == kQuit) {
    // WM_QUIT carries the exit code in its wParam, and GetMessageW returning 0 for it ends the
    // loop in run().
    PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Swaps the whole queue out under the lock and runs the tasks unlocked, so a task may call post()
// itself. For example, with A and B queued, one kRunTasks runs both; if A posts C, C finds the
// fresh queue empty and sends another kRunTasks.
void Win32Backend::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
}

void Win32Backend::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // One wake-up message per batch: the queue drains whole, so a later post finds it empty again.
    wake = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wake && task_window_) PostMessageW(task_window_, kRunTasks, 0, 0);
}

// exit_code_ is also kept for run(), which returns it when GetMessageW fails and no WM_QUIT is
// there to carry the code.
void Win32Backend::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    exit_code_ = exit_code;
  }
  if (task_window_) PostMessageW(task_window_, kQuit, static_cast<WPARAM>(exit_code), 0);
}

// on_ready runs before the first message is taken, so windows it makes and tasks it posts are
// served by this loop. GetMessageW returns 0 for WM_QUIT and -1 on failure; either ends the loop.
int Win32Backend::run(std::function<void()> on_ready) {
  if (!task_window_) {
    std::fprintf(stderr, "the event loop cannot start: %s\n", platform::system_error_text(GetLastError()).c_str());
    return 1;
  }
  on_ready();
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (got == 0) return static_cast<int>(message.wParam);
  std::lock_guard lock(mutex_);
  return exit_code_;
}

common::Result<std::unique_ptr<NativeWindow>> Win32Backend::create_window(const WindowConfig& config,
                                                                          WebViewSetup setup) {
  // The page, its scripts and its protocol would go to the web view, which this build lacks.
  auto window = Win32Window::create(*this, config, std::move(setup.on_destroyed));
  if (!window) return common::fail(std::move(window).error());
  return std::unique_ptr<NativeWindow>(std::move(*window));
}

// A missing or empty name means kDefaultWindowClass. classes_ makes each name register once; a
// class the system already has (ERROR_CLASS_ALREADY_EXISTS) counts as success and is remembered
// too. Every class uses Win32Window::window_proc, the stock arrow and the application's icon at
// large and small size.
common::Result<std::wstring> Win32Backend::window_class(const std::optional<std::string>& name) {
  std::wstring class_name = kDefaultWindowClass;
  if (name && !name->empty()) {
    const std::u16string wide = common::utf8_to_utf16(*name);
    // Each UTF-16 unit is copied into one wchar_t, which on Windows holds one UTF-16 unit.
    class_name.assign(wide.begin(), wide.end());
  }
  if (classes_.contains(class_name)) return class_name;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = Win32Window::window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kStockArrowCursor));
  window_class.hIcon = app_icon(SM_CXICON, SM_CYICON);
  window_class.hIconSm = app_icon(SM_CXSMICON, SM_CYSMICON);
  window_class.lpszClassName = class_name.c_str();
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return common::fail("cannot register the window class: " + platform::system_error_text(GetLastError()));
  classes_.insert(class_name);
  return class_name;
}

void Win32Backend::window_created(Win32Window& window) { windows_.push_back(&window); }

// std::erase drops every entry for this window, so window_handle never returns a destroyed one.
void Win32Backend::window_destroyed(Win32Window& window) { std::erase(windows_, &window); }

// Searches in creation order, so the first window with the label wins; null when none matches.
HWND Win32Backend::window_handle(std::string_view label) const {
  for (const Win32Window* window : windows_)
    if (window->config().label == label) return window->hwnd();
  return nullptr;
}

bool Win32Backend::is_own_page(std::string_view url, std::string_view protocol_name) const {
  const std::string own = origin(protocol_name);
  if (!url.starts_with(own)) return false;
  return url.size() == own.size() || url[own.size()] == '/';
}

std::string Win32Backend::origin(std::string_view protocol_name) const {
  // The form a Windows web view gives a custom protocol: a plain-HTTP host under "localhost".
  return "http://" + std::string(protocol_name) + ".localhost";
}

// Gives a default Monitor when the system cannot describe the handle. An empty device name leaves
// the name unset, and a negative width or height becomes 0. The scale is the effective DPI over
// 96, so 144 dpi gives 1.5.
Monitor monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  Monitor out;
  if (!GetMonitorInfoW(monitor, &info)) return out;
  const UINT dpi = Dpi::system().for_monitor(monitor);
  const std::u16string name(reinterpret_cast<const char16_t*>(info.szDevice));
  if (!name.empty()) out.name = common::utf16_to_utf8(name);
  auto size = [](const RECT& r) {
    return PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                        static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
  };
  out.position = {info.rcMonitor.left, info.rcMonitor.top};
  out.size = size(info.rcMonitor);
  out.work_area_position = {info.rcWork.left, info.rcWork.top};
  out.work_area_size = size(info.rcWork);
  out.scale_factor = dpi / double(USER_DEFAULT_SCREEN_DPI);
  return out;
}

common::Result<PhysicalPosition> Win32Backend::cursor_position() {
  POINT point;
  if (!GetCursorPos(&point))
    return common::fail("cannot read the pointer: " + platform::system_error_text(GetLastError()));
  return PhysicalPosition{point.x, point.y};
}

common::Result<std::optional<Monitor>> Win32Backend::primary_monitor() {
  // Always yields a monitor: MONITOR_DEFAULTTOPRIMARY returns the primary one even when (0, 0)
  // lies on no monitor.
  return std::optional<Monitor>(monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
}

common::Result<std::optional<Monitor>> Win32Backend::monitor_from_point(double x, double y) {
  // A point outside the coordinate range lies on no monitor.
  auto inside = [](double v) { return std::isfinite(v) && v >= LONG_MIN && v <= LONG_MAX; };
  // NaN, infinities and values outside the LONG range are turned away before the conversion.
  // Flooring sends -0.5 to -1, the pixel on its left.
  if (!inside(x) || !inside(y)) return std::optional<Monitor>();
  HMONITOR monitor = MonitorFromPoint(POINT{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y))},
                                      MONITOR_DEFAULTTONULL);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_info(monitor));
}

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace shell
