/*
 * Decides which registered listeners an emitted event reaches. event_target_from_json turns a
 * page's target into an EventTarget, and valid_event_name restricts names. reached_handlers walks
 * the listeners and keeps those whose event name matches exactly and whose target reaches accepts
 * for the aim.
 */
#include "shell/core/events.h"

#include <array>
#include <cctype>

namespace shell {
namespace {

constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> kKinds = {{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

}  // namespace

common::Result<EventTarget> event_target_from_json(const Json& value) {
  // A bare label text means AnyLabel.
  if (value.is_string()) return EventTarget{EventTarget::Kind::AnyLabel, value.get<std::string>()};
  if (!value.is_object()) return common::fail("expected a label or {kind, label}");
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return common::fail("a target needs a kind");
  EventTarget target;
  bool known = false;
  // Kind names compare case-sensitively, so "window" is unknown; at most one entry matches because
  // the names are distinct.
  for (const auto& [name, k] : kKinds)
    if (*kind == name) target.kind = k, known = true;
  if (!known) return common::fail("unknown target kind " + kind->get<std::string>());
  // For Any and App, any "label" member is ignored and the label stays empty.
  if (target.labelled()) {
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return common::fail("a target of this kind needs a label");
    target.label = label->get<std::string>();
  }
  return target;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // For example, "my-app:ready" passes, and "a b" fails on the space.
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

bool reaches(const EventTarget& aim, const EventTarget& listening, std::string_view page_label) {
  switch (aim.kind) {
    case EventTarget::Kind::Any:
      return true;
    case EventTarget::Kind::App:
      return listening.kind == EventTarget::Kind::Any || listening.kind == EventTarget::Kind::App;
    default:
      // An aim of Window "main" reaches an Any listener only in the page labelled "main". Any
      // labelled listener with the same label is also reached whatever its kind: a Webview "main"
      // listener hears a Window "main" aim. App listeners are never reached by a labelled aim.
      if (listening.kind == EventTarget::Kind::Any) return page_label == aim.label;
      return listening.labelled() && listening.label == aim.label;
  }
}

std::vector<std::uint64_t> reached_handlers(const std::vector<Listener>& listeners, std::string_view event,
                                            const EventTarget& aim, std::string_view page_label) {
  std::vector<std::uint64_t> handlers;
  for (const Listener& listener : listeners)
    if (listener.event == event && reaches(aim, listener.target, page_label)) handlers.push_back(listener.handler);
  return handlers;
}

}  // namespace shell
