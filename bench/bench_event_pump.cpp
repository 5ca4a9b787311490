// The event pump on a hot path: splitting a record pumps once per character
// of each quoted field. Records per second with no pump installed and with
// the Qt pump installed, in the same run; "ratio" is the second speed over
// the first (the Qt pump runs Qt's events at most once a millisecond, so a
// split keeps most of its speed).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "platform/windows/qt_pump.h"

namespace {

// Twenty fields, half of them quoted texts as a payload carries them.
std::string Record() {
  std::vector<std::string> fields;
  for (int i = 0; i < 20; ++i) {
    fields.push_back(i % 2 ? "AUTH CODE, ISSUER " + std::to_string(i) : std::to_string(1000 + i));
  }
  common::CSVRecord csv;
  std::string record;
  csv.BuildPacket(fields, static_cast<int16_t>(fields.size()), record);
  return record;
}

void Split(benchmark::State& state) {
  common::CSVRecord csv;
  const std::string record = Record();
  std::vector<std::string> fields;
  int16_t n = 0;
  for (auto _ : state) {
    csv.BreakOutFields(fields, n, record);
    benchmark::DoNotOptimize(fields.data());
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SplitWithoutPump(benchmark::State& state) {
  Split(state);
}
BENCHMARK(BM_SplitWithoutPump);

void BM_SplitWithQtPump(benchmark::State& state) {
  platform::windows::ScopedQtPump pump;
  Split(state);
}
BENCHMARK(BM_SplitWithQtPump);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds_[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    const auto without = seconds_.find("BM_SplitWithoutPump");
    const auto with = seconds_.find("BM_SplitWithQtPump");
    if (without == seconds_.end() || with == seconds_.end() || with->second <= 0) return;
    std::printf(
        "split with the Qt pump keeps %.2f of its speed without a pump (must stay "
        "above 0.5)\n",
        without->second / with->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
