// Menu models for the back-ends' menu tests.
#pragma once

#include <memory>
#include <string>

#include "shell/core/tray_service.h"

namespace shell::testing {

inline MenuEntry menu_entry(std::uint32_t handle, std::string text, MenuEntry::Kind kind = MenuEntry::Kind::Normal) {
  MenuEntry e;
  e.handle = handle;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

// Show; [x] Pin & keep <Ctrl+P>; ---; More{Off (disabled)}; Logo_1 with an icon. The texts hold
// the characters menus give a meaning ("&", "_"); handles 1 to 6 in order.
inline MenuModel sample_menu() {
  MenuEntry pinned = menu_entry(2, "Pin & keep", MenuEntry::Kind::Check);
  pinned.checked = true;
  pinned.accelerator = Accelerator{.control = true, .key = "P"};
  MenuEntry more = menu_entry(4, "More", MenuEntry::Kind::Submenu);
  MenuEntry off = menu_entry(5, "Off");
  off.enabled = false;
  more.children.push_back(off);
  MenuEntry logo = menu_entry(6, "Logo_1");
  logo.icon = std::make_shared<const RgbaImage>(RgbaImage{{255, 0, 0, 255}, 1, 1});
  return {menu_entry(1, "Show"), pinned, menu_entry(3, "", MenuEntry::Kind::Separator), more, logo};
}

}  // namespace shell::testing
