#include "tools/embed/embed.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/perfect_hash.h"

namespace embed {
namespace fs = std::filesystem;
namespace {

// Concatenation that GCC 12's optimiser does not misread as overlapping copies (-Wrestrict).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::string describe(const std::error_code& ec) { return ec ? ec.message() : "unknown error"; }

common::Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::fail(join({"cannot read file ", path.string()}));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return common::fail(join({"cannot read file ", path.string()}));
  return bytes;
}

// Written beside the target and renamed over it, so a failed run leaves no half-written output.
common::Status write_file(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return common::fail(join({"cannot write ", temporary.string()}));
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) return common::fail(join({"cannot write ", path.string(), ": ", describe(ec)}));
  return common::ok();
}

// Text for inside a C++ string literal.
std::string escape_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Through the stream interface, so that every stream, even an empty file's, declares the window.
std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& raw, int quality) {
  std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> state(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
  if (!state || !BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(quality)) ||
      !BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_LGWIN, kWindowBits) ||
      !BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_SIZE_HINT,
                                 static_cast<std::uint32_t>(std::min<std::size_t>(raw.size(), 1u << 30)))) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  std::size_t available_in = raw.size();
  const std::uint8_t* next_in = raw.data();
  std::size_t written = 0;
  while (!BrotliEncoderIsFinished(state.get())) {
    if (written == out.size()) out.resize(out.size() * 2);
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    if (!BrotliEncoderCompressStream(state.get(), BROTLI_OPERATION_FINISH, &available_in, &next_in, &available_out,
                                     &next_out, nullptr)) {
      return std::nullopt;
    }
    written = static_cast<std::size_t>(next_out - out.data());
  }
  out.resize(written);
  return out;
}

std::string with_separators(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

common::Result<std::vector<PageFile>> read_page_files(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return common::fail(join({"page directory not found: ", dir.string()}));
  std::vector<PageFile> files;
  fs::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (it->is_directory(ec)) continue;
    if (!it->is_regular_file(ec)) return common::fail(join({"not a regular file: ", path.string()}));
    auto bytes = read_file(path);
    if (!bytes) return common::fail(bytes.error());
    files.push_back({join({"/", path.lexically_relative(dir).generic_string()}), path, std::move(*bytes), {}});
  }
  if (ec) return common::fail(join({"cannot read directory ", dir.string(), ": ", describe(ec)}));

  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  const auto same = std::adjacent_find(files.begin(), files.end(),
                                       [](const PageFile& a, const PageFile& b) { return a.key == b.key; });
  if (same != files.end()) {
    return common::fail(join(
        {"two files have the key ", same->key, ": ", same->path.string(), " and ", std::next(same)->path.string()}));
  }
  if (!std::any_of(files.begin(), files.end(), [](const PageFile& f) { return f.key == "/index.html"; }))
    return common::fail(join({"no index.html in page directory ", dir.string()}));
  return files;
}

common::Status compress_page_files(std::vector<PageFile>& files, int quality) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (std::size_t i = next++; i < files.size() && !failed; i = next++) {
      if (auto stream = compress(files[i].raw, quality)) {
        files[i].stored = std::move(*stream);
      } else {
        failed = true;
      }
    }
  };
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  if (failed) return common::fail("brotli could not compress a page file");
  return common::ok();
}

std::string script_hash(std::string_view script) {
  std::string text;
  text.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    text.push_back(script[i]);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr)) {
    // Only a broken libcrypto gets here; a wrong hash must never reach the table.
    std::fputs("tolmerik-embed: SHA-256 unavailable\n", stderr);
    std::abort();
  }
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return join({"'sha256-", {reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_length)}, "'"});
}

std::vector<std::string> script_hashes(const std::vector<PageFile>& files) {
  std::vector<std::string> hashes;
  for (const auto& file : files) {
    if (!file.key.ends_with(".js")) continue;
    hashes.push_back(script_hash({reinterpret_cast<const char*>(file.raw.data()), file.raw.size()}));
  }
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

common::Result<GeneratedTable> generate_table(const std::vector<PageFile>& files,
                                              const std::vector<std::string>& hashes, std::string_view function,
                                              const fs::path& blob_path) {
  std::vector<std::string_view> keys;
  for (const auto& file : files) keys.push_back(file.key);
  const auto layout = common::build_perfect_hash(keys);
  if (!layout) return common::fail("no perfect-hash layout for the page's keys");
  const std::string blob_text = blob_path.generic_string();
  if (blob_text.find('\n') != std::string::npos) return common::fail(join({"unusable output path ", blob_text}));

  // The blob: text first (keys in slot order, then the script hashes), then the streams.
  GeneratedTable out;
  struct Span {
    std::size_t offset, size;
  };
  std::vector<Span> key_spans, hash_spans, stream_spans;
  auto append = [&](const auto& bytes) {
    Span s{out.blob.size(), bytes.size()};
    out.blob.insert(out.blob.end(), bytes.begin(), bytes.end());
    return s;
  };
  for (std::size_t index : layout->slots) key_spans.push_back(append(files[index].key));
  for (const auto& hash : hashes) hash_spans.push_back(append(hash));
  const std::size_t text_size = out.blob.size();
  for (std::size_t index : layout->slots) {
    Span s = append(files[index].stored);
    s.offset -= text_size;
    stream_spans.push_back(s);
  }
  const std::size_t streams_size = out.blob.size() - text_size;

  std::uint64_t stored = 0, raw = 0;
  for (const auto& file : files) {
    stored += file.stored.size();
    raw += file.raw.size();
  }
  const std::string name(function);
  const std::string text_symbol = join({"tolmerik_", name, "_text"});
  const std::string streams_symbol = join({"tolmerik_", name, "_streams"});
  const std::string incbin = escape_literal(join({"\"", escape_literal(blob_text), "\""}));

  std::ostringstream src;
  src << "// Generated by tolmerik-embed; do not edit.\n"
      << "// " << files.size() << " page files, " << stored << " bytes stored, " << raw << " bytes raw.\n"
      << "#include \"host/src/assets/embedded_file_table.h\"\n\n"
      << "// The blob goes to the object file through the assembler; the compiler never parses it.\n"
      << "asm(\n"
      << "#if defined(_WIN32)\n"
      << "    \"\\t.section .rdata,\\\"dr\\\"\\n\"\n"
      << "#else\n"
      << "    \"\\t.pushsection .rodata,\\\"a\\\"\\n\"\n"
      << "#endif\n"
      << "    \"\\t.balign 16\\n\"\n"
      << "    \"" << text_symbol << ":\\n\"\n"
      << "    \"\\t.incbin " << incbin << ", 0, " << text_size << "\\n\"\n"
      << "    \"\\t.balign 16\\n\"\n"
      << "    \"" << streams_symbol << ":\\n\"\n"
      << "    \"\\t.incbin " << incbin << ", " << text_size << ", " << streams_size << "\\n\"\n"
      << "#if defined(_WIN32)\n"
      << "    \"\\t.text\\n\"\n"
      << "#else\n"
      << "    \"\\t.popsection\\n\"\n"
      << "#endif\n"
      << ");\n\n"
      << "extern \"C\" const char " << text_symbol << "[" << std::max<std::size_t>(text_size, 1) << "];\n"
      << "extern \"C\" const unsigned char " << streams_symbol << "[" << std::max<std::size_t>(streams_size, 1)
      << "];\n\n"
      << "namespace {\n\n"
      << "constexpr const char* text = " << text_symbol << ";\n"
      << "constexpr const unsigned char* streams = " << streams_symbol << ";\n\n"
      << "constexpr host::EmbeddedFile kFiles[] = {\n";
  for (std::size_t slot = 0; slot < key_spans.size(); ++slot) {
    src << "    {{text + " << key_spans[slot].offset << ", " << key_spans[slot].size << "}, {streams + "
        << stream_spans[slot].offset << ", " << stream_spans[slot].size << "}, "
        << files[layout->slots[slot]].raw.size() << "u},\n";
  }
  src << "};\n\nconstexpr common::Displacement kDisplacements[] = {\n";
  for (const auto& d : layout->displacements) src << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
  src << "};\n\n";
  if (!hashes.empty()) {
    src << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& s : hash_spans) src << "    {text + " << s.offset << ", " << s.size << "},\n";
    src << "};\n\n";
  }
  src << "}  // namespace\n\n"
      << "namespace host {\n\n"
      << "EmbeddedFileTable " << name << "();\n\n"
      << "EmbeddedFileTable " << name << "() {\n"
      << "  const EmbeddedFileMap files{{" << layout->seed.k0 << "ULL, " << layout->seed.k1
      << "ULL}, kDisplacements, kFiles};\n"
      << "  return EmbeddedFileTable(files, " << (hashes.empty() ? "{}" : "kScriptHashes") << ", {});\n"
      << "}\n\n"
      << "}  // namespace host\n";
  out.source = src.str();
  return out;
}

common::Result<Summary> run(const Options& options) {
  auto files = read_page_files(options.page_dir);
  if (!files) return common::fail(files.error());
  if (auto status = compress_page_files(*files, options.quality); !status) return common::fail(status.error());
  const auto hashes = script_hashes(*files);
  auto table = generate_table(*files, hashes, options.function, fs::absolute(options.blob_out));
  if (!table) return common::fail(table.error());
  const std::string_view blob(reinterpret_cast<const char*>(table->blob.data()), table->blob.size());
  if (auto status = write_file(options.blob_out, blob); !status) return common::fail(status.error());
  if (auto status = write_file(options.source_out, table->source); !status) return common::fail(status.error());

  Summary summary;
  summary.files = files->size();
  for (const auto& file : *files) {
    summary.stored_bytes += file.stored.size();
    summary.raw_bytes += file.raw.size();
  }
  summary.entries = std::move(*files);
  return summary;
}

std::string format_summary(const Options& options, const Summary& summary) {
  return join({"tolmerik-embed: ", options.page_dir.string(), ": ", std::to_string(summary.files), " files, ",
               with_separators(summary.stored_bytes), " bytes stored, ", with_separators(summary.raw_bytes),
               " bytes raw"});
}

}  // namespace embed
