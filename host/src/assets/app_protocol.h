// appProtocol: the host's page protocol. Both windows load the page from one fixed origin,
// appOrigin(), and every request of that origin is answered from the embedded page files; serving
// never touches the file system.
#pragma once

#include <string>
#include <string_view>

#include "host/src/assets/embedded_file_table.h"
#include "shell/core/protocol.h"

namespace host {

// The protocol's one fixed name. It differs from the "tolmerik" deep-link scheme, so that a deep
// link is never taken for a page request.
inline constexpr std::string_view kAppProtocolName = "tolmerik-page";

// "http://" + the protocol's name + ".localhost": the same for both windows on every run, since
// the page's local storage is tied to it.
std::string appOrigin();

// The key of a request text: "/" + its segments joined by "/", where both "/" and "\" separate
// segments, empty and "." segments vanish and ".." segments stay.
std::string asset_key(std::string_view text);

// Answers one page request: the file (or the app page for a path that names none) with its content
// type and "Access-Control-Allow-Origin" set to the requesting origin; status 500 with
// "asset not found: " + path when nothing can be served.
shell::ProtocolResponse appProtocol(const EmbeddedFileTable& files, const shell::ProtocolRequest& request);

// appProtocol over `files`, as the shell's page-protocol handler.
shell::ProtocolHandler app_protocol_handler(EmbeddedFileTable files);

}  // namespace host
