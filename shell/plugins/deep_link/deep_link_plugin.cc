/*
 * Implements the deep-link plugin. At setup it reads the desktop schemes from the settings and
 * records a link found on the process's own command line. Later hand-overs go through
 * forward_deep_link, which replaces the current link and emits kNewUrlEvent to the pages. The
 * page's only command, get_current, reads the stored links under the state's mutex.
 */
#include "shell/plugins/deep_link/deep_link_plugin.h"

#include <memory>

#include "common/url.h"
#include "platform/url_scheme.h"
#include "shell/core/app.h"

namespace shell {
namespace {

// Appends each string in entry.schemes in order. A non-object entry, a missing or non-array
// "schemes", or a non-string element adds nothing.
void collect_schemes(const Json& entry, std::vector<std::string>& out) {
  if (!entry.is_object()) return;
  const auto schemes = entry.find("schemes");
  if (schemes == entry.end() || !schemes->is_array()) return;
  for (const Json& scheme : *schemes)
    if (scheme.is_string()) out.push_back(scheme.get<std::string>());
}

}  // namespace

DeepLinkState::DeepLinkState(Json settings, Registrar registrar)
    : settings_(std::move(settings)), registrar_(std::move(registrar)) {}

// Either {"schemes":["a"]} or [{"schemes":["a"]},{"schemes":["b","c"]}] works; the second gives a,
// b, c. Settings that are not an object give none.
std::vector<std::string> DeepLinkState::desktop_schemes() const {
  std::vector<std::string> schemes;
  if (!settings_.is_object()) return schemes;
  const auto desktop = settings_.find("desktop");
  if (desktop == settings_.end()) return schemes;
  if (desktop->is_array()) {
    for (const Json& entry : *desktop) collect_schemes(entry, schemes);
  } else {
    collect_schemes(*desktop, schemes);
  }
  return schemes;
}

std::optional<std::string> DeepLinkState::link_from_arguments(const std::vector<platform::Argument>& args) const {
  if (args.size() != 2 || !args[1].valid) return std::nullopt;
  const auto url = common::Url::parse(args[1].text);
  if (!url) return std::nullopt;
  for (const std::string& scheme : desktop_schemes())
    if (url->scheme() == scheme) return url->href();
  return std::nullopt;
}

Json DeepLinkState::current_links() const {
  // The mutex keeps reads and replacements of the current links from overlapping.
  std::lock_guard lock(mutex_);
  return current_.empty() ? Json(nullptr) : Json(current_);
}

void DeepLinkState::set_current_links(std::vector<std::string> links) {
  std::lock_guard lock(mutex_);
  current_ = std::move(links);
}

common::Status DeepLinkState::register_scheme(std::string_view scheme, std::string_view identifier,
                                              std::string_view name) const {
  // Anything else could reach outside the scheme's own registry key or file.
  if (!common::is_url_scheme(scheme)) return common::fail("not a URL scheme: " + std::string(scheme));
  // Checked after the scheme test, so a malformed scheme is refused first.
  if (!registrar_) return common::fail("no scheme registrar");
  return registrar_(scheme, identifier, name);
}

bool forward_deep_link(App& app, DeepLinkState& state, const std::vector<std::string>& args) {
  if (!state.has_settings() || args.size() != 2) return false;
  // Hand-over strings are taken as valid text, so only the count and the URL rules decide.
  const std::vector<platform::Argument> arguments{{args[0], true}, {args[1], true}};
  const auto link = state.link_from_arguments(arguments);
  if (!link) return false;
  state.set_current_links({*link});
  // The same link goes to the pages as a one-element array.
  app.emit(kNewUrlEvent, Json::array({*link}));
  return true;
}

Plugin make_deep_link_plugin() { return make_deep_link_plugin(platform::register_url_scheme); }

Plugin make_deep_link_plugin(DeepLinkState::Registrar registrar) {
  Plugin plugin;
  plugin.name = "deep-link";
  plugin.setup = [registrar = std::move(registrar)](App& app, PluginHandle handle) {
    auto state = std::make_shared<DeepLinkState>(std::move(handle.settings), registrar);
    // A start through the URL scheme: the page reads this link once it has loaded.
    if (state->has_settings())
      if (auto link = state->link_from_arguments(platform::process_arguments())) state->set_current_links({*link});
    app.manage(std::move(state));
    return common::ok();
  };
  plugin.commands = [](Invocation& call) -> std::optional<CommandResult> {
    if (call.name != "get_current") return std::nullopt;
    // Answers null if setup has not stored the state.
    auto* state = call.app.try_state<DeepLinkState>();
    return CommandResult(state ? state->current_links() : Json(nullptr));
  };
  return plugin;
}

}  // namespace shell
