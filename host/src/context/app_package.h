// The package information of the application, as the shell reports it to the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace host {

// A semantic version: MAJOR.MINOR.PATCH, then an optional "-" pre-release and "+" build part.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
};

// Strict: no leading zeros in numbers, no empty identifiers, numbers that fit 64 bits.
common::Result<SemanticVersion> parse_semantic_version(std::string_view text);

inline constexpr std::string_view kProductName = "Tolmerik";
inline constexpr std::string_view kVersionText = "1.17.0";

struct AppPackage {
  std::string name;  // the product name, an own copy
  SemanticVersion version;
  std::string_view authors = "Tolmerik";
  std::string_view description = "Tolmerik - düğüm tabanlı görev yöneticisi";
  std::string_view package_name = "tolmerik";
};

// The product name copied and the version text parsed; a version that does not parse is an error.
common::Result<AppPackage> make_app_package(std::string_view product_name = kProductName,
                                            std::string_view version_text = kVersionText);

}  // namespace host
