// Cost of the path layer at the file-system boundary: normalising a Windows
// path against joining a Linux one, in one run.
#include <benchmark/benchmark.h>

#include "platform/path.h"

static void BM_NormaliseWindowsPath(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        platform::NormalisePath("C:\\Program Files\\Quorvane\\QvClientConfig.ini"));
}
BENCHMARK(BM_NormaliseWindowsPath);

static void BM_JoinLinuxPath(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::JoinPath("/Program Files/Quorvane", "QvClientConfig.ini"));
}
BENCHMARK(BM_JoinLinuxPath);

BENCHMARK_MAIN();
