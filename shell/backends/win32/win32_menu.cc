/*
 * Builds Win32 menus from a MenuModel and maps their commands back to the model. NativeMenu::fill
 * walks the entries depth first, gives each command item the next number, records that number's
 * model handle in choices_, and keeps every icon bitmap it made until the NativeMenu dies.
 * track_popup_menu builds a temporary popup, runs it until the user closes it, and turns the
 * returned command into a handle through choice(). A menu bar keeps its NativeMenu alive for as
 * long as the window shows it.
 */
#include "shell/backends/win32/win32_menu.h"

#include "common/utf.h"

namespace shell {
namespace {

// A 32-bit top-down bitmap with premultiplied alpha, which menus draw with its transparency.
HBITMAP menu_bitmap(const RgbaImage& image) {
  // Pixels come in as RGBA with straight alpha, and the DIB gets BGRA premultiplied: red 200 at
  // alpha 128 is stored as 200 * 128 / 255 = 100 in the third byte. An image whose byte count is
  // not width × height × 4 gives no bitmap.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned alpha = image.rgba[i + 3];
    out[i] = static_cast<std::uint8_t>(image.rgba[i + 2] * alpha / 255);
    out[i + 1] = static_cast<std::uint8_t>(image.rgba[i + 1] * alpha / 255);
    out[i + 2] = static_cast<std::uint8_t>(image.rgba[i] * alpha / 255);
    out[i + 3] = static_cast<std::uint8_t>(alpha);
  }
  return bitmap;
}

}  // namespace

std::wstring menu_item_text(const MenuEntry& entry) {
  const std::u16string utf16 = common::utf8_to_utf16(entry.text);
  std::wstring text;
  for (char16_t c : utf16) {
    text += static_cast<wchar_t>(c);
    if (c == u'&') text += L'&';
  }
  if (entry.accelerator) {
    const std::u16string accelerator = common::utf8_to_utf16(accelerator_text(*entry.accelerator));
    text += L'\t';
    text.append(accelerator.begin(), accelerator.end());
  }
  return text;
}

NativeMenu::NativeMenu(const MenuModel& model, bool bar) {
  menu_ = bar ? CreateMenu() : CreatePopupMenu();
  if (menu_) fill(menu_, model);
}

// DestroyMenu also destroys the submenus that fill attached. The bitmaps are held apart from the
// menu and are deleted here even after release().
NativeMenu::~NativeMenu() {
  if (menu_) DestroyMenu(menu_);
  for (HBITMAP bitmap : bitmaps_) DeleteObject(bitmap);
}

HMENU NativeMenu::release() {
  HMENU menu = menu_;
  menu_ = nullptr;
  return menu;
}

std::uint32_t NativeMenu::choice(UINT command) const {
  const auto found = choices_.find(command);
  return found == choices_.end() ? 0 : found->second;
}

void NativeMenu::fill(HMENU menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    if (entry.kind == MenuEntry::Kind::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = menu_item_text(entry);
    UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
    if (entry.kind == MenuEntry::Kind::Check && entry.checked) flags |= MF_CHECKED;
    if (entry.kind == MenuEntry::Kind::Submenu) {
      HMENU submenu = CreatePopupMenu();
      fill(submenu, entry.children);
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
      continue;
    }
    // Numbers follow the count of commands recorded so far, so they run 1, 2, ... across all
    // submenus. On overflow the return drops this entry and every later one of the same list.
    const UINT command = static_cast<UINT>(choices_.size() + 1);
    if (command > 0xFFFF) return;  // beyond what a menu command carries
    choices_[command] = entry.handle;
    AppendMenuW(menu, flags, command, text.c_str());
    if (entry.icon)
      if (HBITMAP bitmap = menu_bitmap(*entry.icon)) {
        bitmaps_.push_back(bitmap);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = bitmap;
        // FALSE: the item is found by its command number, not by its position.
        SetMenuItemInfoW(menu, command, FALSE, &info);
      }
  }
}

std::uint32_t track_popup_menu(HWND owner, const MenuModel& model, POINT at) {
  NativeMenu menu(model, false);
  if (!menu.handle()) return 0;
  // The menu closes when the user clicks elsewhere only if its owner is the foreground window.
  SetForegroundWindow(owner);
  // TPM_RETURNCMD makes the call return the chosen command, or 0 when the menu is dismissed.
  // TPM_NONOTIFY keeps WM_COMMAND from reaching the owner.
  const BOOL command =
      TrackPopupMenuEx(menu.handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, owner, nullptr);
  PostMessageW(owner, WM_NULL, 0, 0);
  return command > 0 ? menu.choice(static_cast<UINT>(command)) : 0;
}

}  // namespace shell
