// Menus and menu items the page holds by resource id, and the places they are shown: a tray icon,
// a window's menu bar, a menu popped up over a window. Every change a command makes is shown at
// once wherever the menu is shown; a chosen item is reported to the page through the channel it
// was made with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/channel.h"
#include "shell/core/menu_accelerator.h"
#include "shell/core/tray_service.h"
#include "shell/plugins/core/resource_table.h"

namespace shell {

class App;

// A menu (the top of a tree) or one of its items. Items can stand in several menus at once.
struct MenuNode final : Resource {
  enum class Kind { Menu, MenuItem, Submenu, Check, Icon, Predefined };
  // Predefined items do their work in the shell instead of telling the page.
  enum class Action { None, Separator, CloseWindow, Quit };

  Kind kind = Kind::MenuItem;
  Action action = Action::None;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const RgbaImage> icon;
  std::vector<std::shared_ptr<MenuNode>> items;  // a menu's or a submenu's
  std::optional<Channel> handler;                // where choosing the item is reported
  std::uint32_t handle = 0;                      // unique within the run
  std::uint32_t rid = 0;                         // the page's resource id, while it stays open

  bool holds_items() const { return kind == Kind::Menu || kind == Kind::Submenu; }
  bool is_separator() const { return kind == Kind::Predefined && action == Action::Separator; }
  bool has_text() const { return kind != Kind::Menu && !is_separator(); }
};

// "Menu", "MenuItem", "Submenu", "Check", "Icon", "Predefined".
std::string_view menu_kind_name(MenuNode::Kind kind);

// Menus deeper or larger than this are shown cut short.
inline constexpr int kMaxMenuDepth = 16;
inline constexpr std::size_t kMaxMenuEntries = 4096;

// A menu as shown: the back-end's model and the item behind each handle in it.
struct ShownMenu {
  MenuModel model;
  std::map<std::uint32_t, std::weak_ptr<MenuNode>> items;
};
ShownMenu show_menu(const MenuNode& menu);

// True when `item` holds `menu` somewhere below it (or is it), so that putting `item` into `menu`
// would make a loop.
bool would_loop(const MenuNode& menu, const MenuNode& item);

// A place that shows a menu; shown again after every change of any menu.
class MenuAttachment {
 public:
  virtual ~MenuAttachment() = default;
  virtual void refresh() = 0;
};

// Makes a new item or menu with a fresh handle (the kind and its fields are the caller's to set).
std::shared_ptr<MenuNode> new_menu_node(App& app, MenuNode::Kind kind);
// Registers a place that shows a menu, for as long as it lives.
void attach_menu(App& app, const std::shared_ptr<MenuAttachment>& place);
// Shows every menu again (after a change).
void refresh_menus(App& app);
// The window labelled `label` shows `menu` as its menu bar from now on (null: none).
common::Status set_window_menu(App& app, const std::string& label, std::shared_ptr<MenuNode> menu);
// The user chose the item behind `handle` of `shown`, in the window labelled `window` (empty
// outside windows): a check item flips, a predefined item does its work, and the item's channel
// hears {"id": the item's id}.
void choose_menu_item(App& app, const ShownMenu& shown, std::uint32_t handle, std::string_view window);

// The page's handle on a node: {"rid", "id", "kind"}; the node gets a new resource id when the
// page has closed its earlier one.
Json menu_node_reference(App& app, const std::shared_ptr<MenuNode>& node);

}  // namespace shell
