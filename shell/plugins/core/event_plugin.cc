// The "event" plugin: the relay of events between pages. The bridge script keeps each page's
// handlers; the host sends every event to the pages it is meant for and the page picks its
// listeners, so listen and unlisten only check their arguments.
#include <cctype>

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"

namespace shell {
namespace {

// Event names are kept to a plain alphabet so that a name can never smuggle markup or code.
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

common::Result<std::string, Json> event_argument(const Invocation& call) {
  auto name = text_argument(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name))
    return common::fail(
        invalid_args(call, "event", "event names hold only letters, digits, '-', '/', ':' and '_'").error());
  return name;
}

void send_event(Window& window, const std::string& event, const Json& payload) {
  window.native().post_to_page(
      Json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The label an emit_to target names: a label text, or {kind, label}; nothing for every page.
common::Result<std::optional<std::string>, Json> target_label(const Invocation& call) {
  const Json* target = argument(call, "target");
  if (!target) return common::fail(invalid_args(call, "target", "a target is required").error());
  if (target->is_string()) return std::optional<std::string>(target->get<std::string>());
  if (target->is_object()) {
    const auto kind = target->find("kind");
    if (kind != target->end() && *kind == "Any") return std::optional<std::string>();
    const auto label = target->find("label");
    if (label != target->end() && label->is_string()) return std::optional<std::string>(label->get<std::string>());
  }
  return common::fail(invalid_args(call, "target", "expected a window label").error());
}

std::optional<CommandResult> event_command(Invocation& call) {
  if (call.name == "listen") {
    auto event = event_argument(call);
    if (!event) return CommandResult(common::fail(std::move(event).error()));
    const Json* handler = argument(call, "handler");
    if (!handler || !handler->is_number_unsigned()) return invalid_args(call, "handler", "expected a handler id");
    return CommandResult(*handler);
  }
  if (call.name == "unlisten") {
    auto event = event_argument(call);
    if (!event) return CommandResult(common::fail(std::move(event).error()));
    const Json* id = argument(call, "eventId");
    if (!id || !id->is_number_unsigned()) return invalid_args(call, "eventId", "expected a handler id");
    return CommandResult(Json(nullptr));
  }
  if (call.name == "emit" || call.name == "emit_to") {
    auto event = event_argument(call);
    if (!event) return CommandResult(common::fail(std::move(event).error()));
    const Json* payload = argument(call, "payload");
    const Json body = payload ? *payload : Json(nullptr);
    std::optional<std::string> label;
    if (call.name == "emit_to") {
      auto target = target_label(call);
      if (!target) return CommandResult(common::fail(std::move(target).error()));
      label = std::move(*target);
    }
    for (Window* window : call.app.windows())
      if (!label || window->label() == *label) send_event(*window, *event, body);
    return CommandResult(Json(nullptr));
  }
  return std::nullopt;
}

}  // namespace

Plugin make_event_plugin() { return Plugin{"event", event_command, {}, ""}; }

}  // namespace shell
