// Portable request/response types of a page protocol: the back-end hands every request of the
// application's origin to the handler and turns the response into its own types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

struct ProtocolRequest {
  std::string url;     // the full request URL as the platform presents it
  std::string origin;  // the requesting window's origin in the same form
};

struct ProtocolResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;

  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return &value;
    return nullptr;
  }
};

// A back-end may call the handler from several threads at once (the GTK one answers requests on
// worker threads), so it must not change shared state without a lock of its own.
using ProtocolHandler = std::function<ProtocolResponse(const ProtocolRequest&)>;

}  // namespace shell
