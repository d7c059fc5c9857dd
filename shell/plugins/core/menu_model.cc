/*
 * Keeps per-app menu state and turns MenuNode trees into the models the tray service shows. A
 * lazily created registry hands out node handles, keeps weak pointers to every place showing a
 * menu, and owns each window's menu bar. show_menu flattens a tree into a MenuModel plus a
 * handle-to-node map. A place keeps that map so the handle the service reports can be resolved by
 * choose_menu_item. After a node changes, refresh_menus asks every live place to show its menu
 * again.
 */
#include "shell/plugins/core/menu_model.h"

#include <set>

#include "shell/core/app.h"

namespace shell {
namespace {

// next_handle starts at 1, so no node gets the MenuNode default handle 0.
struct MenuRegistry {
  std::uint32_t next_handle = 1;
  // Weak, so a place whose owner drops it simply stops being refreshed; expired entries are pruned
  // in refresh_menus.
  std::vector<std::weak_ptr<MenuAttachment>> places;
  // The only owning reference to each window's bar, keyed by window label; replacing or erasing an
  // entry lets that bar's weak entry in places expire.
  std::map<std::string, std::shared_ptr<MenuAttachment>, std::less<>> window_menus;
};

// The first call creates the registry and hands it to the app; the second try_state then finds
// what manage stored, and later calls return at once.
MenuRegistry& registry(App& app) {
  if (auto* state = app.try_state<MenuRegistry>()) return *state;
  app.manage(std::make_shared<MenuRegistry>());
  return *app.try_state<MenuRegistry>();
}

MenuEntry::Kind entry_kind(const MenuNode& item) {
  switch (item.kind) {
    case MenuNode::Kind::Check:
      return MenuEntry::Kind::Check;
    case MenuNode::Kind::Submenu:
      return MenuEntry::Kind::Submenu;
    // Menu, MenuItem, Icon and the non-separator predefined items all become Normal entries.
    default:
      return item.is_separator() ? MenuEntry::Kind::Separator : MenuEntry::Kind::Normal;
  }
}

void add_entries(const MenuNode& menu, int depth, ShownMenu& shown, std::vector<MenuEntry>& out, std::size_t& count) {
  for (const auto& item : menu.items) {
    // count is shared by the whole tree, so nested entries count toward kMaxMenuEntries too; once
    // the limit is reached, the remaining siblings and all deeper levels are dropped.
    if (count >= kMaxMenuEntries) return;
    ++count;
    MenuEntry entry;
    entry.handle = item->handle;
    entry.kind = entry_kind(*item);
    if (entry.kind != MenuEntry::Kind::Separator) {
      entry.text = item->text;
      entry.enabled = item->enabled;
      entry.checked = item->kind == MenuNode::Kind::Check && item->checked;
      entry.accelerator = item->accelerator;
      entry.icon = item->icon;
    }
    // Top items have depth 0, so children are added up to depth 15; an item at depth 15 is still
    // listed, but its own items are not.
    if (item->holds_items() && depth + 1 < kMaxMenuDepth) add_entries(*item, depth + 1, shown, entry.children, count);
    // Every listed entry is mapped, separators included; the map holds weak pointers, so it does
    // not keep removed items alive.
    shown.items[item->handle] = item;
    out.push_back(std::move(entry));
  }
}

// A window's menu bar.
class WindowMenu final : public MenuAttachment, public std::enable_shared_from_this<WindowMenu> {
 public:
  WindowMenu(App& app, std::string label, std::shared_ptr<MenuNode> menu)
      : app_(app), label_(std::move(label)), menu_(std::move(menu)) {}

  common::Status show() {
    TrayService* service = app_.backend().tray_service();
    if (!service) return common::fail("native menus are not available on this platform");
    shown_ = show_menu(*menu_);
    // The callback holds only a weak pointer to the bar, so a replaced or released bar ignores
    // choices. It resolves handles against shown_, which each later show() replaces.
    return service->set_window_menu(label_, shown_.model, [app = &app_, weak = weak_from_this()](std::uint32_t handle) {
      if (auto self = weak.lock()) choose_menu_item(*app, self->shown_, handle, self->label_);
    });
  }

  // Does nothing when the window labelled label_ no longer exists; a failed re-show is ignored.
  void refresh() override {
    // Rebuilding a bar that has not changed would close it under the user's pointer.
    if (app_.get_webview_window(label_) && show_menu(*menu_).model != shown_.model) (void)show();
  }

 private:
  App& app_;
  std::string label_;
  std::shared_ptr<MenuNode> menu_;
  ShownMenu shown_;
};

}  // namespace

std::string_view menu_kind_name(MenuNode::Kind kind) {
  switch (kind) {
    case MenuNode::Kind::Menu:
      return "Menu";
    case MenuNode::Kind::MenuItem:
      return "MenuItem";
    case MenuNode::Kind::Submenu:
      return "Submenu";
    case MenuNode::Kind::Check:
      return "Check";
    case MenuNode::Kind::Icon:
      return "Icon";
    case MenuNode::Kind::Predefined:
      return "Predefined";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

ShownMenu show_menu(const MenuNode& menu) {
  ShownMenu shown;
  std::size_t count = 0;
  add_entries(menu, 0, shown, shown.model, count);
  return shown;
}

bool would_loop(const MenuNode& menu, const MenuNode& item) {
  // Without recursion: a page can nest submenus as deep as it likes.
  std::vector<const MenuNode*> pending{&item};
  std::set<const MenuNode*> seen;
  while (!pending.empty()) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    if (node == &menu) return true;
    // A node can stand in several menus, so each is walked once; this also ends the walk if a
    // cycle already exists.
    if (!seen.insert(node).second) continue;
    for (const auto& child : node->items) pending.push_back(child.get());
  }
  return false;
}

std::shared_ptr<MenuNode> new_menu_node(App& app, MenuNode::Kind kind) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  // Handles increase for the registry's lifetime and are never reused.
  node->handle = registry(app).next_handle++;
  return node;
}

void attach_menu(App& app, const std::shared_ptr<MenuAttachment>& place) { registry(app).places.push_back(place); }

void refresh_menus(App& app) {
  MenuRegistry& menus = registry(app);
  // Pruned before the copy, so the copy holds only places that were alive at this point.
  std::erase_if(menus.places, [](const std::weak_ptr<MenuAttachment>& place) { return place.expired(); });
  // A refresh may attach or drop places: work on a copy.
  const auto places = menus.places;
  for (const auto& weak : places)
    if (auto place = weak.lock()) place->refresh();
}

common::Status set_window_menu(App& app, const std::string& label, std::shared_ptr<MenuNode> menu) {
  MenuRegistry& menus = registry(app);
  // A null menu releases the stored bar first, even when the platform has no tray service and the
  // call then fails.
  if (!menu) {
    menus.window_menus.erase(label);
    TrayService* service = app.backend().tray_service();
    if (!service) return common::fail("native menus are not available on this platform");
    return service->set_window_menu(label, std::nullopt, {});
  }
  auto bar = std::make_shared<WindowMenu>(app, label, std::move(menu));
  // Only a bar that was shown successfully is stored and registered; on failure any earlier bar
  // for this label stays in place.
  if (auto shown = bar->show(); !shown) return shown;
  // Overwriting the entry releases the map's hold on the previous bar, so its callback and places
  // entry lapse.
  menus.window_menus[label] = bar;
  attach_menu(app, bar);
  return common::ok();
}

void choose_menu_item(App& app, const ShownMenu& shown, std::uint32_t handle, std::string_view window) {
  const auto found = shown.items.find(handle);
  if (found == shown.items.end()) return;
  // `shown` may be rebuilt below; what is needed of it is taken now.
  const std::shared_ptr<MenuNode> item = found->second.lock();
  const std::string label(window);
  // Only enabled leaf items act; menus, submenus, separators and items whose node has been freed
  // are ignored.
  if (!item || !item->enabled || item->holds_items() || item->is_separator()) return;
  if (item->kind == MenuNode::Kind::Check) {
    item->checked = !item->checked;
    // Every place is refreshed so all of them show the new check state. This can rebuild `shown`,
    // which is why item and label were copied out above.
    refresh_menus(app);
  }
  // Quit exits with code 0 and does not report the choice to the channel.
  if (item->action == MenuNode::Action::Quit) return app.exit(0);
  if (item->action == MenuNode::Action::CloseWindow) {
    // As the window's close button: the page may take the request.
    if (Window* target = label.empty() ? nullptr : app.get_webview_window(label))
      if (!app.close_requested(*target)) (void)target->native().destroy();
    return;
  }
  // An item made without a channel reports nothing.
  if (item->handler) item->handler->send(Json{{"id", item->id}});
}

Json menu_node_reference(App& app, const std::shared_ptr<MenuNode>& node) {
  ResourceTable& table = resource_table(app);
  // The stored rid is reused only while the table still maps it to this very node. Otherwise the
  // node is added again: for example a fresh node with rid 0, or one whose earlier id the page has
  // closed.
  if (node->rid == 0 || table.get<MenuNode>(node->rid) != node) node->rid = table.add(node);
  return Json{{"rid", node->rid}, {"id", node->id}, {"kind", std::string(menu_kind_name(node->kind))}};
}

}  // namespace shell
