/*
 * Picks the proxy for an https host from environment variables read through the caller's reader,
 * and matches hosts against no_proxy lists. Host and entries are compared in ASCII lower case with
 * IPv6 brackets stripped. no_proxy is checked first, so a match gives a direct connection even
 * when a proxy variable is set.
 */
#include "common/proxy_rules.h"

namespace common {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// The first of the two spellings that is set and not empty.
std::optional<std::string> variable(const EnvironmentReader& read, const char* lower_name, const char* upper_name) {
  // An empty value counts as unset, so an empty lower-case variable lets the upper-case one apply.
  for (const char* name : {lower_name, upper_name})
    if (auto value = read(name); value && !value->empty()) return value;
  return std::nullopt;
}

}  // namespace

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
  const std::string name = lower(without_brackets(host));
  std::size_t at = 0;
  while (at < no_proxy.size()) {
    // Each comma, space or tab ends an entry; runs of separators give empty entries, which are
    // skipped.
    const std::size_t end = no_proxy.find_first_of(", \t", at);
    std::string_view entry = no_proxy.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? no_proxy.size() : end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    entry = without_brackets(entry);
    // Dots at either end are dropped, so ".example.com" and "example.com." both become
    // "example.com".
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.ends_with('.')) entry.remove_suffix(1);
    const std::string pattern = lower(entry);
    if (pattern.empty()) continue;
    // A suffix match needs a dot just before it: "a.example.com" matches "example.com", but
    // "badexample.com" does not.
    if (name == pattern) return true;
    if (name.size() > pattern.size() && name.ends_with(pattern) && name[name.size() - pattern.size() - 1] == '.')
      return true;
  }
  return false;
}

ProxyChoice environment_proxy_for(std::string_view host, const EnvironmentReader& read) {
  if (const auto no_proxy = variable(read, "no_proxy", "NO_PROXY"); no_proxy && no_proxy_matches(*no_proxy, host))
    return {ProxyChoice::Kind::direct, ""};
  auto proxy = variable(read, "https_proxy", "HTTPS_PROXY");
  if (!proxy) proxy = variable(read, "all_proxy", "ALL_PROXY");
  // With neither an https nor an all proxy set, the default unset choice leaves the decision to
  // the system settings.
  if (!proxy) return {};
  return {ProxyChoice::Kind::proxy, std::move(*proxy)};
}

}  // namespace common
