// Per-user registration of a URL scheme, so that the system opens the scheme's links with this
// executable (the link as its one argument).
#pragma once

#include <string_view>

#include "common/result.h"

namespace platform {

// Registers `scheme` for the current user, pointing at the executable that started the process;
// an earlier registration is overwritten, nothing else is removed. `identifier` is the
// application's identifier (reverse domain name), `name` the product name users see. The caller
// checks that `scheme` is a valid URL scheme (common::is_url_scheme).
//   Windows: HKEY_CURRENT_USER\Software\Classes\<scheme> with its DefaultIcon and open command
//   (the description names the identifier).
//   Linux: a desktop entry named `name` for x-scheme-handler/<scheme> in the user's applications
//   folder, made the default handler in the user's mimeapps.list.
common::Status register_url_scheme(std::string_view scheme, std::string_view identifier, std::string_view name);

}  // namespace platform
