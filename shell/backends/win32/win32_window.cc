/*
 * Implements a page window of the Win32 back-end that has no web view: it paints a notice in its
 * background colour and reports its geometry. create() makes the Win32Window first and passes it
 * as the create parameter, so window_proc can bind hwnd_ on WM_NCCREATE. The window starts hidden
 * at 1×1, the backend is told about it, and place() sizes and positions it from the record at the
 * window's own DPI before it is shown. Logical sizes become pixels as value × DPI / 96, clamped to
 * the 16-bit coordinate range. WM_DESTROY tells the backend and the owner, WM_NCDESTROY clears
 * hwnd_, and every public method checks alive() first.
 */
#include <algorithm>
#include <cmath>

#include "common/utf.h"
#include "platform/win32/system_error.h"
#include "shell/backends/win32/win32_backend.h"
#include "shell/backends/win32/win32_dpi.h"

namespace shell {
namespace {

constexpr double kBaseDpi = USER_DEFAULT_SCREEN_DPI;
// Page-supplied records may carry any number; sizes and positions stay inside the 16-bit range
// that the system's coordinates can be relied on for.
constexpr double kMaxExtent = 32767;

// 800 logical pixels at 144 DPI give 800 × 144 / 96 = 1200. A NaN fails both isfinite and value >
// 0, so it becomes low; +infinity becomes high and -infinity becomes low.
int to_pixels(double logical, UINT dpi, double low, double high) {
  double value = logical * dpi / kBaseDpi;
  if (!std::isfinite(value)) value = value > 0 ? high : low;
  return static_cast<int>(std::lround(std::clamp(value, low, high)));
}
// Sizes never go below 1 pixel. Positions may be negative, down to -32768.
int size_pixels(double logical, UINT dpi) { return to_pixels(logical, dpi, 1, kMaxExtent); }
int position_pixels(double logical, UINT dpi) { return to_pixels(logical, dpi, -kMaxExtent - 1, kMaxExtent); }

// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the units are copied one to
// one.
std::wstring wide(std::string_view text) {
  const std::u16string utf16 = common::utf8_to_utf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

// Fullscreen ignores every other flag. Without decorations a resizable window gets no sizing
// frame, and the maximize box needs resizable as well as maximizable.
DWORD window_style(const WindowConfig& config) {
  if (config.fullscreen) return WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  DWORD style = config.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP | WS_SYSMENU;
  if (config.minimizable) style |= WS_MINIMIZEBOX;
  if (config.resizable && config.decorations) style |= WS_THICKFRAME;
  if (config.resizable && config.maximizable) style |= WS_MAXIMIZEBOX;
  return style;
}

DWORD window_ex_style(const WindowConfig& config) {
  // skip_taskbar makes a tool window, which has no taskbar button. A window that is not focusable
  // is not activated when clicked.
  DWORD style = config.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (config.always_on_top) style |= WS_EX_TOPMOST;
  if (!config.focusable) style |= WS_EX_NOACTIVATE;
  return style;
}

// The primary monitor is the one containing the origin (0, 0). If its information cannot be read,
// the system work area and the screen size are used instead.
MONITORINFO primary_monitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    info.rcMonitor = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return info;
}

// Returns the full window size whose client area has the given size, with the frame drawn at
// `dpi`.
SIZE outer_size(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi) {
  const RECT rect = Dpi::system().outer_rect(RECT{0, 0, client_width, client_height}, style, ex_style, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// style_ and ex_style_ are computed from config_, so config_ must be declared before them for this
// initializer to read it filled in.
Win32Window::Win32Window(Win32Backend& backend, WindowConfig config, std::function<void()> on_destroyed)
    : backend_(backend),
      config_(std::move(config)),
      on_destroyed_(std::move(on_destroyed)),
      style_(window_style(config_)),
      ex_style_(window_ex_style(config_)) {}

common::Result<std::unique_ptr<Win32Window>> Win32Window::create(Win32Backend& backend, const WindowConfig& config,
                                                                 std::function<void()> on_destroyed) {
  auto class_name = backend.window_class(config.window_classname);
  if (!class_name) return common::fail(std::move(class_name).error());
  HWND owner = config.parent ? backend.window_handle(*config.parent) : nullptr;

  // The object is made before the window, because window_proc stores this pointer and sets hwnd_
  // while CreateWindowExW is still running.
  std::unique_ptr<Win32Window> window(new Win32Window(backend, config, std::move(on_destroyed)));
  // Made hidden, then sized and placed by the window's own DPI, then shown. The first position
  // only picks the monitor the window starts on.
  int x = CW_USEDEFAULT, y = 0;
  if (config.center) {
    const RECT work = primary_monitor().rcWork;
    x = work.left;
    y = work.top;
  } else if (config.x && config.y) {
    // The record's position is scaled at the system DPI here, because the window's DPI is not
    // known before the window exists. place() scales it again.
    x = position_pixels(*config.x, Dpi::system().for_system());
    y = position_pixels(*config.y, Dpi::system().for_system());
  }
  HWND hwnd = CreateWindowExW(window->ex_style_, class_name->c_str(), wide(config.title).c_str(), window->style_, x, y,
                              1, 1, owner, nullptr, GetModuleHandleW(nullptr), window.get());
  if (!hwnd) return common::fail("cannot create the window: " + platform::system_error_text(GetLastError()));
  backend.window_created(*window);

  // place() rescales with the DPI of the monitor the window was created on.
  window->place(Dpi::system().for_window(hwnd));
  if (!config.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  // When excluding the window from capture is refused, WDA_MONITOR is tried instead.
  if (config.content_protected && !SetWindowDisplayAffinity(hwnd, WDA_EXCLUDEFROMCAPTURE))
    SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
  if (config.visible) {
    const bool activate = config.focus && config.focusable;
    // Maximized takes precedence over the choice between activating and not activating.
    ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED : activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (activate) SetForegroundWindow(hwnd);
    if (config.always_on_bottom) SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    // A hidden window that was asked to be maximized is maximized by its first show().
    window->maximize_on_show_ = config.maximized;
  }
  return window;
}

// Sizes the window so that its client area is the record's size at `dpi` (within its minimum and
// maximum), then positions it: centred on the primary monitor's work area, at the record's
// position, or where the system put it.
void Win32Window::place(UINT dpi) {
  const MONITORINFO monitor = primary_monitor();
  if (config_.fullscreen) {
    const RECT& screen = monitor.rcMonitor;
    SetWindowPos(hwnd_, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // For example, a width of 800 and a height of 600 at 120 DPI give a client area of 1000 × 750.
  // The minimum and maximum apply next, and then the frame is added.
  const SIZE client = constrained(size_pixels(config_.width, dpi), size_pixels(config_.height, dpi), dpi);
  SIZE outer = outer_size(client.cx, client.cy, style_, ex_style_, dpi);

  const RECT& work = monitor.rcWork;
  // A prevent_overflow of true means a zero margin, and a LogicalSize gives the margin in each
  // direction. A work area 1920 wide, a window 2000 wide and no margin give an outer width of
  // 1920.
  if (config_.prevent_overflow && *config_.prevent_overflow != std::variant<bool, LogicalSize>(false)) {
    LONG margin_x = 0, margin_y = 0;
    if (const auto* margin = std::get_if<LogicalSize>(&*config_.prevent_overflow)) {
      margin_x = size_pixels(margin->width, dpi);
      margin_y = size_pixels(margin->height, dpi);
    }
    outer.cx = std::max<LONG>(1, std::min(outer.cx, work.right - work.left - margin_x));
    outer.cy = std::max<LONG>(1, std::min(outer.cy, work.bottom - work.top - margin_y));
  }

  RECT current;
  GetWindowRect(hwnd_, &current);
  LONG x = current.left, y = current.top;  // no position asked for: where the system put it
  if (config_.center) {
    // A window larger than the work area keeps its title bar on screen.
    x = std::max(work.left, work.left + (work.right - work.left - outer.cx) / 2);
    y = std::max(work.top, work.top + (work.bottom - work.top - outer.cy) / 2);
  } else if (config_.x && config_.y) {
    x = position_pixels(*config_.x, dpi);
    y = position_pixels(*config_.y, dpi);
  }
  SetWindowPos(hwnd_, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

Win32Window::~Win32Window() {
  on_destroyed_ = nullptr;  // the owner is letting go of the window; nothing to tell it
  // Because on_destroyed_ was cleared first, WM_DESTROY does not call it; the backend is still
  // told.
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    // hwnd_ is set here, during CreateWindowExW, so messages sent while the window is being
    // created can use it.
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages sent before WM_NCCREATE (WM_GETMINMAXINFO) find no window record yet.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO:
      fill_min_max(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      // lparam holds the rectangle that Windows suggests for the new DPI, and it is applied as is.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole client area
    case WM_PAINT:
      paint();
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wparam, so they are masked off before the comparison.
      if ((wparam & 0xFFF0) == SC_CLOSE && !config_.closable) return 0;
      break;
    case WM_WINDOWPOSCHANGING:
      if (config_.always_on_bottom) {
        auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
        // Every z-order change is turned into a move to the bottom. SWP_NOZORDER is cleared so the
        // move is applied even when the caller asked for no z-order change.
        position->hwndInsertAfter = HWND_BOTTOM;
        position->flags &= ~SWP_NOZORDER;
      }
      break;
    case WM_DESTROY:
      backend_.window_destroyed(*this);
      // The function is moved out first, so the owner's callback runs at most once even if it
      // causes more messages.
      if (auto notify = std::move(on_destroyed_)) notify();
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      // Clearing the record makes later messages go to DefWindowProcW, and the null hwnd_ makes
      // alive() fail from here on.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

SIZE Win32Window::constrained(int width, int height, UINT dpi) const {
  // Maximums apply first and minimums after them, so a minimum of 500 with a maximum of 400 gives
  // 500.
  if (config_.max_width) width = std::min(width, size_pixels(*config_.max_width, dpi));
  if (config_.max_height) height = std::min(height, size_pixels(*config_.max_height, dpi));
  if (config_.min_width) width = std::max(width, size_pixels(*config_.min_width, dpi));
  if (config_.min_height) height = std::max(height, size_pixels(*config_.min_height, dpi));
  return SIZE{width, height};
}

void Win32Window::fill_min_max(MINMAXINFO& info) const {
  const UINT dpi = Dpi::system().for_window(hwnd_);
  // MINMAXINFO holds outer sizes, so the client limits are turned into window sizes at the
  // window's DPI. The 1 used for a missing dimension only fills the call and is never stored.
  if (config_.min_width || config_.min_height) {
    const int width = config_.min_width ? size_pixels(*config_.min_width, dpi) : 1;
    const int height = config_.min_height ? size_pixels(*config_.min_height, dpi) : 1;
    const SIZE outer = outer_size(width, height, style_, ex_style_, dpi);
    // Minimums only ever raise the system's own minimum track size.
    if (config_.min_width) info.ptMinTrackSize.x = std::max(info.ptMinTrackSize.x, outer.cx);
    if (config_.min_height) info.ptMinTrackSize.y = std::max(info.ptMinTrackSize.y, outer.cy);
  }
  if (config_.max_width || config_.max_height) {
    const int width = config_.max_width ? size_pixels(*config_.max_width, dpi) : 1;
    const int height = config_.max_height ? size_pixels(*config_.max_height, dpi) : 1;
    const SIZE outer = outer_size(width, height, style_, ex_style_, dpi);
    if (config_.max_width) info.ptMaxTrackSize.x = outer.cx;
    if (config_.max_height) info.ptMaxTrackSize.y = outer.cy;
  }
}

void Win32Window::paint() {
  PAINTSTRUCT paint_info;
  HDC dc = BeginPaint(hwnd_, &paint_info);
  RECT client;
  GetClientRect(hwnd_, &client);
  COLORREF background = GetSysColor(COLOR_WINDOW);
  if (config_.background_color) {
    const auto& rgba = *config_.background_color;
    // The fourth component, alpha, is not used.
    background = RGB(rgba[0], rgba[1], rgba[2]);
  }
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  // Tell the user why the window is empty instead of leaving a blank frame.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DrawTextW(dc, L"This build has no embedded web view, so the page cannot be shown.", -1, &client,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);
  EndPaint(hwnd_, &paint_info);
}

common::Status Win32Window::alive() const {
  if (!hwnd_) return common::fail("the window has been destroyed");
  return common::ok();
}

common::Status Win32Window::show() {
  if (auto status = alive(); !status) return status;
  // maximize_on_show_ applies only once; later calls to show() do a plain show.
  ShowWindow(hwnd_, maximize_on_show_ ? SW_SHOWMAXIMIZED : SW_SHOW);
  maximize_on_show_ = false;
  return common::ok();
}

common::Status Win32Window::hide() {
  if (auto status = alive(); !status) return status;
  ShowWindow(hwnd_, SW_HIDE);
  return common::ok();
}

common::Status Win32Window::unminimize() {
  if (auto status = alive(); !status) return status;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return common::ok();
}

common::Status Win32Window::set_focus() {
  if (auto status = alive(); !status) return status;
  // The system may refuse the foreground to a process the user is not using (it flashes the
  // taskbar button instead); that is the platform's rule, not a failure of the call.
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return common::ok();
}

common::Result<bool> Win32Window::is_visible() {
  if (auto status = alive(); !status) return common::fail(std::move(status).error());
  return IsWindowVisible(hwnd_) != FALSE;
}

common::Status Win32Window::destroy() {
  if (auto status = alive(); !status) return status;
  // A successful DestroyWindow sends WM_DESTROY, which tells the backend and the owner.
  if (!DestroyWindow(hwnd_))
    return common::fail("cannot destroy the window: " + platform::system_error_text(GetLastError()));
  return common::ok();
}

void Win32Window::post_to_page(const std::string& /*message*/) {
  // No web view in this build: replies and events have no page to reach.
}

common::Result<double> Win32Window::scale_factor() {
  if (auto status = alive(); !status) return common::fail(std::move(status).error());
  // For example, 144 DPI gives 144 / 96 = 1.5.
  return Dpi::system().for_window(hwnd_) / kBaseDpi;
}

common::Result<PhysicalPosition> Win32Window::outer_position() {
  if (auto status = alive(); !status) return common::fail(std::move(status).error());
  RECT rect;
  GetWindowRect(hwnd_, &rect);
  return PhysicalPosition{rect.left, rect.top};
}

common::Result<PhysicalSize> Win32Window::inner_size() {
  if (auto status = alive(); !status) return common::fail(std::move(status).error());
  RECT rect;
  GetClientRect(hwnd_, &rect);
  // The client rectangle starts at (0, 0), so right and bottom are the width and the height.
  return PhysicalSize{static_cast<std::uint32_t>(rect.right), static_cast<std::uint32_t>(rect.bottom)};
}

// Turns a client size into an outer size at the window's current DPI, and keeps the window's
// position and z-order.
void Win32Window::resize_client(SIZE client, UINT flags) {
  const SIZE outer = outer_size(client.cx, client.cy, style_, ex_style_, Dpi::system().for_window(hwnd_));
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, flags | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

common::Status Win32Window::set_size(PhysicalSize size) {
  if (auto status = alive(); !status) return status;
  // Physical pixels are clamped to 1..32767, so a width of 0 becomes 1. The record's minimum and
  // maximum then apply at the current DPI.
  auto pixels = [](std::uint32_t v) { return static_cast<int>(std::clamp<std::uint32_t>(v, 1, kMaxExtent)); };
  resize_client(constrained(pixels(size.width), pixels(size.height), Dpi::system().for_window(hwnd_)), 0);
  return common::ok();
}

common::Status Win32Window::set_position(PhysicalPosition position) {
  if (auto status = alive(); !status) return status;
  // These are the screen coordinates of the outer top-left corner, used as given without clamping.
  SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return common::ok();
}

common::Status Win32Window::set_resizable(bool resizable) {
  if (auto status = alive(); !status) return status;
  RECT client;
  // The client size is read before the style changes, so resize_client can keep it.
  GetClientRect(hwnd_, &client);
  config_.resizable = resizable;
  // Only the sizing parts of the style change; visibility and state stay as they are.
  constexpr DWORD kSizing = WS_THICKFRAME | WS_MAXIMIZEBOX;
  const auto current = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  // window_style adds WS_THICKFRAME only to decorated windows. Turning resizable on for an
  // undecorated window therefore adds at most the maximize box.
  style_ = (current & ~kSizing) | (window_style(config_) & kSizing);
  SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style_));
  // The frame changes, the page's area does not.
  resize_client(SIZE{client.right, client.bottom}, SWP_FRAMECHANGED);
  return common::ok();
}

common::Status Win32Window::start_dragging() {
  if (auto status = alive(); !status) return status;
  // As if the user pressed the primary button on the title bar; the system's move loop follows
  // the pointer until the button is released. Posted, so the command's answer is not held up.
  POINT pointer;
  GetCursorPos(&pointer);
  // Any capture is released first, so the move loop started by the posted message can take the
  // pointer.
  ReleaseCapture();
  // MAKELPARAM packs the screen coordinates into two 16-bit halves, the form that WM_NCLBUTTONDOWN
  // takes.
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pointer.x, pointer.y));
  return common::ok();
}

common::Status Win32Window::toggle_maximize() {
  if (auto status = alive(); !status) return status;
  ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
  return common::ok();
}

common::Result<std::optional<Monitor>> Win32Window::current_monitor() {
  if (auto status = alive(); !status) return common::fail(std::move(status).error());
  // A window on no monitor gives an empty result, not a failure.
  HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_info(monitor));
}

}  // namespace shell
