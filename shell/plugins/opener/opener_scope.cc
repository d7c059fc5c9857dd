#include "shell/plugins/opener/opener_scope.h"

#include <optional>
#include <string>
#include <vector>

#include "common/glob.h"

namespace shell {
namespace {

struct UrlScopeValue {
  std::optional<common::GlobPattern> url;  // absent: the value names a program and matches nothing
};

common::Result<std::vector<UrlScopeValue>> read_values(const std::vector<Json>& values) {
  std::vector<UrlScopeValue> read;
  for (const Json& value : values) {
    const auto url = value.is_object() ? value.find("url") : value.end();
    if (!value.is_object() || url == value.end() || !url->is_string())
      return common::fail("error deserializing scope: expected a map with a text member \"url\", found " +
                          value.dump(-1, ' ', false, Json::error_handler_t::replace));
    auto pattern = common::GlobPattern::compile(url->get_ref<const std::string&>());
    if (!pattern) return common::fail("error deserializing scope: " + pattern.error().message);
    const auto app = value.find("app");
    const bool names_program = app != value.end() && !app->is_null() && *app != false;
    read.push_back({names_program ? std::nullopt : std::optional(std::move(*pattern))});
  }
  return read;
}

bool any_matches(const std::vector<UrlScopeValue>& values, std::string_view url) {
  for (const UrlScopeValue& value : values)
    if (value.url && value.url->matches(url)) return true;
  return false;
}

}  // namespace

common::Status check_url_scope(std::string_view url, bool names_program, const ScopeLists& scope) {
  auto allowed = read_values(scope.allowed);
  if (!allowed) return common::fail(std::move(allowed).error());
  auto denied = read_values(scope.denied);
  if (!denied) return common::fail(std::move(denied).error());
  if (names_program || any_matches(*denied, url) || !any_matches(*allowed, url))
    return common::fail("Not allowed to open url " + std::string(url));
  return common::ok();
}

}  // namespace shell
