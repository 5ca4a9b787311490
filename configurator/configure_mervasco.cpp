/*
 * Runs the configuration. Configure opens a log in the application folder and copies the settings
 * the wizard does not set from the current settings into the new ones. It then decides whether the
 * Tallomax database job runs and walks kSteps in order. Each row goes through RunJob, which
 * prefers a replacement registered in `replaced_` over the member job and turns any exception into
 * a failure carrying that row's prefix. After the first failure, later jobs are skipped, but the
 * progress count still advances to each row's value.
 */
#include "configurator/configure_mervasco.h"

#include <array>
#include <optional>

#include "common/failure.h"
#include "configurator/setting_numbers.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"

namespace mervascoconfig {

using ccaddin::TCcAddinRegistry;

namespace {

// The settings that the wizard's pages do not set, by value name.
constexpr std::string_view kNotSetByTheWizard[] = {
    "BaseCurrencyExponent",
    "BaseCurrencyName",
    "ConfigFileLocation",
    "ConfigFileName",
    "DeleteReceiptDays",
    "LastReceiptDeleteDate",
    "LastZReportDate",
    "QuorvanePassword",
    "ReceiptFileLocation",
    "ReportFileLocation",
    "RmsCashTenderType",
    "RmsCcTenderType",
    "SaveReceipts",
    "IdlePrompt1",
    "IdlePrompt2",
    "DccFormTitle",
    "CustomerNotPresentOnly",
    "LastTmsCallDate",
    "CardReaderStatusEnabled",
    "CardEnquiryEnabled",
    "AutoDeclinePinBypass",
    "PedLanguageCode",
    "E2eeStoreOfflineTxnsOnPed",
    "E2eeObscureCardNoInOfflineMode",
    "ObscureCardNoInOfflineMode",
};

// Computed at compile time by an immediately invoked lambda, in the same order as the names.
constexpr auto kNotSetByTheWizardNumbers = [] {
  std::array<int32_t, std::size(kNotSetByTheWizard)> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = SettingNumber(kNotSetByTheWizard[i]);
  return numbers;
}();

using Job = TcOnfigureMervasco::Job;

// One row of the run: the job, its error prefix, and the count of jobs done
// once its step is passed (none: the next job belongs to the same step).
struct Step {
  Job job;
  std::string_view error_prefix;
  // This is an absolute count rather than an increment. For example, after UpdateTravokeProfiles
  // the count stays at 4, with no event pump, until CreateRmsHooks passes and it becomes 6.
  std::optional<int32_t> jobs_done;
};

constexpr Step kSteps[] = {
    {Job::kConfigureTallomaxDb, TcOnfigureMervasco::kTallomaxDbFailed, 2},
    {Job::kUpdateRegistry, TcOnfigureMervasco::kUpdateRegistryFailed, 2},
    {Job::kSetQvKeyFile, TcOnfigureMervasco::kSetQvKeyFileFailed, 3},
    {Job::kUpdateQvClientFile, "TConfgureMervasco.UpdateQvClientFile() Failed - ", 4},
    {Job::kUpdateTravokeProfiles, TcOnfigureMervasco::kUpdateTravokeProfilesFailed, std::nullopt},
    {Job::kCreateRmsHooks, TcOnfigureMervasco::kCreateRmsHooksFailed, 6},
};

}  // namespace

std::string AddTrailingBackslash(std::string_view strPath) {
  return platform::AddTrailingSeparator(strPath);
}

// Returns true only when at least one of the five device settings differs and the new chip device
// is kTallomaxDevice. For example, a COM port change with another device, or a switch away from
// Tallomax, gives false.
bool TcOnfigureMervasco::TallomaxDbChanged(const TCcAddinRegistry& oCurrentSettings,
                                           const TCcAddinRegistry& oNewSettings) {
  const TCcAddinRegistry& was = oCurrentSettings;
  const TCcAddinRegistry& is = oNewSettings;
  const bool changed = was.strComPort != is.strComPort || was.strIdlePrompt1 != is.strIdlePrompt1 ||
                       was.strIdlePrompt2 != is.strIdlePrompt2 ||
                       was.strChipDeviceName != is.strChipDeviceName ||
                       was.bExternalSwipe != is.bExternalSwipe;
  return changed && is.strChipDeviceName == kTallomaxDevice;
}

// This overwrites whatever the new settings hold for these names, so it must run before the
// comparisons in TallomaxDbChanged and UpdateRegistry.
void TcOnfigureMervasco::KeepSettingsTheWizardDoesNotSet(const TCcAddinRegistry& oCurrentSettings,
                                                         TCcAddinRegistry& oNewSettings) {
  for (const int32_t number : kNotSetByTheWizardNumbers)
    CopySetting(number, oCurrentSettings, oNewSettings);
}

int32_t TcOnfigureMervasco::Configure(const TCcAddinRegistry& oCurrentSettings,
                                      TCcAddinRegistry& oNewSettings,
                                      const std::string& strAppPath) {
  try {
    common::Logging log(common::kDeliverableLog);
    log.strLogPath = AddTrailingBackslash(strAppPath);
    log.strLogFile = kLogFileName;
    log.bLoggingEnabled = true;
    log.Logit(std::string(kStartingRun));

    bool failed = false;
    lTotalJobsToDo = kTotalJobs;
    // Starts at 2, the same value the first two rows set, so the count does not move until the key
    // file step passes.
    lJobsDone = 2;
    KeepSettingsTheWizardDoesNotSet(oCurrentSettings, oNewSettings);
    const bool tallomax = TallomaxDbChanged(oCurrentSettings, oNewSettings);
    const RunContext context{oCurrentSettings, oNewSettings, log, strAppPath};
    for (const Step& step : kSteps) {
      const bool runs = step.job != Job::kConfigureTallomaxDb || tallomax;
      // A failed job is not retried, and no later job runs, but the loop continues so that every
      // progress update and event pump still happens.
      if (!failed && runs && RunJob(step.job, step.error_prefix, context) != 0) failed = true;
      if (step.jobs_done) {
        lJobsDone = *step.jobs_done;
        platform::DoEvents();
      }
    }

    // Only the failing job's message is logged, since no job runs after it.
    if (failed) log.Logit(strErrorMessage);
    log.Logit(std::string(kEndingRun));
    return failed ? 1 : 0;
  } catch (...) {
    // Catches failures outside the per-job handler, such as in setting up the log; in that case
    // the ending line is not logged.
    strErrorMessage = std::string(kRunFailed) + common::CurrentExceptionDescription();
    return 1;
  }
}

// Runs a single job with its row's error prefix, without copying the settings the wizard does not
// set; a job with no row returns 1 without running.
int32_t TcOnfigureMervasco::RunOneJob(Job job, const RunContext& context) {
  for (const Step& step : kSteps)
    if (step.job == job) return RunJob(job, step.error_prefix, context);
  return 1;
}

int32_t TcOnfigureMervasco::RunJob(Job job, std::string_view error_prefix,
                                   const RunContext& context) {
  try {
    // A registered replacement is used instead of the built-in job and runs under the same
    // exception handling.
    if (const auto replaced = replaced_.find(job); replaced != replaced_.end())
      return replaced->second(context);
    switch (job) {
      case Job::kConfigureTallomaxDb:
        return ConfigureTallomaxDb(context);
      case Job::kUpdateRegistry:
        return UpdateRegistry(context);
      case Job::kSetQvKeyFile:
        return SetQvKeyFile(context);
      case Job::kUpdateQvClientFile:
        return UpdateQvClientFile(context);
      case Job::kUpdateTravokeProfiles:
        return UpdateTravokeProfiles(context);
      case Job::kCreateRmsHooks:
        return CreateRmsHooks(context);
    }
    // Reached only for a Job value that no case handles.
    return 1;
  } catch (...) {
    strErrorMessage = std::string(error_prefix) + common::CurrentExceptionDescription();
    return 1;
  }
}

// Stops the Tallomax service, waits kServiceStopWait, writes the database from the new settings,
// and starts the service again. It returns 1, prefixed with kTallomaxDbFailed, if any of these
// operations failed, including the restart.
int32_t TcOnfigureMervasco::ConfigureTallomaxDb(const RunContext& context) {
  const TCcAddinRegistry& settings = context.oNewSettings;
  strStatus = kConfiguringTallomax;
  context.oLog.Logit(std::string(kStartingTallomaxDb));
  context.oLog.Logit(platform::FormatText(kComPortLine, settings.strComPort));
  context.oLog.Logit(platform::FormatText(kIdlePrompt1Line, settings.strIdlePrompt1));
  context.oLog.Logit(platform::FormatText(kIdlePrompt2Line, settings.strIdlePrompt2));

  TInstallTxManager installer(tallomax_seams_);
  installer.olog = &context.oLog;
  std::optional<std::string> failure;  // the first operation's that failed
  const auto passed = [&](int32_t result) {
    // Keeps only the first failure's text. For example, if ConfigDatabase and StartTallomax both
    // fail, the message comes from ConfigDatabase.
    if (result != 0 && !failure) failure = installer.strErrorMessage;
    return result == 0;
  };
  // The database is written only into a stopped service, which is given
  // time to stop; the service is started again whatever happened.
  if (passed(installer.StopTallomax())) {
    platform::PumpFor(kServiceStopWait);
    passed(installer.ConfigDatabase(settings));
  }
  passed(installer.StartTallomax());
  if (failure) {
    strErrorMessage = std::string(kTallomaxDbFailed) + *failure;
    return 1;
  }
  context.oLog.Logit(std::string(kFinishedTallomaxDb));
  return 0;
}

}  // namespace mervascoconfig
