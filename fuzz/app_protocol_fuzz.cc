// The page protocol on any request: the URL, then after the first line feed the requesting
// origin (the window's own when none is given). Every request is answered with a file (200) or
// the protocol's error (500), with the origin and a content type; request keys never hold empty,
// "." or backslash segments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/src/assets/app_protocol.h"

namespace host {
EmbeddedFileTable standin_page_files();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const host::EmbeddedFileTable files = host::standin_page_files();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  shell::ProtocolRequest request;
  request.url = std::string(input.substr(0, line_end));
  request.origin = line_end == std::string_view::npos ? host::appOrigin() : std::string(input.substr(line_end + 1));

  const shell::ProtocolResponse response = host::appProtocol(files, request);
  FUZZ_CHECK(response.status == 200 || response.status == 500);
  const std::string* origin = response.header("Access-Control-Allow-Origin");
  FUZZ_CHECK(origin && *origin == request.origin);
  FUZZ_CHECK(response.header("Content-Type"));

  const std::string key = host::asset_key(input);
  FUZZ_CHECK(key.front() == '/');
  FUZZ_CHECK(key.find("//") == std::string::npos);
  FUZZ_CHECK(key.find('\\') == std::string::npos);
  FUZZ_CHECK(key == "/" || !key.ends_with("/"));
  FUZZ_CHECK(key.find("/./") == std::string::npos && !key.ends_with("/."));
  return 0;
}
