#include "host/src/assets/embedded_file_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace host {
namespace {

constexpr std::size_t kChunk = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_stream(std::span<const std::uint8_t> stored,
                                                           std::size_t expected_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // One room for the whole file when its length is known: no growing, no copy out of a chunk.
  std::vector<std::uint8_t> out(std::max(expected_size, std::max(stored.size(), kChunk)));
  std::size_t produced = 0;
  std::size_t consumed = 0;  // input handed to the decoder so far
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    if (available_in == 0 && consumed < stored.size()) {
      next_in = stored.data() + consumed;
      available_in = std::min(kChunk, stored.size() - consumed);
      consumed += available_in;
    }
    if (produced == out.size()) out.resize(out.size() * 2);  // longer than the table said
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A stored file is exactly one stream: anything after its end means the data is damaged.
        if (available_in != 0 || consumed != stored.size()) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedFileTable::lookup(std::string_view key) const {
  const EmbeddedFile* file = files_.find(key);
  if (!file) return std::nullopt;
  return decompress_stream(file->stored, file->raw_size);
}

std::vector<std::string_view> EmbeddedFileTable::csp_script_hashes(std::string_view page_key) const {
  std::vector<std::string_view> hashes(script_hashes_.begin(), script_hashes_.end());
  if (const InlineScriptHashes* page = inline_script_hashes_.find(page_key))
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  return hashes;
}

}  // namespace host
