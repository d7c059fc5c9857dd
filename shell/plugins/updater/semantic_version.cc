/*
 * Parses semantic version text into a SemanticVersion, prints it back, and orders two versions by
 * precedence. parse takes the text apart from the right: first the build metadata after the first
 * "+", then the pre-release after the first "-" in what remains, then exactly three dot-separated
 * core numbers. The helpers check identifiers and numbers along the way. compare_precedence
 * compares the core numbers and then the pre-release lists, using compare_identifiers for each
 * pair.
 */
#include "shell/plugins/updater/semantic_version.h"

#include <charconv>

namespace shell {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // Leading zeros are refused here, so "01" fails while "0" passes; from_chars then fails on
  // anything above 2^64-1, such as "18446744073709551616".
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always yields at least one part: "" gives {""} and "a..b" gives {"a", "", "b"}, so empty
// identifiers reach is_identifier and are refused.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = is_digits(a);
  const bool b_number = is_digits(b);
  if (a_number && b_number) {
    // Without leading zeros, a longer number is the larger one, so no size limit is needed.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // The lengths are equal and there are no leading zeros, so text order matches numeric order:
    // "12" < "19".
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  // "v1.2.3" and "1.2.3" parse alike; only one "v" is dropped, so "vv1.2.3" fails.
  if (text.starts_with('v')) text.remove_prefix(1);
  SemanticVersion version;
  // The build is cut off first because it may itself contain "-": in "1.0.0-rc.1+b-2" the "-" in
  // "b-2" must not start the pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view part : split(build, '.'))
      if (!is_identifier(part)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers may not have leading zeros ("rc.01" fails);
      // compare_identifiers relies on this when it orders numbers by length.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Puts "-" before the first pre-release identifier and "." between the rest, the reverse of how
  // parse splits them.
  for (std::size_t i = 0; i < prerelease.size(); ++i) text += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i)
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace shell
