// Start-up: from the process start to the page's first script running, for the host (with the
// end-to-end page) and for a bare WebKitGTK window loading the same page from the same custom
// scheme. The host's counter ratio_to_bare is the figure to watch (goal: at most 1.10).
// Needs an X display (DISPLAY=$(bash scripts/xvfb.sh)).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/percent.h"
#include "tests/support/host_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostSandbox;

constexpr int kRuns = 7;
double bare_median_ms = 0;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Milliseconds from the start to the first script of a bare window; negative on failure.
double bare_run(HostSandbox& box) {
  fs::remove(box.root() / "bare.log");
  const double start = now_ms();
  const pid_t pid = box.launch(TOLMERIK_BARE_WEBVIEW, {TOLMERIK_E2E_PAGE}, "bare.log");
  if (pid < 0 || testing_support::wait_exit(pid, 30s) != 0) return -1;
  return std::atof(testing_support::read_text(box.root() / "bare.log").c_str()) - start;
}

// The same for the host, whose page reports its first script's mark through the opener.
double host_run(HostSandbox& box) {
  fs::remove(box.root() / "opened.log");
  const double start = now_ms();
  const pid_t pid = box.launch(TOLMERIK_E2E_HOST, {}, "host.log");
  if (pid < 0) return -1;
  const std::string prefix = "https://e2e.invalid/main?";
  double mark = -1;
  testing_support::wait_until(
      [&] {
        for (const std::string& line : box.opened())
          if (line.starts_with(prefix)) {
            const auto report =
                nlohmann::json::parse(common::percent_decode(line.substr(prefix.size())), nullptr, false);
            if (report.is_object() && report["first"]["time"].is_number()) mark = report["first"]["time"].get<double>();
            return true;
          }
        return false;
      },
      30s);
  // The page closes its windows on this link, which ends the host.
  const pid_t quit = box.launch(TOLMERIK_E2E_HOST, {"tolmerik://e2e/quit"}, "quit.log");
  testing_support::wait_exit(quit, 20s);
  testing_support::wait_exit(pid, 20s);
  return mark < 0 ? -1 : mark - start;
}

void measure(benchmark::State& state, double (*run)(HostSandbox&), const char* name, double* median_out) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  HostSandbox box(fs::current_path() / "startup-benchmark" / name);
  run(box);  // the first start fills the caches both kinds of start then share
  std::vector<double> samples;
  for (auto _ : state) {
    const double ms = run(box);
    if (ms < 0) {
      state.SkipWithError("the page did not report its first script");
      return;
    }
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  *median_out = median(samples);
  state.counters["median_ms"] = *median_out;
}

void BM_BareWebKitStartup(benchmark::State& state) { measure(state, bare_run, "bare", &bare_median_ms); }

void BM_HostStartup(benchmark::State& state) {
  double host_median_ms = 0;
  measure(state, host_run, "host", &host_median_ms);
  if (bare_median_ms > 0 && host_median_ms > 0) {
    state.counters["ratio_to_bare"] = host_median_ms / bare_median_ms;
    std::printf("start-up to first script: host %.1f ms, bare WebKitGTK %.1f ms, ratio %.3f (goal <= 1.10)\n",
                host_median_ms, bare_median_ms, host_median_ms / bare_median_ms);
  }
}

BENCHMARK(BM_BareWebKitStartup)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostStartup)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
