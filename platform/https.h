// The HTTPS client: GET requests over TLS 1.2 or 1.3 with the system's certificate store and
// proxy settings, the answer streamed to a receiver. Plain http is never spoken, not even after
// a redirect. Runs on the calling thread; call it from a worker, never from the event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "common/result.h"

namespace platform {

struct HttpsRequest {
  std::string url;  // https only
  std::string user_agent;
  std::string accept;  // the Accept header; empty: none
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The whole request, redirects included; zero: no limit (large downloads).
  std::chrono::milliseconds total_timeout{0};
  // No byte received for this long ends the request.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
  // A body larger than this (announced or received) ends the request.
  std::optional<std::uint64_t> max_body;
};

// What the body goes to. `start` comes once, before the first bytes, with the announced length
// when the server gave one; an error from either call ends the request with that error.
class HttpsReceiver {
 public:
  virtual ~HttpsReceiver() = default;
  virtual common::Status start(std::optional<std::uint64_t> content_length) = 0;
  virtual common::Status receive(std::span<const std::uint8_t> bytes) = 0;
};

// Succeeds when a 2xx answer arrived whole. Errors say what failed: the address, the
// connection, TLS, the status ("the server answered with status 404"), a redirect to a
// non-https address, the time limits, the size limit, or the receiver's own error. A stop
// request ends it early with "the request was cancelled".
common::Status https_get(const HttpsRequest& request, HttpsReceiver& receiver, std::stop_token stop = {});

}  // namespace platform
