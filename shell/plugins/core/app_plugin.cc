// The "app", "resources" and "image" plugins: application facts, and the images the page holds
// by resource id (the default window icon among them).
#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"
#include "shell/plugins/core/image_resource.h"
#include "shell/plugins/core/resource_table.h"

namespace shell {
namespace {

std::optional<CommandResult> app_command(Invocation& call) {
  const ShellContext& context = call.app.context();
  if (call.name == "version") return CommandResult(Json(context.version));
  if (call.name == "name") return CommandResult(Json(context.product_name));
  if (call.name == "identifier") return CommandResult(Json(context.identifier));
  if (call.name == "shell_version") return CommandResult(Json(std::string(kShellVersion)));
  if (call.name == "supports_multiple_windows") return CommandResult(Json(true));
  if (call.name == "bundle_type") return CommandResult(Json(nullptr));
  if (call.name == "default_window_icon") {
    if (!context.default_window_icon) return CommandResult(Json(nullptr));
    return CommandResult(
        Json(resource_table(call.app).add(std::make_shared<ImageResource>(*context.default_window_icon))));
  }
  return unsupported_if_listed(
      call, {"app_hide", "app_show", "exit", "fetch_data_store_identifiers", "register_listener", "remove_data_store",
             "remove_listener", "set_app_theme", "set_dock_visibility"});
}

std::optional<CommandResult> resources_command(Invocation& call) {
  if (call.name != "close") return std::nullopt;
  auto rid = rid_argument(call);
  if (!rid) return CommandResult(common::fail(std::move(rid).error()));
  if (!resource_table(call.app).close(*rid)) return invalid_resource(*rid);
  return CommandResult(Json(nullptr));
}

std::optional<CommandResult> image_command(Invocation& call) {
  if (call.name == "new") {
    auto image = image_from_json(call.args);
    if (!image) return invalid_args(call, image.error().field, image.error().reason);
    return CommandResult(Json(resource_table(call.app).add(std::make_shared<ImageResource>(*std::move(image)))));
  }
  if (call.name == "size" || call.name == "rgba") {
    auto rid = rid_argument(call);
    if (!rid) return CommandResult(common::fail(std::move(rid).error()));
    auto image = resource_table(call.app).get<ImageResource>(*rid);
    if (!image) return invalid_resource(*rid);
    if (call.name == "size") return CommandResult(Json{{"width", image->image.width}, {"height", image->image.height}});
    return CommandResult(Json(image->image.rgba));
  }
  return unsupported_if_listed(call, {"from_bytes", "from_path"});
}

}  // namespace

Plugin make_app_plugin() { return Plugin{"app", app_command, {}, ""}; }
Plugin make_resources_plugin() { return Plugin{"resources", resources_command, {}, ""}; }
Plugin make_image_plugin() { return Plugin{"image", image_command, {}, ""}; }

std::vector<Plugin> make_core_plugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_image_plugin());
  plugins.push_back(make_menu_plugin());
  plugins.push_back(make_unsupported_plugin(
      "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}));
  plugins.push_back(make_resources_plugin());
  plugins.push_back(make_tray_plugin());
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_window_plugin());
  return plugins;
}

}  // namespace shell
