// The Win32 back-end's notification area and menus: icons through Shell_NotifyIconW (version 4),
// their clicks and menus handled on a hidden window of their own, popup menus over windows,
// menu bars, and desktop notifications shown as balloons of a notification-area icon.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "shell/backends/win32/win32_menu.h"
#include "shell/core/backend.h"
#include "shell/core/tray_service.h"

namespace shell {

class Win32Backend;
class Win32TrayIcon;

class Win32TrayService final : public TrayService {
 public:
  explicit Win32TrayService(Win32Backend& backend);
  ~Win32TrayService() override;
  Win32TrayService(const Win32TrayService&) = delete;
  Win32TrayService& operator=(const Win32TrayService&) = delete;

  common::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(const TrayIconState& state,
                                                                   TrayIconCallbacks callbacks) override;
  common::Status popup_menu(std::string_view window, const MenuModel& menu, std::optional<PhysicalPosition> position,
                            MenuChoice on_choice) override;
  common::Status set_window_menu(std::string_view window, const std::optional<MenuModel>& menu,
                                 MenuChoice on_choice) override;

  // Shows the notification as a balloon of one of the page's icons, or of an icon of its own
  // that goes when the balloon does.
  void show_balloon(const DesktopNotification& notification, Backend::NotifyDone done);

  // The hidden window that receives the icons' messages (its icons have ids 1, 2, ...).
  HWND window() const { return window_; }
  // The message the icons send their clicks with.
  static constexpr UINT kIconMessage = WM_APP + 21;
  // The id of the icon that carries a balloon when the page has none.
  static constexpr UINT kBalloonIcon = 0xFFFF;

 private:
  friend class Win32TrayIcon;
  struct MenuBar;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK menu_bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR data);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void remove_balloon_icon();

  Win32Backend& backend_;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  UINT next_id_ = 1;
  std::map<UINT, Win32TrayIcon*> icons_;
  bool balloon_icon_ = false;
  std::map<HWND, std::unique_ptr<MenuBar>> menu_bars_;
};

}  // namespace shell
