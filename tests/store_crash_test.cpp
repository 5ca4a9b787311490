// Stores killed at random moments while they are rewritten: each file reads
// back whole afterwards, its values all of one generation, and the next write
// leaves no temporary file behind; for the payment client's stores one open
// by a live process already does. Also the offline sale whose writer dies
// between the offline file and the sequence number, and the confirmation
// file repaired from garbage.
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
#include <vector>

#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/tms_call.h"
#include "common/kv_ini_file.h"
#include "download_client/shell/travoke_client_config.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/offline/child_process_testing.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/counted_file.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/operations/client_report.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/registry.h"
#include "tests/offline_till_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvclient::QvDate;
using qvclient::TQvEncryptionKeyFile;
using travoke::TTravokeClientConfig;

// How one store is written at a generation and what generation it holds;
// nullopt when the file is unreadable or its values are of mixed generations.
// `open`, for the payment client's stores, opens it as a reader or writer
// does before its work.
struct Store {
  const char* name;
  std::string folder;
  std::function<bool(int)> write;
  std::function<std::optional<int>()> generation;
  std::function<void()> open = {};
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
          },
          [folder] { TQvEncryptionKeyFile().ReadConfiguration(folder); }};
}

// ---- the counted files: generation g appends record g ------------------------

// The generation of a counted file whose records are `record(0)` to
// `record(g)`.
std::optional<int> CountedGeneration(const std::string& path,
                                     const std::function<std::string(int)>& record) {
  const qvclient::counted_file::Content content = qvclient::counted_file::Read(path);
  if (content.outcome != qvclient::counted_file::ReadOutcome::kRead || content.records.empty())
    return std::nullopt;
  for (size_t i = 0; i < content.records.size(); ++i)
    if (content.records[i] != record(static_cast<int>(i))) return std::nullopt;
  return static_cast<int>(content.records.size()) - 1;
}

std::string ConfirmRequest(int g) {
  return "CL1," + std::to_string(g) + ",A" + std::string(21, ',');
}

Store ConfirmFileStore(const std::string& folder) {
  const std::string path = folder + "/" + std::string(qvclient::TQVConfirmFile::kFileName);
  return {"confirmation file", folder,
          [folder](int g) {
            qvclient::TQVConfirmFile file;
            return file.InitTransactionFile(folder, "", false) == 0 &&
                   file.AddTransaction(1, "M1", "CL1", ConfirmRequest(g)) == 0;
          },
          [path] {
            return CountedGeneration(
                path, [](int g) { return "1,M1,CL1,\"" + ConfirmRequest(g) + "\""; });
          },
          [folder] { qvclient::TQVConfirmFile().InitTransactionFile(folder, "", false); }};
}

Store OfflineFileStore(const std::string& folder) {
  const std::string path = folder + "/" + std::string(qvclient::TQVTransactionFile::kFileName);
  return {"offline transaction file", folder,
          [folder](int g) {
            return qvclient::TQVTransactionFile().AddTransaction(
                       folder, false, "", false, "record," + std::to_string(g)) == 0;
          },
          [path] {
            return CountedGeneration(path, [](int g) { return "record," + std::to_string(g); });
          },
          [folder] {
            int32_t count = 0;
            qvclient::TQVTransactionFile().OpenTransactionFile(folder, true, count);
          }};
}

// ---- running totals: value and count written together ---------------------

Store TotalsStore(const std::string& folder) {
  return {"running totals", folder,
          [folder](int g) {
            return qvclient::TQVOfflineStatus().SetSettings(folder, g, g, "20150305");
          },
          [folder]() -> std::optional<int> {
            qvclient::TQVOfflineStatus totals;
            totals.GetCurrentSettings(folder);
            if (totals.lValue() != totals.lNumTransactions() || totals.strStartTime() != "20150305")
              return std::nullopt;
            return totals.lValue();
          },
          [folder] { qvclient::TQVOfflineStatus().GetCurrentSettings(folder); }};
}

// ---- report file: every line of the report fetched names its generation ----

constexpr int kReportLines = 40;
constexpr const char* kReportFile = "report.csv";
constexpr int32_t kReportPacket = 11;
constexpr int32_t kReportLinePacket = 12;

std::string ReportLine(int g, int line) {
  return "G" + std::to_string(g) + "-" + std::to_string(line) + ",x";
}

// The process's settings and a logged-in scripted controller that answers
// every report; put back as they were afterwards.
class ReportSwitch {
 public:
  ReportSwitch() {
    auto& state = qvclient::QVClient::State();
    saved_parms_ = std::move(state.oParms);
    saved_control_ = std::move(state.oConnectionControl);
    state.oParms = std::make_unique<qvclient::QVClientParms>();
    control_->merchant_id = "M1";
    control_->client_id = "C1";
    control_->logged_in = true;
    state.oConnectionControl = control_;
  }
  ~ReportSwitch() {
    auto& state = qvclient::QVClient::State();
    state.oParms = std::move(saved_parms_);
    state.oConnectionControl = std::move(saved_control_);
  }
  // Answers the next report with the lines of generation `g`, or refuses
  // its first line.
  void Script(int g, bool refuse_a_line = false) {
    control_->calls.clear();
    control_->retrying.clear();
    Answer(kReportPacket,
           "RPT" + std::to_string(g) + "," + std::to_string(kReportLines) + ",20151124235959");
    if (refuse_a_line) {
      control_->retrying.push_back({-1, {}, {}, 12345, "Report line not available"});
      return;
    }
    for (int line = 0; line < kReportLines; ++line)
      Answer(kReportLinePacket, "\"" + ReportLine(g, line) + "\"");
  }

 private:
  void Answer(int32_t type, const std::string& payload) {
    control_->retrying.push_back({0,
                                  "4.5," + std::to_string(payload.size()) + "," +
                                      qvclient::TQVHeaderPkt::GetPacketTypeIDStr(type) +
                                      ",P,1,0,C1,M1,",
                                  payload,
                                  0,
                                  {}});
  }
  std::shared_ptr<qvclient::testing::ScriptedConnectionControl> control_ =
      std::make_shared<qvclient::testing::ScriptedConnectionControl>();
  std::unique_ptr<qvclient::QVClientParms> saved_parms_;
  std::shared_ptr<qvclient::TQVConnectionControl> saved_control_;
};

Store ReportFileStore(const std::string& folder, ReportSwitch& peer) {
  const std::string path = folder + "/" + kReportFile;
  auto write = [folder, &peer](int g) {
    peer.Script(g);
    return qvclient::QVClientReport().GenerateReport(true, folder, kReportFile) == 0;
  };
  return {"report file", folder, write,
          [path]() -> std::optional<int> {
            std::string text;
            if (!platform::ReadWholeFile(path, text).ok()) return std::nullopt;
            const auto lines = qvclient::counted_file::SplitLines(text);
            if (lines.size() != kReportLines + 1) return std::nullopt;
            const int g = std::atoi(lines[1].c_str() + 1);
            for (int line = 0; line < kReportLines; ++line)
              if (lines[line + 1] != ReportLine(g, line)) return std::nullopt;
            return g;
          },
          // The next report opens the file: even one that fails before it
          // is published clears what dead writers left.
          [folder, &peer] {
            peer.Script(0, true);
            qvclient::QVClientReport().GenerateReport(true, folder, kReportFile);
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

// ---- the TMS call's script: its ids rewritten, every other line kept ------------

// The script's lines that the rewrite keeps, and its two ids of a generation.
std::string TmsScriptBody() {
  std::string body = "#!/bin/sh\n";
  for (int i = 0; i < 200; ++i) body += "' line " + std::to_string(i) + " of the script\r\n";
  return body;
}

std::string TmsIdFor(int g, char which) {
  return which + std::to_string(g) + std::string(40, static_cast<char>('a' + g % 26));
}

Store TmsScriptStore(const std::string& folder) {
  const std::string path = folder + "/" + std::string(ccaddin::TTmsCall::kScriptName);
  return {"TMS script", folder,
          [folder, path](int g) {
            if (g == 0)
              testsupport::WriteText(
                  path, TmsScriptBody() + "Const QVMERCHANTID=\"\"\r\nConst QVCLIENTID=\"\"\r\n");
            return ccaddin::TTmsCall()
                       .UpdateTmsScript(TmsIdFor(g, 'M'), TmsIdFor(g, 'C'), folder, "GBP", "", "",
                                        true, "", "")
                       .kind == ccaddin::TTmsCall::Outcome::kRewritten;
          },
          [path]() -> std::optional<int> {
            const std::string text = testsupport::ReadText(path);
            const std::string body = TmsScriptBody();
            if (text.compare(0, body.size(), body) != 0) return std::nullopt;
            const int g = std::atoi(text.c_str() + body.size() + 21);
            if (text.substr(body.size()) != "Const QVMERCHANTID=\"" + TmsIdFor(g, 'M') +
                                                "\"\r\nConst QVCLIENTID=\"" + TmsIdFor(g, 'C') +
                                                "\"\r\n")
              return std::nullopt;
            return g;
          }};
}

// ---- the non-GUI hook's stored transaction record ---------------------------------

constexpr const char* kRecordReference = "0000012345_20240115_1430";

std::string RecordTextFor(int g, char which) {
  return which + std::to_string(g) + std::string(200, static_cast<char>('a' + g % 26));
}

}  // namespace

namespace ccaddin {

// Stores and reads a record as the hook does.
class NonGuiHookTestPeer {
 public:
  static bool Save(const qvclient::QVClientTransInfo& record) {
    TNonGuiTransactionHook2 hook;
    TAddinLog log;
    return hook.SaveTransInfoRecord(
               log, record,
               std::chrono::year_month_day{std::chrono::year(2024), std::chrono::January,
                                           std::chrono::day(15)},
               "1430") == 0;
  }
  static bool Load(qvclient::QVClientTransInfo& record) {
    TNonGuiTransactionHook2 hook;
    TAddinLog log;
    TNonGuiTransactionHook2::RecordFile file;
    return hook.LoadTransInfoRecord(log, kRecordReference, record, file) == 0;
  }
};

}  // namespace ccaddin

namespace {

Store TransactionRecordStore(const std::string& folder) {
  const auto settings = [folder] {
    ccaddin::AddinSettings& s = ccaddin::CreditCardCommon::Settings();
    s.strReceiptFileLocation = folder;
    s.strQuorvaneMerchantId = "1234567890123";
    s.strQuorvaneClientId = "C7";
  };
  return {"transaction record", folder,
          [settings](int g) {
            settings();
            qvclient::QVClientTransInfo record;
            record.lTransRefNo = 12345;
            record.strMessage = RecordTextFor(g, 'M');
            record.strUserRef4 = RecordTextFor(g, 'U');
            return ccaddin::NonGuiHookTestPeer::Save(record);
          },
          [settings]() -> std::optional<int> {
            settings();
            qvclient::QVClientTransInfo record;
            if (!ccaddin::NonGuiHookTestPeer::Load(record)) return std::nullopt;
            const int g = std::atoi(record.strMessage.c_str() + 1);
            if (record.strMessage != RecordTextFor(g, 'M') ||
                record.strUserRef4 != RecordTextFor(g, 'U'))
              return std::nullopt;
            return g;
          }};
}

// The temporary files of the atomic writer left in `folder`.
std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      for (const char* target :
           {"qvkeyfile.txt", "TravokeClient.ini", "Settings.ini", "QvClientConfirm.csv",
            "QvClientOfflineTrans.csv", "offlinestatus.ini", kReportFile, "HKEY_LOCAL_MACHINE.hive",
            "HKEY_LOCAL_MACHINE.secret", "tmscall.vbs", "0000012345_20240115_1430.rcpt"})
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
  int last = 0, kills = 0, reported = 0, left_temporaries = 0, opens_cleared = 0;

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

    // Seen before the store is read: a reader may clear them.
    const bool left = !Temporaries(run.store->folder).empty();
    const std::optional<int> now = run.store->generation();
    ASSERT_TRUE(now.has_value()) << run.store->name << " torn by kill " << run.kills;
    ASSERT_GE(*now, run.last) << run.store->name << " went back at kill " << run.kills;
    run.last = *now;
    if (!left) continue;
    ++run.left_temporaries;
    if (!run.store->open) continue;
    // One open by a live process clears what the killed writer left.
    run.store->open();
    ASSERT_EQ(Temporaries(run.store->folder), std::set<std::string>())
        << run.store->name << " opened after kill " << run.kills;
    ++run.opens_cleared;
  }

  for (KillRun& run : runs) {
    const Store& store = *run.store;
    close(run.pipe[0]);
    close(run.pipe[1]);
    EXPECT_GT(run.reported, 0) << store.name << ": the writers never finished a write";
    EXPECT_GT(run.left_temporaries, 0) << store.name << ": no kill landed inside a write";
    if (store.open) {
      EXPECT_EQ(run.opens_cleared, run.left_temporaries) << store.name;
    }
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
  ReportSwitch report_switch;
  std::vector<Store> stores = {KeyFileStore(root / "keys"),
                               ProfileStore(root / "profile"),
                               IniStore(root / "ini"),
                               ConfirmFileStore(root / "confirm"),
                               OfflineFileStore(root / "offline"),
                               TotalsStore(root / "totals"),
                               ReportFileStore(root / "report", report_switch),
                               SettingsStore(root / "settings"),
                               TmsScriptStore(root / "tms"),
                               TransactionRecordStore(root / "record")};
  for (const Store& store : stores) ASSERT_TRUE(platform::CreateFolders(store.folder).ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandom(stores, 300, std::chrono::seconds(18), random);
  platform::SetRegistryRoot("");
}

// ---- an offline sale killed between its two stores ---------------------------

constexpr const char* kChildVariable = "EFT_STORE_CRASH_CHILD";

// Set once the offline file is published; the sequence number's publish
// after it ends the process, as a kill there would.
bool g_transaction_stored = false;

bool EndBetweenStoreAndSequenceNumber(const std::string& target) {
  if (target.ends_with(qvclient::TQVTransactionFile::kFileName)) g_transaction_stored = true;
  if (g_transaction_stored && target.ends_with(qvclient::TQVClientOfflineSeqNo::kFileName))
    ::_exit(0);
  return true;
}

class StoreCrashSaleTest : public qvclient::testing::OfflineTillTest {};

// The second process: a sale on the stores of the folder given, ended by
// the hook; run only when started by the test below.
TEST_F(StoreCrashSaleTest, ChildSale) {
  const auto argv = qvclient::testing::ChildArgs(kChildVariable);
  if (!argv) GTEST_SKIP() << "started by KilledBetweenTheStoreAndTheSequenceNumber";
  const std::string folder = argv->at(0);
  parms_.strConfigFileLocation = parms_.strOfflineConfigFileLocation = folder;
  parms_.strOfflineTransFileLocation = folder + "/store";
  platform::SetBeforePublishHook(EndBetweenStoreAndSequenceNumber);
  StartOffline();
  ChipSale();
  ::_exit(11);  // the hook ends the process before this
}

// The transaction is in the offline file but the sequence number was never
// advanced: the next sale moves the number past it, says so once, and sells
// under the next free reference.
TEST_F(StoreCrashSaleTest, KilledBetweenTheStoreAndTheSequenceNumber) {
  ASSERT_EQ(qvclient::testing::RunChild(kChildVariable, "StoreCrashSaleTest.ChildSale",
                                        {dir_.path()}, dir_ / "child.out"),
            0)
      << testsupport::ReadText(dir_ / "child.out");
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].lTransRefNo, 1);
  EXPECT_EQ(SequenceNumber(), 1) << "left behind the stored transaction";

  StartOffline();
  EXPECT_EQ(ChipSale(), 2);
  EXPECT_EQ(ChipSale(), 3);
  const std::vector<qvclient::QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].lTransRefNo, 2);
  EXPECT_EQ(stored[2].lTransRefNo, 3);
  EXPECT_EQ(SequenceNumber(), 4);
  const std::string log = Log();
  EXPECT_EQ(Count(log,
                  "Offline sequence number 1 already used by a stored transaction: "
                  "repaired to 2"),
            1u)
      << log;
  EXPECT_EQ(Count(log, "repaired to"), 1u) << "logged once";
  EXPECT_EQ(Count(log, "30290"), 0u);
}

// ---- the confirmation file repaired from garbage ------------------------------

TEST(StoreCrashTest, GarbageConfirmationFileIsRepairedOnceAndItsBytesKept) {
  testsupport::TempFolder dir;
  // Both repairs in one second, so the dated copies would share a name.
  testsupport::FixedLocalTime at(testsupport::kLogTime);
  const std::string path = dir / std::string(qvclient::TQVConfirmFile::kFileName);
  // Lines of four fields or more that the integrity check still rejects.
  const std::string garbage =
      std::string("\x01\x02\xff binary,,,\r\n") + "x,y,z,w\r\n" + "Hello,a,b,c\r\n";
  const std::string more_garbage = "no header here\r\nx,y,z,w\r\nT,1\r\n";
  const auto copies = [&] {
    std::vector<std::string> found;
    for (const std::string& name : testsupport::FilesIn(dir.path()))
      if (qvclient::counted_file::IsDatedCopyOf(name, "QVCLIENTCONFIRM.csv"))
        found.push_back(dir / name);
    return found;
  };

  testsupport::WriteText(path, garbage);
  ASSERT_EQ(qvclient::TQVConfirmFile().InitTransactionFile(dir.path(), "", false), 0);
  EXPECT_EQ(testsupport::ReadText(path), "H,0\r\nT,0\r\n");
  ASSERT_EQ(copies().size(), 1u);
  const std::string first = copies()[0];
  EXPECT_EQ(testsupport::ReadText(first), garbage) << "the original bytes";

  // The repaired file passes the check: the next open repairs nothing.
  ASSERT_EQ(qvclient::TQVConfirmFile().InitTransactionFile(dir.path(), "", false), 0);
  EXPECT_EQ(copies().size(), 1u);
  EXPECT_EQ(testsupport::ReadText(path), "H,0\r\nT,0\r\n");

  // Damaged again in the same second: a second copy beside the first.
  testsupport::WriteText(path, more_garbage);
  ASSERT_EQ(qvclient::TQVConfirmFile().InitTransactionFile(dir.path(), "", false), 0);
  const std::vector<std::string> both = copies();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(testsupport::ReadText(first), garbage);
  const std::string second = both[0] == first ? both[1] : both[0];
  EXPECT_EQ(testsupport::ReadText(second), more_garbage);
  EXPECT_EQ(testsupport::ReadText(path), "H,0\r\nT,0\r\n");
}

}  // namespace
