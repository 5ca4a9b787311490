// Cost of writing a store's values together against one by one, in one run:
// the 64 keys of a download profile and the four values of the key file,
// written key by key (one locked rewrite of the file each, as they once were)
// and in one update. "ratio" is the first cost over the second.
// Also the registry: a read and a write under a key of 100,000 values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "download_client/profile/travoke_client_config.h"
#include "payment_client/link/key_file.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

using Folder = testsupport::TempFolder;

void ReportRatio(benchmark::State& state, Clock::duration one_by_one, Clock::duration together) {
  const double n = static_cast<double>(state.iterations());
  const double one_by_one_us = std::chrono::duration<double, std::micro>(one_by_one).count() / n;
  const double together_us = std::chrono::duration<double, std::micro>(together).count() / n;
  state.counters["one_by_one_us"] = one_by_one_us;
  state.counters["together_us"] = together_us;
  state.counters["ratio"] = together_us > 0 ? one_by_one_us / together_us : 0;
}

// Writes `entries` of `section` one WriteProfileString() each.
void WriteOneByOne(const std::string& file, const std::string& section,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [key, value] : entries)
    benchmark::DoNotOptimize(platform::WriteProfileString(section, key, value, file));
}

void BM_SaveProfileKeyByKeyAgainstOneUpdate(benchmark::State& state) {
  Folder folder;
  travoke::TTravokeClientConfig config;
  config.strProfileName = "Counter 1";
  config.strServerIPAddress1 = "192.0.2.10";
  config.lServerPort1 = 7001;
  config.lServerBaudRate = 9600;
  config.strWorkingFolder = "C:\\Travoke\\Work";
  const std::string file =
      folder.path() + "/" + std::string(travoke::TTravokeClientConfig::kFileName);
  config.SaveConfiguration(folder.path(), 1, false);
  const auto entries = platform::GetProfileSection("PROFILE_1", file);
  if (entries.size() != 64) state.SkipWithError("the profile does not have 64 keys");

  Clock::duration one_by_one{}, together{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    WriteOneByOne(file, "PROFILE_1", entries);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(config.SaveConfiguration(folder.path(), 1, false));
    together += Clock::now() - t1;
    one_by_one += t1 - t0;
  }
  ReportRatio(state, one_by_one, together);
}
BENCHMARK(BM_SaveProfileKeyByKeyAgainstOneUpdate)->Unit(benchmark::kMillisecond);

void BM_UpdateKeyFileKeyByKeyAgainstOneUpdate(benchmark::State& state) {
  Folder folder;
  qvclient::TQvEncryptionKeyFile key;
  key.strKey = std::string(qvclient::TQvEncryptionKeyFile::k1024BitKeyLength, 'A');
  key.lKeyIndex = 3;
  key.dtKeyExpiryDate = {2030, 6, 30};
  const std::string file =
      folder.path() + "/" + std::string(qvclient::TQvEncryptionKeyFile::kFileName);
  key.UpdateConfiguration(folder.path());
  const auto entries = platform::GetProfileSection("ENCRYPTION", file);

  Clock::duration one_by_one{}, together{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    WriteOneByOne(file, "ENCRYPTION", entries);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(key.UpdateConfiguration(folder.path()));
    together += Clock::now() - t1;
    one_by_one += t1 - t0;
  }
  ReportRatio(state, one_by_one, together);
}
BENCHMARK(BM_UpdateKeyFileKeyByKeyAgainstOneUpdate)->Unit(benchmark::kMillisecond);

// A hive with `values` values under SOFTWARE, opened; the registry root is
// the folder.
platform::RegistryKey BigKey(const Folder& folder, int values) {
  platform::SetRegistryRoot(folder.path());
  std::string text = "; registry hive HKEY_LOCAL_MACHINE\n[]\n[SOFTWARE]\n";
  for (int i = 0; i < values; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Value%d=dword:%08x\n", i, i);
    text += line;
  }
  platform::WriteFileAtomically(platform::HiveFilePath(platform::RegHive::LocalMachine), text,
                                0600);
  platform::RegistryKey key;
  platform::RegistryKey::Open(platform::RegHive::LocalMachine, "SOFTWARE", key);
  return key;
}

// The first read parses the hive; later reads of the unchanged file do not.
void BM_RegistryQueryUnder100000Values(benchmark::State& state) {
  Folder folder;
  platform::RegistryKey key = BigKey(folder, 100000);
  platform::RegValue value;
  for (auto _ : state) benchmark::DoNotOptimize(key.QueryValue("Value77777", value));
  platform::SetRegistryRoot("");
}
BENCHMARK(BM_RegistryQueryUnder100000Values)->Unit(benchmark::kMicrosecond);

// A write rewrites the whole hive; the read after it finds the new value.
void BM_RegistrySetAndQueryUnder100000Values(benchmark::State& state) {
  Folder folder;
  platform::RegistryKey key = BigKey(folder, 100000);
  platform::RegValue value;
  uint32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key.SetValue("Value55555", platform::RegValue::Number(++n)));
    benchmark::DoNotOptimize(key.QueryValue("Value55555", value));
  }
  platform::SetRegistryRoot("");
}
BENCHMARK(BM_RegistrySetAndQueryUnder100000Values)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
