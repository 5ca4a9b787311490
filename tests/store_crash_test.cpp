// Stores killed at random moments while they are rewritten: each file reads
// back whole afterwards, its values all of one generation, and the next write
// leaves no temporary file behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "addin/settings/cc_addin_registry.h"
#include "common/kv_ini_file.h"
#include "download_client/shell/travoke_client_config.h"
#include "payment_client/link/key_file.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvclient::QvDate;
using qvclient::TQvEncryptionKeyFile;
using travoke::TTravokeClientConfig;

// How one store is written at a generation and what generation it holds;
// nullopt when the file is unreadable or its values are of mixed generations.
struct Store {
  const char* name;
  std::string folder;
  std::function<bool(int)> write;
  std::function<std::optional<int>()> generation;
};

// ---- key file: the key's length decides the size written beside it --------

std::string KeyFor(int g) {
  const std::size_t length = g % 2 ? TQvEncryptionKeyFile::k1024BitKeyLength : 512;
  std::string key = std::to_string(g) + "F";
  while (key.size() < length) key += "0123456789ABCDEF"[key.size() % 16];
  return key.substr(0, length);
}

QvDate DateFor(int g) {
  return {2030 + g % 60, 1 + g % 12, 1 + g % 28};
}

Store KeyFileStore(const std::string& folder) {
  return {"key file", folder,
          [folder](int g) {
            TQvEncryptionKeyFile key;
            key.strKey = KeyFor(g);
            key.lKeyIndex = g;
            key.dtKeyExpiryDate = DateFor(g);
            return key.UpdateConfiguration(folder) == 0;
          },
          [folder]() -> std::optional<int> {
            TQvEncryptionKeyFile key;
            if (key.ReadConfiguration(folder) != 0) return std::nullopt;
            const int g = key.lKeyIndex;
            const bool whole = key.strKey == KeyFor(g) && key.dtKeyExpiryDate == DateFor(g) &&
                               key.lKeySize == (g % 2 ? 1024 : 2048);
            return whole ? std::optional(g) : std::nullopt;
          }};
}

// ---- download profile: every one of its keys changes with the generation ----

template <typename T>
void SetAll(std::initializer_list<T*> members, T value) {
  for (T* member : members) *member = value;
}

void Fill(TTravokeClientConfig& c, int g) {
  SetAll<std::string>({&c.strProfileName,      &c.strWorkingFolder,    &c.strPlatformName,
                       &c.strApplicationID,    &c.strTerminalId,       &c.strPTid,
                       &c.strEpromID,          &c.strScriptFileName,   &c.strTmsAppListFile,
                       &c.strTmsAppFolder,     &c.strLogFilePath,      &c.strLogFileName,
                       &c.strServerIPAddress1, &c.strServerIPAddress2, &c.strServerIPAddress3,
                       &c.strServerParity,     &c.strClientIPAddress1, &c.strClientIPAddress2,
                       &c.strClientIPAddress3, &c.strClientParity,     &c.strConfigTitle,
                       &c.strReleaseTitle,     &c.strPublickeyLocation},
                      std::to_string(g));
  SetAll<int32_t>({&c.lOperatingMode,      &c.lBlockSize,          &c.lMemory,
                   &c.lServerMode,         &c.lServerPort1,        &c.lServerPort2,
                   &c.lServerPort3,        &c.lServerBaudRate,     &c.lServerConnectTimeout,
                   &c.lClientMode,         &c.lClientPort1,        &c.lClientPort2,
                   &c.lClientPort3,        &c.lClientBaudRate,     &c.lClientConnectTimeout,
                   &c.lReadPacketAttempts, &c.lSendPacketAttempts, &c.lCharTimeout,
                   &c.lConnectAttempts,    &c.lReadPacketTimeout,  &c.lPassThruType,
                   &c.lUploadFileType},
                  g);
  SetAll<int16_t>({&c.iServerComPort, &c.iServerDatabits, &c.iServerFlowControl, &c.iClientComPort,
                   &c.iClientDatabits, &c.iClientFlowControl},
                  static_cast<int16_t>(g));
  SetAll<double>({&c.dServerStopBit, &c.dClientStopBit}, g + 0.5);
  SetAll<bool>(
      {&c.bFolderperDownloadAttempt, &c.bDeleteFolderPerDownloadAttempt, &c.bExecuteScriptFile,
       &c.bLoggingEnabled, &c.bLogControlPackets, &c.bLogProcessingPackets, &c.bServerBlockedSocket,
       &c.bClientBlockedSocket, &c.bAutoBaud, &c.bInjectPublicKeyFile},
      g % 2 != 0);
  c.lDownloadType = g % 2;
}

Store ProfileStore(const std::string& folder) {
  return {"download profile", folder,
          [folder](int g) {
            TTravokeClientConfig config;
            Fill(config, g);
            return config.SaveConfiguration(folder, 1, false) == 0;
          },
          [folder]() -> std::optional<int> {
            const auto entries = platform::IniSnapshot::Read(
                                     folder + "/" + std::string(TTravokeClientConfig::kFileName))
                                     .GetSection("PROFILE_1");
            if (entries.size() != 64 || entries[0].first != "ProfileName") return std::nullopt;
            const int g = std::stoi(entries[0].second);
            const std::string s = std::to_string(g);
            // The text of each kind of value at generation g.
            const std::set<std::string> texts = {
                s, s + ".5",
                std::string(g % 2 ? TTravokeClientConfig::kTrue : TTravokeClientConfig::kFalse),
                std::string(g % 2 ? TTravokeClientConfig::kPartialDownload
                                  : TTravokeClientConfig::kFullDownload)};
            for (const auto& [key, value] : entries)
              if (!texts.count(value)) return std::nullopt;
            return g;
          }};
}

// ---- an INI file: values in several sections, written together ------------

constexpr const char* kSections[] = {"Alpha", "Beta", "Gamma"};
constexpr int kKeysPerSection = 5;

common::TKvIniFile IniFile(const std::string& folder) {
  common::TKvIniFile ini;
  ini.strIniFileDir = folder;
  ini.strIniFileName = "Settings.ini";
  return ini;
}

Store IniStore(const std::string& folder) {
  return {"INI file", folder,
          [folder](int g) {
            return IniFile(folder).UpdateINI([g](const platform::IniSnapshot&,
                                                 platform::IniChanges& changes) {
              for (const char* section : kSections)
                for (int k = 0; k < kKeysPerSection; ++k)
                  changes.Set(section, "Key" + std::to_string(k), std::to_string(g) + section);
              return true;
            }) != 0;
          },
          [folder]() -> std::optional<int> {
            const platform::IniSnapshot file = IniFile(folder).GetINISnapshot();
            const std::string first = file.GetString(kSections[0], "Key0", "", 100);
            const int g = std::atoi(first.c_str());
            for (const char* section : kSections)
              for (int k = 0; k < kKeysPerSection; ++k)
                if (file.GetString(section, "Key" + std::to_string(k), "", 100) !=
                    std::to_string(g) + section)
                  return std::nullopt;
            return g;
          }};
}

// ---- the add-in's settings: values written one by one, and the password --------

// The settings written by number, each a text that shows its generation.
constexpr int32_t kSettingNumbers[] = {1, 26, 14, 27, 55};

std::string SettingFor(int g, int32_t number) {
  return std::to_string(g) + ":" + std::to_string(number) + ":" +
         std::string(300, static_cast<char>('a' + g % 26));
}

Store SettingsStore(const std::string& folder) {
  platform::SetRegistryRoot(folder);
  platform::RegistryKey key;
  platform::RegistryKey::Create(platform::RegHive::LocalMachine, "SOFTWARE\\Mervasco\\ccaddin",
                                key);
  return {"add-in settings", folder,
          [](int g) {
            ccaddin::TCcAddinRegistry r;
            r.strbaseCurrency = SettingFor(g, 1);
            r.strIdlePrompt1 = SettingFor(g, 26);
            r.strQuorvanePassword = SettingFor(g, 14);
            r.strIdlePrompt2 = SettingFor(g, 27);
            r.strLastTmsCallDate = SettingFor(g, 55);
            for (int32_t number : kSettingNumbers) r.WriteRegistry(number);
            return true;
          },
          []() -> std::optional<int> {
            ccaddin::TCcAddinRegistry r;
            r.ReadRegistry();
            const std::string values[] = {r.strbaseCurrency, r.strIdlePrompt1,
                                          r.strQuorvanePassword, r.strIdlePrompt2,
                                          r.strLastTmsCallDate};
            // Values are written one at a time: each is whole, of its own
            // generation; the store is as old as its oldest value.
            std::optional<int> oldest;
            for (size_t i = 0; i < std::size(kSettingNumbers); ++i) {
              const int g = std::atoi(values[i].c_str());
              if (values[i] != SettingFor(g, kSettingNumbers[i])) return std::nullopt;
              oldest = std::min(oldest.value_or(g), g);
            }
            return oldest;
          }};
}

// The temporary files of the atomic writer left in `folder`.
std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      for (const char* target : {"qvkeyfile.txt", "TravokeClient.ini", "Settings.ini",
                                 "HKEY_LOCAL_MACHINE.hive", "HKEY_LOCAL_MACHINE.secret"})
        if (platform::IsTemporaryOf(name, target)) found.insert(name);
    }
    closedir(d);
  }
  return found;
}

// A child that writes generations from `first` on and reports each one done
// on `report`; it stops by itself should the test go away.
pid_t StartWriter(const Store& store, int first, int report) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return child;
  for (int g = first; g < first + 1000 && getppid() == parent; ++g) {
    if (!store.write(g)) _exit(2);
    if (write(report, &g, sizeof g) != sizeof g) _exit(3);
  }
  _exit(0);
}

// One store's writers, started and killed one after another.
struct KillRun {
  Store* store = nullptr;
  std::uniform_int_distribution<Clock::rep> moment;  // of a kill after the start
  int pipe[2] = {-1, -1};                            // the writers report each generation written
  pid_t child = 0;
  Clock::time_point kill_at;
  int last = 0, kills = 0, reported = 0, left_temporaries = 0;

  void Drain() {
    int g;
    while (read(pipe[0], &g, sizeof g) == sizeof g) ++reported;
  }
};

// Kills each store's writers at random moments until each store has seen
// `kills` kills or `budget` has passed; the stores run side by side. After
// each kill the store must read back whole, at the generation it had or a
// later one.
void KillAtRandom(std::vector<Store>& stores, int kills, Clock::duration budget,
                  std::mt19937& random) {
  std::vector<KillRun> runs;
  for (Store& store : stores) {
    // Generation 1, and how long one write takes here.
    ASSERT_TRUE(store.write(0)) << store.name;
    const Clock::time_point before = Clock::now();
    ASSERT_TRUE(store.write(1)) << store.name;
    const Clock::duration one_write = Clock::now() - before;
    KillRun& run = runs.emplace_back();
    run.store = &store;
    run.moment = std::uniform_int_distribution<Clock::rep>(0, (2 * one_write).count());
    run.last = 1;
    ASSERT_EQ(pipe2(run.pipe, O_NONBLOCK | O_CLOEXEC), 0);
  }
  const Clock::time_point end = Clock::now() + budget;
  for (;;) {
    bool running = false;
    for (KillRun& run : runs) {
      if (run.child == 0 && run.kills < kills && Clock::now() < end) {
        run.child = StartWriter(*run.store, run.last + 1, run.pipe[1]);
        ASSERT_GT(run.child, 0);
        run.kill_at = Clock::now() + Clock::duration(run.moment(random));
      }
      running = running || run.child != 0;
    }
    if (!running) break;
    // Wait for the first kill moment, draining the reports meanwhile.
    KillRun* next = nullptr;
    for (KillRun& run : runs)
      if (run.child != 0 && (!next || run.kill_at < next->kill_at)) next = &run;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(next->kill_at - Clock::now());
      if (left.count() <= 0) break;
      std::vector<pollfd> fds;
      for (KillRun& run : runs) fds.push_back({run.pipe[0], POLLIN, 0});
      const timespec ts{left.count() / 1000000, static_cast<long>(left.count() % 1000000) * 1000};
      if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) break;
      for (KillRun& run : runs) run.Drain();
    }
    KillRun& run = *next;
    kill(run.child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
    ASSERT_TRUE(WIFSIGNALED(status))
        << run.store->name << ": the writer failed, " << WEXITSTATUS(status);
    run.child = 0;
    ++run.kills;
    run.Drain();

    const std::optional<int> now = run.store->generation();
    ASSERT_TRUE(now.has_value()) << run.store->name << " torn by kill " << run.kills;
    ASSERT_GE(*now, run.last) << run.store->name << " went back at kill " << run.kills;
    run.last = *now;
    run.left_temporaries += !Temporaries(run.store->folder).empty();
  }

  for (KillRun& run : runs) {
    const Store& store = *run.store;
    close(run.pipe[0]);
    close(run.pipe[1]);
    EXPECT_GT(run.reported, 0) << store.name << ": the writers never finished a write";
    EXPECT_GT(run.left_temporaries, 0) << store.name << ": no kill landed inside a write";
    // The next write removes what the killed writers left.
    ASSERT_TRUE(store.write(run.last + 1));
    EXPECT_EQ(store.generation(), run.last + 1) << store.name;
    EXPECT_EQ(Temporaries(store.folder), std::set<std::string>()) << store.name;
    std::printf("%s: %d kills, %d writes done, %d kills left a temporary\n", store.name, run.kills,
                run.reported, run.left_temporaries);
  }
}

TEST(StoreCrashTest, KilledWritersLeaveWholeFilesAndNoTemporaries) {
  testsupport::TempFolder root;
  ASSERT_FALSE(root.path().empty());
  std::vector<Store> stores = {KeyFileStore(root / "keys"), ProfileStore(root / "profile"),
                               IniStore(root / "ini"), SettingsStore(root / "settings")};
  for (const Store& store : stores) ASSERT_TRUE(platform::CreateFolders(store.folder).ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandom(stores, 300, std::chrono::seconds(18), random);
  platform::SetRegistryRoot("");
}

}  // namespace
