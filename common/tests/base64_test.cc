#include "common/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, DecodesAndEncodesTheStandardVectors) {
  // The test vectors of RFC 4648, section 10.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(common::base64_encode(bytes), text);
    EXPECT_EQ(common::base64_decode(text), bytes) << text;
  }
  const std::string all_bytes = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  EXPECT_EQ(common::base64_decode(common::base64_encode(all_bytes)), all_bytes);
}

TEST(Base64, RefusesEveryTextThatIsNotExactlyOneEncoding) {
  const char* refused[] = {
      "Zm9",       // not whole groups
      "Zm9v\n",    // whitespace
      "Zm 9",      // whitespace inside
      "Zg=",       // padding cut short
      "Z===",      // too much padding
      "====",      // padding only
      "Zg==Zm9v",  // padding before the end
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Zm-v",      // the URL-safe alphabet
      "Zm_v",
  };
  for (const char* text : refused) EXPECT_FALSE(common::base64_decode(text)) << text;
}

}  // namespace
