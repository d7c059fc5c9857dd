// The "webview" plugin: the page asks for a new window (with its one web view) by sending a
// window record.
#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"

namespace shell {
namespace {

// create_webview_window turns the options record into a window config and asks the app for a
// window, answering null on success. get_all_webviews lists one entry per window, pairing its web
// view label with the window label.
std::optional<CommandResult> webview_command(Invocation& call) {
  if (call.name == "create_webview_window") {
    const Json* options = argument(call, "options");
    if (!options || !options->is_object()) return invalid_args(call, "options", "expected a window record");
    auto config = window_config_from_json(*options);
    if (!config) return invalid_args(call, "options", config.error().message);
    auto window = call.app.create_window(*config);
    if (!window) return command_error(window.error());
    return CommandResult(Json(nullptr));
  }
  if (call.name == "get_all_webviews") {
    Json labels = Json::array();
    for (Window* window : call.app.windows())
      labels.push_back(Json{{"label", window->webview_label()}, {"windowLabel", window->label()}});
    return CommandResult(std::move(labels));
  }
  // The listed names get the unsupported answer.
  return unsupported_if_listed(call, {"internal_toggle_devtools", "webview_position", "webview_size"});
}

}  // namespace

Plugin make_webview_plugin() { return Plugin{"webview", webview_command, {}, ""}; }

}  // namespace shell
