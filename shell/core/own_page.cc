/*
 * Decides whether a URL is one of the application's own pages. It parses the URL and requires http
 * or https with no explicit port. It then strips ".localhost" from the host and matches what is
 * left against the served protocol names.
 */
#include "shell/core/own_page.h"

#include <algorithm>
#include <cctype>

#include "common/url.h"

namespace shell {

bool is_own_page_address(std::string_view url, std::span<const std::string> served_protocols) {
  const auto parsed = common::Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->port()) return false;
  // Hosts come back lower-cased.
  const std::string& host = parsed->host().value_or(std::string());
  constexpr std::string_view kSuffix = ".localhost";
  if (!host.ends_with(kSuffix)) return false;
  const std::string_view name = std::string_view(host).substr(0, host.size() - kSuffix.size());
  for (const std::string& served : served_protocols)
    if (!served.empty() && std::equal(name.begin(), name.end(), served.begin(), served.end(),
                                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return true;
  return false;
}

}  // namespace shell
