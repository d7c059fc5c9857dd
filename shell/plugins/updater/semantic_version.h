// Semantic versions (semver 2.0.0): "MAJOR.MINOR.PATCH", an optional pre-release after "-" and
// optional build metadata after "+", ordered by the standard's precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string build;                    // without the "+"; takes no part in the order

  // Accepts one leading "v" (as in "v1.18.0"), as release tags are often written. Nothing when
  // the text is not a version: leading zeros in numbers, empty identifiers, characters other
  // than ASCII letters, digits and "-", or numbers beyond 64 bits.
  static std::optional<SemanticVersion> parse(std::string_view text);

  // The version without the "v": "1.18.0-beta.2+build.5".
  std::string to_string() const;
};

// Precedence: major, minor and patch numerically; a pre-release comes before its release;
// pre-release identifiers compare one by one (numbers numerically and below words, words in
// ASCII order) and a shorter list that matches so far comes first. Build metadata is ignored.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace shell
