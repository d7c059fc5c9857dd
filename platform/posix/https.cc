/*
 * Fetches one https address with libcurl and streams its body into an HttpsReceiver. https_get
 * sets up a handle whose callbacks share a Transfer. On the first body bytes, or after the
 * transfer when there was no body, Transfer::begin checks the status and tells the receiver the
 * announced length before any data. A callback that fails stores its message and stops libcurl.
 * Otherwise libcurl's error code is turned into readable text. Redirects are followed only to
 * https.
 */
#include "platform/https.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "common/url.h"

namespace platform {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What one transfer keeps between libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  HttpsReceiver* receiver = nullptr;
  std::optional<std::uint64_t> max_body;
  std::stop_token stop;
  bool started = false;
  std::uint64_t received = 0;
  // When set, this message is reported in place of libcurl's code, which would only say that a
  // callback failed.
  std::optional<std::string> error;  // set by a callback that ended the transfer
  std::string location;              // the Location header of the latest answer

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Runs once, before the receiver sees any byte. Statuses outside 200–299 fail. An announced
  // length above max_body fails before reading. A length libcurl does not know stays -1 and is
  // passed on as no value.
  common::Status begin() {
    started = true;
    if (const long code = status(); code < 200 || code > 299)
      return common::fail("the server answered with status " + std::to_string(code));
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (announced && max_body && *announced > *max_body) return too_large();
    return receiver->start(announced);
  }

  // The limit counts the bytes taken so far, not only the announced length. With max_body 100 and
  // chunks of 60 and 50, the second chunk brings received to 110 and fails before the receiver is
  // given it.
  common::Status take(const char* data, std::size_t size) {
    if (!started)
      if (auto status = begin(); !status) return status;
    received += size;
    if (max_body && received > *max_body) return too_large();
    return receiver->receive(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
  }

  // Only reached while max_body holds a value, which both callers check first.
  common::Status too_large() const {
    return common::fail("the answer is larger than its limit of " + std::to_string(*max_body) + " bytes");
  }
};

// Returning CURL_WRITEFUNC_ERROR stops the transfer. The stored message lets https_get report the
// real cause.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (auto status = transfer.take(data, size); !status) {
    transfer.error = std::move(status).error().message;
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

// Keeps the latest answer's Location, to name a redirect that was refused.
std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size);
  // A status line opens a new answer along a redirect chain, so a Location from an earlier hop is
  // dropped.
  if (line.starts_with("HTTP/")) transfer.location.clear();
  constexpr std::string_view kName = "location:";
  // Matches the header name ignoring case by lowering each line character before comparing it with
  // the lowercase name. The value is trimmed of leading blanks and of the trailing line end, so
  // "Location: /next\r\n" keeps "/next".
  if (line.size() > kName.size() && std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      })) {
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    transfer.location = std::string(line);
  }
  return size;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, reported as a cancelled
// request. It is only called because CURLOPT_NOPROGRESS is set to 0 below.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::string failure_text(const Transfer& transfer, CURLcode code, const char* detail) {
  // libcurl's error buffer holds the more specific text when it is filled; an empty buffer falls
  // back to the code's generic text.
  const std::string why = *detail ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // Only https is enabled, so this is a redirect elsewhere.
      const char* from = nullptr;
      curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &from);
      const auto base = common::Url::parse(from ? from : "");
      // A relative Location is resolved against the address that answered. If either address does
      // not parse, the message names no target.
      const auto target = common::Url::parse(transfer.location, base ? &*base : nullptr);
      return "refused a redirect to an address that is not https" + (target ? ": " + target->href() : "");
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "could not connect: " + why;
    case CURLE_OPERATION_TIMEDOUT:
      return "the request timed out: " + why;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "TLS failed: " + why;
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "the answer ended early: " + why;
    case CURLE_ABORTED_BY_CALLBACK:
      return "the request was cancelled";
    default:
      return why;
  }
}

}  // namespace

common::Status https_get(const HttpsRequest& request, HttpsReceiver& receiver, std::stop_token stop) {
  const auto url = common::Url::parse(request.url);
  // Any address that does not parse, or whose scheme is not https, is refused before libcurl is
  // touched.
  if (!url || url->scheme() != "https") return common::fail("not an https address: " + request.url);
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return common::fail("the HTTPS client could not start");

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.receiver = &receiver;
  transfer.max_body = request.max_body;
  transfer.stop = stop;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url->href().c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  // Keeps libcurl from using signals for its timeouts, which matters when transfers run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // https only, redirects included; TLS 1.2 or newer, verified against the system's store
  // (libcurl's built-in CA bundle path); proxies from the environment, which libcurl reads.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  // The stall limit is rounded up to whole seconds, with a floor of 1: 1500 ms becomes 2 s and 0
  // becomes 1 s. The transfer then fails when under 1 byte per second arrives for that long.
  const auto stall_seconds = std::chrono::ceil<std::chrono::seconds>(request.stall_timeout).count();
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_seconds > 0 ? stall_seconds : 1));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  const std::string accept = "Accept: " + request.accept;
  curl_slist* headers = request.accept.empty() ? nullptr : curl_slist_append(nullptr, accept.c_str());
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  // Checked before the code: a callback failure also makes curl_easy_perform fail, with a less
  // telling code.
  if (transfer.error) return common::fail(*transfer.error);
  if (code != CURLE_OK) return common::fail(failure_text(transfer, code, detail));
  // An answer without a body reaches here without having been looked at.
  if (!transfer.started) return transfer.begin();
  return common::ok();
}

}  // namespace platform
