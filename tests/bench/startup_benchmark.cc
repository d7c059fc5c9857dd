// Start-up: from the process start to the page's first script running, for the host (with the
// end-to-end page) and for a bare WebKitGTK window loading the same page from the same custom
// scheme. The two start alternately (bare, host, bare, host...), so that the machine's drift
// moves both alike. The counter ratio_to_bare is the figure to watch (goal: at most 1.10).
// Needs an X display (DISPLAY=$(bash scripts/xvfb.sh)).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/percent.h"
#include "tests/bench/median.h"
#include "tests/support/host_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostSandbox;

constexpr int kRuns = 7;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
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

void BM_StartupAgainstBareWebKit(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  HostSandbox bare_box(fs::current_path() / "startup-benchmark" / "bare");
  HostSandbox host_box(fs::current_path() / "startup-benchmark" / "host");
  // The first start of each fills the caches that every later start shares.
  bare_run(bare_box);
  host_run(host_box);
  std::vector<double> bare, host;
  for (auto _ : state) {
    const double bare_ms = bare_run(bare_box);
    const double host_ms = host_run(host_box);
    if (bare_ms < 0 || host_ms < 0) {
      state.SkipWithError("the page did not report its first script");
      return;
    }
    bare.push_back(bare_ms);
    host.push_back(host_ms);
    state.SetIterationTime(host_ms / 1000);
  }
  const double bare_median = bench::median(bare), host_median = bench::median(host);
  state.counters["bare_median_ms"] = bare_median;
  state.counters["host_median_ms"] = host_median;
  if (bare_median <= 0) return;
  state.counters["ratio_to_bare"] = host_median / bare_median;
  std::printf("start-up to first script: host %.1f ms, bare WebKitGTK %.1f ms, ratio %.3f (goal <= 1.10)\n",
              host_median, bare_median, host_median / bare_median);
}

// Each iteration starts the bare window, then the host.
BENCHMARK(BM_StartupAgainstBareWebKit)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
