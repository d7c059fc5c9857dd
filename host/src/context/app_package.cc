/*
 * Parses semantic version text strictly and builds the application's package record from it.
 * parse_semantic_version splits off the "+" build part first, then the "-" pre-release part, and
 * checks each with valid_identifiers. It then reads three dot-separated numbers with parse_number.
 * make_app_package wraps that parse and passes any error message through unchanged.
 */
#include "host/src/context/app_package.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace host {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A version number: digits only, no leading zero, at most 2^64 - 1.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // Rejects empty text and any sign or space, for example "" or "+1".
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  // A lone "0" is allowed, but "01" is not.
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit <= max without overflowing. "18446744073709551615" passes, while
    // "18446744073709551616" fails on its last digit: 1844674407370955161 > (max - 6) / 10 =
    // 1844674407370955160.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers, none empty; in a pre-release a numeric identifier has no leading zero.
bool valid_identifiers(std::string_view text, bool pre_release) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view id = text.substr(start, end - start);
    // Any empty identifier fails. Examples: "alpha..1", a trailing dot, or nothing after "-" or
    // "+".
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // "01" fails in a pre-release, but "0a" passes and a build part may be "001".
    if (pre_release && std::all_of(id.begin(), id.end(), is_digit) && id.size() > 1 && id[0] == '0') return false;
    if (end == text.size()) return true;
    start = end + 1;
  }
}

}  // namespace

common::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto error = [&](std::string_view why) {
    return common::fail("invalid version \"" + std::string(text) + "\": " + std::string(why));
  };
  SemanticVersion version;
  std::string_view rest = text;
  // The build part is split first at the first "+", so a "-" inside it stays there: "1.0.0+b-5"
  // has build "b-5" and no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return error("bad build part");
    rest = rest.substr(0, plus);
  }
  // Splits at the first "-", since identifiers may contain "-": "1.0.0-rc-1" has pre-release
  // "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return error("bad pre-release part");
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return error("expected MAJOR.MINOR.PATCH");
    const auto number = parse_number(rest.substr(0, dot));
    if (!number) return error("expected MAJOR.MINOR.PATCH");
    *numbers[i] = *number;
    // The min keeps substr in range on the last pass, where dot equals the size.
    rest = rest.substr(std::min(dot + 1, rest.size()));
  }
  return version;
}

common::Result<AppPackage> make_app_package(std::string_view product_name, std::string_view version_text) {
  auto version = parse_semantic_version(version_text);
  if (!version) return common::fail(version.error());
  AppPackage package;
  package.name = std::string(product_name);
  package.version = std::move(*version);
  return package;
}

}  // namespace host
