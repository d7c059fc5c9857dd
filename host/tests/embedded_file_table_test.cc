/*
 * Checks the table of brotli-compressed page files. The generated table is compared with the page
 * directory on disk, and its script-hash list with its script files. Small tables built by
 * FixtureTable, with stored_stream producing the compressed form, show that each lookup
 * decompresses into a new buffer, that the stored size only sizes a buffer, and that damaged
 * streams yield nothing.
 */
#include "host/src/assets/embedded_file_table.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "host/tests/page_fixture.h"

namespace host {
EmbeddedFileTable standin_page_files();
}

namespace {

using host::testing::FixtureTable;
using host::testing::stored_stream;
using host::testing::text_of;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window size a brotli stream declares in its first bits.
int window_bits(std::span<const std::uint8_t> stream) {
  // Decodes brotli's WBITS header field from the first byte. Bit 0 clear means 16. Otherwise three
  // bits n give 17+n, or, when n is 0, three more bits m give 17, -1 or 8+m. Example: 0x0B has bit
  // 0 set and n = 5, giving 22. An empty stream or the m == 1 pattern gives -1.
  if (stream.empty()) return -1;
  const unsigned b = stream[0];
  if ((b & 1) == 0) return 16;
  if (const unsigned n = (b >> 1) & 7; n != 0) return 17 + static_cast<int>(n);
  const unsigned m = (b >> 4) & 7;
  return m == 0 ? 17 : (m == 1 ? -1 : 8 + static_cast<int>(m));
}

TEST(EmbeddedFileTable, ToolOutputHoldsEveryPageFileAsOne22BitStream) {
  const auto table = host::standin_page_files();
  const std::filesystem::path dir = TOLMERIK_STANDIN_PAGE;
  std::set<std::string> on_disk;
  // Keys are built as "/" plus the generic relative path, the same form the table uses, so the two
  // sets can be compared directly.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/";
    key += entry.path().lexically_relative(dir).generic_string();
    on_disk.insert(key);
  }
  ASSERT_TRUE(on_disk.contains("/index.html"));

  std::set<std::string> in_table;
  for (const auto& file : table.stored_entries()) {
    in_table.insert(std::string(file.key));
    EXPECT_EQ(window_bits(file.stored), 22) << file.key;
    // A bare one-shot decode agrees with the table's own decoder and with the file on disk.
    const auto original = read_file(dir / std::filesystem::path(file.key.substr(1)));
    // Room for one byte past the original, so output longer than the file shows up as a size
    // mismatch or a decoder failure. size is passed in as the capacity and comes back as the count
    // written.
    std::vector<std::uint8_t> decoded(original.size() + 1);
    std::size_t size = decoded.size();
    ASSERT_EQ(BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, decoded.data()),
              BROTLI_DECODER_RESULT_SUCCESS)
        << file.key;
    decoded.resize(size);
    EXPECT_EQ(decoded, original) << file.key;
    EXPECT_EQ(table.lookup(file.key), original) << file.key;
  }
  // Set equality catches both files missing from the table and keys with no file on disk.
  EXPECT_EQ(in_table, on_disk);
}

TEST(EmbeddedFileTable, ScriptHashesCoverEveryScriptSortedAndUnique) {
  const auto table = host::standin_page_files();
  const auto scripts = std::count_if(table.stored_entries().begin(), table.stored_entries().end(),
                                     [](const host::EmbeddedFile& f) { return f.key.ends_with(".js"); });
  // Each hash is 53 characters: "'sha256-" (8), plus 44 base64 characters for the 32-byte digest
  // ending in '=', plus the closing quote.
  const auto hashes = table.csp_script_hashes("/index.html");
  EXPECT_EQ(static_cast<std::ptrdiff_t>(hashes.size()), scripts);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  // On a sorted list, no equal neighbours means no duplicates at all.
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
  for (std::string_view h : hashes) {
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
  }
  // No page has inline-script hashes: every page gets the same list.
  EXPECT_EQ(table.csp_script_hashes("/legal/terms.html"), hashes);
  EXPECT_EQ(table.csp_script_hashes("/nothing"), hashes);
}

TEST(EmbeddedFileTable, LookupDecompressesAnewIntoSeparateBuffers) {
  const std::string big(100000, 'x');
  const FixtureTable fixture({host::testing::file("/index.html", "<p>home</p>"), host::testing::file("/big.js", big),
                              host::testing::file("/empty.txt", "")});
  // Covers a 100000-byte script, a small page and an empty file.
  const auto table = fixture.table();
  table.setup_hook();

  auto first = table.lookup("/big.js");
  auto second = table.lookup("/big.js");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(text_of(*first), big);
  EXPECT_EQ(*first, *second);
  // Different data pointers show two separate buffers. Writing into the first then leaves later
  // lookups unchanged.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'y';  // the buffer belongs to the caller
  EXPECT_EQ(text_of(*table.lookup("/big.js")), big);

  // An empty file gives an empty buffer, not an absent one. Keys match exactly, case and leading
  // slash included, and a trailing slash or the bare root is absent.
  EXPECT_EQ(table.lookup("/empty.txt"), std::vector<std::uint8_t>{});
  for (std::string_view absent : {"big.js", "/big.js/", "/BIG.JS", "/", ""})
    EXPECT_FALSE(table.lookup(absent)) << absent;
}

TEST(EmbeddedFileTable, StoredEntriesAreTheStreamsInTableOrder) {
  const FixtureTable fixture({host::testing::file("/a.js", "a"), host::testing::file("/b.js", "bb")});
  const auto table = fixture.table();
  ASSERT_EQ(table.stored_entries().size(), 2u);
  for (const auto& entry : table.stored_entries()) {
    // find returns the address of the same entry object that stored_entries yields, not a copy.
    EXPECT_EQ(table.files().find(entry.key), &entry);
    EXPECT_EQ(std::vector<std::uint8_t>(entry.stored.begin(), entry.stored.end()),
              stored_stream(entry.key == "/a.js" ? "a" : "bb"));
  }
}

// The table's length only sizes the first buffer: a wrong one (a damaged table) still gives the
// stream's own bytes, however many they are.
TEST(EmbeddedFileTable, ExpectedSizeNeverChangesTheBytes) {
  std::string content;
  // Builds about 200000 bytes of numbered lines, so the decoded size differs widely from both the
  // small and the inflated expected sizes tried below.
  for (int i = 0; content.size() < 200000; ++i) content += "line " + std::to_string(i) + "\n";
  const auto stored = stored_stream(content);
  for (const std::size_t expected : {std::size_t{0}, std::size_t{1}, stored.size(), content.size() - 1, content.size(),
                                     content.size() + 1, content.size() * 3}) {
    const auto decoded = host::decompress_stream(stored, expected);
    ASSERT_TRUE(decoded) << expected;
    EXPECT_EQ(decoded->size(), content.size()) << expected;
    EXPECT_TRUE(text_of(*decoded) == content) << expected;
  }
  // The third field is the stored expected size: 100000 for three bytes of text, and 5 for about
  // 200000.
  const FixtureTable fixture({{"/short.txt", stored_stream("abc"), 100000}, {"/long.txt", stored, 5}});
  EXPECT_EQ(text_of(*fixture.table().lookup("/short.txt")), "abc");
  EXPECT_TRUE(text_of(*fixture.table().lookup("/long.txt")) == content);
}

TEST(EmbeddedFileTable, DamagedStreamsDecodeToNothing) {
  const auto good = stored_stream("hello, page");
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
  std::vector<std::uint8_t> with_trailing_byte = good;
  with_trailing_byte.push_back(0);
  const auto& trailing = with_trailing_byte;
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const std::vector<std::uint8_t> empty;

  ASSERT_TRUE(host::decompress_stream(good));
  EXPECT_EQ(text_of(*host::decompress_stream(good)), "hello, page");
  // Truncation, one extra trailing byte, random bytes and an empty input all fail: the stream must
  // decode completely and end exactly at the input's end.
  for (const auto* bad : {&truncated, &trailing, &garbage, &empty}) EXPECT_FALSE(host::decompress_stream(*bad));

  const FixtureTable fixture({{"/bad.js", garbage}, host::testing::file("/index.html", "home")});
  // A damaged entry makes lookup return nothing rather than partial bytes.
  EXPECT_FALSE(fixture.table().lookup("/bad.js"));
}

}  // namespace
