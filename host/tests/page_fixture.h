// Page-file tables built at run time from test data. Streams are written as uncompressed brotli
// meta-blocks, which needs no encoder (the Windows build has only the decoder).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/perfect_hash.h"
#include "host/src/assets/embedded_file_table.h"

namespace host::testing {

class BitWriter {
 public:
  void bits(unsigned count, std::uint32_t value) {
    for (unsigned i = 0; i < count; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (((value >> i) & 1u) << (used_ % 8)));
      ++used_;
    }
  }
  void align() { used_ = (used_ + 7) / 8 * 8; }
  void raw(std::string_view data) {
    align();
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    used_ += data.size() * 8;
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// One complete brotli stream with a 22-bit window holding `content`.
inline std::vector<std::uint8_t> stored_stream(std::string_view content) {
  BitWriter w;
  w.bits(1, 1);  // window bits: 17 + 5
  w.bits(3, 5);
  for (std::size_t at = 0; at < content.size(); at += 65536) {
    const std::string_view block = content.substr(at, 65536);
    w.bits(1, 0);  // not the last meta-block
    w.bits(2, 0);  // four nibbles of length
    w.bits(16, static_cast<std::uint32_t>(block.size() - 1));
    w.bits(1, 1);  // uncompressed
    w.raw(block);
  }
  w.bits(1, 1);  // last, and empty
  w.bits(1, 1);
  return w.take();
}

struct FixtureFile {
  std::string key;
  std::vector<std::uint8_t> stored;
  std::size_t raw_size = 0;
};

inline FixtureFile file(std::string key, std::string_view content) {
  return {std::move(key), stored_stream(content), content.size()};
}

// Owns the data that its table views; neither copied nor moved.
class FixtureTable {
 public:
  explicit FixtureTable(std::vector<FixtureFile> files, std::vector<std::string> script_hashes = {})
      : files_(std::move(files)), hash_texts_(std::move(script_hashes)) {
    std::vector<std::string_view> keys;
    for (const auto& f : files_) keys.push_back(f.key);
    auto layout = common::build_perfect_hash(keys);
    if (!layout) throw std::invalid_argument("duplicate fixture keys");
    seed_ = layout->seed;
    displacements_ = std::move(layout->displacements);
    for (std::size_t index : layout->slots)
      entries_.push_back({files_[index].key, files_[index].stored, files_[index].raw_size});
    hashes_.assign(hash_texts_.begin(), hash_texts_.end());
  }
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  EmbeddedFileTable table() const { return EmbeddedFileTable({seed_, displacements_, entries_}, hashes_, {}); }

 private:
  std::vector<FixtureFile> files_;
  std::vector<std::string> hash_texts_;
  common::SipHashKey seed_;
  std::vector<common::Displacement> displacements_;
  std::vector<EmbeddedFile> entries_;
  std::vector<std::string_view> hashes_;
};

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace host::testing
