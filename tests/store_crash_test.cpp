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
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/receipts/receipt.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/tms_call.h"
#include "common/file_system.h"
#include "common/kv_ini_file.h"
#include "common/logging.h"
#include "configurator/configure_mervasco.h"
#include "download_client/profile/travoke_client_config.h"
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
#include "till_bridge/update_install.h"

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

// ---- a copied file: a downloaded file copied over the one a reader uses ----

constexpr char kCopiedName[] = "card.cfg";
constexpr int kBodies = 3;

// Generation g's file: its number (ten digits) on the first line, then a
// body whose length and bytes change with g.
std::size_t BodySize(int g) {
  return static_cast<std::size_t>(2 + g % kBodies) << 17;
}
std::string CopiedBody(int g) {
  return std::string(BodySize(g), "abc"[g % kBodies]);
}
std::string CopiedHeader(int g) {
  char header[16];
  std::snprintf(header, sizeof header, "%010d\n", g);
  return header;
}

Store CopiedFileStore(const std::string& folder) {
  const std::string sources = folder + "-source";
  const std::string target = folder + "/" + kCopiedName;
  return {"copied file", folder,
          [sources, target](int g) {
            // One source per body, all made by the first write; later ones
            // write the header of their generation alone, so that the copy
            // is most of the time a write takes.
            common::FileSystem files;
            if (!platform::CreateFolders(sources).ok()) return false;
            for (int body = 0; body < kBodies; ++body) {
              const std::string made = sources + "/" + std::to_string(body) + ".cfg";
              const std::string header = CopiedHeader(body);
              if (files.GetFileSize(made) != static_cast<int32_t>(header.size() + BodySize(body)))
                testsupport::WriteText(made, header + CopiedBody(body));
            }
            const std::string source = sources + "/" + std::to_string(g % kBodies) + ".cfg";
            const std::string header = CopiedHeader(g);
            const int fd = open(source.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && pwrite(fd, header.data(), header.size(), 0) ==
                                                static_cast<ssize_t>(header.size());
            if (fd >= 0) close(fd);
            if (!written) return false;
            return files.CopyFile(source, target) == 0;
          },
          [target]() -> std::optional<int> {
            std::string content;
            if (!platform::ReadWholeFile(target, content).ok()) return std::nullopt;
            const int g = std::atoi(content.c_str());
            return content == CopiedHeader(g) + CopiedBody(g) ? std::optional(g) : std::nullopt;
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
          [folder](int g) {
            platform::SetRegistryRoot(folder);
            ccaddin::TCcAddinRegistry r;
            r.strbaseCurrency = SettingFor(g, 1);
            r.strIdlePrompt1 = SettingFor(g, 26);
            r.strQuorvanePassword = SettingFor(g, 14);
            r.strIdlePrompt2 = SettingFor(g, 27);
            r.strLastTmsCallDate = SettingFor(g, 55);
            for (int32_t number : kSettingNumbers) r.WriteRegistry(number);
            return true;
          },
          [folder]() -> std::optional<int> {
            platform::SetRegistryRoot(folder);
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

// ---- receipt files: the merchant's name shows the generation ----------------------

// A receipt copy is never written over another, so each generation's copy
// is a file of its own, named after the generation: "M_sale<g>.rcpt".
constexpr const char* kReceiptPrefix = "M_sale";

// The merchant copy of generation `g`, as a file or as text only; it starts
// with the merchant's name.
ccaddin::TReceipt ReceiptOf(int g, const std::string& folder, bool text_only, bool* built) {
  ccaddin::CreditCardCommon::Settings().bPrintMerchantHeader = true;
  ccaddin::TReceipt receipt = ccaddin::receipt_testing::NewReceipt();
  ccaddin::TTillInformation till = ccaddin::receipt_testing::Till();
  till.strMerchantName = "GEN " + std::to_string(g);
  *built = receipt.WriteReceiptFile(ccaddin::receipt_testing::SignedSale(), till, folder, true,
                                    false, "sale" + std::to_string(g) + ".rcpt", text_only) == 0;
  return receipt;
}

// True when `name` is the temporary file of a receipt copy's writer.
bool IsReceiptTemporary(std::string_view name) {
  return name.starts_with("." + std::string(kReceiptPrefix)) &&
         name.find(".rcpt.tmp-") != std::string_view::npos;
}

Store ReceiptFileStore(const std::string& folder) {
  return {"receipt file", folder,
          [folder](int g) {
            bool built = false;
            ReceiptOf(g, folder, false, &built);
            return built;
          },
          // Every copy whole; the newest counts.
          [folder]() -> std::optional<int> {
            std::optional<int> newest;
            for (const std::string& name : testsupport::FilesIn(folder)) {
              if (!name.starts_with(kReceiptPrefix)) continue;
              const int g = std::atoi(name.c_str() + std::strlen(kReceiptPrefix));
              std::string text;
              if (!platform::ReadWholeFile(folder + "/" + name, text).ok()) return std::nullopt;
              if (text.rfind("GEN " + std::to_string(g) + "\r\n", 0) != 0) return std::nullopt;
              bool built = false;
              const ccaddin::TReceipt whole = ReceiptOf(g, folder, true, &built);
              if (!built || whole.strReceipt() != text) return std::nullopt;
              newest = std::max(newest.value_or(g), g);
            }
            return newest;
          }};
}

// ---- the configurator: its one write of the add-in's settings, and the key file --

using ConfiguratorSettings = ccaddin::TCcAddinRegistry;
using ConfiguratorJob = mervascoconfig::TcOnfigureMervasco::Job;

// Runs one job of the configuration run with the program folder `app`.
bool RunConfiguratorJob(ConfiguratorJob job, ConfiguratorSettings& next, const std::string& app) {
  const ConfiguratorSettings current(ConfiguratorSettings::Edition::Configurator);
  common::Logging log(common::kDeliverableLog);
  log.strLogPath = app;
  log.strLogFile = "MervascoConfig.log";
  mervascoconfig::TcOnfigureMervasco run;
  return run.RunOneJob(job, {current, next, log, app}) == 0;
}

// The settings the wizard changed, each a text that shows its generation.
std::string ChoiceFor(int g, int n) {
  return std::to_string(g) + ":" + std::to_string(n) + ":" +
         std::string(200, static_cast<char>('a' + (g + n) % 26));
}

Store ConfiguratorSettingsStore(const std::string& folder) {
  platform::SetRegistryRoot(folder);
  return {"configurator's settings write", folder,
          [folder](int g) {
            platform::SetRegistryRoot(folder);
            ConfiguratorSettings next(ConfiguratorSettings::Edition::Configurator);
            next.strAcquirer = ChoiceFor(g, 1);
            next.strIdlePrompt1 = ChoiceFor(g, 2);
            next.strIdlePrompt2 = ChoiceFor(g, 3);
            next.strFuelType = ChoiceFor(g, 4);
            next.strMervascoID = ChoiceFor(g, 5);
            return RunConfiguratorJob(ConfiguratorJob::kUpdateRegistry, next,
                                      folder + "/app-" + std::to_string(g) + "/");
          },
          [folder]() -> std::optional<int> {
            platform::SetRegistryRoot(folder);
            ConfiguratorSettings r(ConfiguratorSettings::Edition::Configurator);
            r.ReadRegistry();
            // One rewrite: every value of one generation.
            const int g = std::atoi(r.strAcquirer.c_str());
            const bool whole =
                r.strAcquirer == ChoiceFor(g, 1) && r.strIdlePrompt1 == ChoiceFor(g, 2) &&
                r.strIdlePrompt2 == ChoiceFor(g, 3) && r.strFuelType == ChoiceFor(g, 4) &&
                r.strMervascoID == ChoiceFor(g, 5) &&
                r.strConfigFileLocation == folder + "/app-" + std::to_string(g) + "/" &&
                r.strQuorvanePassword == "brovy";
            return whole ? std::optional(g) : std::nullopt;
          }};
}

std::string KeyFileText(int g) {
  return "[KEY]\r\nGeneration=" + std::to_string(g) + "\r\nKey=" + KeyFor(g) + "\r\n";
}

// Generation g is prepared as the test switch's key file and copied over
// the key file.
Store CopiedKeyFileStore(const std::string& folder) {
  return {"key file copied by the configurator", folder,
          [folder](int g) {
            testsupport::WriteText(folder + "/qvkeyfile_test.txt", KeyFileText(g));
            ConfiguratorSettings next(ConfiguratorSettings::Edition::Configurator);
            next.bTestMode = true;
            return RunConfiguratorJob(ConfiguratorJob::kSetQvKeyFile, next, folder + "/");
          },
          [folder]() -> std::optional<int> {
            std::string text;
            if (!platform::ReadWholeFile(folder + "/qvkeyfile.txt", text).ok()) return std::nullopt;
            const int g = std::atoi(text.c_str() +
                                    std::min(text.size(), std::strlen("[KEY]\r\nGeneration=")));
            return text == KeyFileText(g) ? std::optional(g) : std::nullopt;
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

// ---- the bridge's self-update: several files installed all or nothing -------------

const char* const kUpdateTargets[] = {"halcyraeftapp", "sub/libaddin.so", "config.txt"};

// Generation g of a target: its name and g, then enough bytes that a kill
// lands inside the writes.
std::string UpdateFileFor(int g, const std::string& target) {
  const std::string head = target + " " + std::to_string(g) + "\n";
  return head + std::string(96 * 1024, static_cast<char>('a' + g % 26));
}

Store UpdateInstallStore(const std::string& folder) {
  return {"bridge update install", folder,
          [folder](int g) {
            halcyra::UpdateInstall install;
            if (!install.Begin(folder).ok()) return false;
            std::vector<halcyra::InstallEntry> entries;
            for (const std::string target : kUpdateTargets) {
              const std::string staged = std::to_string(entries.size());
              if (!install.Stage(staged, UpdateFileFor(g, target)).ok()) return false;
              entries.push_back({target, staged});
            }
            return install.Commit(entries, nullptr, {}).ok();
          },
          // Each target wholly of one generation; the oldest counts.
          [folder]() -> std::optional<int> {
            std::optional<int> oldest;
            for (const std::string target : kUpdateTargets) {
              std::string text;
              if (!platform::ReadWholeFile(folder + "/" + target, text).ok()) return std::nullopt;
              const int g = std::atoi(text.c_str() + target.size() + 1);
              if (text != UpdateFileFor(g, target)) return std::nullopt;
              oldest = oldest ? std::min(*oldest, g) : g;
            }
            return oldest;
          },
          [folder] { halcyra::UpdateInstall().Begin(folder); }};
}

// The temporary files of the atomic writer left in `folder`.
std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (halcyra::IsPrivateFolderName(name)) found.insert(name);
      for (const char* target :
           {"qvkeyfile.txt", "TravokeClient.ini", "Settings.ini", "QvClientConfirm.csv",
            "QvClientOfflineTrans.csv", "offlinestatus.ini", kReportFile, "HKEY_LOCAL_MACHINE.hive",
            "HKEY_LOCAL_MACHINE.secret", "tmscall.vbs", kCopiedName,
            "0000012345_20240115_1430.rcpt"})
        if (platform::IsTemporaryOf(name, target)) found.insert(name);
      if (IsReceiptTemporary(name)) found.insert(name);
    }
    closedir(d);
  }
  return found;
}

// What a writer reports first, before any generation.
constexpr int kWriterStarted = -1;

// A child that writes `count` generations from `first` on and reports each
// one done on `report`, after kWriterStarted; it stops by itself should the
// test go away.
pid_t StartWriter(const Store& store, int first, int report, int count = 1000) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return child;
  if (write(report, &kWriterStarted, sizeof kWriterStarted) != sizeof kWriterStarted) _exit(3);
  for (int g = first; g < first + count && getppid() == parent; ++g) {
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
  Clock::duration delay{};    // of the kill after the writer's start
  Clock::time_point started;  // when the writer reported its start
  Clock::time_point kill_at;  // Clock::time_point::max() until then
  int last = 0, kills = 0, reported = 0, left_temporaries = 0, opens_cleared = 0;
  int reported_at_start = 0;  // `reported` when the writer started

  // Reads the reports; the kill moment counts from the writer's start, as
  // starting a process can take longer than a write.
  void Drain() {
    int g;
    while (read(pipe[0], &g, sizeof g) == sizeof g) {
      if (g != kWriterStarted) {
        ++reported;
        continue;
      }
      started = Clock::now();
      kill_at = started + delay;
      reported_at_start = reported;
    }
  }

  // Until `deadline`, or until `done` holds after reading the reports.
  template <typename Done>
  void DrainUntil(Clock::time_point deadline, Done done) {
    for (Drain(); !done() && Clock::now() < deadline; Drain()) {
      pollfd fd{pipe[0], POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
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
    ASSERT_TRUE(store.write(0)) << store.name;
    KillRun& run = runs.emplace_back();
    run.store = &store;
    ASSERT_EQ(pipe2(run.pipe, O_NONBLOCK | O_CLOEXEC), 0);
    // Generation 1 by a writer started as the killed ones are: its first
    // write, timed from its start, is how long one write takes here (a
    // fresh process writes slower than this one).
    const Clock::time_point forked = Clock::now();
    const pid_t writer = StartWriter(store, 1, run.pipe[1], 1);
    ASSERT_GT(writer, 0);
    run.DrainUntil(forked + std::chrono::seconds(10), [&run] { return run.reported > 0; });
    // At least half the time from the fork, should the start and the write
    // be read at once.
    const Clock::duration one_write =
        std::max(Clock::now() - run.started, (Clock::now() - forked) / 2);
    const bool wrote = run.reported == 1;
    if (!wrote) kill(writer, SIGKILL);
    int status = -1;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(wrote && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << store.name << ": the first write failed";
    run.reported = 0;
    run.moment = std::uniform_int_distribution<Clock::rep>(0, (2 * one_write).count());
    run.last = 1;
  }
  const Clock::time_point end = Clock::now() + budget;
  for (;;) {
    bool running = false;
    for (KillRun& run : runs) {
      if (run.child == 0 && run.kills < kills && Clock::now() < end) {
        run.child = StartWriter(*run.store, run.last + 1, run.pipe[1]);
        ASSERT_GT(run.child, 0);
        run.delay = Clock::duration(run.moment(random));
        run.kill_at = Clock::time_point::max();
      }
      running = running || run.child != 0;
    }
    if (!running) break;
    // Wait for the first kill moment, draining the reports meanwhile (a
    // writer's moment is set when it reports its start).
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    KillRun* next = nullptr;
    for (;;) {
      next = nullptr;
      for (KillRun& run : runs)
        if (run.child != 0 && (!next || run.kill_at < next->kill_at)) next = &run;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          std::min(next->kill_at, give_up) - Clock::now());
      if (left.count() <= 0) break;
      std::vector<pollfd> fds;
      for (KillRun& run : runs) fds.push_back({run.pipe[0], POLLIN, 0});
      const timespec ts{left.count() / 1000000, static_cast<long>(left.count() % 1000000) * 1000};
      if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) break;
      for (KillRun& run : runs) run.Drain();
    }
    ASSERT_NE(next->kill_at, Clock::time_point::max())
        << next->store->name << ": the writer did not start";
    KillRun& run = *next;
    kill(run.child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
    ASSERT_TRUE(WIFSIGNALED(status))
        << run.store->name << ": the writer failed, " << WEXITSTATUS(status);
    run.child = 0;
    ++run.kills;
    run.Drain();
    // The kill moments follow the machine's pace, which changes with its
    // load: later after a writer that finished nothing, earlier after one
    // that finished more than one write.
    const int finished = run.reported - run.reported_at_start;
    Clock::rep bound = run.moment.b();
    if (finished == 0) bound += bound / 4 + Clock::duration(std::chrono::milliseconds(1)).count();
    if (finished > 1) bound -= bound / 5;
    run.moment = std::uniform_int_distribution<Clock::rep>(0, bound);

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

// Each group of stores runs in a test of its own, so that every store gets
// enough kills within the budget on a busy machine.
void KillStores(testsupport::TempFolder& root, std::vector<Store> stores) {
  ASSERT_FALSE(root.path().empty());
  for (const Store& store : stores) ASSERT_TRUE(platform::CreateFolders(store.folder).ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandom(stores, 300, std::chrono::seconds(18), random);
  platform::SetRegistryRoot("");
  ccaddin::CreditCardCommon::Settings().Reset();
}

TEST(StoreCrashTest, KilledWritersLeaveWholeFilesAndNoTemporaries) {
  testsupport::TempFolder root;
  KillStores(root, {KeyFileStore(root / "keys"), ProfileStore(root / "profile"),
                    IniStore(root / "ini"), ConfirmFileStore(root / "confirm")});
}

TEST(StoreCrashTest, KilledOfflineAndReportWritersLeaveWholeFiles) {
  testsupport::TempFolder root;
  ReportSwitch report_switch;
  KillStores(root, {OfflineFileStore(root / "offline"), TotalsStore(root / "totals"),
                    ReportFileStore(root / "report", report_switch)});
}

TEST(StoreCrashTest, KilledAddinAndConfiguratorWritersLeaveWholeFiles) {
  testsupport::TempFolder root;
  KillStores(root, {SettingsStore(root / "settings"),
                    ConfiguratorSettingsStore(root / "configurator-settings"),
                    CopiedKeyFileStore(root / "configurator-keys"), TmsScriptStore(root / "tms"),
                    ReceiptFileStore(root / "receipts"), TransactionRecordStore(root / "record")});
}

// An update's files installed over the old ones, on its own as well.
TEST(StoreCrashTest, KilledUpdateInstallsLeaveEachTargetWholeAndNoPrivateFolder) {
  testsupport::TempFolder root;
  std::vector<Store> stores = {UpdateInstallStore(root / "install")};
  ASSERT_TRUE(platform::CreateFolders(stores[0].folder).ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandom(stores, 60, std::chrono::seconds(8), random);
}

// A file copied over the one a reader uses, on its own so that it gets kills
// of its own.
TEST(StoreCrashTest, KilledCopiesLeaveTheOldOrTheNewFile) {
  testsupport::TempFolder root;
  std::vector<Store> stores = {CopiedFileStore(root / "copy")};
  ASSERT_TRUE(platform::CreateFolders(stores[0].folder).ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  KillAtRandom(stores, 40, std::chrono::seconds(6), random);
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
