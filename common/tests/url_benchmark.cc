// A host label in punycode against a plain host label of the same length, at three lengths, each
// pair run one after the other. Decoding in linear time keeps the ratio about the same at every
// length; decoding that grows with the square of the length makes it grow fourfold per step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/url.h"

namespace {

constexpr std::size_t kLengths[] = {64 * 1024, 256 * 1024, 1024 * 1024};

void parse_host(benchmark::State& state, const std::string& url) {
  for (auto _ : state) benchmark::DoNotOptimize(common::Url::parse(url));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double ratio(const std::string& a, const std::string& b) const {
    const auto x = times_.find(a), y = times_.find(b);
    return x == times_.end() || y == times_.end() || y->second <= 0 ? 0 : x->second / y->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const std::size_t length : kLengths) {
    const std::string n = std::to_string(length / 1024) + "KiB";
    // Every "a" is a whole punycode digit, so the decoder makes one code point per byte.
    benchmark::RegisterBenchmark(("plain/" + n).c_str(), parse_host, "http://" + std::string(length, 'b') + "/")
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("punycode/" + n).c_str(), parse_host,
                                 "http://xn--" + std::string(length - 4, 'a') + "/")
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const std::size_t length : kLengths) {
    const std::string n = std::to_string(length / 1024) + "KiB";
    std::printf("punycode / plain host label, %s: %.2fx\n", n.c_str(),
                reporter.ratio("punycode/" + n + "/repeats:3_median", "plain/" + n + "/repeats:3_median"));
  }
  benchmark::Shutdown();
  return 0;
}
