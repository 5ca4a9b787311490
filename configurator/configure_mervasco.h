// TcOnfigureMervasco: the configuration run behind the wizard's Finish. One
// object serves one run: Configure turns the wizard's choices into the
// settings of every component by running the configuration jobs in order,
//
//   the Tallomax database (only for the Verifone SC5000, when one of its
//   settings changed), the add-in settings, the key file, the payment
//   client's configuration file, the download client's profiles and the
//   retail host's hooks,
//
// stops at the first job that fails and rolls nothing back. It keeps its
// own log "MervascoConfig.log" in the program folder, and publishes a status
// text and two counters that the wizard shows while the run lets events
// through (platform::DoEvents) after each step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "common/logging.h"
#include "configurator/install_tx_manager.h"
#include "platform/clock.h"

namespace mervascoconfig {

// The folder with "/" at its end unless it ends in a separator; an empty
// text stays empty.
std::string AddTrailingBackslash(std::string_view strPath);

class TcOnfigureMervasco {
 public:
  using TCcAddinRegistry = ccaddin::TCcAddinRegistry;

  static constexpr std::string_view kLogFileName = "MervascoConfig.log";
  static constexpr std::string_view kStartingRun = "Starting Mervasco Configuration";
  static constexpr std::string_view kEndingRun = "Ending Mervasco Configuration";
  static constexpr std::string_view kRunFailed = "TConfigureMervasco.Configure() Failed - ";
  static constexpr std::string_view kTallomaxDbFailed =
      "TConfigureMervasco.ConfigureTallomaxDb() Failed - ";
  static constexpr std::string_view kConfiguringTallomax = "Configuring Tallomax database";
  static constexpr std::string_view kStartingTallomaxDb =
      "Starting configuration of Tallomax databaase";
  static constexpr std::string_view kComPortLine = "ComPort={}";
  static constexpr std::string_view kIdlePrompt1Line = "IdlePrompt1={}";
  static constexpr std::string_view kIdlePrompt2Line = "IdlePrompt2={}";
  static constexpr std::string_view kFinishedTallomaxDb = "Finsihed configuring Tallomax database";
  // The one device whose Tallomax service keeps a database.
  static constexpr std::string_view kTallomaxDevice = "VeriFone SC5000";
  // How long the stopped service is given before its database is written.
  static constexpr platform::Millis kServiceStopWait{10000};
  static constexpr int32_t kTotalJobs = 8;

  // The add-in settings job.
  static constexpr std::string_view kUpdateRegistryFailed =
      "TConfigureMervasco.UpdateRegistry() Failed - ";
  static constexpr std::string_view kUpdatingRegistry = "Updating registry settings";
  static constexpr std::string_view kRegistryChanged = "Changes made to registry settings";
  static constexpr std::string_view kRegistryUnchanged = "No changes made to the registry";
  // The payment client's configuration file, as it reads it.
  static constexpr std::string_view kQvClientConfigFileName = "QvClientConfig.ini";
  static constexpr std::string_view kReportFolder = "reports/";
  static constexpr std::string_view kReceiptFolder = "receipts/";
  static constexpr std::string_view kCashTender = "Cash";
  static constexpr std::string_view kCreditCardTender = "Credit Card";
  static constexpr int32_t kDeleteReceiptDays = 60;
  static constexpr std::string_view kEuro = "EUR";
  static constexpr std::string_view kEuroName = "European Euro";
  static constexpr std::string_view kPoundName = "British Pound";
  // The switch password given when none is stored: the configurator's own
  // setting, a secret value, or this default.
  static constexpr std::string_view kConfiguratorKey = "SOFTWARE\\Mervasco\\MervascoConfig";
  static constexpr std::string_view kDefaultPasswordValue = "DefaultQuorvanePassword";
  static constexpr std::string_view kDefaultPassword = "brovy";

  // The key file job.
  static constexpr std::string_view kSetQvKeyFileFailed =
      "TConfigureMervasco.SetQvKeyFile() Failed - ";
  static constexpr std::string_view kCopyFileFailed = "CopyFile() Failed - ";
  static constexpr std::string_view kKeyFile = "qvkeyfile.txt";
  static constexpr std::string_view kTestKeyFile = "qvkeyfile_test.txt";
  static constexpr std::string_view kLiveKeyFile = "qvkeyfile_live.txt";

  // The payment client's configuration file job.
  static constexpr std::string_view kUpdatingOperatingMode =
      "Updating operating mode sction in configuration file";
  static constexpr std::string_view kUpdatingOperatingModeLine =
      "Updating operating mode section in QvClientConfig.ini";
  static constexpr std::string_view kModeLine = "Mode={}";
  static constexpr std::string_view kComPortSpacedLine = "COM Port={}";
  static constexpr std::string_view kUpdatingTallomax =
      "Updating Tallomax settings in configuration file";
  static constexpr std::string_view kUpdatingTallomaxLine =
      "Updating Tallomax section in QvClientConfig.ini";
  static constexpr std::string_view kDeviceLine = "Device={}";
  static constexpr std::string_view kExternalSwipeLine = "External Swipe={}";
  static constexpr std::string_view kTallomaxUpdated = "Tallomax section update complete";

  // The download client's profiles, in the file as it reads it.
  static constexpr std::string_view kUpdateTravokeProfilesFailed =
      "TConfigureMervasco.UpdateTravokeProfiles() Failed - ";
  static constexpr std::string_view kTravokeClientFileName = "TravokeClient.ini";
  static constexpr std::string_view kWorkFolder = "work/";

  // The retail host's hooks.
  static constexpr std::string_view kCreateRmsHooksFailed =
      "TConfigureMervasco.CreateRmsHooks() Failed - ";
  static constexpr std::string_view kCreatingRmsHooks = "Creating RMS Hooks";
  static constexpr std::string_view kCreatingRmsHooksLine = "Creating RMS Hooks (if necessary)";
  static constexpr std::string_view kRmsHooksCreated = "RMS Hooks created";
  // The till type of the retail host whose hooks are registered.
  static constexpr int32_t kRmsTill = 1;

  // The jobs, in the order the run calls them.
  enum class Job {
    kConfigureTallomaxDb,
    kUpdateRegistry,
    kSetQvKeyFile,
    kUpdateQvClientFile,
    kUpdateTravokeProfiles,
    kCreateRmsHooks,
  };
  // What a job works with.
  struct RunContext {
    const TCcAddinRegistry& oCurrentSettings;
    TCcAddinRegistry& oNewSettings;
    common::Logging& oLog;
    const std::string& strAppPath;
  };
  // A job: 0 on success, any other result stops the run. A job that
  // throws fails with its error prefix and the description.
  using JobBody = std::function<int32_t(const RunContext& context)>;

  // The text of the failure that ended the run.
  std::string strErrorMessage;
  // 8 once the run has started.
  int32_t lTotalJobsToDo = 0;
  // 2, 2, 2, 3, 4 and 6 as the run passes its steps, whether or not a
  // step's job ran.
  int32_t lJobsDone = 0;
  // The job under way.
  std::string strStatus;

  // Runs the configuration from the settings in the registry
  // (`oCurrentSettings`) to the wizard's (`oNewSettings`); `strAppPath` is
  // the configurator's program folder. First the settings that the wizard
  // does not set are taken over into `oNewSettings` from the current ones.
  // 0 when every job that ran succeeded, 1 when one failed (strErrorMessage
  // says why, and the log's last lines are that text and the run's end) or
  // the run itself failed ("TConfigureMervasco.Configure() Failed - " and
  // the description; no closing lines).
  int32_t Configure(const TCcAddinRegistry& oCurrentSettings, TCcAddinRegistry& oNewSettings,
                    const std::string& strAppPath);

  // For tests: `body` runs in place of the job.
  void ReplaceJob(Job job, JobBody body) { replaced_[job] = std::move(body); }
  // For tests: what the Tallomax job's service and database control uses.
  void SetTallomaxSeams(TInstallTxManager::Seams seams) { tallomax_seams_ = std::move(seams); }
  // The one write of the add-in's settings that UpdateRegistry makes: the
  // settings numbered in the list, from the new settings object; 0, or 1
  // with the store's text.
  using SettingsWrite =
      std::function<int32_t(TCcAddinRegistry& oNewSettings, const std::vector<int32_t>& lSettings,
                            std::string& strError)>;
  // For tests: `write` makes the settings write (it may call
  // TCcAddinRegistry::WriteRegistry itself).
  void SetSettingsWrite(SettingsWrite write) { settings_write_ = std::move(write); }
  // For tests: runs one job as the run does, its error prefix included.
  int32_t RunOneJob(Job job, const RunContext& context);

  // Whether the run writes the Tallomax database: the new device is
  // exactly the SC5000 and one of the COM port, the idle prompts, the
  // device's name (exact texts) and the swipe setting differs.
  static bool TallomaxDbChanged(const TCcAddinRegistry& oCurrentSettings,
                                const TCcAddinRegistry& oNewSettings);
  // Copies into `oNewSettings`, by setting number, every setting that the
  // wizard does not set (the password and the idle prompts among them).
  static void KeepSettingsTheWizardDoesNotSet(const TCcAddinRegistry& oCurrentSettings,
                                              TCcAddinRegistry& oNewSettings);

 private:
  int32_t RunJob(Job job, std::string_view error_prefix, const RunContext& context);
  int32_t ConfigureTallomaxDb(const RunContext& context);
  int32_t UpdateRegistry(const RunContext& context);
  int32_t SetQvKeyFile(const RunContext& context);
  int32_t UpdateQvClientFile(const RunContext& context);
  int32_t UpdateTravokeProfiles(const RunContext& context);
  int32_t CreateRmsHooks(const RunContext& context);

  std::map<Job, JobBody> replaced_;
  TInstallTxManager::Seams tallomax_seams_;
  SettingsWrite settings_write_;
};

}  // namespace mervascoconfig
