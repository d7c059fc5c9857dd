// The "app", "resources" and "image" plugins: application facts, and the images the page holds
// by resource id (the default window icon among them).
#include <limits>

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"
#include "shell/plugins/core/resource_table.h"

namespace shell {
namespace {

// Far beyond any icon or picture a page hands the host, yet small enough that the byte count of
// the largest image fits any size type.
constexpr std::uint64_t kMaxImageSide = 16384;
// The reason given for a width or height above kMaxImageSide; the text repeats that bound, so the
// two must change together.
constexpr std::string_view kImageSideBound = "expected a whole number of at most 16384 pixels";

// Holds an RgbaImage in the resource table, so the page refers to it by the id that add returns.
struct ImageResource final : Resource {
  explicit ImageResource(RgbaImage i) : image(std::move(i)) {}
  RgbaImage image;
};

// Accepts only an integer from 0 to 4294967295. A negative number, a fraction or a text fails,
// with the invalid-args message for "rid" as the error value.
common::Result<std::uint32_t, Json> rid_argument(const Invocation& call) {
  const Json* value = argument(call, "rid");
  if (!value || !value->is_number_integer() || value->get<std::int64_t>() < 0 ||
      value->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
    return common::fail(invalid_args(call, "rid", "expected a resource id").error());
  return value->get<std::uint32_t>();
}

CommandResult invalid_resource(std::uint32_t rid) {
  return common::fail(Json("resource id " + std::to_string(rid) + " is invalid"));
}

// Answers from the shell context; bundle_type is always null and supports_multiple_windows is
// always true.
std::optional<CommandResult> app_command(Invocation& call) {
  const ShellContext& context = call.app.context();
  if (call.name == "version") return CommandResult(Json(context.version));
  if (call.name == "name") return CommandResult(Json(context.product_name));
  if (call.name == "identifier") return CommandResult(Json(context.identifier));
  if (call.name == "shell_version") return CommandResult(Json(std::string(kShellVersion)));
  if (call.name == "supports_multiple_windows") return CommandResult(Json(true));
  if (call.name == "bundle_type") return CommandResult(Json(nullptr));
  // With no default icon the answer is null. Otherwise the icon is copied into a new resource on
  // every call, so two calls give two ids, each closed separately.
  if (call.name == "default_window_icon") {
    if (!context.default_window_icon) return CommandResult(Json(nullptr));
    return CommandResult(
        Json(resource_table(call.app).add(std::make_shared<ImageResource>(*context.default_window_icon))));
  }
  // Listed commands fail with the unsupported error; any other name returns nothing.
  return unsupported_if_listed(
      call, {"app_hide", "app_show", "exit", "fetch_data_store_identifiers", "register_listener", "remove_data_store",
             "remove_listener", "set_app_theme", "set_dock_visibility"});
}

// Only close is handled. A bad rid fails with its argument error, an id the table does not hold
// fails as an invalid resource, and success answers null.
std::optional<CommandResult> resources_command(Invocation& call) {
  if (call.name != "close") return std::nullopt;
  auto rid = rid_argument(call);
  if (!rid) return CommandResult(common::fail(std::move(rid).error()));
  if (!resource_table(call.app).close(*rid)) return invalid_resource(*rid);
  return CommandResult(Json(nullptr));
}

// new checks its arguments, builds the pixels, stores them and answers the new id; size and rgba
// read a stored image back by rid.
std::optional<CommandResult> image_command(Invocation& call) {
  if (call.name == "new") {
    const Json* rgba = argument(call, "rgba");
    const Json* width = argument(call, "width");
    const Json* height = argument(call, "height");
    if (!rgba || !rgba->is_array()) return invalid_args(call, "rgba", "expected an array of bytes");
    // is_number_unsigned rejects negative and fractional sizes. A side of 0 passes, giving an
    // empty image when rgba is empty too.
    if (!width || !width->is_number_unsigned()) return invalid_args(call, "width", "expected a whole number");
    if (!height || !height->is_number_unsigned()) return invalid_args(call, "height", "expected a whole number");
    RgbaImage image;
    // Each side is bounded first, so that the byte count below cannot wrap around.
    const auto w = width->get<std::uint64_t>(), h = height->get<std::uint64_t>();
    if (w > kMaxImageSide) return invalid_args(call, "width", kImageSideBound);
    if (h > kMaxImageSide) return invalid_args(call, "height", kImageSideBound);
    // With both sides at most 16384, the product is at most 16384 × 16384 × 4 = 1073741824, well
    // within uint64_t. For example, 2 × 3 needs 24 bytes.
    if (w * h * 4 != rgba->size()) return invalid_args(call, "rgba", "expected width x height x 4 bytes");
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.rgba.reserve(rgba->size());
    // Each element must be an unsigned integer up to 255. The first bad element ends the command,
    // and the partly filled image is dropped.
    for (const Json& byte : *rgba) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
        return invalid_args(call, "rgba", "expected an array of bytes");
      image.rgba.push_back(byte.get<std::uint8_t>());
    }
    return CommandResult(Json(resource_table(call.app).add(std::make_shared<ImageResource>(std::move(image)))));
  }
  if (call.name == "size" || call.name == "rgba") {
    auto rid = rid_argument(call);
    if (!rid) return CommandResult(common::fail(std::move(rid).error()));
    // An id that get does not resolve to an ImageResource gives the invalid-resource error.
    auto image = resource_table(call.app).get<ImageResource>(*rid);
    if (!image) return invalid_resource(*rid);
    // size answers width and height in pixels; rgba answers the stored bytes as a JSON array, four
    // per pixel, as they were given to new.
    if (call.name == "size") return CommandResult(Json{{"width", image->image.width}, {"height", image->image.height}});
    return CommandResult(Json(image->image.rgba));
  }
  // from_bytes and from_path are known commands but are not carried out here.
  return unsupported_if_listed(call, {"from_bytes", "from_path"});
}

}  // namespace

// Each of these plugins is a name and a command handler, with the remaining fields given empty
// values.
Plugin make_app_plugin() { return Plugin{"app", app_command, {}, ""}; }
Plugin make_resources_plugin() { return Plugin{"resources", resources_command, {}, ""}; }
Plugin make_image_plugin() { return Plugin{"image", image_command, {}, ""}; }

// event, webview and window come from their own makers. menu, path and tray only list their
// commands and fail each one as unsupported. The list runs in name order, from app to window.
std::vector<Plugin> make_core_plugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_image_plugin());
  plugins.push_back(make_unsupported_plugin("menu", {"append",
                                                     "create_default",
                                                     "get",
                                                     "insert",
                                                     "is_checked",
                                                     "is_enabled",
                                                     "items",
                                                     "new",
                                                     "popup",
                                                     "prepend",
                                                     "remove",
                                                     "remove_at",
                                                     "set_accelerator",
                                                     "set_as_app_menu",
                                                     "set_as_help_menu_for_nsapp",
                                                     "set_as_window_menu",
                                                     "set_as_windows_menu_for_nsapp",
                                                     "set_checked",
                                                     "set_enabled",
                                                     "set_icon",
                                                     "set_text",
                                                     "text"}));
  plugins.push_back(make_unsupported_plugin(
      "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}));
  plugins.push_back(make_resources_plugin());
  plugins.push_back(make_unsupported_plugin(
      "tray",
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_window_plugin());
  return plugins;
}

}  // namespace shell
