/*
 * Implements SipHash with one compression round per 8-byte word and three finalization rounds over
 * four 64-bit state words. Both outputs share the constructor and absorb. The 128-bit form flips
 * bits of v1 before absorbing and finalizes twice, the second time continuing from the state the
 * first left behind.
 */
#include "common/siphash.h"

#include <bit>

namespace common {
namespace {

constexpr int kCompressionRounds = 1;
constexpr int kFinalizationRounds = 3;

struct State {
  std::uint64_t v0, v1, v2, v3;

  // The two key halves are mixed with SipHash's standard initialization constants.
  explicit State(const SipHashKey& key)
      : v0(key.k0 ^ 0x736f6d6570736575ULL),
        v1(key.k1 ^ 0x646f72616e646f6dULL),
        v2(key.k0 ^ 0x6c7967656e657261ULL),
        v3(key.k1 ^ 0x7465646279746573ULL) {}

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < kCompressionRounds; ++i) round();
    v0 ^= m;
  }

  std::uint64_t finalize(std::uint64_t marker) {
    v2 ^= marker;
    for (int i = 0; i < kFinalizationRounds; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }

  // Every 8-byte word of the input, then the tail word that carries the length in its top byte.
  void absorb(std::span<const std::uint8_t> data) {
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
      std::uint64_t m = 0;
      // Words are read little-endian whatever the host byte order, with byte i + 0 ending up
      // lowest.
      for (int b = 7; b >= 0; --b) m = (m << 8) | data[i + static_cast<std::size_t>(b)];
      compress(m);
    }
    // The top byte holds the length mod 256. With 11 bytes, one whole word is compressed, then a
    // tail holding bytes 8..10 with 11 in its top byte.
    std::uint64_t tail = static_cast<std::uint64_t>(data.size() & 0xff) << 56;
    for (std::size_t i = whole; i < data.size(); ++i) tail |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
    compress(tail);
  }
};

}  // namespace

std::uint64_t siphash13(const SipHashKey& key, std::span<const std::uint8_t> data) {
  State s(key);
  s.absorb(data);
  return s.finalize(0xff);
}

SipHash128 siphash13_128(const SipHashKey& key, std::span<const std::uint8_t> data) {
  State s(key);
  s.v1 ^= 0xee;
  s.absorb(data);
  SipHash128 out;
  out.low = s.finalize(0xee);
  // The order matters: the high word finalizes from the state left after the low word's rounds.
  s.v1 ^= 0xdd;
  out.high = s.finalize(0);
  return out;
}

}  // namespace common
