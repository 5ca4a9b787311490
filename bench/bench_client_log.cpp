// Cost of one payment-client packet log line, with the payload masker that
// the client attaches, against writing the same line to a descriptor kept
// open. Every packet of a transaction takes this path. In the same run,
// interleaved, the same packet through a log without any masking (no payload
// masker, no card-number masking of the line) gives the share of the line's
// cost that masking takes.
// Reported: "ratio" (packet line / kept-open write) and "masking" (the
// share of the masked line's cost that the unmasked line does not have).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "common/qvclient_log.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "tests/support/temp_folder.h"

namespace {

// A card authorisation request as it goes to the switch: its card number,
// track and card verification value are masked by the payload rules.
std::string AuthorisationRequest() {
  std::string payload;
  for (int i = 0; i < 21; ++i) {
    if (i > 0) payload += ',';
    switch (i) {
      case 14:
        payload += "4761739001010119";
        break;
      case 18:
        payload += ";4761739001010119=15122011143804489?";
        break;
      case 20:
        payload += "123";
        break;
      default:
        payload += std::to_string(1000 + i * 37);
    }
  }
  return "\x02"
         "4.5," +
         std::to_string(payload.size()) + ",A,Q,1,0,12345678,87654321," + payload +
         "\x03"
         "A";
}

void BM_ClientLogLineAgainstKeptOpenWrite(benchmark::State& state) {
  const std::string packet = AuthorisationRequest();
  testsupport::TempFolder folder("eftbench");
  // As the client makes its log.
  common::TQVClientLog log(std::make_unique<qvclient::PayloadPacketLogMasker>());
  log.InitialiseLogging(folder.path(), "QvClient.log", true, false, true, false);
  common::TQVClientLog unmasked;
  unmasked.InitialiseLogging(folder.path(), "Unmasked.log", true, false, true, false);
  const std::string line =
      "05 Mar 2015: 14:07:09 : [PID-TID=2140-3312] QV OUT : " + packet + "\r\n";
  const int fd = ::open((folder / "kept.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
  using Clock = std::chrono::steady_clock;
  auto ns = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
  std::vector<double> logged, kept, plain;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    log.LogPacket(packet, true);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    const auto t2 = Clock::now();
    // The same line's way through the log, with nothing masked.
    unmasked.LogitUnmasked(packet);
    const auto t3 = Clock::now();
    logged.push_back(ns(t1 - t0));
    kept.push_back(ns(t2 - t1));
    plain.push_back(ns(t3 - t2));
  }
  ::close(fd);
  // Medians, so that a busy machine's scheduling noise does not decide.
  const double logged_ns = benchstats::Median(logged);
  const double kept_ns = benchstats::Median(kept);
  const double plain_ns = benchstats::Median(plain);
  const double ratio = benchstats::BlockRatio(logged, kept, 1000);
  const double masking = 1 - 1 / benchstats::BlockRatio(logged, plain, 1000);
  state.counters["log_line_ns"] = logged_ns;
  state.counters["kept_open_ns"] = kept_ns;
  state.counters["unmasked_line_ns"] = plain_ns;
  state.counters["ratio"] = ratio;
  state.counters["masking"] = masking;
  std::printf(
      "packet log line with the client's masker %.0f ns, kept-open write %.0f ns, ratio %.2f "
      "(must stay under 4); the line unmasked %.0f ns: masking takes %.0f %% of the line (must "
      "stay under 20 %%)\n",
      logged_ns, kept_ns, ratio, plain_ns, masking * 100);
}
BENCHMARK(BM_ClientLogLineAgainstKeptOpenWrite)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
