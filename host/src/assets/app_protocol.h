// appProtocol: the host's page protocol. Both windows load the page from one fixed origin,
// appOrigin(), and every request of that origin is answered from the embedded page files; serving
// never touches the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/src/assets/embedded_file_table.h"

namespace host {

// The protocol's one fixed name. It differs from the "tolmerik" deep-link scheme, so that a deep
// link is never taken for a page request.
inline constexpr std::string_view kAppProtocolName = "tolmerik-page";

// "http://" + the protocol's name + ".localhost": the same for both windows on every run, since
// the page's local storage is tied to it.
std::string appOrigin();

struct PageRequest {
  std::string url;     // the whole request URL
  std::string origin;  // the requesting window's origin, as the platform presents it
};

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;
};

// The key of a request text: "/" + its segments joined by "/", where both "/" and "\" separate
// segments, empty and "." segments vanish and ".." segments stay.
std::string asset_key(std::string_view text);

// Answers one page request: the file (or the app page for a path that names none) with its content
// type and "Access-Control-Allow-Origin" set to the requesting origin; status 500 with
// "asset not found: " + path when nothing can be served.
PageResponse appProtocol(const EmbeddedFileTable& files, const PageRequest& request);

}  // namespace host
