/*
 * Checks SipHash-1-3 with 64-bit and 128-bit output against fixed values. Keys and messages count
 * upward from zero, so the chosen lengths fall on each side of the eight-byte word. A text
 * overload is checked to hash the same bytes as the byte overload.
 */
#include "common/siphash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Output bytes as the reference implementation writes them: each word little-endian.
std::string hex_le(std::initializer_list<std::uint64_t> words) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint64_t w : words) {
    // Writes the low byte first, each byte as two digits with the high nibble first. The word
    // 0x0201 gives "0102000000000000".
    for (int i = 0; i < 8; ++i, w >>= 8) {
      out.push_back(kDigits[(w >> 4) & 0xf]);
      out.push_back(kDigits[w & 0xf]);
    }
  }
  return out;
}

// Byte i holds i modulo 256.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(SipHash13, MatchesIndependentImplementations) {
  // Key 00 01 .. 0f, message 00 01 .. (n-1); values from an independent SipHash-1-3 (64 and
  // 128-bit output), covering the empty input, short tails, one whole word and several words.
  struct Case {
    std::size_t length;
    const char* hash64;
    const char* hash128;
  };
  const Case cases[] = {
      {0, "dcc40f055801acab", "e77ebcb22788a5befd62db6add303001"},
      {1, "93ca577df39bf4c9", "fc6f370460d3eda85e0573cc2b2ff063"},
      {7, "4011b19b987d92d3", "1084b923f2aae0c3a62f2ec80848ab77"},
      {8, "8e9a298d11959036", "aa12fee1d5e3dab4724f16ab35f9c799"},
      {15, "5699512a6dd820d3", "c17e5505b2bd526c2921cdec1e7e0109"},
      {63, "a8b3bbb76290199d", "4c5800e34efe426f079f6b0aa75260ad"},
  };
  // Each word holds eight key bytes read little-endian, so k0 is bytes 00 to 07 and k1 is bytes 08
  // to 0f.
  const common::SipHashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  for (const auto& c : cases) {
    const auto data = counting_bytes(c.length);
    EXPECT_EQ(hex_le({common::siphash13(key, data)}), c.hash64) << c.length;
    const auto wide = common::siphash13_128(key, data);
    // The 128-bit result is compared low word first, then high word.
    EXPECT_EQ(hex_le({wide.low, wide.high}), c.hash128) << c.length;
  }
}

TEST(SipHash13, TextOverloadHashesTheBytesAndTheKeyMatters) {
  EXPECT_EQ(common::siphash13({}, std::string_view("tolmerik")), 0xa19adc71e6897e3eULL);
  // Changing one key word must change the value pinned on the line above.
  EXPECT_NE(common::siphash13({1, 0}, std::string_view("tolmerik")), 0xa19adc71e6897e3eULL);
  // The explicit length keeps the leading NUL, so the text overload must hash every byte in the
  // view rather than stop at a terminator.
  EXPECT_EQ(common::siphash13_128({3, 4}, std::string_view("\0a", 2)),
            common::siphash13_128({3, 4}, std::vector<std::uint8_t>{0, 'a'}));
}

}  // namespace
