// Which page addresses belong to the application's own pages, whose calls own-page grants admit.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace shell {

// True when `url` uses the web scheme, plain or secure, with the host "<name>.localhost" for one
// of the page protocols the application serves (the page origin's host is the first of these),
// and no explicit port: on another port that host name reaches whatever listens on the loopback,
// not the application's pages. Anything that does not parse is not own.
bool is_own_page_address(std::string_view url, std::span<const std::string> served_protocols);

}  // namespace shell
