// Proxies named by the environment, read as curl and most command-line tools read them, for a
// client that speaks https only: `https_proxy`, else `all_proxy` (each lower case first, then
// upper case), unless `no_proxy` names the host, which then goes without any proxy.
// `http_proxy` serves plain-http requests, which such a client never makes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// What the environment says about an https request to `host`.
struct ProxyChoice {
  enum class Kind {
    unset,   // the environment names no proxy: the system's settings decide
    direct,  // `no_proxy` names the host: no proxy at all
    proxy,   // through `address`
  };
  Kind kind = Kind::unset;
  std::string address;
};
ProxyChoice environment_proxy_for(std::string_view host, const EnvironmentReader& read);

// `no_proxy` is a list separated by commas or spaces: "*" matches every host; any other entry
// matches the host itself and the names below it ("example.com" and ".example.com" both match
// "example.com" and "a.example.com"). Case does not matter; an IPv6 address may be written with
// or without brackets. Address ranges are not read.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

}  // namespace common
