/*
 * Checks the package information that make_app_package produces and the strict semantic-version
 * parser behind it. A version needs three numeric parts with no leading zeros, may add pre-release
 * and build parts, and allows no surrounding text.
 */
#include "host/src/context/app_package.h"

#include <gtest/gtest.h>

namespace {

TEST(AppPackage, HoldsTheProductsPackageInformation) {
  const auto package = host::make_app_package();
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->name, "Tolmerik");
  EXPECT_EQ(package->version, (host::SemanticVersion{1, 17, 0, "", ""}));
  EXPECT_EQ(package->authors, "Tolmerik");
  EXPECT_EQ(package->description,
            "Tolmerik - d\xc3\xbc\xc4\x9f\xc3\xbcm tabanl\xc4\xb1 g\xc3\xb6rev y\xc3\xb6neticisi");
  // Counts bytes, not characters, so the description must keep its multi-byte UTF-8 encoding.
  EXPECT_EQ(package->description.size(), 47u);
  EXPECT_EQ(package->package_name, "tolmerik");
}

TEST(AppPackage, AVersionThatDoesNotParseIsAnError) {
  const auto package = host::make_app_package("Tolmerik", "1.17");
  ASSERT_FALSE(package);
  // The parser's error names the rejected text and the expected form.
  EXPECT_EQ(package.error().message, "invalid version \"1.17\": expected MAJOR.MINOR.PATCH");
}

TEST(SemanticVersion, ParsesStrictly) {
  struct Case {
    std::string_view text;
    std::optional<host::SemanticVersion> version;
  };
  // Accepted: plain versions, pre-release and build parts, and a major part of 2^64 − 1. Rejected:
  // missing or extra parts, leading zeros in numbers and in numeric pre-release identifiers, empty
  // identifiers, a second '+', non-ASCII text, spaces, and 2^64.
  const Case cases[] = {
      {"1.17.0", host::SemanticVersion{1, 17, 0, "", ""}},
      {"0.0.0", host::SemanticVersion{0, 0, 0, "", ""}},
      {"1.2.3-beta.11+build.007", host::SemanticVersion{1, 2, 3, "beta.11", "build.007"}},
      {"1.2.3+exp-sha.5114f85", host::SemanticVersion{1, 2, 3, "", "exp-sha.5114f85"}},
      {"1.0.0-0.3.7", host::SemanticVersion{1, 0, 0, "0.3.7", ""}},
      {"18446744073709551615.0.1", host::SemanticVersion{18446744073709551615ULL, 0, 1, "", ""}},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.02.3", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3+a+b", std::nullopt},
      {"1.2.3-\xc3\xbc", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
  };
  // Checks presence for every case and, where both sides hold a version, equality of all fields.
  for (const auto& c : cases) {
    const auto parsed = host::parse_semantic_version(c.text);
    EXPECT_EQ(parsed.has_value(), c.version.has_value()) << c.text;
    if (parsed && c.version) {
      EXPECT_EQ(*parsed, *c.version) << c.text;
    }
  }
}

}  // namespace
