/*
 * Builds a hash-and-displace layout for a fixed key set. For each seed, every key is hashed once
 * and keys are grouped into buckets by g. Buckets are placed fullest first, each searching
 * displacement pairs until all its keys land on free, distinct slots. A seed that leaves any
 * bucket unplaced is dropped, and the next seed from a fixed splitmix64 sequence is tried, up to
 * 256 of them. Lookups rebuild the slot through perfect_hash_slot from the same seed,
 * displacements and slot count.
 */
#include "common/perfect_hash.h"

#include <algorithm>
#include <numeric>

namespace common {
namespace {

constexpr int kMaxSeedAttempts = 256;

// splitmix64: a fixed sequence of seeds, so that one key set always gives one layout.
std::uint64_t next_seed(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHashLayout> try_seed(const SipHashKey& seed, std::span<const std::string_view> keys) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  // There is one bucket per five keys, rounded up; for example, 12 keys give 3 buckets.
  const std::size_t bucket_count = (keys.size() + kKeysPerDisplacement - 1) / kKeysPerDisplacement;

  std::vector<PerfectHashes> hashes(keys.size());
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    hashes[i] = perfect_hashes(seed, keys[i]);
    buckets[hashes[i].g % bucket_count].push_back(i);
  }
  // Place the fullest buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // stable_sort keeps equal-sized buckets in index order, so the same keys always give the same
  // layout.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  PerfectHashLayout layout{seed, std::vector<Displacement>(bucket_count), std::vector<std::size_t>(n, kFree)};
  // tried[slot] == attempt marks the slots taken by the pair being tried, without clearing.
  std::vector<std::uint64_t> tried(n, 0);
  std::uint64_t attempt = 0;
  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    // Both d1 and d2 run over 0..n-1, with d1 outer, giving at most n*n pairs; a bucket that fits
    // none of them fails the whole seed.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        // A fresh attempt number makes earlier marks in tried stale without clearing the vector.
        // It also rejects a pair that sends two keys of this bucket to the same slot.
        ++attempt;
        const Displacement d{d1, d2};
        placed = std::all_of(bucket.begin(), bucket.end(), [&](std::size_t key) {
          const std::uint32_t slot = displaced_slot(hashes[key], d, n);
          if (layout.slots[slot] != kFree || tried[slot] == attempt) return false;
          tried[slot] = attempt;
          return true;
        });
        if (placed) {
          layout.displacements[b] = d;
          // Slots are claimed only after every key of the bucket fits, so a failed pair leaves
          // layout.slots untouched.
          for (std::size_t key : bucket) layout.slots[displaced_slot(hashes[key], d, n)] = key;
        }
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

PerfectHashes perfect_hashes(const SipHashKey& seed, std::string_view key) {
  const SipHash128 h = siphash13_128(seed, key);
  // g is the upper 32 bits of the low word, f1 its lower 32 bits, and f2 the lower 32 bits of the
  // high word.
  return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
          static_cast<std::uint32_t>(h.high)};
}

std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  // Equal keys have equal hashes and could never get slots of their own, so they are refused
  // before any seed is tried.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  // An empty key set gets an empty layout, which perfect_hash_slot answers with nothing.
  if (keys.empty()) return PerfectHashLayout{};

  std::uint64_t state = 0x746f6c6d6572696bULL;
  for (int i = 0; i < kMaxSeedAttempts; ++i) {
    const SipHashKey seed{next_seed(state), next_seed(state)};
    if (auto layout = try_seed(seed, keys)) return layout;
  }
  return std::nullopt;
}

}  // namespace common
