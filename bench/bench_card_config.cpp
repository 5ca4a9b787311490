// Cost of loading the records of one card from the offline card
// configuration file, which the offline path does for every card: the card
// is matched by the last of 300 CARDRANGE records (with 50 LIMITS, 50
// ACQUIRER and 20 CURRENCY records), against the same lookup in a file one
// tenth that size. "ratio" is the first cost over the second, measured in
// the same run; it stays near the size ratio (10) only while each lookup
// parses the file once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "payment_client/cards/card_configuration.h"

namespace {

const std::string kCard = "4761739001010119";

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

// A file of `ranges` CARDRANGE records whose last one holds kCard, and
// `ranges` / 6, / 6 and / 15 LIMITS, ACQUIRER and CURRENCY records.
void WriteFile(const std::string& path, int ranges) {
  std::string text = "[GENERAL]\r\nTransRefNo=1\r\nClientPrivileges=3\r\n\r\n[CARDRANGE]\r\n";
  for (int i = 1; i < ranges; ++i) {
    const std::string prefix = std::to_string(300000 + i);
    text += std::to_string(i) + "=S" + std::to_string(i % 7) + "," + prefix + "," + prefix +
            ",16,16,C,T" + std::to_string(i % 5) + "\r\n";
  }
  text += std::to_string(ranges) + "=VISA,476173,476180,13,19,C,VISA\r\n";
  text += "\r\n[CARDTYPE]\r\n1=*,0,0,0,0,1\r\n2=VISA,3,1,0,5,19\r\n";
  text += "\r\n[SCHEMERULES]\r\n1=*,1,1,1,0,0\r\n2=VISA,15,15,511,1,0\r\n";
  text += "\r\n[LIMITS]\r\n";
  for (int i = 1; i <= ranges / 6; ++i) {
    text += std::to_string(i) + "=" + (i % 5 == 0 ? "VISA" : "S" + std::to_string(i % 7)) +
            ",GBP,15,511,5000,2500,0,0,100000,0\r\n";
  }
  text += "\r\n[ACQUIRER]\r\n";
  for (int i = 1; i <= ranges / 6; ++i) {
    text += std::to_string(i) + "=" + (i % 5 == 0 ? "VISA" : "S" + std::to_string(i % 7)) +
            ",GBP,1234567" + std::to_string(i) + ",T" + std::to_string(i) +
            ",08001234567,\"Call, quoting the merchant number\",15\r\n";
  }
  text += "\r\n[CURRENCY]\r\n";
  for (int i = 1; i <= ranges / 15; ++i)
    text += std::to_string(i) + "=C" + std::to_string(10 + i) + ",2," + std::to_string(800 + i) +
            "\r\n";
  std::ofstream(path, std::ios::binary) << text;
}

void BM_CardInfoLargeAgainstTenthFile(benchmark::State& state) {
  Folder large, small;
  WriteFile(large.path + "/M100.cfg", 300);
  WriteFile(small.path + "/M100.cfg", 30);
  qvclient::TQVCardConfiguration cfg;
  using Clock = std::chrono::steady_clock;
  Clock::duration large_time{}, small_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(cfg.GetCardInfo(large.path, "M100", "C7", kCard, "", false, false));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(cfg.GetCardInfo(small.path, "M100", "C7", kCard, "", false, false));
    auto t2 = Clock::now();
    large_time += t1 - t0;
    small_time += t2 - t1;
  }
  if (cfg.GetRecordCount(qvclient::CARDCFG_TBL_CARDRANGE) != 1) state.SkipWithError("no match");
  const double n = static_cast<double>(state.iterations());
  const double large_us = std::chrono::duration<double, std::micro>(large_time).count() / n;
  const double small_us = std::chrono::duration<double, std::micro>(small_time).count() / n;
  state.counters["large_file_us"] = large_us;
  state.counters["tenth_file_us"] = small_us;
  state.counters["ratio"] = small_us > 0 ? large_us / small_us : 0;
}
BENCHMARK(BM_CardInfoLargeAgainstTenthFile);

}  // namespace

BENCHMARK_MAIN();
