// Cost of adding one plain record to an offline transaction file of 1000
// records (no backup) against one atomic write of a file of the same size in
// the same folder, in one run: "ratio" is the first over the second. Also,
// with no bound, the add of an encrypted record and the add with a backup
// folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "payment_client/offline/transaction_file.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "tests/support/crypto_library.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvclient::TQVTransactionFile;

// An offline record of a usual length: the header of the packet, then the
// fields of a chip sale.
std::string Record(int ref) {
  std::string record = "4.5,480,D,Q,1,0,C1,M1," + std::to_string(ref) + ",1,2,";
  while (record.size() < 520) record += "A0000000031010,";
  return record;
}

std::string FileOf(int records) {
  std::string text = "H," + std::to_string(records) + "\r\n";
  for (int i = 1; i <= records; ++i) text += Record(i) + "\r\n";
  return text + "T," + std::to_string(records) + "\r\n";
}

double Micros(Clock::duration d, benchmark::State& state) {
  return std::chrono::duration<double, std::micro>(d).count() /
         static_cast<double>(state.iterations());
}

enum class Kind { kPlain, kEncrypted, kBackup };

void Run(benchmark::State& state, Kind kind) {
  testsupport::TempFolder folder;
  const std::string backup = folder / "backup";
  platform::CreateFolders(backup);
  const std::string path = platform::JoinPath(folder.path(), TQVTransactionFile::kFileName);
  const std::string other = platform::JoinPath(folder.path(), "Other.csv");
  const std::string thousand = FileOf(1000);
  const std::string same_size = FileOf(1001);
  TQVTransactionFile file;

  Clock::duration add{}, write{};
  for (auto _ : state) {
    state.PauseTiming();
    platform::WriteFileAtomically(path, thousand);
    state.ResumeTiming();
    auto t0 = Clock::now();
    if (file.AddTransaction(folder.path(), kind == Kind::kBackup, backup, kind == Kind::kEncrypted,
                            Record(5000)) != 0) {
      state.SkipWithError(file.strErrorMessage().c_str());
      break;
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
  Run(state, Kind::kPlain);
}
BENCHMARK(BM_AddToFileOf1000AgainstOneAtomicWrite)->Unit(benchmark::kMillisecond);

void BM_AddEncryptedToFileOf1000(benchmark::State& state) {
  testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
  Run(state, Kind::kEncrypted);
}
BENCHMARK(BM_AddEncryptedToFileOf1000)->Unit(benchmark::kMillisecond);

void BM_AddWithBackupToFileOf1000(benchmark::State& state) {
  Run(state, Kind::kBackup);
}
BENCHMARK(BM_AddWithBackupToFileOf1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
