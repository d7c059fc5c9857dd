// The "event" plugin: the relay of events between pages. The host keeps the listener
// registrations that admitted listen calls make, per page document, and sends an event only to
// the registrations it reaches; the page's bridge then calls exactly those handlers.
#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/core_plugins.h"

namespace shell {
namespace {

// Reads the "event" text argument and also requires valid_event_name to accept it; a missing or
// non-text argument returns text_argument's own error unchanged.
common::Result<std::string, Json> event_argument(const Invocation& call) {
  auto name = text_argument(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name))
    return common::fail(
        invalid_args(call, "event", "event names hold only letters, digits, '-', '/', ':' and '_'").error());
  return name;
}

// The target under `key`; `fallback` when none is given.
common::Result<EventTarget, Json> target_argument(const Invocation& call, std::string_view key, EventTarget fallback) {
  const Json* given = argument(call, key);
  if (!given) return fallback;
  auto target = event_target_from_json(*given);
  if (!target) return common::fail(invalid_args(call, key, target.error().message).error());
  return *std::move(target);
}

// Handles "listen", "unlisten", "emit" and "emit_to" for the calling window's page; any other
// command name yields nullopt instead of an error.
std::optional<CommandResult> event_command(Invocation& call) {
  if (call.name == "listen") {
    auto event = event_argument(call);
    if (!event) return CommandResult(common::fail(std::move(event).error()));
    const Json* handler = argument(call, "handler");
    if (!handler || !handler->is_number_unsigned()) return invalid_args(call, "handler", "expected a handler id");
    // A listen without "target" registers with a default-constructed EventTarget.
    auto target = target_argument(call, "target", EventTarget{});
    if (!target) return CommandResult(common::fail(std::move(target).error()));
    call.app.listen(call.window, Listener{*std::move(event), handler->get<std::uint64_t>(), *std::move(target)});
    // The answer is the handler id the page gave, the same number it later passes to unlisten as
    // "eventId".
    return CommandResult(*handler);
  }
  if (call.name == "unlisten") {
    auto event = event_argument(call);
    if (!event) return CommandResult(common::fail(std::move(event).error()));
    const Json* id = argument(call, "eventId");
    if (!id || !id->is_number_unsigned()) return invalid_args(call, "eventId", "expected a handler id");
    // The answer is null whether or not a registration with this event and id existed.
    call.app.unlisten(call.window, *event, id->get<std::uint64_t>());
    return CommandResult(Json(nullptr));
  }
  if (call.name == "emit" || call.name == "emit_to") {
    auto event = event_argument(call);
    if (!event) return CommandResult(common::fail(std::move(event).error()));
    const Json* payload = argument(call, "payload");
    // Plain "emit" keeps this default-constructed target; only "emit_to" replaces it.
    EventTarget aim;
    if (call.name == "emit_to") {
      // Checked first because target_argument would otherwise quietly fall back to the default
      // target when the key is absent.
      if (!argument(call, "target")) return invalid_args(call, "target", "a target is required");
      auto target = target_argument(call, "target", EventTarget{});
      if (!target) return CommandResult(common::fail(std::move(target).error()));
      aim = *std::move(target);
    }
    // A missing payload is sent as JSON null.
    call.app.emit_to(aim, *event, payload ? *payload : Json(nullptr));
    return CommandResult(Json(nullptr));
  }
  return std::nullopt;
}

}  // namespace

Plugin make_event_plugin() { return Plugin{"event", event_command, {}, ""}; }

}  // namespace shell
