/*
 * Runs the Win32 back-end's notification-area icons, popup menus, menu bars and balloon
 * notifications from one hidden top-level window. Each Win32TrayIcon enters itself in the
 * service's icons_ map under its id. handle() routes the icon message by the id in HIWORD(lparam),
 * routes the hover timer by its timer id (which is also the icon id), and answers the shell's
 * TaskbarCreated by calling add() on every icon. Menu bars hang on a subclass of the page window
 * and are looked up by HWND in menu_bars_. A balloon uses a visible icon of the page, or else a
 * temporary icon with id kBalloonIcon that is deleted when the balloon hides, times out or is
 * clicked.
 */
#include "shell/backends/win32/win32_tray.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "common/utf.h"
#include "shell/backends/win32/win32_backend.h"

namespace shell {
namespace {

constexpr wchar_t kWindowClass[] = L"TolmerikNotificationArea";
// The subclass id under which menu_bar_proc is installed on a page window and later removed from
// it.
constexpr UINT_PTR kMenuBarSubclass = 1;
constexpr WORD kAppIconResource = 32512;
constexpr WORD kStockApplicationIcon = 32512;
// Without a rectangle from the shell, the pointer has left the icon when it has not moved over
// it for this long.
constexpr DWORD kLeaveAfter = 500;
// Milliseconds between hover checks. The timer's id is the icon's id, so WM_TIMER finds the icon
// in icons_.
constexpr UINT kHoverCheck = 100;

// Copies `text` into a fixed field of the notification data, cut short (never inside a
// surrogate pair) to what the field holds.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], std::string_view text) {
  // With szTip holding 128 units, at most 127 are copied. If the 127th is a high surrogate it is
  // dropped too, which leaves 126 units and the terminating zero.
  const std::u16string utf16 = common::utf8_to_utf16(text);
  std::size_t length = std::min(utf16.size(), N - 1);
  if (length < utf16.size() && length > 0 && utf16[length - 1] >= 0xD800 && utf16[length - 1] <= 0xDBFF) --length;
  std::copy_n(utf16.begin(), length, field);
  field[length] = 0;
}

// LR_SHARED icons belong to the system and are never destroyed here. That is why notify_data can
// hand one out without the tray icon freeing it.
HICON application_icon() {
  HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                           GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED);
  return icon ? static_cast<HICON>(icon) : LoadIconW(nullptr, MAKEINTRESOURCEW(kStockApplicationIcon));
}

// An icon from RGBA pixels: a 32-bit colour bitmap whose alpha the shell uses, and an empty mask.
HICON icon_of(const RgbaImage& image) {
  // Unlike menu_bitmap, the alpha stays straight here: the bytes are only reordered from RGBA to
  // BGRA. A mismatched size or a failed DIB gives null, and the tray icon then shows the
  // application icon.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color || !bits) {
    if (color) DeleteObject(color);
    return nullptr;
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  // CreateIconIndirect copies both bitmaps into the icon, so both are deleted whatever it
  // returned.
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

}  // namespace

class Win32TrayIcon final : public NativeTrayIcon {
 public:
  Win32TrayIcon(Win32TrayService& service, UINT id, const TrayIconState& state, TrayIconCallbacks callbacks)
      : service_(service), id_(id), state_(state), callbacks_(std::move(callbacks)) {
    if (state_.icon) icon_ = icon_of(*state_.icon);
    // The map entry lets handle() route messages to this icon. The destructor removes the entry,
    // so the service must outlive every icon it made.
    service_.icons_[id_] = this;
  }

  ~Win32TrayIcon() override {
    // The entry goes first, so no later message reaches a half-destroyed icon. NIM_DELETE needs
    // only the window and id, which notify_data(0) fills in.
    service_.icons_.erase(id_);
    KillTimer(service_.window_, id_);
    NOTIFYICONDATAW data = notify_data(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (icon_) DestroyIcon(icon_);
  }

  // Puts the icon into the notification area (again, after the shell restarted). A shell that is
  // not there yet takes it when it comes ("TaskbarCreated").
  bool add() {
    NOTIFYICONDATAW data = notify_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    // Version 4 sets the callback layout that handle() decodes: the event in LOWORD(lparam), the
    // id in HIWORD(lparam) and the anchor in wparam.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
  }

  common::Status update(const TrayIconState& state) override {
    // The HICON is rebuilt only when the image changed. If both images are absent, or both are
    // present with equal pixels, the current HICON is kept.
    const bool new_icon = state.icon != state_.icon && !(state.icon && state_.icon && *state.icon == *state_.icon);
    state_ = state;
    if (new_icon) {
      if (icon_) DestroyIcon(icon_);
      icon_ = state_.icon ? icon_of(*state_.icon) : nullptr;
    }
    NOTIFYICONDATAW data = notify_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE);
    // NIM_MODIFY fails for an icon the shell does not hold, for example one created before the
    // shell was running, and adding it then puts it in with the new state. The call reports
    // success either way.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) add();
    return common::ok();
  }

  // A message of the icon (version 4: the event, and where it happened in screen coordinates).
  void message(WORD event, POINT anchor) {
    using Button = TrayIconEvent::Button;
    using State = TrayIconEvent::ButtonState;
    switch (event) {
      case WM_LBUTTONDOWN:
        return click(TrayIconEvent::Kind::Click, Button::Left, State::Down, anchor);
      case WM_LBUTTONUP:
        click(TrayIconEvent::Kind::Click, Button::Left, State::Up, anchor);
        // The click is reported before the menu opens, because show_menu does not return until the
        // menu has closed.
        if (state_.menu_on_left_click && state_.menu) show_menu(anchor);
        return;
      case WM_RBUTTONDOWN:
        return click(TrayIconEvent::Kind::Click, Button::Right, State::Down, anchor);
      case WM_RBUTTONUP:
        return click(TrayIconEvent::Kind::Click, Button::Right, State::Up, anchor);
      case WM_MBUTTONDOWN:
        return click(TrayIconEvent::Kind::Click, Button::Middle, State::Down, anchor);
      case WM_MBUTTONUP:
        return click(TrayIconEvent::Kind::Click, Button::Middle, State::Up, anchor);
      // Double clicks are reported with State::Up.
      case WM_LBUTTONDBLCLK:
        return click(TrayIconEvent::Kind::DoubleClick, Button::Left, State::Up, anchor);
      case WM_RBUTTONDBLCLK:
        return click(TrayIconEvent::Kind::DoubleClick, Button::Right, State::Up, anchor);
      case WM_MBUTTONDBLCLK:
        return click(TrayIconEvent::Kind::DoubleClick, Button::Middle, State::Up, anchor);
      case WM_CONTEXTMENU:
        // The menu click: the menu opens here whatever a left click does.
        if (state_.menu) show_menu(anchor);
        return;
      case WM_MOUSEMOVE:
        last_move_ = GetTickCount();
        // The first move after a leave starts the hover timer, and the Enter event goes out before
        // the Move event of the same message.
        if (!hovering_) {
          hovering_ = true;
          SetTimer(service_.window_, id_, kHoverCheck, nullptr);
          click(TrayIconEvent::Kind::Enter, Button::Left, State::Up, anchor);
        }
        return click(TrayIconEvent::Kind::Move, Button::Left, State::Up, anchor);
      default:
        return;
    }
  }

  // The shell tells when the pointer comes, not when it goes: the hover timer looks.
  void hover_check() {
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT rect{};
    const bool known = rectangle(rect);
    // Without a rectangle, the pointer counts as gone once more than kLeaveAfter ms have passed
    // since the last move. For example, a last move at 10000 and a check at 10600 give 600 > 500.
    // The unsigned subtraction stays right when GetTickCount wraps.
    const bool gone = known ? !PtInRect(&rect, cursor) : GetTickCount() - last_move_ > kLeaveAfter;
    if (!gone) return;
    hovering_ = false;
    KillTimer(service_.window_, id_);
    click(TrayIconEvent::Kind::Leave, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up, cursor);
  }

  // show_balloon picks the first icon, by id, for which this holds.
  bool visible() const { return state_.visible; }

 private:
  NOTIFYICONDATAW notify_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = service_.window_;
    data.uID = id_;
    data.uFlags = flags;
    data.uCallbackMessage = Win32TrayService::kIconMessage;
    data.hIcon = icon_ ? icon_ : application_icon();
    copy_text(data.szTip, state_.tooltip);
    // Only the NIS_HIDDEN bit is set or cleared, because dwStateMask names just that bit.
    data.dwState = state_.visible ? 0 : NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    return data;
  }

  // True only when the shell reports where the icon is. click() and hover_check() fall back when
  // it does not.
  bool rectangle(RECT& rect) const {
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof identifier;
    identifier.hWnd = service_.window_;
    identifier.uID = id_;
    return SUCCEEDED(Shell_NotifyIconGetRect(&identifier, &rect));
  }

  void click(TrayIconEvent::Kind kind, TrayIconEvent::Button button, TrayIconEvent::ButtonState state, POINT at) {
    TrayIconEvent event;
    event.kind = kind;
    event.button = button;
    event.state = state;
    event.position = {at.x, at.y};
    // The rectangle fields keep their defaults when the shell gives none. A rectangle whose right
    // edge lies left of its left edge yields a width of 0, not a wrapped huge value.
    if (RECT rect{}; rectangle(rect)) {
      event.rect_position = {rect.left, rect.top};
      event.rect_size = {static_cast<std::uint32_t>(std::max<LONG>(0, rect.right - rect.left)),
                         static_cast<std::uint32_t>(std::max<LONG>(0, rect.bottom - rect.top))};
    }
    if (callbacks_.on_event) callbacks_.on_event(event);
  }

  // It dereferences state_.menu without a check; every caller tests it first.
  void show_menu(POINT at) {
    // The menu waits for the user in a loop of its own, in which this icon may be removed: what
    // is needed afterwards is taken now.
    const MenuChoice on_choice = callbacks_.on_menu_choice;
    const std::uint32_t chosen = track_popup_menu(service_.window_, *state_.menu, at);
    if (chosen && on_choice) on_choice(chosen);
  }

  Win32TrayService& service_;
  UINT id_;
  TrayIconState state_;
  TrayIconCallbacks callbacks_;
  HICON icon_ = nullptr;  // null: the application's own icon
  // True between the Enter and Leave events; the hover timer runs only while it is set.
  bool hovering_ = false;
  // The GetTickCount value at the last WM_MOUSEMOVE, which hover_check's timeout measures from.
  DWORD last_move_ = 0;
};

// A page window's bar: the NativeMenu keeps the HMENU and its command numbers, and on_choice
// receives the chosen handle.
struct Win32TrayService::MenuBar {
  std::unique_ptr<NativeMenu> menu;
  MenuChoice on_choice;
};

Win32TrayService::Win32TrayService(Win32Backend& backend) : backend_(backend) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);  // registered already by an earlier service of this process: fine
  // A top-level window that is never shown: the shell's "TaskbarCreated" reaches top-level
  // windows only.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
}

Win32TrayService::~Win32TrayService() {
  // Each bar is detached from its window and its subclass is removed before the map is cleared.
  // The NativeMenus then destroy HMENUs that no window holds, and no later message calls
  // menu_bar_proc with a freed service.
  for (auto& [hwnd, bar] : menu_bars_) {
    RemoveWindowSubclass(hwnd, menu_bar_proc, kMenuBarSubclass);
    SetMenu(hwnd, nullptr);
  }
  menu_bars_.clear();
  remove_balloon_icon();
  if (window_) DestroyWindow(window_);
}

common::Result<std::unique_ptr<NativeTrayIcon>> Win32TrayService::create_tray_icon(const TrayIconState& state,
                                                                                   TrayIconCallbacks callbacks) {
  if (!window_) return common::fail("the notification area's window could not be made");
  // Ids count up from 1 and are never reused. The result of add() is ignored, because an icon the
  // shell cannot take yet is added on TaskbarCreated.
  auto icon = std::make_unique<Win32TrayIcon>(*this, next_id_++, state, std::move(callbacks));
  icon->add();
  return std::unique_ptr<NativeTrayIcon>(std::move(icon));
}

common::Status Win32TrayService::popup_menu(std::string_view window, const MenuModel& menu,
                                            std::optional<PhysicalPosition> position, MenuChoice on_choice) {
  HWND owner = backend_.window_handle(window);
  if (!owner) return common::fail("window not found");
  POINT at{};
  // A given position is in the window's client coordinates. Without one, the menu opens at the
  // pointer.
  if (position) {
    at = POINT{position->x, position->y};
    ClientToScreen(owner, &at);
  } else {
    GetCursorPos(&at);
  }
  // The menu waits for the user in a loop of its own: it starts once the command has answered.
  backend_.post([owner, menu, at, on_choice = std::move(on_choice)] {
    if (!IsWindow(owner)) return;
    const std::uint32_t chosen = track_popup_menu(owner, menu, at);
    if (chosen && on_choice) on_choice(chosen);
  });
  return common::ok();
}

common::Status Win32TrayService::set_window_menu(std::string_view window, const std::optional<MenuModel>& menu,
                                                 MenuChoice on_choice) {
  HWND hwnd = backend_.window_handle(window);
  if (!hwnd) return common::fail("window not found");
  auto found = menu_bars_.find(hwnd);
  if (!menu) {
    if (found == menu_bars_.end()) return common::ok();
    // Removing: the subclass goes first, then the bar is detached, and erasing the entry destroys
    // its NativeMenu and HMENU.
    RemoveWindowSubclass(hwnd, menu_bar_proc, kMenuBarSubclass);
    SetMenu(hwnd, nullptr);
    menu_bars_.erase(found);
    return common::ok();
  }
  if (found == menu_bars_.end()) {
    // The bar's commands go to the window's own procedure; a subclass picks them up there.
    if (!SetWindowSubclass(hwnd, menu_bar_proc, kMenuBarSubclass, reinterpret_cast<DWORD_PTR>(this)))
      return common::fail("the window's menu bar could not be set");
    found = menu_bars_.emplace(hwnd, std::make_unique<MenuBar>()).first;
  }
  // The NativeMenu keeps ownership of the HMENU, since release() is not called. The WM_DESTROY
  // handling in menu_bar_proc keeps the window from destroying it.
  auto bar = std::make_unique<NativeMenu>(*menu, true);
  if (!SetMenu(hwnd, bar->handle())) return common::fail("the window's menu bar could not be set");
  DrawMenuBar(hwnd);
  found->second->menu = std::move(bar);  // the earlier bar, detached now, goes
  found->second->on_choice = std::move(on_choice);
  return common::ok();
}

LRESULT CALLBACK Win32TrayService::menu_bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                 DWORD_PTR data) {
  auto* self = reinterpret_cast<Win32TrayService*>(data);
  const auto found = self->menu_bars_.find(hwnd);
  if (found != self->menu_bars_.end()) {
    // A menu command has notification code 0 and no control handle. Accelerators (code 1) and
    // control notifications pass on to the window's own procedure.
    if (message == WM_COMMAND && HIWORD(wparam) == 0 && lparam == 0) {
      const std::uint32_t chosen = found->second->menu->choice(LOWORD(wparam));
      // Copied before the call, because the callback may replace or remove this bar and the stored
      // function with it.
      const MenuChoice on_choice = found->second->on_choice;
      if (chosen && on_choice) on_choice(chosen);
      return 0;
    }
    if (message == WM_DESTROY) {
      // The window would destroy its menu itself; the bar's owner does it.
      SetMenu(hwnd, nullptr);
      // Erasing destroys the NativeMenu, and with it the HMENU that the SetMenu above detached.
      self->menu_bars_.erase(found);
      RemoveWindowSubclass(hwnd, menu_bar_proc, kMenuBarSubclass);
    }
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void Win32TrayService::show_balloon(const DesktopNotification& notification, Backend::NotifyDone done) {
  UINT id = 0;
  // icons_ is ordered by id, so the visible icon with the lowest id carries the balloon.
  for (const auto& [icon_id, icon] : icons_)
    if (icon->visible()) {
      id = icon_id;
      break;
    }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  if (!id) {
    id = kBalloonIcon;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = application_icon();
    copy_text(data.szTip, notification.app_name);
    // The own icon is added only once. While it is still up from an earlier balloon, the next
    // balloon goes onto it.
    if (!balloon_icon_ && Shell_NotifyIconW(NIM_ADD, &data)) {
      balloon_icon_ = true;
      data.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
  }
  // From here on only NIF_INFO is sent, so the same data can modify a page icon or the balloon
  // icon without touching its tip or image.
  data.uID = id;
  data.uFlags = NIF_INFO;
  copy_text(data.szInfoTitle, notification.title);
  copy_text(data.szInfo, notification.body);
  data.dwInfoFlags = NIIF_INFO;
  // Without the hidden window nothing is sent, and the result is a failure.
  const bool shown = window_ && Shell_NotifyIconW(NIM_MODIFY, &data);
  // done runs from the loop after this call has returned, never inside it.
  backend_.post([done = std::move(done), shown] {
    done(shown ? common::ok() : common::Status(common::fail("the notification area did not show the notification")));
  });
}

void Win32TrayService::remove_balloon_icon() {
  // The flag is cleared first, so a failed NIM_DELETE is not tried again.
  if (!balloon_icon_) return;
  balloon_icon_ = false;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kBalloonIcon;
  Shell_NotifyIconW(NIM_DELETE, &data);
}

LRESULT CALLBACK Win32TrayService::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32TrayService*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // window_ is assigned only after CreateWindowExW returns. Messages sent during creation
  // therefore find self but no match, and they go to DefWindowProcW.
  if (self && self->window_ == hwnd) return self->handle(message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32TrayService::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kIconMessage) {
    // With version 4, HIWORD(lparam) is the icon id and LOWORD(lparam) is the event. wparam holds
    // the anchor in screen coordinates.
    const UINT id = HIWORD(lparam);
    const WORD event = LOWORD(lparam);
    if (id == kBalloonIcon) {
      // Other events of the balloon's own icon are ignored; that icon has no callbacks.
      if (event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONUSERCLICK)
        remove_balloon_icon();
      return 0;
    }
    if (const auto icon = icons_.find(id); icon != icons_.end())
      icon->second->message(event, POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
    return 0;
  }
  if (message == WM_TIMER) {
    // The timer of an icon that was already destroyed finds no entry, and that icon's destructor
    // also kills the timer.
    if (const auto icon = icons_.find(static_cast<UINT>(wparam)); icon != icons_.end()) icon->second->hover_check();
    return 0;
  }
  // RegisterWindowMessageW returns 0 on failure. Without the second test, every WM_NULL, including
  // the one posted after each popup menu, would re-add all icons.
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // The shell restarted: every icon goes back in; the balloon's icon went with the old shell.
    balloon_icon_ = false;
    for (const auto& [id, icon] : icons_) icon->add();
    return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

TrayService* Win32Backend::tray_service() {
  if (!tray_) tray_ = std::make_unique<Win32TrayService>(*this);
  return tray_.get();
}

void Win32Backend::notify(const DesktopNotification& notification, NotifyDone done) {
  // tray_service() makes a Win32TrayService when none exists, and this cast relies on tray_
  // holding that type.
  static_cast<Win32TrayService*>(tray_service())->show_balloon(notification, std::move(done));
}

}  // namespace shell
