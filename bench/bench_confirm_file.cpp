// Cost of adding one record to a confirmation file of 1000 records (no
// backup) against one atomic write of a file of the same size in the same
// folder, in one run: "ratio" is the first over the second. Also the add
// preceded by the opening, whose integrity check reads every record, as every
// confirmation pays both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "payment_client/offline/confirm_file.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvclient::TQVConfirmFile;

std::string Request(int ref) {
  return "CL1," + std::to_string(ref) + ",A,AB12" + std::string(20, ',');
}

// A sound file of `records` records.
std::string FileOf(int records) {
  std::string text = "H," + std::to_string(records) + "\r\n";
  for (int i = 1; i <= records; ++i) text += "1,M1,CL1,\"" + Request(i) + "\"\r\n";
  return text + "T," + std::to_string(records) + "\r\n";
}

double Micros(Clock::duration d, benchmark::State& state) {
  return std::chrono::duration<double, std::micro>(d).count() /
         static_cast<double>(state.iterations());
}

void Run(benchmark::State& state, bool open_first) {
  testsupport::TempFolder folder;
  const std::string path = platform::JoinPath(folder.path(), TQVConfirmFile::kFileName);
  const std::string other = platform::JoinPath(folder.path(), "Other.csv");
  const std::string thousand = FileOf(1000);
  const std::string same_size = FileOf(1001);
  TQVConfirmFile file;
  if (file.InitTransactionFile(folder.path(), "", false) != 0)
    state.SkipWithError("the file cannot be opened");

  Clock::duration add{}, write{};
  for (auto _ : state) {
    state.PauseTiming();
    platform::WriteFileAtomically(path, thousand);
    state.ResumeTiming();
    auto t0 = Clock::now();
    if (open_first) {
      TQVConfirmFile opened;
      benchmark::DoNotOptimize(opened.InitTransactionFile(folder.path(), "", false));
      benchmark::DoNotOptimize(opened.AddTransaction(1, "M1", "CL1", Request(5000)));
    } else {
      benchmark::DoNotOptimize(file.AddTransaction(1, "M1", "CL1", Request(5000)));
    }
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(platform::WriteFileAtomically(other, same_size));
    write += Clock::now() - t1;
    add += t1 - t0;
  }
  state.counters["add_us"] = Micros(add, state);
  state.counters["write_us"] = Micros(write, state);
  state.counters["ratio"] = Micros(add, state) / Micros(write, state);
}

void BM_AddToFileOf1000AgainstOneAtomicWrite(benchmark::State& state) {
  Run(state, false);
}
BENCHMARK(BM_AddToFileOf1000AgainstOneAtomicWrite)->Unit(benchmark::kMillisecond);

void BM_OpenAndAddToFileOf1000AgainstOneAtomicWrite(benchmark::State& state) {
  Run(state, true);
}
BENCHMARK(BM_OpenAndAddToFileOf1000AgainstOneAtomicWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
