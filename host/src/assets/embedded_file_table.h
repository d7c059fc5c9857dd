// The page's files, compiled into the executable: each one brotli stream under its key, with the
// script hashes of the page. Static data only; a table is a few views and costs nothing to copy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/perfect_hash.h"

namespace host {

// One page file: "/" + its path relative to the page's build output, its bytes as one complete
// brotli stream, and their length once decompressed (so that a lookup sizes its buffer once).
struct EmbeddedFile {
  std::string_view key;
  std::span<const std::uint8_t> stored;
  std::size_t raw_size = 0;
};

// The hashes of the inline scripts of one page.
struct InlineScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// A map generated at build time over a fixed key set: one hash, one slot, one key comparison.
template <class Entry>
struct StaticKeyMap {
  common::SipHashKey seed;
  std::span<const common::Displacement> displacements;
  std::span<const Entry> entries;  // in slot order

  const Entry* find(std::string_view key) const {
    const auto slot = common::perfect_hash_slot(seed, displacements, entries.size(), key);
    if (!slot || entries[*slot].key != key) return nullptr;
    return &entries[*slot];
  }
};

using EmbeddedFileMap = StaticKeyMap<EmbeddedFile>;
using InlineScriptHashMap = StaticKeyMap<InlineScriptHashes>;

// Read-only: any number of threads may use one table at once, without a lock.
class EmbeddedFileTable {
 public:
  EmbeddedFileTable(EmbeddedFileMap files, std::span<const std::string_view> script_hashes,
                    InlineScriptHashMap inline_script_hashes)
      : files_(files), script_hashes_(script_hashes), inline_script_hashes_(inline_script_hashes) {}

  // Run by the application at start: the files need no preparation.
  void setup_hook() const {}

  // The file's bytes in a new buffer, decompressed anew on every call (nothing is cached); nothing
  // when the key is absent or its stream does not decompress.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  // Every (key, stored stream) pair in table order, without decompressing.
  std::span<const EmbeddedFile> stored_entries() const { return files_.entries; }

  // The hashes of every script file, sorted, then those of the page's inline scripts.
  std::vector<std::string_view> csp_script_hashes(std::string_view page_key) const;

  const EmbeddedFileMap& files() const { return files_; }

 private:
  EmbeddedFileMap files_;
  std::span<const std::string_view> script_hashes_;
  InlineScriptHashMap inline_script_hashes_;
};

// Decompresses one complete brotli stream, 4096 input bytes at a time, straight into one buffer
// sized `expected_size` (the stream's length when that is 0), which grows only if the stream turns
// out longer. Nothing on a corrupt or truncated stream, or bytes after its end.
std::optional<std::vector<std::uint8_t>> decompress_stream(std::span<const std::uint8_t> stored,
                                                           std::size_t expected_size = 0);

// The page this build carries, generated from the front end's build output.
EmbeddedFileTable embedded_page_files();

}  // namespace host
