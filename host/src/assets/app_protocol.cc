/*
 * Serves page requests from the embedded file table. appProtocol cuts the query, fragment and
 * origin from the URL, then percent-decodes the path and sanitises its UTF-8. find_file then tries
 * the path's key, the key with ".html" and with "/index.html" appended, and finally "index.html".
 * The bytes it finds go out with a type from content_type_of, and HTML that is not valid UTF-8 is
 * sanitised first. app_protocol_handler holds its own copy of the table inside the closure.
 */
#include "host/src/assets/app_protocol.h"

#include <algorithm>
#include <optional>

#include "common/percent.h"
#include "common/utf.h"
#include "host/src/assets/content_type.h"

namespace host {
namespace {

// The key that matched is kept so the caller can test the file's real extension, not the request
// path's.
struct Hit {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

std::optional<Hit> hit_for(const EmbeddedFileTable& files, std::string key) {
  if (auto bytes = files.lookup(key)) return Hit{std::move(key), std::move(*bytes)};
  return std::nullopt;
}

// The first candidate that is in the table and decompresses wins. A candidate's text is made only
// when the ones before it missed: most requests hit the first.
std::optional<Hit> find_file(const EmbeddedFileTable& files, std::string_view path) {
  // Example: the path "about" tries "/about", then "/about.html", then "/about/index.html", then
  // "/index.html".
  if (auto hit = hit_for(files, asset_key(path))) return hit;
  std::string text;
  for (std::string_view suffix : {std::string_view(".html"), std::string_view("/index.html")}) {
    text.assign(path).append(suffix);
    if (auto hit = hit_for(files, asset_key(text))) return hit;
  }
  // Any path that names no file gets the index page. find_file fails only when that file is also
  // absent or does not decompress.
  return hit_for(files, asset_key("index.html"));
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::string appOrigin() {
  std::string origin = "http://";
  origin.append(kAppProtocolName).append(".localhost");
  return origin;
}

std::string asset_key(std::string_view text) {
  std::string key;
  key.reserve(text.size() + 1);
  std::size_t start = 0;
  // The loop uses "<=" so the segment after the last separator is also taken. Setting start to end
  // + 1 past the size ends the loop. Example: "a\./b" gives "/a/b".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key.push_back('/');
      key.append(segment);
    }
    start = end + 1;
  }
  // Empty text, or text made only of separators and "." segments, gives "/".
  if (key.empty()) key.push_back('/');
  return key;
}

shell::ProtocolResponse appProtocol(const EmbeddedFileTable& files, const shell::ProtocolRequest& request) {
  std::string_view url = request.url;
  url = url.substr(0, url.find_first_of("?#"));
  // A URL that does not begin with the origin yields an empty path, and the index page is served
  // for it.
  std::string_view raw_path = url.starts_with(request.origin) ? url.substr(request.origin.size()) : std::string_view();
  // One trailing slash is dropped, so "docs/" looks up the same keys as "docs".
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);

  std::string path = common::percent_decode(raw_path);
  if (!common::is_valid_utf8(path)) path = common::utf8_sanitize(path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  shell::ProtocolResponse response;
  auto hit = find_file(files, path);
  if (!hit) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", request.origin}};
    response.body = to_bytes("asset not found: " + path);
    return response;
  }
  response.body = std::move(hit->bytes);
  // Pages are served as UTF-8 text: what is not valid UTF-8 becomes U+FFFD.
  const std::string_view text(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  // The matched key is tested rather than the path, so "about" served from "/about.html" is
  // sanitised too.
  if (hit->key.ends_with(".html") && !common::is_valid_utf8(text))
    response.body = to_bytes(common::utf8_sanitize(text));
  response.headers = {{"Content-Type", std::string(content_type_of(path, response.body))},
                      {"Access-Control-Allow-Origin", request.origin}};
  return response;
}

shell::ProtocolHandler app_protocol_handler(EmbeddedFileTable files) {
  return [files](const shell::ProtocolRequest& request) { return appProtocol(files, request); };
}

}  // namespace host
