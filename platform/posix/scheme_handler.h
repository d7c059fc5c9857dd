// The Linux side of URL-scheme registration, for any program (register_url_scheme passes the
// running executable; tests pass a stand-in).
#pragma once

#include <string_view>

#include "common/result.h"

namespace platform {

// Writes the desktop entry <identifier>-<scheme>-handler.desktop that opens x-scheme-handler/
// <scheme> links with `program` (the link as its one argument) and is named `name` in the
// desktop's lists, and makes it the user's default handler of the scheme in mimeapps.list.
common::Status register_scheme_handler(std::string_view program, std::string_view scheme, std::string_view identifier,
                                       std::string_view name);

}  // namespace platform
