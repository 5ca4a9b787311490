// Cost of one payment-client packet log line, which opens the log, appends
// the line with one write and closes it again, against writing the same line
// to a descriptor kept open. Every packet of a transaction takes this path.
// In the same run, the same line through Logging with and without its
// card-number masking gives the share that masking adds.
// Reported: "ratio" (packet line / kept-open write) and "masking" (the
// masked line's cost over the unmasked one's, minus one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "tests/support/temp_folder.h"

namespace {

// A card authorisation request as it goes to the switch.
const std::string kPacket =
    "\x02"
    "1,25,0,1,12345678,87654321,46,0\x1c"
    "2,4761739001010119,1225,,0,1500,826,"
    "20150305140709,000123,1,,,0,0,,,,,,,,,,,,,\x03"
    "A";

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

common::Logging PlainLog(const std::string& path, bool mask) {
  common::Logging log;
  log.strLogFileDirAndName = path;
  log.bLoggingEnabled = true;
  log.bObscureNumericStrings = mask;
  return log;
}

void BM_ClientLogLineAgainstKeptOpenWrite(benchmark::State& state) {
  testsupport::TempFolder folder("eftbench");
  common::TQVClientLog log;
  log.InitialiseLogging(folder.path(), "QvClient.log", true, false, true, false);
  common::Logging masked = PlainLog(folder / "masked.log", true);
  common::Logging unmasked = PlainLog(folder / "unmasked.log", false);
  const std::string line =
      "05 Mar 2015: 14:07:09 : [PID-TID=2140-3312] QV OUT : " + kPacket + "\r\n";
  const int fd = ::open((folder / "kept.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
  using Clock = std::chrono::steady_clock;
  auto ns = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
  // Medians, so that a busy machine's scheduling noise does not decide.
  std::vector<double> logged, kept, with_mask, without_mask;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    log.LogPacket(kPacket, true);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    const auto t2 = Clock::now();
    masked.Logit(kPacket);
    const auto t3 = Clock::now();
    unmasked.Logit(kPacket);
    const auto t4 = Clock::now();
    logged.push_back(ns(t1 - t0));
    kept.push_back(ns(t2 - t1));
    with_mask.push_back(ns(t3 - t2));
    without_mask.push_back(ns(t4 - t3));
  }
  ::close(fd);
  const double logged_ns = Median(logged);
  const double kept_ns = Median(kept);
  const double masked_ns = Median(with_mask);
  const double unmasked_ns = Median(without_mask);
  const double ratio = kept_ns > 0 ? logged_ns / kept_ns : 0;
  const double masking = unmasked_ns > 0 ? masked_ns / unmasked_ns - 1 : 0;
  state.counters["log_line_ns"] = logged_ns;
  state.counters["kept_open_ns"] = kept_ns;
  state.counters["ratio"] = ratio;
  state.counters["masking"] = masking;
  std::printf(
      "packet log line %.0f ns, kept-open write %.0f ns, ratio %.2f (must stay under 4); "
      "masking adds %.0f %% (must stay under 20 %%)\n",
      logged_ns, kept_ns, ratio, masking * 100);
}
BENCHMARK(BM_ClientLogLineAgainstKeptOpenWrite)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
