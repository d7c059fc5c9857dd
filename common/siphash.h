// SipHash-1-3, the keyed hash behind the static lookup maps: 64-bit and 128-bit outputs.
// Fast and well mixed for hash tables; not meant as a message authentication code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace common {

// The 128-bit key; k0 holds key bytes 0..7, k1 bytes 8..15, both little-endian.
struct SipHashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The two 64-bit words of a 128-bit result, in output order (bytes 0..7 little-endian, then 8..15).
struct SipHash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const SipHash128&) const = default;
};

std::uint64_t siphash13(const SipHashKey& key, std::span<const std::uint8_t> data);
SipHash128 siphash13_128(const SipHashKey& key, std::span<const std::uint8_t> data);

inline std::uint64_t siphash13(const SipHashKey& key, std::string_view text) {
  return siphash13(key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
inline SipHash128 siphash13_128(const SipHashKey& key, std::string_view text) {
  return siphash13_128(key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace common
