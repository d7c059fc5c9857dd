// One check of a page command against this application's grants: a granted key (two entries to
// scan) and a refused one (same key, a label no entry matches, so the refusal text is made).
#include <benchmark/benchmark.h>

#include "host/src/acl/command_authority.h"

namespace {

host::CommandAuthority& authority() {
  static host::CommandAuthority built = host::build_command_authority(host::build_permission_catalogue());
  return built;
}

void check(benchmark::State& state, std::string_view command, std::string_view label) {
  host::CommandAuthority& a = authority();
  const shell::CallSite site{label, label, true, "http://tolmerik.localhost/index.html"};
  for (auto _ : state) {
    auto decision = a.resolve(command, site);
    benchmark::DoNotOptimize(decision);
  }
}

void BM_CheckGranted(benchmark::State& state) { check(state, "plugin:window|set_position", "quick"); }
void BM_CheckRefused(benchmark::State& state) { check(state, "plugin:window|destroy", "quick"); }

// The median of the repetitions is the figure to read.
BENCHMARK(BM_CheckGranted)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_CheckRefused)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
