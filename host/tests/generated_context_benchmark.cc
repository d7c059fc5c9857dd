// Time to build the application context, as the context thread does at every start. Run with
// --benchmark_repetitions=N for the median of N runs (reported as *_median).
#include <benchmark/benchmark.h>

#include "host/src/context/generated_context.h"

namespace {

void BM_GeneratedContext(benchmark::State& state) {
  const host::EmbeddedFileTable files = host::embedded_page_files();
  for (auto _ : state) {
    auto context = host::generated_context(files);
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_GeneratedContext)->Repetitions(25)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
