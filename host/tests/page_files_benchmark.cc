// The page files' speed: serving the largest file against a bare brotli decode of its stream, key
// lookups, and the embedder on a page of the real build's size. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "host/src/assets/app_protocol.h"
#include "host/tests/page_fixture.h"
#include "tests/support/script_text.h"
#include "tools/embed/embed.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestFile = 563035;
constexpr std::size_t kPageBytes = 4168475;
constexpr int kModules = 140;
const std::string kLargestKey = "/assets/index-Bq3xK9_a.js";

using testing_support::script_text;

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A build output of the real page's size and shape, made once per run.
struct GeneratedPage {
  fs::path dir = fs::temp_directory_path() / ("tolmerik-page-bench-" + std::to_string(::getpid()));
  std::vector<host::testing::FixtureFile> files;
  std::unique_ptr<host::testing::FixtureTable> fixture;
  std::vector<std::uint8_t> largest_stream;

  GeneratedPage() {
    std::mt19937 random(7);
    fs::remove_all(dir);
    write(dir / "index.html", "\xef\xbb\xbf<!doctype html><html><head><script type=\"module\" src=\"" + kLargestKey +
                                  "\"></script></head><body><div id=\"root\"></div></body></html>\n");
    write(dir / kLargestKey.substr(1), script_text(kLargestFile, random));
    const std::size_t per_module = (kPageBytes - kLargestFile) / kModules;
    for (int i = 0; i < kModules; ++i) {
      const std::size_t size = per_module / 4 + random() % (per_module * 3 / 2);
      write(dir / ("assets/module" + std::to_string(i) + "-AbCd" + std::to_string(1000 + i) + ".js"),
            script_text(size, random));
    }
    auto read = embed::read_page_files(dir);
    if (!read || !embed::compress_page_files(*read, 11)) std::abort();
    for (auto& f : *read) {
      if (f.key == kLargestKey) largest_stream = f.stored;
      files.push_back({f.key, f.stored, f.raw.size()});
    }
    fixture = std::make_unique<host::testing::FixtureTable>(files);
  }
  ~GeneratedPage() { fs::remove_all(dir); }

  host::EmbeddedFileTable table() const { return fixture->table(); }
};

GeneratedPage& page() {
  static GeneratedPage generated;
  return generated;
}

void BM_ServeLargestFile(benchmark::State& state) {
  const auto table = page().table();
  const std::string origin = host::appOrigin();
  const shell::ProtocolRequest request{origin + kLargestKey, origin};
  for (auto _ : state) {
    auto response = host::appProtocol(table, request);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargestFile));
}
BENCHMARK(BM_ServeLargestFile)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OneShotDecodeLargestFile(benchmark::State& state) {
  const auto& stream = page().largest_stream;
  std::vector<std::uint8_t> out(kLargestFile);
  for (auto _ : state) {
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargestFile));
}
BENCHMARK(BM_OneShotDecodeLargestFile)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One hash, one slot, one comparison: the key's half of `lookup`, before any decompression.
void BM_KeyLookupPresent(benchmark::State& state) {
  const auto table = page().table();
  for (auto _ : state) benchmark::DoNotOptimize(table.files().find("/assets/module70-AbCd1070.js"));
}
BENCHMARK(BM_KeyLookupPresent)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KeyLookupAbsent(benchmark::State& state) {
  const auto table = page().table();
  for (auto _ : state) benchmark::DoNotOptimize(table.lookup("/assets/module70-AbCd1070.json"));
}
BENCHMARK(BM_KeyLookupAbsent)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EmbedToolOnAPageBuild(benchmark::State& state) {
  const fs::path out = page().dir.string() + "-out";
  fs::create_directories(out);
  embed::Options options{page().dir, out / "page.bin", out / "page.cc", "embedded_page_files", 11};
  std::uint64_t raw = 0;
  for (auto _ : state) {
    const auto summary = embed::run(options);
    if (!summary)
      state.SkipWithError(summary.error().message.c_str());
    else
      raw = summary->raw_bytes;
  }
  fs::remove_all(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw));
}
BENCHMARK(BM_EmbedToolOnAPageBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> ratio(const std::string& a, const std::string& b) const {
    if (!times_.contains(a) || !times_.contains(b) || times_.at(b) <= 0) return std::nullopt;
    return times_.at(a) / times_.at(b);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Medians of the repetitions: the machine's other load moves single runs.
  if (auto r = reporter.ratio("BM_ServeLargestFile/repeats:5_median", "BM_OneShotDecodeLargestFile/repeats:5_median"))
    std::printf("serving the largest file / bare one-shot decode: %.3fx (goal: at most 1.15x)\n", *r);
  if (auto r = reporter.ratio("BM_KeyLookupAbsent/repeats:5_median", "BM_KeyLookupPresent/repeats:5_median"))
    std::printf("key lookup, absent / present: %.3fx\n", *r);
  benchmark::Shutdown();
  return 0;
}
