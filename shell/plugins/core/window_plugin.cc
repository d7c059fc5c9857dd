// The "window" plugin: the window commands the page sends, acting on the window named by the
// `label` argument (the command check has already looked at the sender). Sizes and positions
// arrive tagged Logical or Physical and are answered in physical pixels.
#include <cmath>

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"

namespace shell {

// The script this plugin adds to every page.
extern const std::string_view page_script_drag_region;

namespace {

// With no label, the sending window is used. A non-string label is an argument error, and an
// unknown label fails with the text "window not found".
common::Result<Window*, Json> target_window(const Invocation& call) {
  const Json* label = argument(call, "label");
  if (!label) return &call.window;
  if (!label->is_string()) return common::fail(invalid_args(call, "label", "expected a window label").error());
  Window* window = call.app.get_webview_window(label->get_ref<const std::string&>());
  if (!window) return common::fail(Json("window not found"));
  return window;
}

// Maps a failure to a command error and a value to its to_json form.
template <class T>
CommandResult answer(common::Result<T> result) {
  if (!result) return command_error(result.error());
  return CommandResult(Json(to_json(*result)));
}

// A successful status answers null.
CommandResult answer(common::Status status) {
  if (!status) return command_error(status.error());
  return CommandResult(Json(nullptr));
}

common::Result<double> scale_of(Window& window) { return window.native().scale_factor(); }

std::optional<CommandResult> window_command(Invocation& call) {
  Backend& backend = call.app.backend();
  if (call.name == "get_all_windows") {
    Json labels = Json::array();
    for (Window* window : call.app.windows()) labels.push_back(window->label());
    return CommandResult(std::move(labels));
  }
  // These commands need no window, so they are answered before any label lookup.
  if (call.name == "cursor_position") return answer(backend.cursor_position());
  if (call.name == "primary_monitor") return answer(backend.primary_monitor());
  if (call.name == "monitor_from_point") {
    const Json* x = argument(call, "x");
    const Json* y = argument(call, "y");
    if (!x || !x->is_number()) return invalid_args(call, "x", "expected a number");
    if (!y || !y->is_number()) return invalid_args(call, "y", "expected a number");
    return answer(backend.monitor_from_point(x->get<double>(), y->get<double>()));
  }

  // Only these names need a target window. Any other name is either answered as unsupported from
  // the list or left unhandled.
  static const std::vector<std::string> kWindowCommands = {
      "is_visible",     "show",       "hide",          "set_focus",       "unminimize",
      "destroy",        "set_size",   "set_position",  "current_monitor", "scale_factor",
      "outer_position", "inner_size", "set_resizable", "start_dragging",  "internal_toggle_maximize"};
  if (std::find(kWindowCommands.begin(), kWindowCommands.end(), call.name) == kWindowCommands.end())
    return unsupported_if_listed(
        call,
        {"activity_name", "available_monitors", "inner_position", "is_always_on_top", "is_closable", "is_decorated",
         "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
         "is_minimized", "is_resizable", "outer_size", "scene_identifier", "set_badge_count", "theme", "title"});

  auto target = target_window(call);
  // A bad or unknown label ends the call here, before any native call.
  if (!target) return CommandResult(common::fail(std::move(target).error()));
  Window& window = **target;
  NativeWindow& native = window.native();

  // is_visible and scale_factor answer the raw boolean or number, without to_json.
  if (call.name == "is_visible") {
    auto visible = native.is_visible();
    if (!visible) return command_error(visible.error());
    return CommandResult(Json(*visible));
  }
  if (call.name == "show") return answer(native.show());
  if (call.name == "hide") return answer(native.hide());
  if (call.name == "set_focus") return answer(native.set_focus());
  if (call.name == "unminimize") return answer(native.unminimize());
  if (call.name == "destroy") return answer(native.destroy());
  if (call.name == "current_monitor") return answer(native.current_monitor());
  if (call.name == "outer_position") return answer(native.outer_position());
  if (call.name == "inner_size") return answer(native.inner_size());
  if (call.name == "start_dragging") return answer(native.start_dragging());
  if (call.name == "scale_factor") {
    auto scale = native.scale_factor();
    if (!scale) return command_error(scale.error());
    return CommandResult(Json(*scale));
  }
  if (call.name == "set_resizable") {
    const Json* value = argument(call, "value");
    if (!value || !value->is_boolean()) return invalid_args(call, "value", "expected true or false");
    return answer(native.set_resizable(value->get<bool>()));
  }
  if (call.name == "internal_toggle_maximize") {
    // Only a window the user may resize is maximized from the page's drag region.
    if (!window.config().resizable || !window.config().maximizable) return CommandResult(Json(nullptr));
    return answer(native.toggle_maximize());
  }
  // set_size and set_position
  const bool size = call.name == "set_size";
  // Size reads width and height, position reads x and y, each under "value".
  auto geometry =
      size ? tagged_geometry(call, "value", "width", "height", true) : tagged_geometry(call, "value", "x", "y", false);
  if (!geometry) return CommandResult(common::fail(std::move(geometry).error()));
  double scale = 1;
  // Logical values are multiplied by the window's scale factor; physical ones keep a scale of 1.
  if (geometry->logical) {
    auto factor = scale_of(window);
    if (!factor) return command_error(factor.error());
    scale = *factor;
  }
  // std::lround rounds halves away from zero. For example, logical 800×600.5 at scale 1.5 gives
  // 1200×901 physical pixels.
  if (size)
    return answer(native.set_size({static_cast<std::uint32_t>(std::lround(geometry->a * scale)),
                                   static_cast<std::uint32_t>(std::lround(geometry->b * scale))}));
  return answer(native.set_position({static_cast<std::int32_t>(std::lround(geometry->a * scale)),
                                     static_cast<std::int32_t>(std::lround(geometry->b * scale))}));
}

}  // namespace

// The drag-region script of every page sends start_dragging and internal_toggle_maximize.
Plugin make_window_plugin() { return Plugin{"window", window_command, {}, std::string(page_script_drag_region)}; }

}  // namespace shell
