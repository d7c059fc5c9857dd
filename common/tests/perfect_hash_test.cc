/*
 * Builds perfect-hash layouts over path-like key sets and checks them through the lookup a caller
 * would make: hash the key to a slot, read the key index stored there, then compare the stored key
 * with the one asked for. The tests cover table sizes, each index appearing exactly once,
 * identical layouts from identical input, empty and duplicate key sets, and slot arithmetic that
 * wraps at 32 bits.
 */
#include "common/perfect_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::literals;

// Starts from four fixed paths and pads with numbered asset paths. The resize also trims, so a
// count below four takes only the first fixed paths.
std::vector<std::string> page_like_keys(std::size_t count) {
  std::vector<std::string> keys = {"/index.html", "/sw.js", "/push/sw.js", "/manifest.webmanifest"};
  for (std::size_t i = 0; keys.size() < count; ++i)
    keys.push_back("/assets/module" + std::to_string(i) + "-a1B2_c3D.js");
  keys.resize(count);
  return keys;
}

// A slot alone proves nothing, because an absent key also hashes to some slot. Only the final
// string comparison tells a hit from a miss.
std::optional<std::size_t> find(const common::PerfectHashLayout& layout, const std::vector<std::string>& keys,
                                std::string_view key) {
  const auto slot = common::perfect_hash_slot(layout.seed, layout.displacements, layout.slots.size(), key);
  if (!slot) return std::nullopt;
  EXPECT_LT(*slot, layout.slots.size());
  const std::size_t index = layout.slots[*slot];
  return keys[index] == key ? std::optional<std::size_t>(index) : std::nullopt;
}

TEST(PerfectHash, EveryKeyGetsItsOwnSlotAndAbsentKeysMiss) {
  for (std::size_t count : {1u, 2u, 5u, 6u, 154u, 1000u}) {
    const auto keys = page_like_keys(count);
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    const auto layout = common::build_perfect_hash(views);
    ASSERT_TRUE(layout) << count;
    // One displacement per five keys, rounded up: 154 keys give 31, and a single key gives 1.
    EXPECT_EQ(layout->displacements.size(), (count + 4) / 5) << count;
    ASSERT_EQ(layout->slots.size(), count);
    std::vector<bool> seen(count);
    // Every stored index must be in range and seen once, so the slots are a permutation of the key
    // indices.
    for (std::size_t index : layout->slots) {
      ASSERT_LT(index, count);
      EXPECT_FALSE(seen[index]);
      seen[index] = true;
    }
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(find(*layout, keys, keys[i]), i) << keys[i];
    // The near misses differ by one byte, by case, or by a trailing slash or NUL. The sv suffix
    // keeps the NUL, so "/sw.js\0" is 7 bytes long.
    for (std::string_view absent : {""sv, "/"sv, "/index.htm"sv, "/INDEX.HTML"sv, "/index.html/"sv, "/sw.js\0"sv})
      EXPECT_FALSE(find(*layout, keys, absent)) << absent;
  }
}

TEST(PerfectHash, SameKeysSameLayout) {
  const auto keys = page_like_keys(40);
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  const auto a = common::build_perfect_hash(views);
  const auto b = common::build_perfect_hash(views);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->seed.k0, b->seed.k0);
  EXPECT_EQ(a->seed.k1, b->seed.k1);
  EXPECT_EQ(a->slots, b->slots);
}

TEST(PerfectHash, EmptyAndDuplicateKeySets) {
  const auto empty = common::build_perfect_hash({});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(common::perfect_hash_slot(empty->seed, empty->displacements, 0, "/index.html"));

  const std::vector<std::string_view> twice = {"/a.js", "/b.js", "/a.js"};
  EXPECT_FALSE(common::build_perfect_hash(twice));
}

TEST(PerfectHash, SlotArithmeticWrapsAt32Bits) {
  // 3 + 0xffffffff * 2 + 0xffffffff is 3 * 2^32: 0 in 32 bits (12 mod 154 if computed wider).
  const common::PerfectHashes h{0, 0xffffffffu, 0xffffffffu};
  EXPECT_EQ(common::displaced_slot(h, common::Displacement{2, 3}, 154), 0u);
}

}  // namespace
