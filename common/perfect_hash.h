// A static exact-match map ("hash and displace"): a seeded SipHash-1-3 of the key gives three
// 32-bit values g, f1 and f2; g picks a displacement pair (d1, d2) and the key's slot is
// (d2 + f1 * d1 + f2) mod n in wrapping 32-bit arithmetic. The builder chooses the seed and the
// pairs so that every key has a slot of its own; a lookup hashes once, reads one slot and compares
// one key, without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/siphash.h"

namespace common {

struct PerfectHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

PerfectHashes perfect_hashes(const SipHashKey& seed, std::string_view key);

inline std::uint32_t displaced_slot(const PerfectHashes& h, const Displacement& d, std::uint32_t slot_count) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % slot_count;
}

// The only slot where `key` can be; nothing for an empty table. The caller compares the key.
inline std::optional<std::size_t> perfect_hash_slot(const SipHashKey& seed, std::span<const Displacement> displacements,
                                                    std::size_t slot_count, std::string_view key) {
  if (displacements.empty() || slot_count == 0) return std::nullopt;
  const PerfectHashes h = perfect_hashes(seed, key);
  const Displacement& d = displacements[h.g % displacements.size()];
  return displaced_slot(h, d, static_cast<std::uint32_t>(slot_count));
}

struct PerfectHashLayout {
  SipHashKey seed;
  std::vector<Displacement> displacements;
  // slots[i]: index, in the keys given to the builder, of the key that lives in slot i.
  std::vector<std::size_t> slots;
};

// Keys per displacement pair, on average.
inline constexpr std::size_t kKeysPerDisplacement = 5;

// Builds the layout for `keys` (deterministic: the same keys give the same layout). Nothing when
// two keys are equal or no seed works (not seen in practice).
std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace common
