/*
 * Turns the opener's allowed and denied scope lists into compiled glob patterns and decides
 * whether a URL may be opened. Reading either list fails as a whole on its first malformed value.
 */
#include "shell/plugins/opener/opener_scope.h"

#include <string>

namespace shell {

common::Result<UrlScope::Values> UrlScope::read_values(const std::vector<Json>& values) {
  Values read;
  for (const Json& value : values) {
    const auto url = value.is_object() ? value.find("url") : value.end();
    if (!value.is_object() || url == value.end() || !url->is_string())
      return common::fail("error deserializing scope: expected a map with a text member \"url\", found " +
                          value.dump(-1, ' ', false, Json::error_handler_t::replace));
    auto pattern = common::GlobPattern::compile(url->get_ref<const std::string&>());
    if (!pattern) return common::fail("error deserializing scope: " + pattern.error().message);
    const auto app = value.find("app");
    const bool names_program = app != value.end() && !app->is_null() && *app != false;
    read.push_back(names_program ? std::nullopt : std::optional(std::move(*pattern)));
  }
  return read;
}

bool UrlScope::any_matches(const Values& values, std::string_view url) {
  for (const auto& value : values)
    if (value && value->matches(url)) return true;
  return false;
}

common::Result<UrlScope> UrlScope::read(const ScopeLists& scope) {
  UrlScope read;
  auto allowed = read_values(scope.allowed);
  if (!allowed) return common::fail(std::move(allowed).error());
  auto denied = read_values(scope.denied);
  if (!denied) return common::fail(std::move(denied).error());
  read.allowed_ = std::move(*allowed);
  read.denied_ = std::move(*denied);
  return read;
}

// Denied values are checked before allowed ones. An empty allowed list therefore refuses every
// URL, and a request that names a program is refused before any pattern is tried.
common::Status UrlScope::check(std::string_view url, bool names_program) const {
  if (names_program || any_matches(denied_, url) || !any_matches(allowed_, url))
    return common::fail("Not allowed to open url " + std::string(url));
  return common::ok();
}

}  // namespace shell
