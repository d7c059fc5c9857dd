/*
 * Tests the embed tool: script hashes, collecting files from a page directory, and the run that
 * writes the compressed blob and a source file linking it. The ScriptHash test calls script_hash
 * directly. The PageDir tests first build a scratch directory of files, then call read_page_files,
 * script_hashes or run on it and check keys, errors, hashes, blob size and the generated source.
 */
#include "tools/embed/embed.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PageDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests apart. Clearing first
    // removes anything left by a crashed earlier run.
    dir_ = fs::temp_directory_path() / ("tolmerik-embed-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& relative, std::string_view content) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    // Binary mode writes the bytes exactly as given, so the CR LF content in the hash tests
    // reaches the file unchanged.
    std::ofstream(path, std::ios::binary) << content;
  }

  fs::path dir_;
};

// Copies the bytes into a string so failures print readable text.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ScriptHash, IsTheSha256OfTheTextWithLfLineEnds) {
  EXPECT_EQ(embed::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(embed::script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(embed::script_hash("a\nb"), "'sha256-fhj3NzEbLcOy8mndeDlrA1HxT7Zu+oefdoyyMYGIPHg='");
  EXPECT_EQ(embed::script_hash("a\r\nb"), embed::script_hash("a\nb"));
  EXPECT_NE(embed::script_hash("a\rb"), embed::script_hash("a\nb"));  // a lone CR stays
  // One pass: "\r\r\n" becomes "\r\n", whose digest is that of the bytes a CR LF b.
  EXPECT_EQ(embed::script_hash("a\r\r\nb"), "'sha256-GHRfNqBeKQcnCQQtYGLOVPGwj/NsJ7qAw5+B+wEMjOI='");
}

TEST_F(PageDir, ReadsEveryFileUnderItsKeySortedByKey) {
  write("index.html", "<!doctype html>");
  write("assets/app-AbCd1234.js", "export {};");
  write("legal/terms.html", "<p>terms</p>");
  write(".well-known/x", "x");
  write("empty.txt", "");
  const auto files = embed::read_page_files(dir_);
  ASSERT_TRUE(files) << files.error().message;
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // Keys are paths relative to the directory with a leading slash. "/.well-known" sorts first
  // because '.' is below every letter, so index 1 is the assets script.
  EXPECT_EQ(keys, (std::vector<std::string>{"/.well-known/x", "/assets/app-AbCd1234.js", "/empty.txt", "/index.html",
                                            "/legal/terms.html"}));
  EXPECT_EQ(text((*files)[1].raw), "export {};");
}

// Three errors are checked in turn. Each case adds just enough to get past the previous one, so
// that the next check is the one that fails.
TEST_F(PageDir, StopsWithAMessageNamingThePath) {
  const auto missing = embed::read_page_files(dir_ / "dist");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "page directory not found: " + (dir_ / "dist").string());

  write("app.js", "1");
  const auto no_index = embed::read_page_files(dir_);
  ASSERT_FALSE(no_index);
  EXPECT_EQ(no_index.error().message, "no index.html in page directory " + dir_.string());

  // An empty index.html satisfies the index check, so the fifo is the entry that fails.
  write("index.html", "");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const auto fifo = embed::read_page_files(dir_);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message, "not a regular file: " + (dir_ / "pipe").string());
}

TEST_F(PageDir, ScriptHashesOfJsFilesOnlySortedWithoutDuplicates) {
  write("index.html", "<script>inline()</script>");
  write("a.js", "same");
  write("b/c.js", "same");
  write("d.js", "other\r\n");
  write("e.mjs", "not a .js file");
  write("f.js.map", "{}");
  const auto files = embed::read_page_files(dir_);
  ASSERT_TRUE(files);
  // a.js and b/c.js share content and give one hash. d.js is hashed with LF ends. The .mjs, the
  // .js.map and the inline script in index.html add nothing.
  std::vector<std::string> expected = {embed::script_hash("same"), embed::script_hash("other\n")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(embed::script_hashes(*files), expected);
}

TEST_F(PageDir, RunWritesTheBlobAndASourceThatLinksIt) {
  std::string big;
  // Twenty thousand near-identical lines compress well, which the stored-size bound below relies
  // on.
  for (int i = 0; i < 20000; ++i)
    big += "export const value" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  write("index.html", "\xef\xbb\xbf<!doctype html>");
  write("assets/big-AbCd1234.js", big);
  write("empty.css", "");
  embed::Options options{dir_, dir_ / "out.bin", dir_ / "out.cc", "test_page", 5};
  const auto summary = embed::run(options);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->files, 3u);
  // 18 is 3 byte-order-mark bytes plus 15 for "<!doctype html>", and empty.css adds 0. The mark
  // therefore stays in the raw bytes.
  EXPECT_EQ(summary->raw_bytes, big.size() + 18);
  EXPECT_LT(summary->stored_bytes, summary->raw_bytes / 3);

  std::uint64_t stored = 0;
  for (const auto& file : summary->entries) {
    stored += file.stored.size();
    // Even the empty stylesheet must yield a non-empty stream.
    ASSERT_FALSE(file.stored.empty());
    EXPECT_EQ(file.stored[0] & 0x0f, 0x0b) << file.key;  // window bits: 17 + 5
    // One spare byte lets a decode that produced more than the raw size show up in the comparison
    // below.
    std::vector<std::uint8_t> decoded(file.raw.size() + 1);
    std::size_t size = decoded.size();
    ASSERT_EQ(BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, decoded.data()),
              BROTLI_DECODER_RESULT_SUCCESS);
    decoded.resize(size);
    EXPECT_EQ(decoded, file.raw) << file.key;
  }
  EXPECT_EQ(stored, summary->stored_bytes);

  // Keys, one script hash and the streams, nothing else.
  const std::size_t keys = std::string("/index.html/assets/big-AbCd1234.js/empty.css").size();
  // 53 is one quoted hash: 8 for the "'sha256-" prefix, 44 base64 characters for 32 bytes, and 1
  // closing quote.
  EXPECT_EQ(fs::file_size(options.blob_out), keys + 53 + stored);
  std::ifstream in(options.source_out);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(source.find("EmbeddedFileTable test_page() {"), std::string::npos);
  EXPECT_NE(source.find(".incbin \\\"" + fs::absolute(options.blob_out).generic_string() + "\\\""), std::string::npos);
  // The temporary blob must be gone once run succeeds.
  EXPECT_FALSE(fs::exists(dir_ / "out.bin.tmp"));
  EXPECT_EQ(embed::format_summary(options, *summary).substr(0, 16), "tolmerik-embed: ");
}

}  // namespace
