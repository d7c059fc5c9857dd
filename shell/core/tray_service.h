// What a back-end supplies for the notification-area icon and for native menus: the icon with its
// tooltip, title and menu, menus that pop up over a window, and a window's menu bar. The plugins
// keep the state; a back-end shows it and reports what the user did.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/core/backend.h"
#include "shell/core/context.h"
#include "shell/core/menu_accelerator.h"

namespace shell {

// One entry of a menu as a back-end shows it. `handle` names the item when the user chooses it.
struct MenuEntry {
  enum class Kind { Normal, Check, Submenu, Separator };
  std::uint32_t handle = 0;
  Kind kind = Kind::Normal;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const RgbaImage> icon;  // null: none
  std::vector<MenuEntry> children;        // a submenu's entries
  bool operator==(const MenuEntry& other) const {
    return handle == other.handle && kind == other.kind && text == other.text && enabled == other.enabled &&
           checked == other.checked && accelerator == other.accelerator && children == other.children &&
           (icon == other.icon || (icon && other.icon && *icon == *other.icon));
  }
};

// A menu's top-level entries.
using MenuModel = std::vector<MenuEntry>;

// Called with the handle of the entry the user chose.
using MenuChoice = std::function<void(std::uint32_t handle)>;

// What the user did with a notification-area icon. Positions are screen coordinates in physical
// pixels; the icon's rectangle is empty where the platform does not tell it.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
  PhysicalPosition position;
  PhysicalPosition rect_position;
  PhysicalSize rect_size;
  bool operator==(const TrayIconEvent&) const = default;
};

// Everything a notification-area icon shows.
struct TrayIconState {
  std::string id;
  std::shared_ptr<const RgbaImage> icon;  // null: no icon
  std::string tooltip;
  std::string title;
  bool visible = true;
  // True: a left click opens the menu. False: a left click is a click event and the menu opens
  // only on the menu click (the right button).
  bool menu_on_left_click = true;
  std::optional<MenuModel> menu;
};

struct TrayIconCallbacks {
  std::function<void(const TrayIconEvent&)> on_event;
  MenuChoice on_menu_choice;
};

// A notification-area icon; destroying it removes the icon at once.
class NativeTrayIcon {
 public:
  virtual ~NativeTrayIcon() = default;
  // Shows `state` in place of what was shown.
  virtual common::Status update(const TrayIconState& state) = 0;
};

class TrayService {
 public:
  virtual ~TrayService() = default;
  // Callbacks run on the event loop's thread.
  virtual common::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(const TrayIconState& state,
                                                                           TrayIconCallbacks callbacks) = 0;
  // Pops `menu` up over the window labelled `window`, at `position` (physical pixels from the
  // top-left corner of its content area) or else at the pointer.
  virtual common::Status popup_menu(std::string_view window, const MenuModel& menu,
                                    std::optional<PhysicalPosition> position, MenuChoice on_choice) = 0;
  // The menu bar of the window labelled `window`; nothing removes it.
  virtual common::Status set_window_menu(std::string_view window, const std::optional<MenuModel>& menu,
                                         MenuChoice on_choice) = 0;
};

}  // namespace shell
