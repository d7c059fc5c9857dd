// Native Win32 menus from a menu model: popup menus (the tray's, and those popped up over a
// window) and menu bars. Items are numbered 1, 2, ... depth first; the numbers fit the 16 bits a
// menu command carries.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/core/tray_service.h"

namespace shell {

class NativeMenu {
 public:
  // A popup menu, or (bar) a window's menu bar.
  NativeMenu(const MenuModel& model, bool bar);
  ~NativeMenu();
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  HMENU handle() const { return menu_; }
  // The model's handle behind a menu command; 0 when the command is none of this menu's.
  std::uint32_t choice(UINT command) const;
  // The menu no longer destroys its HMENU (a window that holds it as its bar destroys it).
  HMENU release();

 private:
  void fill(HMENU menu, const std::vector<MenuEntry>& entries);
  HMENU menu_ = nullptr;
  std::map<UINT, std::uint32_t> choices_;
  std::vector<HBITMAP> bitmaps_;
};

// The text of an entry as a menu shows it: "&" doubled (it marks access keys), a tab and the
// accelerator after it.
std::wstring menu_item_text(const MenuEntry& entry);

// Shows `menu` at `at` (screen coordinates) for `owner`, waits until the user chose or dismissed
// it, and returns the chosen entry's handle (0 for none).
std::uint32_t track_popup_menu(HWND owner, const MenuModel& menu, POINT at);

}  // namespace shell
