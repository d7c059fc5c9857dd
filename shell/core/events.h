// Host-side event listening: which page listens to which event, aimed at which target. An event
// reaches a page only through a registration that an admitted listen call made in the page's
// current document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/core/json.h"

namespace shell {

// What a listener listens on, and where an emitted event is aimed. In this shell a window and its
// one web view carry the same label, so the labelled kinds name the same page.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for the labelled kinds
  bool operator==(const EventTarget&) const = default;
  bool labelled() const { return kind != Kind::Any && kind != Kind::App; }
};

// A target as the page writes it: a label text, or {"kind": ..., "label": ...}.
common::Result<EventTarget> event_target_from_json(const Json& value);

// Event names are kept to a plain alphabet so that a name can never smuggle markup or code.
bool valid_event_name(std::string_view name);

struct Listener {
  std::string event;
  std::uint64_t handler = 0;
  EventTarget target;
};

// Whether an event aimed at `aim` reaches a listener with target `listening` in the page of the
// window labelled `page_label`:
//  - aimed at every page (emit, host events): every listener;
//  - aimed at the application: listeners on Any or App;
//  - aimed at a label: listeners on that label, and the Any listeners of that label's page.
bool reaches(const EventTarget& aim, const EventTarget& listening, std::string_view page_label);

// The handler ids of `listeners` that an event named `event` aimed at `aim` reaches.
std::vector<std::uint64_t> reached_handlers(const std::vector<Listener>& listeners, std::string_view event,
                                            const EventTarget& aim, std::string_view page_label);

}  // namespace shell
