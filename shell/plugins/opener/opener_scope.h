// The opener's URL scope: which URLs a page may have opened. Each scope value is a map whose
// "url" member is a glob pattern matched against the whole URL ("*" crosses "/" and "\",
// case-sensitive); a value may name a program to open with ("app").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/glob.h"
#include "common/result.h"
#include "shell/core/authority.h"

namespace shell {

class UrlScope {
 public:
  // Reads the scope values into patterns; fails with "error deserializing scope: " + the reason
  // when a value is not of that form.
  static common::Result<UrlScope> read(const ScopeLists& scope);

  // Refused when a denied value matches, else admitted when an allowed value matches. A value
  // that names a program, or a request that names one, matches nothing: this opener only hands
  // URLs to the system's default handler. Fails with "Not allowed to open url " + `url`.
  common::Status check(std::string_view url, bool names_program) const;

 private:
  using Values = std::vector<std::optional<common::GlobPattern>>;  // nullopt: names a program
  static common::Result<Values> read_values(const std::vector<Json>& values);
  static bool any_matches(const Values& values, std::string_view url);

  Values allowed_;
  Values denied_;
};

}  // namespace shell
