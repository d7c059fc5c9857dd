/*
 * Checks Z85 encoding and decoding on the reference example, and that both directions refuse input
 * that is not made of whole groups.
 */
#include "common/z85.h"

#include <gtest/gtest.h>

namespace {

TEST(Z85, EncodesTheReferenceVector) {
  // The example from the ZeroMQ Z85 definition.
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(common::z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(common::z85_decode("HelloWorld"), std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
}

// Encoding needs whole four-byte groups. Decoding needs whole five-character groups of alphabet
// characters, and each group's value must fit in 32 bits.
TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
  const std::uint8_t three[] = {1, 2, 3};
  EXPECT_FALSE(common::z85_encode(three));
  EXPECT_FALSE(common::z85_decode("abcd"));
  EXPECT_FALSE(common::z85_decode("abc\"d"));
  EXPECT_FALSE(common::z85_decode("#####"));  // above 2^32 - 1
}

}  // namespace
