// The build's embed step (cmake/EmbedPage.cmake) in a small project of its own, configured and
// built by the real CMake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
  // stderr is merged into the captured text so that assertion messages show CMake's errors; pclose
  // returns the wait status, so a clean exit compares equal to 0.
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  return {pclose(pipe), output};
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class EmbedStep : public ::testing::Test {
 protected:
  // The directory name carries the process id and the test name so tests cannot share a build
  // tree; removing it first means a leftover tree from an earlier run cannot hand CMake a stale
  // cache.
  void SetUp() override {
    build_ = fs::temp_directory_path() / ("tolmerik-embed-step-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(build_);
  }
  void TearDown() override { fs::remove_all(build_); }

  std::pair<int, std::string> configure(const std::string& options = "") {
    return run(quoted(TOLMERIK_CMAKE_COMMAND) + " -S " + quoted(TOLMERIK_EMBED_FIXTURE) + " -B " + quoted(build_) +
               " -DTOLMERIK_SOURCE_DIR=" + quoted(TOLMERIK_SOURCE_DIR) + " " + options);
  }

  fs::path build_;
};

TEST_F(EmbedStep, TwoEmbedsInOneFolderKeepFilesOfTheirOwn) {
  const auto [configured, configure_log] = configure();
  ASSERT_EQ(configured, 0) << configure_log;
  const auto [built, build_log] = run(quoted(TOLMERIK_CMAKE_COMMAND) + " --build " + quoted(build_));
  ASSERT_EQ(built, 0) << build_log;
  // Each program must print only its own page's text, which shows that two embeds in one folder
  // did not overwrite each other's blob or source.
  EXPECT_EQ(run(quoted(build_ / "show_first")), std::make_pair(0, std::string("first\n")));
  EXPECT_EQ(run(quoted(build_ / "show_second")), std::make_pair(0, std::string("second\n")));
}

TEST_F(EmbedStep, OneTargetCannotEmbedTwoPagesUnderOneName) {
  // EMBED_TWICE makes the fixture embed a second page into show_first under the same function
  // name, which must fail at configure time.
  const auto [configured, log] = configure("-DEMBED_TWICE=ON");
  EXPECT_NE(configured, 0);
  // CMake wraps the message's line.
  EXPECT_NE(log.find("tolmerik_embed_page: show_first already embeds a page as"), std::string::npos) << log;
  // The function name is searched for separately because CMake may break the message's line before
  // it.
  EXPECT_NE(log.find("embedded_page_files()"), std::string::npos) << log;
}

}  // namespace
