/*
 * Handles the page's notification commands. Every permission query answers granted without asking
 * the host, and notify builds a desktop notification from the page's options and hands it to the
 * backend. A fixed list of other command names goes to unsupported_if_listed. The plugin also
 * carries the page script text from page_script_notification.
 */
#include "shell/plugins/notification/notification_plugin.h"

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"

namespace shell {

extern const std::string_view page_script_notification;

namespace {

// The text of an option, or empty when it is not a text.
std::string option_text(const Json& options, const char* key) {
  const auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Title, body and icon are read only when they are texts; any other value counts as empty. So
// {"title": 5} is refused for lacking a title, while a missing body or icon is allowed. The
// application name always comes from the product name, never from the page.
CommandResult notify(Invocation& call) {
  const Json* options = argument(call, "options");
  if (!options || !options->is_object()) return invalid_args(call, "options", "expected the notification's options");
  DesktopNotification notification;
  notification.title = option_text(*options, "title");
  notification.body = option_text(*options, "body");
  notification.icon = option_text(*options, "icon");
  notification.app_name = call.app.context().product_name;
  if (notification.title.empty()) return invalid_args(call, "options", "a notification needs a title");
  // The reply is taken before the backend is called and settled from the backend's callback. A
  // failure to show the notification reaches the page through that reply as a command error.
  call.app.backend().notify(notification, [reply = call.answer_later()](common::Status shown) {
    reply.settle(shown ? CommandResult(Json(nullptr)) : command_error(shown.error()));
  });
  return CommandResult(Json(nullptr));
}

std::optional<CommandResult> notification_command(Invocation& call) {
  if (call.name == "is_permission_granted") return CommandResult(Json(true));
  if (call.name == "request_permission" || call.name == "permission_state" || call.name == "check_permissions")
    return CommandResult(Json("granted"));
  if (call.name == "notify") return notify(call);
  return unsupported_if_listed(
      call, {"batch", "cancel", "create_channel", "delete_channel", "get_active", "get_pending", "list_channels",
             "register_action_types", "register_listener", "remove_active", "remove_listener", "show"});
}

}  // namespace

std::string notification_page_script() { return std::string(page_script_notification); }

Plugin make_notification_plugin() {
  Plugin plugin;
  plugin.name = "notification";
  plugin.commands = notification_command;
  plugin.page_script = notification_page_script();
  return plugin;
}

}  // namespace shell
