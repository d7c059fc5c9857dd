// The "menu" plugin: menus and their items as resources the page holds, shown in the tray, as a
// window's menu bar or popped up over a window. Items chosen by the user are reported through the
// channel the page passed when it made them.
#include <algorithm>
#include <array>
#include <cmath>

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"
#include "shell/plugins/core/image_resource.h"
#include "shell/plugins/core/menu_model.h"

namespace shell {
namespace {

using Kind = MenuNode::Kind;
using Action = MenuNode::Action;

// Spelled exactly as menu_kind_name writes them, so names the host sends back can be read again.
constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds = {{
    {"Menu", Kind::Menu},
    {"MenuItem", Kind::MenuItem},
    {"Submenu", Kind::Submenu},
    {"Check", Kind::Check},
    {"Icon", Kind::Icon},
    {"Predefined", Kind::Predefined},
}};

struct PredefinedItem {
  std::string_view name;
  Action action;
  std::string_view text;  // shown when the page gives none
};
// Any other "item" name is rejected in ItemReader::node.
constexpr std::array<PredefinedItem, 3> kPredefined = {{
    {"Separator", Action::Separator, ""},
    {"CloseWindow", Action::CloseWindow, "Close Window"},
    {"Quit", Action::Quit, "Quit"},
}};

// Compares the JSON value with each name; a non-string value matches none and gives nullopt.
std::optional<Kind> kind_named(const Json& name) {
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return std::nullopt;
}

// A failure while reading item descriptions: what is wrong, prefixed with where ("items[2]: ...").
using Made = common::Result<std::shared_ptr<MenuNode>>;

// Reads the descriptions of new items (and references to existing ones) of one command; every
// item made gets the command's channel.
class ItemReader {
 public:
  ItemReader(Invocation& call, std::optional<Channel> handler) : call_(call), handler_(std::move(handler)) {}

  // Builds one node from `options`, applying only the fields that the kind uses; other keys are
  // ignored, such as `checked` on a MenuItem. The node's handle is taken before the options are
  // checked. `where` prefixes error texts, and `depth` bounds the nesting.
  Made node(Kind kind, const Json& options, const std::string& where, int depth) {
    // Depth starts at 1 for a command's top node and grows by one per items level, so a
    // seventeenth level fails.
    if (depth > kMaxMenuDepth) return failure(where, "menus nest at most " + std::to_string(kMaxMenuDepth) + " deep");
    if (!options.is_null() && !options.is_object()) return failure(where, "expected an object");
    // The empty object lets absent or null options be read exactly like {}.
    static const Json kNone = Json::object();
    const Json& o = options.is_null() ? kNone : options;
    auto node = new_menu_node(call_.app, kind);
    // Every node made by this reader gets the same channel, menus included.
    node->handler = handler_;

    if (auto id = o.find("id"); id != o.end() && !id->is_null()) {
      if (!id->is_string()) return failure(where, "`id`: expected a text");
      node->id = id->get<std::string>();
    } else {
      // With no id given, the handle names the node; for example, handle 7 gives "menu-7".
      node->id = "menu-" + std::to_string(node->handle);
    }
    if (kind == Kind::Predefined) {
      const auto item = o.find("item");
      if (item == o.end() || !item->is_string()) return failure(where, "`item`: expected a predefined item's name");
      const PredefinedItem* known = nullptr;
      for (const PredefinedItem& p : kPredefined)
        if (*item == p.name) known = &p;
      if (!known) return failure(where, "`item`: no predefined item " + item->get<std::string>() + " on this platform");
      node->action = known->action;
      // The table's text is only a default: the Separator's is empty and never read, and
      // CloseWindow and Quit may still take a text below.
      node->text = known->text;
    }
    // Tested after the predefined action is set, so a Separator skips text and enabled entirely.
    if (node->has_text()) {
      const auto text = o.find("text");
      if (text != o.end() && !text->is_null()) {
        if (!text->is_string()) return failure(where, "`text`: expected a text");
        node->text = text->get<std::string>();
      } else if (kind != Kind::Predefined) {
        return failure(where, "`text`: a text is required");
      }
      if (auto enabled = o.find("enabled"); enabled != o.end() && !enabled->is_null()) {
        if (!enabled->is_boolean()) return failure(where, "`enabled`: expected true or false");
        node->enabled = enabled->get<bool>();
      }
    }
    if (kind == Kind::Check)
      if (auto checked = o.find("checked"); checked != o.end() && !checked->is_null()) {
        if (!checked->is_boolean()) return failure(where, "`checked`: expected true or false");
        node->checked = checked->get<bool>();
      }
    if (takes_accelerator(*node))
      if (auto accelerator = o.find("accelerator"); accelerator != o.end() && !accelerator->is_null()) {
        if (!accelerator->is_string()) return failure(where, "`accelerator`: expected a text");
        auto parsed = parse_accelerator(accelerator->get_ref<const std::string&>());
        if (!parsed) return failure(where, "`accelerator`: " + parsed.error().message);
        node->accelerator = *std::move(parsed);
      }
    if (kind == Kind::Icon)
      if (auto icon = o.find("icon"); icon != o.end()) {
        auto image = image_value(call_.app, *icon);
        if (!image) return failure(where, "`icon`: " + image.error().message);
        node->icon = *std::move(image);
      }
    if (node->holds_items())
      if (auto items = o.find("items"); items != o.end() && !items->is_null()) {
        // Error paths grow as they nest, e.g. "items[2].items[0]"; a top node read with an empty
        // `where` starts at "items".
        auto list = this->items(*node, *items, where.empty() ? "items" : where + ".items", depth + 1);
        if (!list) return common::fail(std::move(list).error());
        node->items = *std::move(list);
      }
    return node;
  }

  // A list of item descriptions for `menu`: new items ({"kind", ...options}, kind "MenuItem" when
  // left out) or existing ones ({"rid"}).
  common::Result<std::vector<std::shared_ptr<MenuNode>>> items(const MenuNode& menu, const Json& list,
                                                               const std::string& where, int depth) {
    if (!list.is_array()) return common::fail(where + ": expected a list of items");
    std::vector<std::shared_ptr<MenuNode>> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      // The first failing entry ends the list, and nothing is returned. Nodes made for earlier
      // entries are not added to any menu.
      auto item = this->item(menu, list[i], at, depth);
      if (!item) return common::fail(std::move(item).error());
      out.push_back(*std::move(item));
    }
    return out;
  }

 private:
  // True for MenuItem, Check and Icon, and for CloseWindow and Quit; false for separators, menus
  // and submenus.
  static bool takes_accelerator(const MenuNode& node) { return node.has_text() && !node.holds_items(); }

  static Made failure(const std::string& where, const std::string& what) {
    return common::fail(where.empty() ? what : where + ": " + what);
  }

  // An object with "rid" always refers to an existing node, and its other keys are ignored;
  // anything else describes a new node.
  Made item(const MenuNode& menu, const Json& description, const std::string& where, int depth) {
    if (!description.is_object()) return failure(where, "expected an item");
    if (const auto rid = description.find("rid"); rid != description.end()) {
      auto id = rid_value(call_, "rid", *rid);
      if (!id) return failure(where, "expected a resource id");
      auto existing = resource_table(call_.app).get<MenuNode>(*id);
      if (!existing) return failure(where, "resource id " + std::to_string(*id) + " is invalid");
      // A Menu is only ever the top of a tree, so one can never be referenced as an item.
      if (existing->kind == Kind::Menu) return failure(where, "a menu cannot stand inside another menu");
      // Checked against the node receiving the items; for example, appending a submenu to one of
      // its own children is refused.
      if (would_loop(menu, *existing)) return failure(where, "a submenu cannot hold itself");
      return existing;
    }
    Kind kind = Kind::MenuItem;
    if (const auto name = description.find("kind"); name != description.end()) {
      auto known = kind_named(*name);
      // A missing kind means MenuItem; "Menu" or an unknown name is refused.
      if (!known || *known == Kind::Menu) return failure(where, "`kind`: expected an item's kind");
      kind = *known;
    }
    return node(kind, description, where, depth);
  }

  Invocation& call_;
  std::optional<Channel> handler_;
};

// The resource under `key` as a menu node; with `holding`, it must be a menu or a submenu.
common::Result<std::shared_ptr<MenuNode>, Json> node_argument(const Invocation& call, std::string_view key = "rid",
                                                              bool holding = false) {
  auto rid = rid_argument(call, key);
  if (!rid) return common::fail(std::move(rid).error());
  auto node = resource_table(call.app).get<MenuNode>(*rid);
  if (!node) return common::fail(invalid_resource(*rid).error());
  // With `holding`, the resource must be a Menu or a Submenu, the only kinds with an item list.
  if (holding && !node->holds_items())
    return common::fail(Json("resource id " + std::to_string(*rid) + " is not a menu or a submenu"));
  return node;
}

CommandResult fail_text(std::string text) { return common::fail(Json(std::move(text))); }

// Items given under "items": a list, or one item alone.
common::Result<std::vector<std::shared_ptr<MenuNode>>, Json> items_argument(Invocation& call, const MenuNode& menu) {
  const Json* given = argument(call, "items");
  if (!given) return common::fail(invalid_args(call, "items", "expected a list of items").error());
  // A lone item is wrapped, so {"text": "A"} is read as [{"text": "A"}].
  const Json list = given->is_array() ? *given : Json::array({*given});
  std::optional<Channel> handler;
  // The channel is read only when "handler" is present; without one, the new items report nothing
  // when chosen.
  if (argument(call, "handler")) {
    auto channel = channel_argument(call, "handler");
    if (!channel) return common::fail(std::move(channel).error());
    handler = *std::move(channel);
  }
  ItemReader reader(call, std::move(handler));
  // Items start at depth 1 here. A Menu made by "new" is itself at depth 1, so its given items
  // start at depth 2.
  auto items = reader.items(menu, list, "items", 1);
  // Every reader error is reported under the "items" key, with its path inside the text.
  if (!items) return common::fail(invalid_args(call, "items", items.error().message).error());
  return *std::move(items);
}

// Every place that shows a menu is refreshed, and the command answers null.
CommandResult changed(App& app) {
  refresh_menus(app);
  return CommandResult(Json(nullptr));
}

CommandResult make(Invocation& call) {
  const Json* kind_name = argument(call, "kind");
  // A missing kind argument ends up here as nullopt and gets the same error as an unknown name.
  const auto kind = kind_name ? kind_named(*kind_name) : std::nullopt;
  if (!kind) return invalid_args(call, "kind", "expected Menu, MenuItem, Submenu, Check, Icon or Predefined");
  std::optional<Channel> handler;
  if (argument(call, "handler")) {
    auto channel = channel_argument(call, "handler");
    if (!channel) return CommandResult(common::fail(std::move(channel).error()));
    handler = *std::move(channel);
  }
  const Json* options = argument(call, "options");
  ItemReader reader(call, std::move(handler));
  // The empty `where` leaves errors on the top node's own fields unprefixed, while nested ones
  // read "items[i]: ...".
  auto node = reader.node(*kind, options ? *options : Json(nullptr), "", 1);
  if (!node) return invalid_args(call, "options", node.error().message);
  return CommandResult(menu_node_reference(call.app, *node));
}

// Builds a Menu holding one File submenu with Close Window, a separator and Quit. The items are
// made with no channel, since they do their work in the shell.
CommandResult create_default(Invocation& call) {
  auto item = [&](Kind kind, Action action, std::string text) {
    auto node = new_menu_node(call.app, kind);
    node->id = "menu-" + std::to_string(node->handle);
    node->action = action;
    node->text = std::move(text);
    return node;
  };
  auto file = item(Kind::Submenu, Action::None, "File");
  file->items = {item(Kind::Predefined, Action::CloseWindow, "Close Window"),
                 item(Kind::Predefined, Action::Separator, ""), item(Kind::Predefined, Action::Quit, "Quit")};
  // Only the top menu gets a resource id now; its children get one when the page asks for them
  // through "items" or "get".
  auto menu = item(Kind::Menu, Action::None, "");
  menu->items = {file};
  return CommandResult(menu_node_reference(call.app, menu));
}

CommandResult insert_items(Invocation& call) {
  auto menu = node_argument(call, "rid", true);
  if (!menu) return CommandResult(common::fail(std::move(menu).error()));
  auto& items = (*menu)->items;
  // "prepend" inserts at 0 and "append" at the end; "insert" reads its position below.
  std::size_t at = call.name == "append" ? items.size() : 0;
  if (call.name == "insert") {
    const Json* position = argument(call, "position");
    if (!position || !position->is_number_unsigned()) return invalid_args(call, "position", "expected a whole number");
    // The position may equal the item count, which appends: with 3 items, position 3 appends and 4
    // fails.
    if (position->get<std::uint64_t>() > items.size())
      return fail_text("position " + std::to_string(position->get<std::uint64_t>()) +
                       " is beyond the end of the menu (" + std::to_string(items.size()) + " items)");
    at = static_cast<std::size_t>(position->get<std::uint64_t>());
  }
  // Read only after the position is checked, so a bad position makes no new nodes; loop checks run
  // against this menu.
  auto added = items_argument(call, **menu);
  if (!added) return CommandResult(common::fail(std::move(added).error()));
  // The same node may end up in a menu more than once; nothing here refuses duplicates.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), added->begin(), added->end());
  return changed(call.app);
}

CommandResult remove_items(Invocation& call) {
  auto menu = node_argument(call, "rid", true);
  if (!menu) return CommandResult(common::fail(std::move(menu).error()));
  auto& items = (*menu)->items;
  if (call.name == "remove") {
    auto item = node_argument(call, "item");
    if (!item) return CommandResult(common::fail(std::move(item).error()));
    // Matches by node identity and removes only the first occurrence.
    const auto found = std::find(items.begin(), items.end(), *item);
    if (found == items.end()) return fail_text("the item is not in this menu");
    items.erase(found);
    (void)changed(call.app);
    return CommandResult(Json(nullptr));
  }
  const Json* position = argument(call, "position");
  if (!position || !position->is_number_unsigned()) return invalid_args(call, "position", "expected a whole number");
  // An out-of-range remove_at is not an error; it answers null and changes nothing.
  if (position->get<std::uint64_t>() >= items.size()) return CommandResult(Json(nullptr));
  const auto at = items.begin() + static_cast<std::ptrdiff_t>(position->get<std::uint64_t>());
  // A copy is kept because erase drops the vector's reference; the answer hands the removed node
  // back to the page, possibly under a new resource id.
  const std::shared_ptr<MenuNode> removed = *at;
  items.erase(at);
  (void)changed(call.app);
  return CommandResult(menu_node_reference(call.app, removed));
}

CommandResult popup(Invocation& call) {
  auto menu = node_argument(call, "rid", true);
  if (!menu) return CommandResult(common::fail(std::move(menu).error()));
  // Without a "window" argument the menu pops up over the calling window.
  Window* window = &call.window;
  if (const Json* label = argument(call, "window")) {
    if (!label->is_string()) return invalid_args(call, "window", "expected a window label");
    window = call.app.get_webview_window(label->get_ref<const std::string&>());
    if (!window) return fail_text("window not found");
  }
  std::optional<PhysicalPosition> at;
  if (argument(call, "at")) {
    auto position = tagged_geometry(call, "at", "x", "y", false);
    if (!position) return CommandResult(common::fail(std::move(position).error()));
    double scale = 1;
    // Logical coordinates are scaled to physical ones: x 100 at factor 1.5 becomes 150. lround
    // rounds halves away from zero.
    if (position->logical) {
      auto factor = window->native().scale_factor();
      if (!factor) return command_error(factor.error());
      scale = *factor;
    }
    at = PhysicalPosition{static_cast<std::int32_t>(std::lround(position->a * scale)),
                          static_cast<std::int32_t>(std::lround(position->b * scale))};
  }
  TrayService* service = call.app.backend().tray_service();
  // Checked after the arguments are read, so bad arguments are reported even where popups are
  // unsupported.
  if (!service) return unsupported_command(call);
  // The menu lives as long as it is shown, closed by the page or not.
  auto shown = std::make_shared<ShownMenu>(show_menu(**menu));
  auto keep = *menu;
  const std::string label = window->label();
  App* app = &call.app;
  // The callback holds `shown` and the menu node by value, so both stay alive as long as the
  // service keeps the callback. The popup is not attached with attach_menu, so later changes do
  // not show it again.
  auto status = service->popup_menu(label, shown->model, at, [app, shown, keep, label](std::uint32_t handle) {
    choose_menu_item(*app, *shown, handle, label);
  });
  if (!status) return command_error(status.error());
  return CommandResult(Json(nullptr));
}

// text, set_text, is_enabled, set_enabled, is_checked, set_checked, set_accelerator, set_icon.
CommandResult item_state(Invocation& call) {
  auto node = node_argument(call);
  if (!node) return CommandResult(common::fail(std::move(node).error()));
  MenuNode& item = **node;
  // node_argument already read this argument successfully, so the result holds a value here.
  const std::string rid = std::to_string(*rid_argument(call));
  const std::string_view name = call.name;
  // Check-only queries come before the has_text test, so they fail with the more specific message.
  if (name == "is_checked" || name == "set_checked") {
    if (item.kind != Kind::Check) return fail_text("resource id " + rid + " is not a check item");
    if (name == "is_checked") return CommandResult(Json(item.checked));
    const Json* checked = argument(call, "checked");
    if (!checked || !checked->is_boolean()) return invalid_args(call, "checked", "expected true or false");
    item.checked = checked->get<bool>();
    return changed(call.app);
  }
  if (name == "set_icon") {
    // An absent or null icon argument clears the icon.
    if (item.kind != Kind::Icon) return fail_text("resource id " + rid + " is not an icon item");
    auto icon = image_argument(call, "icon");
    if (!icon) return CommandResult(common::fail(std::move(icon).error()));
    item.icon = *std::move(icon);
    return changed(call.app);
  }
  // Separators and top menus have no text; every query below fails on them.
  if (!item.has_text()) return fail_text("resource id " + rid + " has no text");
  if (name == "text") return CommandResult(Json(item.text));
  if (name == "is_enabled") return CommandResult(Json(item.enabled));
  if (name == "set_text") {
    auto text = text_argument(call, "text");
    if (!text) return CommandResult(common::fail(std::move(text).error()));
    item.text = *std::move(text);
    return changed(call.app);
  }
  if (name == "set_enabled") {
    const Json* enabled = argument(call, "enabled");
    if (!enabled || !enabled->is_boolean()) return invalid_args(call, "enabled", "expected true or false");
    item.enabled = enabled->get<bool>();
    return changed(call.app);
  }
  // set_accelerator
  if (item.holds_items()) return fail_text("resource id " + rid + " takes no accelerator");
  const Json* accelerator = argument(call, "accelerator");
  // With no accelerator argument, any accelerator is removed.
  if (!accelerator) {
    item.accelerator.reset();
    return changed(call.app);
  }
  if (!accelerator->is_string()) return invalid_args(call, "accelerator", "expected a text or null");
  auto parsed = parse_accelerator(accelerator->get_ref<const std::string&>());
  if (!parsed) return invalid_args(call, "accelerator", parsed.error().message);
  item.accelerator = *std::move(parsed);
  return changed(call.app);
}

// Sends each command name to its handler; unknown names give nullopt instead of an error.
std::optional<CommandResult> menu_command(Invocation& call) {
  const std::string_view name = call.name;
  if (name == "new") return make(call);
  if (name == "create_default") return create_default(call);
  if (name == "append" || name == "prepend" || name == "insert") return insert_items(call);
  if (name == "remove" || name == "remove_at") return remove_items(call);
  if (name == "popup") return popup(call);
  if (name == "items" || name == "get") {
    auto menu = node_argument(call, "rid", true);
    if (!menu) return CommandResult(common::fail(std::move(menu).error()));
    if (name == "items") {
      Json list = Json::array();
      // Each reference may register the item under a new resource id.
      for (const auto& item : (*menu)->items) list.push_back(menu_node_reference(call.app, item));
      return CommandResult(std::move(list));
    }
    auto id = text_argument(call, "id");
    if (!id) return CommandResult(common::fail(std::move(id).error()));
    // Only direct children are searched, and the first with a matching id wins; if none matches,
    // the answer is null.
    for (const auto& item : (*menu)->items)
      if (item->id == *id) return CommandResult(menu_node_reference(call.app, item));
    return CommandResult(Json(nullptr));
  }
  if (name == "set_as_window_menu") {
    auto menu = node_argument(call, "rid", true);
    if (!menu) return CommandResult(common::fail(std::move(menu).error()));
    std::string label = call.window.label();
    if (const Json* window = argument(call, "window")) {
      if (!window->is_string()) return invalid_args(call, "window", "expected a window label");
      label = window->get<std::string>();
    }
    // The window must exist and the tray service must be present before the bar is built;
    // set_window_menu then stores it for that label.
    if (!call.app.get_webview_window(label)) return fail_text("window not found");
    if (!call.app.backend().tray_service()) return unsupported_command(call);
    auto status = set_window_menu(call.app, label, *menu);
    if (!status) return command_error(status.error());
    return CommandResult(Json(nullptr));
  }
  // These names are answered with an explaining error instead of nullopt.
  if (name == "set_as_app_menu" || name == "set_as_help_menu_for_nsapp" || name == "set_as_windows_menu_for_nsapp")
    return fail_text("the command " + std::string(call.command) + " exists only on macOS");
  if (name == "text" || name == "set_text" || name == "is_enabled" || name == "set_enabled" || name == "is_checked" ||
      name == "set_checked" || name == "set_accelerator" || name == "set_icon")
    return item_state(call);
  return std::nullopt;
}

}  // namespace

Plugin make_menu_plugin() { return Plugin{"menu", menu_command, {}, ""}; }

}  // namespace shell
