// Fetching page files: the host's page protocol (each file one brotli stream, decompressed afresh
// for every request, on the back-end's worker threads) against a bare WebKitGTK program that
// serves the same files uncompressed from memory through its custom scheme handler, and against
// the host answering on its UI thread as it once did. The page holds the page's largest module at
// its real size and ten smaller ones, and fetches them all at once and one at a time. The programs
// run in turn (bare, host, host on the UI thread, bare, ...), so that the machine's drift moves all
// alike; the ratios of the medians are printed at the end. Needs an X display
// (DISPLAY=$(bash scripts/xvfb.sh)).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "tests/bench/median.h"
#include "tests/support/host_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostSandbox;

constexpr int kRuns = 7;

struct Program {
  const char* name;
  const char* folder;
  std::string path;
  std::vector<std::string> args;
  std::unique_ptr<HostSandbox> box;
  std::vector<nlohmann::json> reports;

  // The page's report: {"in_flight": {"ms", "thread_ns", "process_ns"}, "one_at_a_time": {...}}.
  std::optional<nlohmann::json> run(std::string* failure) {
    fs::remove(box->root() / "run.log");
    const pid_t pid = box->launch(path, args, "run.log");
    const auto code = pid < 0 ? std::optional<int>() : testing_support::wait_exit(pid, 120s);
    const std::string log = testing_support::read_text(box->root() / "run.log");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("{")) continue;
      auto report = nlohmann::json::parse(line, nullptr, false);
      if (report.is_object() && report.contains("in_flight") && code == 0) return report;
    }
    *failure = std::string(name) + " gave no report:\n" + log.substr(0, 2000);
    return std::nullopt;
  }

  // The median of one figure; `phase` empty: the mean of both phases' figures, run by run.
  double median(const std::string& phase, const char* value) const {
    std::vector<double> samples;
    for (const auto& report : reports)
      samples.push_back(
          phase.empty() ? (report["in_flight"][value].get<double>() + report["one_at_a_time"][value].get<double>()) / 2
                        : report[phase][value].get<double>());
    return bench::median(samples);
  }
};

struct Row {
  const char* label;
  const char* phase;
  const char* value;
  double scale;
  const char* goal;
};

constexpr Row kRows[] = {
    {"all at once, ms per round", "in_flight", "ms", 1, "goal <= 1.15"},
    {"one at a time, ms per round", "one_at_a_time", "ms", 1, "goal <= 1.20, no worse than before"},
    {"UI-thread CPU per fetch, us", "", "thread_ns", 1e-3, "goal <= 1.10"},
    {"  all at once", "in_flight", "thread_ns", 1e-3, ""},
    {"  one at a time", "one_at_a_time", "thread_ns", 1e-3, ""},
    {"UI-process CPU per fetch, us", "", "process_ns", 1e-3, "the decoding's price"},
};

void BM_PageFetchAgainstBareWebKit(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  Program programs[] = {
      {"bare WebKitGTK", "bare", TOLMERIK_BARE_WEBVIEW, {"--report", TOLMERIK_FETCH_PAGE}, nullptr, {}},
      {"host", "host", TOLMERIK_SERVING_HOST, {}, nullptr, {}},
      {"host on the UI thread", "host-ui-thread", TOLMERIK_SERVING_HOST, {"--on-ui-thread"}, nullptr, {}}};
  for (Program& program : programs)
    program.box = std::make_unique<HostSandbox>(fs::current_path() / "fetch-benchmark" / program.folder);
  std::string failure;
  // The first run of each fills the caches that every later run shares.
  for (Program& program : programs)
    if (!program.run(&failure)) {
      state.SkipWithError(failure.c_str());
      return;
    }
  for (auto _ : state) {
    for (Program& program : programs) {
      auto report = program.run(&failure);
      if (!report) {
        state.SkipWithError(failure.c_str());
        return;
      }
      program.reports.push_back(std::move(*report));
    }
    state.SetIterationTime(programs[1].reports.back()["in_flight"]["ms"].get<double>() / 1000);
  }

  const Program &bare = programs[0], &host = programs[1], &before = programs[2];
  std::printf("\nfetching the page's files, medians of %d runs of each program in turn:\n", kRuns);
  std::printf("  %-30s %9s %9s %7s   %9s %7s\n", "", "bare", "host", "ratio", "UI thread", "ratio");
  for (const Row& row : kRows) {
    const double b = bare.median(row.phase, row.value), h = host.median(row.phase, row.value),
                 u = before.median(row.phase, row.value);
    std::printf("  %-30s %9.1f %9.1f %6.3fx   %9.1f %6.3fx   %s\n", row.label, b * row.scale, h * row.scale, h / b,
                u * row.scale, u / b, row.goal);
    if (*row.goal) state.counters[std::string(row.phase) + "_" + row.value + "_ratio"] = h / b;
  }
  std::printf("  (UI thread: the host answering every request on its UI thread, as before)\n");
}

// Each iteration runs the bare program, the host, then the host on its UI thread.
BENCHMARK(BM_PageFetchAgainstBareWebKit)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
