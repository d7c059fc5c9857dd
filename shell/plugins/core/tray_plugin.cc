// The "tray" plugin: notification-area icons as resources the page holds, each with its tooltip,
// title, menu and a channel that hears what the user does with the icon. Closing the resource
// (or remove_by_id) removes the icon at once.
#include <array>
#include <map>

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"
#include "shell/plugins/core/image_resource.h"
#include "shell/plugins/core/menu_model.h"

namespace shell {
namespace {

// A tray icon that the page holds by resource id. It also works as a menu attachment, and it hands
// weak references of itself to the native callbacks.
class TrayIcon final : public Resource, public MenuAttachment, public std::enable_shared_from_this<TrayIcon> {
 public:
  // Takes a fresh snapshot of the attached menu (or clears it when there is none), then sends the
  // whole state to the native icon and returns that update's status.
  common::Status show() {
    if (menu) {
      shown = show_menu(*menu);
      state.menu = shown.model;
    } else {
      shown = ShownMenu{};
      state.menu.reset();
    }
    return native->update(state);
  }

  // Re-shows only when the menu's current model differs from the last one shown, so an unchanged
  // menu costs no native update; the update's status is dropped.
  void refresh() override {
    if (menu && show_menu(*menu).model != shown.model) (void)show();
  }

  // Everything the native icon is given on creation and on each update.
  TrayIconState state;
  std::shared_ptr<MenuNode> menu;
  // The menu snapshot last sent; menu choices are looked up in it by handle.
  ShownMenu shown;
  // Empty when the page gave no handler; events are then not sent anywhere.
  std::optional<Channel> handler;
  std::unique_ptr<NativeTrayIcon> native;
  // Stays 0 until the icon is added to the resource table at the end of make.
  std::uint32_t rid = 0;
};

// Per-application tray bookkeeping: a counter for generated ids and the ids in use. It holds weak
// pointers, so the registry alone never keeps an icon alive, and std::less<> allows lookup by
// string_view.
struct TrayRegistry {
  std::uint32_t next = 1;
  std::map<std::string, std::weak_ptr<TrayIcon>, std::less<>> by_id;
};

// Created on first use and then kept by the app, like the resource table.
TrayRegistry& registry(App& app) {
  if (auto* state = app.try_state<TrayRegistry>()) return *state;
  app.manage(std::make_shared<TrayRegistry>());
  return *app.try_state<TrayRegistry>();
}

// Null for an unknown id or for an icon that no longer exists. An expired entry is erased here, so
// the id of a closed icon can be used again.
std::shared_ptr<TrayIcon> find(App& app, std::string_view id) {
  TrayRegistry& trays = registry(app);
  const auto it = trays.by_id.find(id);
  if (it == trays.by_id.end()) return nullptr;
  auto icon = it->second.lock();
  if (!icon) trays.by_id.erase(it);
  return icon;
}

// Indexed by the numeric value of event.kind and event.button, so their order must follow those
// enums.
constexpr std::array<std::string_view, 5> kEventTypes = {"Click", "DoubleClick", "Enter", "Move", "Leave"};
constexpr std::array<std::string_view, 3> kButtons = {"Left", "Right", "Middle"};

// For example, a left-button release gives
// {"type":"Click","id":…,"position":…,"rect":…,"button":"Left","buttonState":"Up"}; a Move has no
// button fields, and a DoubleClick has a button but no state.
Json event_json(const std::string& id, const TrayIconEvent& event) {
  Json out{{"type", std::string(kEventTypes[static_cast<std::size_t>(event.kind)])},
           {"id", id},
           {"position", to_json(event.position)},
           {"rect", {{"position", to_json(event.rect_position)}, {"size", to_json(event.rect_size)}}}};
  if (event.kind == TrayIconEvent::Kind::Click || event.kind == TrayIconEvent::Kind::DoubleClick)
    out["button"] = std::string(kButtons[static_cast<std::size_t>(event.button)]);
  if (event.kind == TrayIconEvent::Kind::Click)
    out["buttonState"] = event.state == TrayIconEvent::ButtonState::Up ? "Up" : "Down";
  return out;
}

// A failure whose payload is a bare JSON text, not an invalid-argument record.
CommandResult fail_text(std::string text) { return common::fail(Json(std::move(text))); }

// Larger icons than this are not what a notification area shows, and would make every update heavy.
constexpr std::uint32_t kMaxIconSide = 1024;

// A null image (no icon) passes. A present one must be 1 to 1024 on each side: 1024×1024 is
// accepted, while 1025×16 or 0×16 is refused.
common::Result<std::shared_ptr<const RgbaImage>> tray_image(App& app, const Json& value) {
  auto image = image_value(app, value);
  // Errors from image_value are passed on unchanged.
  if (!image) return image;
  const auto& icon = *image;
  if (icon && (icon->width == 0 || icon->height == 0 || icon->width > kMaxIconSide || icon->height > kMaxIconSide))
    return common::fail("an icon is 1 to " + std::to_string(kMaxIconSide) + " pixels wide and high");
  return image;
}

// A text or null (empty) under `key` of `object`.
common::Result<std::string> optional_text(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return common::fail("expected a text");
  return it->get<std::string>();
}

// Three outcomes: an empty optional for absent or null, the boolean, or an error for any other
// type.
common::Result<std::optional<bool>> optional_flag(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<bool>();
  if (!it->is_boolean()) return common::fail("expected true or false");
  return std::optional<bool>(it->get<bool>());
}

// The menu under `key`: a menu's resource id, or null for none.
common::Result<std::shared_ptr<MenuNode>> menu_value(App& app, const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::shared_ptr<MenuNode>();
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return common::fail("expected a menu's resource id");
  auto menu = resource_table(app).get<MenuNode>(it->get<std::uint32_t>());
  if (!menu || !menu->holds_items())
    return common::fail("resource id " + std::to_string(it->get<std::uint64_t>()) + " is not a menu");
  return menu;
}

// Reads and checks every option before the native icon exists, so a bad option leaves nothing
// created or registered. Only after the native icon is made is the icon added to the resource
// table, the registry and the menu machinery.
CommandResult make(Invocation& call) {
  TrayService* service = call.app.backend().tray_service();
  if (!service) return unsupported_command(call);
  const Json* given = argument(call, "options");
  if (given && !given->is_object()) return invalid_args(call, "options", "expected the tray icon's options");
  const Json options = given ? *given : Json::object();
  // Reports each problem under the "options" argument as "`key`: reason".
  auto bad = [&](std::string_view key, const std::string& why) {
    std::string text(1, '`');
    text.append(key).append("`: ").append(why);
    return invalid_args(call, "options", text);
  };

  auto icon = std::make_shared<TrayIcon>();
  TrayIconState& state = icon->state;
  auto id = optional_text(options, "id");
  if (!id) return bad("id", id.error().message);
  // Without an id the counter supplies one, e.g. "tray-1", then "tray-2". The counter advances
  // even when this call later fails.
  state.id = id->empty() ? "tray-" + std::to_string(registry(call.app).next++) : *id;
  // This check also catches a generated id that a page already chose itself, e.g. an explicit
  // "tray-1".
  if (find(call.app, state.id)) return fail_text("a tray icon with the id " + state.id + " already exists");
  if (const auto it = options.find("icon"); it != options.end()) {
    auto image = tray_image(call.app, *it);
    if (!image) return bad("icon", image.error().message);
    state.icon = *std::move(image);
  }
  auto tooltip = optional_text(options, "tooltip");
  if (!tooltip) return bad("tooltip", tooltip.error().message);
  state.tooltip = *std::move(tooltip);
  auto title = optional_text(options, "title");
  if (!title) return bad("title", title.error().message);
  state.title = *std::move(title);
  auto on_left = optional_flag(options, "showMenuOnLeftClick");
  if (!on_left) return bad("showMenuOnLeftClick", on_left.error().message);
  // The menu opens on left click unless the page says false.
  state.menu_on_left_click = on_left->value_or(true);
  // Template icons and a folder for icon files mean nothing here: icons go as pixels.
  if (auto flag = optional_flag(options, "iconAsTemplate"); !flag) return bad("iconAsTemplate", flag.error().message);
  if (auto path = optional_text(options, "tempDirPath"); !path) return bad("tempDirPath", path.error().message);
  auto menu = menu_value(call.app, options, "menu");
  if (!menu) return bad("menu", menu.error().message);
  icon->menu = *std::move(menu);
  // The handler is parsed only when given; a malformed one fails the whole call.
  if (argument(call, "handler")) {
    auto channel = channel_argument(call, "handler");
    if (!channel) return CommandResult(common::fail(std::move(channel).error()));
    icon->handler = *std::move(channel);
  }

  // The menu snapshot is taken before creation, so the native icon starts with its menu and
  // choices can be matched to it.
  if (icon->menu) icon->state.menu = (icon->shown = show_menu(*icon->menu)).model;
  TrayIconCallbacks callbacks;
  // The callbacks capture a weak pointer, so they never keep the icon alive and do nothing once it
  // is gone.
  callbacks.on_event = [weak = icon->weak_from_this()](const TrayIconEvent& event) {
    if (auto self = weak.lock(); self && self->handler) self->handler->send(event_json(self->state.id, event));
  };
  callbacks.on_menu_choice = [app = &call.app, weak = icon->weak_from_this()](std::uint32_t handle) {
    // Choices are resolved against the snapshot from the latest show.
    if (auto self = weak.lock()) choose_menu_item(*app, self->shown, handle, "");
  };
  auto native = service->create_tray_icon(state, std::move(callbacks));
  // On failure nothing has been registered yet, so no cleanup is needed.
  if (!native) return command_error(native.error());
  icon->native = *std::move(native);
  icon->rid = resource_table(call.app).add(icon);
  registry(call.app).by_id[state.id] = icon;
  attach_menu(call.app, icon);
  return CommandResult(Json{{"rid", icon->rid}, {"id", state.id}});
}

// The setters: one argument each besides the icon's resource id.
CommandResult change(Invocation& call) {
  auto rid = rid_argument(call);
  if (!rid) return CommandResult(common::fail(std::move(rid).error()));
  auto icon = resource_table(call.app).get<TrayIcon>(*rid);
  if (!icon) return invalid_resource(*rid);
  TrayIconState& state = icon->state;
  const std::string_view name = call.name;
  const Json& args = call.args;
  auto bad = [&](std::string_view key, const std::string& why) { return invalid_args(call, key, why); };

  if (name == "set_icon" || name == "set_icon_with_as_template") {
    // A missing "icon" counts as null.
    auto image = tray_image(call.app, args.contains("icon") ? args["icon"] : Json(nullptr));
    if (!image) return bad("icon", image.error().message);
    // asTemplate is only type-checked; its value is not used.
    if (name == "set_icon_with_as_template")
      if (auto flag = optional_flag(args, "asTemplate"); !flag) return bad("asTemplate", flag.error().message);
    state.icon = *std::move(image);
  } else if (name == "set_icon_as_template") {
    auto flag = optional_flag(args, "asTemplate");
    // An absent or null asTemplate is refused too, so a boolean is required even though it is then
    // ignored.
    if (!flag || !*flag) return bad("asTemplate", "expected true or false");
    return CommandResult(Json(nullptr));
  } else if (name == "set_temp_dir_path") {
    if (auto path = optional_text(args, "path"); !path) return bad("path", path.error().message);
    return CommandResult(Json(nullptr));
  } else if (name == "set_menu") {
    auto menu = menu_value(call.app, args, "menu");
    if (!menu) return bad("menu", menu.error().message);
    // A null menu detaches it; show then clears state.menu.
    icon->menu = *std::move(menu);
  } else if (name == "set_title" || name == "set_tooltip") {
    const std::string_view key = name == "set_title" ? "title" : "tooltip";
    auto text = optional_text(args, key);
    if (!text) return bad(key, text.error().message);
    (name == "set_title" ? state.title : state.tooltip) = *std::move(text);
  } else {
    // Only set_visible and set_show_menu_on_left_click reach this branch, since tray_command
    // routes no other names here. Both require a boolean; absent or null is refused.
    const std::string_view key = name == "set_visible" ? "visible" : "onLeft";
    auto flag = optional_flag(args, key);
    if (!flag || !*flag) return bad(key, "expected true or false");
    (name == "set_visible" ? state.visible : state.menu_on_left_click) = **flag;
  }
  // Each accepted change re-snapshots the menu and resends the full state.
  auto shown = icon->show();
  if (!shown) return command_error(shown.error());
  return CommandResult(Json(nullptr));
}

// Returns nullopt for names this plugin does not handle.
std::optional<CommandResult> tray_command(Invocation& call) {
  const std::string_view name = call.name;
  if (name == "new") return make(call);
  if (name == "get_by_id" || name == "remove_by_id") {
    auto id = text_argument(call, "id");
    if (!id) return CommandResult(common::fail(std::move(id).error()));
    auto icon = find(call.app, *id);
    // get_by_id answers the rid, or null when no live icon has that id.
    if (name == "get_by_id") return CommandResult(icon ? Json(icon->rid) : Json(nullptr));
    if (!icon) return fail_text("no tray icon has the id " + *id);
    const std::uint32_t rid = icon->rid;
    // Drops this function's own strong reference before the table entry is erased. The registry
    // entry is now expired and is removed on the next find.
    icon.reset();
    (void)resource_table(call.app).close(rid);
    return CommandResult(Json(nullptr));
  }
  // These names are routed to change, whose final else branch covers set_visible and
  // set_show_menu_on_left_click.
  static constexpr std::array<std::string_view, 9> kSetters = {"set_icon",
                                                               "set_icon_as_template",
                                                               "set_icon_with_as_template",
                                                               "set_menu",
                                                               "set_show_menu_on_left_click",
                                                               "set_title",
                                                               "set_tooltip",
                                                               "set_visible",
                                                               "set_temp_dir_path"};
  for (std::string_view setter : kSetters)
    if (name == setter) return change(call);
  return std::nullopt;
}

}  // namespace

// No setup step and no page script.
Plugin make_tray_plugin() { return Plugin{"tray", tray_command, {}, ""}; }

}  // namespace shell
