// The deep-link plugin: the desktop URL schemes from its settings, the links the application was
// opened with, and the rule that picks a link out of a command line.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"
#include "shell/core/plugin.h"

namespace shell {

// The host event that hands a new link to every page; its payload is a JSON array of URL texts.
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

class DeepLinkState {
 public:
  // Registers one scheme for the current user: (scheme, application identifier, product name).
  using Registrar =
      std::function<common::Status(std::string_view scheme, std::string_view identifier, std::string_view name)>;

  DeepLinkState(Json settings, Registrar registrar);

  // The plugin's settings; null when the configuration has none.
  const Json& settings() const { return settings_; }
  bool has_settings() const { return !settings_.is_null(); }
  // The desktop schemes in order: `desktop` is one entry or a list of entries, each with its list
  // of `schemes`. Entries or schemes of another shape are passed over.
  std::vector<std::string> desktop_schemes() const;

  // The link a command line (program path first) carries: exactly one argument after the program
  // path, valid text, a URL whose scheme is byte for byte a configured desktop scheme. The URL as
  // the URL serialiser writes it.
  std::optional<std::string> link_from_arguments(const std::vector<platform::Argument>& args) const;

  // What "get_current" answers: the links as a JSON array, null when there are none.
  Json current_links() const;
  void set_current_links(std::vector<std::string> links);

  // Registers `scheme` for the current user; a text that is not a URL scheme is refused.
  common::Status register_scheme(std::string_view scheme, std::string_view identifier, std::string_view name) const;

 private:
  Json settings_;
  Registrar registrar_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

// The forwarding rule on a hand-over's arguments (program path first): when they carry a link, it
// becomes the current link and every page gets kNewUrlEvent. True when a link was forwarded.
bool forward_deep_link(App& app, DeepLinkState& state, const std::vector<std::string>& args);

// The plugin registers schemes with platform::register_url_scheme.
Plugin make_deep_link_plugin();
// The same plugin with another registrar.
Plugin make_deep_link_plugin(DeepLinkState::Registrar registrar);

}  // namespace shell
