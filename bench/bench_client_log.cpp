// Cost of one payment-client log line, which opens the log, appends the line
// with one write and closes it again, against writing the same line to a
// descriptor kept open. Every packet of a transaction takes this path.
// "ratio" is the first cost over the second, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/qvclient_log.h"

namespace {

// A card authorisation request as it goes to the switch.
const std::string kPacket =
    "\x02"
    "1,25,0,1,12345678,87654321,46,0\x1c"
    "2,4761739001010119,1225,,0,1500,826,"
    "20150305140709,000123,1,,,0,0,,,,,,,,,,,,,\x03"
    "A";

struct Folder {
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "eftbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void BM_ClientLogLineAgainstKeptOpenWrite(benchmark::State& state) {
  Folder folder;
  common::TQVClientLog log;
  log.InitialiseLogging(folder.path, "QvClient.log", true, false, true, false);
  const std::string line =
      "05 Mar 2015: 14:07:09 : [PID-TID=2140-3312] QV OUT : " + kPacket + "\r\n";
  const int fd = ::open((folder.path + "/kept.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  using Clock = std::chrono::steady_clock;
  Clock::duration logged{}, kept{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    log.LogPacket(kPacket, true);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    auto t2 = Clock::now();
    logged += t1 - t0;
    kept += t2 - t1;
  }
  ::close(fd);
  const double n = static_cast<double>(state.iterations());
  const double logged_ns = std::chrono::duration<double, std::nano>(logged).count() / n;
  const double kept_ns = std::chrono::duration<double, std::nano>(kept).count() / n;
  state.counters["log_line_ns"] = logged_ns;
  state.counters["kept_open_ns"] = kept_ns;
  state.counters["ratio"] = kept_ns > 0 ? logged_ns / kept_ns : 0;
}
BENCHMARK(BM_ClientLogLineAgainstKeptOpenWrite);

}  // namespace

BENCHMARK_MAIN();
