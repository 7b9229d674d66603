// Cost of the process figures that every log line refreshes in the debug area.

#include <benchmark/benchmark.h>

#include "platform/process_figures.h"

namespace {

void BM_ReadProcessFigures(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(talvane::readProcessFigures());
}
BENCHMARK(BM_ReadProcessFigures);

void BM_HeapAllocatedTotal(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(talvane::heapAllocatedTotal());
}
BENCHMARK(BM_HeapAllocatedTotal);

}  // namespace

BENCHMARK_MAIN();
