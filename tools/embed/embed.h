// tolmerik-embed: turns the front end's build output into the page-file table that the host links.
// Every file becomes one brotli stream; the script hashes and a perfect-hash index go with them. The
// output is a binary blob and a small C++ source that pulls the blob in with the assembler, so that
// a few megabytes of page cost the compiler nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace embed {

// Every stream declares this window, whatever the file's size.
inline constexpr int kWindowBits = 22;

struct PageFile {
  std::string key;  // "/" + path relative to the page directory, "/" between segments
  std::filesystem::path path;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> stored;  // one complete brotli stream
};

// Reads every file under `dir`, sorted by key. Fails, naming the path, on a missing or unreadable
// directory, an unreadable file, two files with one key or a directory without "index.html".
common::Result<std::vector<PageFile>> read_page_files(const std::filesystem::path& dir);

// Fills `stored` of every file, on all cores.
common::Status compress_page_files(std::vector<PageFile>& files, int quality);

// "'sha256-" + standard base64 of the SHA-256 of the script with CR LF turned into LF + "'".
std::string script_hash(std::string_view script);
// The hashes of every ".js" file, sorted ascending, no two alike.
std::vector<std::string> script_hashes(const std::vector<PageFile>& files);

struct GeneratedTable {
  std::vector<std::uint8_t> blob;
  std::string source;
};

// `function`: the name, in namespace host, of the generated function that returns the table;
// `blob_path`: where the blob will be, as the assembler shall read it.
common::Result<GeneratedTable> generate_table(const std::vector<PageFile>& files,
                                              const std::vector<std::string>& hashes, std::string_view function,
                                              const std::filesystem::path& blob_path);

struct Options {
  std::filesystem::path page_dir;
  std::filesystem::path blob_out;
  std::filesystem::path source_out;
  std::string function = "embedded_page_files";
  int quality = 11;
};

struct Summary {
  std::size_t files = 0;
  std::uint64_t stored_bytes = 0;
  std::uint64_t raw_bytes = 0;
  std::vector<PageFile> entries;
};

// The whole run: read, compress, hash, generate, write both outputs.
common::Result<Summary> run(const Options& options);

// One line: the directory, the number of files, stored and raw bytes.
std::string format_summary(const Options& options, const Summary& summary);

}  // namespace embed
