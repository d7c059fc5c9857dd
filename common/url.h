// URLs as web browsers read them: the WHATWG URL Standard's basic URL parser and its
// serialiser, so that a link handed to the host means exactly what it means to the page.
//
// What is left out: the parser's state-override mode (only the setters of the URL object use
// it) and full IDNA. A special URL's domain may hold ASCII only; it is lower-cased, checked for
// forbidden code points and read as IPv4 where it ends in a number. A domain with non-ASCII
// characters (after percent-decoding) is refused rather than mapped to punycode, and an "xn--"
// label is accepted when it is well-formed punycode whose text is not all ASCII, without the
// Unicode validity checks of the decoded text. Non-special URLs (such as "tolmerik:") carry
// their host as an opaque host and are parsed in full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Whether `text` is a URL scheme as the URL Standard writes one: an ASCII letter, then letters,
// digits, "+", "-" and "." (any case).
bool is_url_scheme(std::string_view text);

class Url {
 public:
  // Parses `input` as UTF-8 (an invalid sequence reads as U+FFFD), relative to `base` when one
  // is given. nullopt when the standard's parser returns failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // Lower case, such as "https" or "tolmerik".
  const std::string& scheme() const { return scheme_; }
  // Percent-encoded; empty when absent.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host: a lower-cased domain, "192.0.2.1", "[::1]", an opaque host, or the
  // empty host (as in "file:///x"); nullopt when the URL has none (as in "mailto:x").
  const std::optional<std::string>& host() const { return host_; }
  // nullopt when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: the opaque path itself, or "/" before each segment.
  std::string path() const;
  // An opaque path is a single text after the scheme's ":", as in "mailto:x" or "tolmerik:x".
  bool has_opaque_path() const { return has_opaque_path_; }
  // The segments of a path that is not opaque (empty for an opaque one).
  const std::vector<std::string>& path_segments() const { return path_; }
  // Without the "?" / "#"; nullopt when absent, "" when present but empty.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The URL serialiser's text.
  std::string href() const;
  // http, https, ws, wss, ftp and file.
  bool is_special() const;

  bool operator==(const Url&) const = default;

 private:
  class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool has_opaque_path_ = false;
  std::string opaque_path_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace common
