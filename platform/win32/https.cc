/*
 * Performs one HTTPS GET with WinHTTP and streams the body to a caller's receiver. https_get
 * parses the address and asks the shared proxy rules what the environment says for the host.
 * open_session then picks a direct, named or system-configured session, and https_get sets
 * timeouts, TLS versions and the redirect policy before connecting, sending, checking the status
 * and reading the body in 64 KiB chunks. The request handle is shared under a mutex between the
 * reading path and a stop callback, so a stop can close it and wake a blocked WinHTTP call.
 * WinHTTP error codes become text through failure_text and system_error_text.
 */
#include "platform/https.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/proxy_rules.h"
#include "common/url.h"
#include "common/utf.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

// Copies the UTF-16 units into a wchar_t string, which relies on wchar_t being 16 bits wide on
// Windows.
std::wstring wide(std::string_view text) {
  const std::u16string u = common::utf8_to_utf16(text);
  return std::wstring(u.begin(), u.end());
}

std::optional<std::string> read_environment(const char* name) {
  const std::wstring wide_name = wide(name);
  // With no buffer the call returns the size needed including the terminator, so 0 means the
  // variable is not set.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // The second call returns the length without the terminator, so resizing drops it: for a value
  // of 6 characters, size is 7 and length is 6.
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length);
  return common::utf16_to_utf8(std::u16string(value.begin(), value.end()));
}

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A proxy from the environment, in WinHTTP's form ("host:port"), with its credentials.
struct NamedProxy {
  std::wstring server;
  std::wstring user;
  std::wstring password;
};

common::Result<NamedProxy> named_proxy(const std::string& text) {
  // "host:port" alone means an http proxy, as curl reads it.
  const std::string with_scheme = text.find("://") == std::string::npos ? "http://" + text : text;
  const auto url = common::Url::parse(with_scheme);
  if (!url || !url->host() || url->host()->empty()) return common::fail("the proxy address is not valid: " + text);
  if (url->scheme() != "http") return common::fail("only http:// proxies are supported here: " + text);
  NamedProxy proxy;
  proxy.server = wide(*url->host() + ":" + std::to_string(url->port().value_or(80)));
  proxy.user = wide(url->username());
  proxy.password = wide(url->password());
  return proxy;
}

// The session: no proxy when `no_proxy` names the host; the environment's proxy when it names
// one; otherwise the system's settings (automatic proxy detection where the system has it, else
// the current user's Internet settings, else WinHTTP's own default).
common::Result<Handle> open_session(const std::wstring& agent, common::ProxyChoice::Kind kind,
                                    const std::optional<NamedProxy>& proxy) {
  // The direct kind means the host matched no_proxy, so no proxy is used even if the system has
  // one configured.
  if (kind == common::ProxyChoice::Kind::direct) {
    if (Handle session{WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)})
      return session;
  } else if (proxy) {
    Handle session(
        WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy->server.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (session) return session;
  } else {
    // Where the system lacks automatic proxy detection this open fails, and the code falls through
    // to the user's settings.
    if (Handle session{WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)})
      return session;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    // The proxy strings in this structure are allocated by the system and must be released with
    // GlobalFree by the caller.
    if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
      Handle session;
      if (user.lpszProxy)
        session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                                  user.lpszProxyBypass ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0));
      // All three strings are released whether or not the session opened, including the
      // auto-config address, which is never used.
      for (LPWSTR text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass})
        if (text) GlobalFree(text);
      if (session) return session;
    }
    if (Handle session{WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)})
      return session;
  }
  // The error code comes from the last failing call in the chosen branch.
  return common::fail("the HTTPS client could not start: " + system_error_text(GetLastError()));
}

std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  // The first call has no buffer and only learns the size in bytes. A missing header fails with
  // another error, so anything other than ERROR_INSUFFICIENT_BUFFER means there is no value.
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // After a successful call, size holds the byte count without the terminator, so the resize trims
  // it.
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Groups WinHTTP error codes under a short cause and keeps the system text after it. A failed
// redirect reports only its cause, and unknown codes give the system text alone.
std::string failure_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the request timed out: " + system_error_text(code);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect: " + system_error_text(code);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "TLS failed: " + system_error_text(code);
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "too many redirects";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the answer ended early: " + system_error_text(code);
    default:
      return system_error_text(code);
  }
}

}  // namespace

common::Status https_get(const HttpsRequest& request, HttpsReceiver& receiver, std::stop_token stop) {
  const auto url = common::Url::parse(request.url);
  if (!url || url->scheme() != "https" || !url->host()) return common::fail("not an https address: " + request.url);
  std::string host = *url->host();
  // Strips the brackets from an IPv6 literal, so "[::1]" becomes "::1" for both the proxy rules
  // and WinHttpConnect.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);

  // The proxy rules read environment variables through read_environment, so a variable that is not
  // set counts as absent.
  const auto choice = common::environment_proxy_for(host, read_environment);
  std::optional<NamedProxy> proxy;
  if (choice.kind == common::ProxyChoice::Kind::proxy) {
    auto parsed = named_proxy(choice.address);
    if (!parsed) return common::fail(parsed.error());
    proxy = std::move(*parsed);
  }
  // An empty user agent is replaced by "Tolmerik".
  auto session = open_session(wide(request.user_agent.empty() ? "Tolmerik" : request.user_agent), choice.kind, proxy);
  if (!session) return common::fail(session.error());
  const int connect_ms = static_cast<int>(request.connect_timeout.count());
  const int stall_ms = static_cast<int>(request.stall_timeout.count());
  // WinHTTP's order is resolve, connect, send, receive: the connect timeout covers name resolution
  // and connecting, and the stall timeout covers each send and receive.
  WinHttpSetTimeouts(session->get(), connect_ms, connect_ms, stall_ms, stall_ms);
  // Only TLS 1.2 and 1.3 are offered.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  // Systems without TLS 1.3 refuse the flag; TLS 1.2 alone then.
  if (!WinHttpSetOption(session->get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session->get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  // WinHTTP still follows redirects on its own but refuses a step from https to http. Such a
  // refused redirect returns as a 3xx answer, which is handled below.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(session->get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  // The port defaults to 443 when the address gives none.
  const Handle connection(WinHttpConnect(session->get(), wide(host).c_str(), url->port().value_or(443), 0));
  if (!connection) return common::fail(failure_text(GetLastError()));
  // Only the path and query are sent, so any fragment in the address never reaches the server.
  const std::string target = url->path() + (url->query() ? "?" + *url->query() : "");
  // Closed from the stop callback to end a call that waits, or at the end; whichever comes first.
  std::mutex exchange_mutex;
  HINTERNET exchange = WinHttpOpenRequest(connection.get(), L"GET", wide(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!exchange) return common::fail(failure_text(GetLastError()));
  // Closing is idempotent because the handle is set to null under the lock, so whichever of the
  // stop callback and CloseAtEnd runs first closes it and the other does nothing.
  auto close_exchange = [&] {
    std::lock_guard lock(exchange_mutex);
    if (exchange) WinHttpCloseHandle(exchange);
    exchange = nullptr;
  };
  // If a stop was already requested, the callback runs right here, so the calls that follow fail
  // on a closed handle and fail_with reports a cancellation.
  const std::stop_callback on_stop(stop, close_exchange);
  // Closes the handle on every return path. It is declared after on_stop, so it runs before the
  // callback is unregistered.
  struct CloseAtEnd {
    decltype(close_exchange)& close;
    ~CloseAtEnd() { close(); }
  } close_at_end{close_exchange};
  // A stop closes the handle, which makes the pending WinHTTP call fail, so a failure seen after a
  // stop is reported as a cancellation rather than by its error code.
  const auto fail_with = [&](DWORD code) -> common::Status {
    if (stop.stop_requested()) return common::fail("the request was cancelled");
    return common::fail(failure_text(code));
  };

  // Proxy credentials are set on each request; the sizes are counts of wide characters, not bytes.
  if (proxy && !proxy->user.empty()) {
    WinHttpSetOption(exchange, WINHTTP_OPTION_PROXY_USERNAME, proxy->user.data(),
                     static_cast<DWORD>(proxy->user.size()));
    WinHttpSetOption(exchange, WINHTTP_OPTION_PROXY_PASSWORD, proxy->password.data(),
                     static_cast<DWORD>(proxy->password.size()));
  }
  // Passing -1 as the header length tells WinHTTP that the text is null-terminated.
  const std::wstring accept = request.accept.empty() ? L"" : L"Accept: " + wide(request.accept);
  const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
  // A total timeout of zero or less disables the deadline. It is checked only between reads, so
  // one blocked read can run past it by up to the stall timeout.
  const auto past_deadline = [&] {
    return request.total_timeout.count() > 0 && std::chrono::steady_clock::now() > deadline;
  };
  if (!WinHttpSendRequest(exchange, accept.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : accept.c_str(),
                          accept.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(exchange, nullptr))
    return fail_with(GetLastError());

  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(exchange, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    return fail_with(GetLastError());
  // A redirect that WinHTTP refused is reported as such only when its target resolves to a
  // non-https address. Any other 3xx answer, including one without a Location header, falls
  // through to the status failure.
  if (status >= 300 && status <= 399) {
    // WinHTTP follows redirects itself; one that reaches here is a redirect it refused.
    const auto location = header(exchange, WINHTTP_QUERY_LOCATION);
    const std::string where = location ? common::utf16_to_utf8(std::u16string(location->begin(), location->end())) : "";
    // A relative Location is resolved against the requested address.
    const auto next = common::Url::parse(where, &*url);
    if (next && next->scheme() != "https")
      return common::fail("refused a redirect to an address that is not https: " + next->href());
  }
  if (status < 200 || status > 299) return common::fail("the server answered with status " + std::to_string(status));

  std::optional<std::uint64_t> announced;
  if (const auto length = header(exchange, WINHTTP_QUERY_CONTENT_LENGTH)) {
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(length->c_str(), &end, 10);
    // The length counts only when the whole header is decimal digits, so "12abc" or an empty value
    // leaves the length unknown.
    if (end && *end == L'\0' && !length->empty()) announced = value;
  }
  const auto too_large = [&] {
    return common::fail("the answer is larger than its limit of " + std::to_string(*request.max_body) + " bytes");
  };
  // An announced length over the limit is refused before the receiver is started or any body is
  // read.
  if (announced && request.max_body && *announced > *request.max_body) return too_large();
  // A failure from the receiver's start is returned unchanged.
  if (auto started = receiver.start(announced); !started) return started;

  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t received = 0;
  for (;;) {
    if (stop.stop_requested()) return common::fail("the request was cancelled");
    if (past_deadline()) return common::fail("the request timed out");
    DWORD read = 0;
    if (!WinHttpReadData(exchange, buffer.data(), static_cast<DWORD>(buffer.size()), &read))
      return fail_with(GetLastError());
    // A read of zero bytes marks the end of the body.
    if (read == 0) break;
    received += read;
    // The running total is checked before the chunk is passed on, so the chunk that crosses the
    // limit is never delivered. With a limit of 100000, the first 65536 bytes reach the receiver
    // and the next chunk, bringing the total to 131072, fails.
    if (request.max_body && received > *request.max_body) return too_large();
    if (auto status_of_receiver = receiver.receive(std::span(buffer.data(), read)); !status_of_receiver)
      return status_of_receiver;
  }
  // A body shorter than its announced length is a failure; a longer one is bounded only by
  // max_body.
  if (announced && received < *announced)
    return common::fail("the answer ended early: " + std::to_string(received) + " of " + std::to_string(*announced) +
                        " bytes arrived");
  return common::ok();
}

}  // namespace platform
