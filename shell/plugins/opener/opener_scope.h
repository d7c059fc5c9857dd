// The opener's URL scope: which URLs a page may have opened. Each scope value is a map whose
// "url" member is a glob pattern matched against the whole URL ("*" crosses "/" and "\",
// case-sensitive); a value may name a program to open with ("app").
#pragma once

#include <string_view>

#include "common/result.h"
#include "shell/core/authority.h"

namespace shell {

// Refused when a denied value matches, else admitted when an allowed value matches. A value that
// names a program, or a request that names one, matches nothing: this opener only hands URLs to
// the system's default handler. Fails with "Not allowed to open url " + `url` when refused, and
// with "error deserializing scope: " + the reason when a value is not of that form.
common::Status check_url_scope(std::string_view url, bool names_program, const ScopeLists& scope);

}  // namespace shell
