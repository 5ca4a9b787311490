// The writing jobs of the configuration run: the add-in's settings, the key
// file, the payment client's configuration file, the download client's
// profiles and the retail host's hooks.
#include <array>
#include <string>
#include <vector>

#include "addin/settings/registry_access.h"
#include "configurator/configure_mervasco.h"
#include "configurator/connection_info.h"
#include "configurator/ini_values.h"
#include "configurator/rms_hook_setup.h"
#include "configurator/setting_numbers.h"
#include "configurator/update_qvclient_cfg.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace mervascoconfig {

using ccaddin::TCcAddinRegistry;

namespace {

// Written at every run, in this order; not counted as changes.
constexpr std::string_view kAlwaysWritten[] = {
    "ConfigFileLocation", "ConfigFileName",          "ReportFileLocation", "ReceiptFileLocation",
    "CardEnquiryEnabled", "CardReaderStatusEnabled", "DeleteReceiptDays",  "SaveReceipts",
    "RmsCcTenderType",    "RmsCashTenderType",
};

// Written, in this order, only where the wizard's value differs from the
// stored one.
constexpr std::string_view kCompared[] = {
    "AppendLineFeed",
    "CustomerNotPresent",
    "ExternalSwipe",
    "RmsTill",
    "SplitTender",
    "DecimalInSplitTender",
    "Mode",
    "PrinterType",
    "Acquirer",
    "BaseCurrency",
    "ChipDeviceName",
    "ComPort",
    "IdlePrompt1",
    "IdlePrompt2",
    "OPOSPrinterDeviceName",
    "QuorvaneClientId",
    "QuorvaneMerchantId",
    "WindowsPrinterName",
    "WindowsPrinterFontName",
    "PrintReceipts",
    "LineFeedsBeforePaperCut",
    "AutoAcceptOnPinVerification",
    "WindowsFontBold",
    "WindowsFontSize",
    "RmsReceiptPrinterNo",
    "RefundSigNoMerchantReceipt",
    "AlwaysOnTop",
    "TrackStartID",
    "TrackEndID",
    "PrinterPort",
    "PrinterBaudRate",
    "PrinterParity",
    "PrinterDatabits",
    "PrinterStopbit",
    "PrinterFlowControl",
    "PrinterCutPaperSequence",
    "ReprintReceipt",
    "DailyTmsCall",
    "FuelType",
    "ObscureCardNumber",
    "DccEnabled",
    "DecimalInCashback",
    "CashbackEnabled",
    "SemiIntegrated",
    "E2EEEnabled",
    "AutoRunReport",
    "OfflineModeEnabled",
    "CloseBatch",
    "MervascoID",
    "DisplayMode",
    "AddinHeight",
    "AddinWidth",
    "LeftTwips",
    "TopTwips",
    "StartupPosition",
    "CustomerReceiptFirstIfPinVerified",
    "PrintNormalControl",
    "PrintBoldControl",
    "CutPaperAfterMerchantCopy",
    "CutPaperAfterCustomerCopy",
    "PrintMerchantHeader",
    "PrintCustomerHeader",
    "PromptTappedCustomerReceipt",
    "AutoAcceptTappedNoVerification",
    "MerchantReceiptsAvailableToClients",
    "DisplayHalcyraLogo",
};
// Pins the list's length, so adding or removing a name without updating the count fails to
// compile.
static_assert(std::size(kCompared) == 66);

// Maps each name to its setting number at compile time, keeping the names' order, which is the
// order the settings are written in.
template <size_t N>
constexpr std::array<int32_t, N> Numbers(const std::string_view (&names)[N]) {
  std::array<int32_t, N> numbers{};
  for (size_t i = 0; i < N; ++i) numbers[i] = SettingNumber(names[i]);
  return numbers;
}

constexpr auto kAlwaysWrittenNumbers = Numbers(kAlwaysWritten);
constexpr auto kComparedNumbers = Numbers(kCompared);
constexpr int32_t kPassword = SettingNumber("QuorvanePassword");
constexpr int32_t kBaseCurrency = SettingNumber("BaseCurrency");
constexpr int32_t kBaseCurrencyName = SettingNumber("BaseCurrencyName");
constexpr int32_t kBaseCurrencyExponent = SettingNumber("BaseCurrencyExponent");
// The exponent written whenever the base currency changes; it is 2 for every currency.
constexpr int32_t kBaseCurrencyDigits = 2;

// The password given to a till that has none: the configurator's secret
// setting, or the default.
std::string DefaultPassword() {
  // Falls back to kDefaultPassword both when the read returns nonzero and when it succeeds with an
  // empty value.
  ccaddin::TRegistry registry;
  std::string password;
  if (registry.GetSecretValue(TcOnfigureMervasco::kConfiguratorKey,
                              TcOnfigureMervasco::kDefaultPasswordValue, password) != 0 ||
      password.empty())
    password = TcOnfigureMervasco::kDefaultPassword;
  return password;
}

// Replaces `target` with the bytes of `source` in one atomic write, under
// the lock every writer of `target` takes.
platform::Status ReplaceWithCopy(const std::string& source, const std::string& target) {
  // The source is read in full before the lock is taken, so a failed read returns without locking
  // or touching `target`.
  std::string bytes;
  if (platform::Status r = platform::ReadWholeFile(source, bytes); !r.ok()) return r;
  platform::FileLock lock;
  // Waits up to 5000 ms for the lock; on timeout or error the status is returned and nothing is
  // written.
  if (platform::Status r = lock.Lock(platform::LockPathFor(target), platform::Millis(5000));
      !r.ok())
    return r;
  return platform::WriteFileAtomically(target, bytes, platform::kStoreFileMode);
}

}  // namespace

// Builds `writes`, the list of setting numbers to store, and hands it with `next` to the injected
// `settings_write_` or to `WriteRegistry`, so only listed settings are written. The list is built
// in this order: the password (only when none is stored), then the ten always-written settings,
// then each compared setting that differs. For example, if only BaseCurrency differs and a
// password is stored, 13 numbers are written: the ten, BaseCurrency, BaseCurrencyName and
// BaseCurrencyExponent.
int32_t TcOnfigureMervasco::UpdateRegistry(const RunContext& context) {
  const TCcAddinRegistry& current = context.oCurrentSettings;
  TCcAddinRegistry& next = context.oNewSettings;
  strStatus = kUpdatingRegistry;
  bool changed = false;
  // Ends with a separator, so the report and receipt folder names can be appended directly.
  const std::string folder = AddTrailingBackslash(context.strAppPath);
  std::vector<int32_t> writes;

  next.strConfigFileLocation = folder;
  next.strConfigFileName = kQvClientConfigFileName;
  // A stored password is never compared nor written.
  if (current.strQuorvanePassword.empty()) {
    next.strQuorvanePassword = DefaultPassword();
    writes.push_back(kPassword);
  }
  next.strReportFileLocation = folder + std::string(kReportFolder);
  next.strReceiptFileLocation = folder + std::string(kReceiptFolder);
  next.bSaveReceipts = true;
  next.bCardEnquiry = true;
  next.bCardReaderStatus = true;
  next.lDeleteReceiptDays = kDeleteReceiptDays;
  next.strRmsCashTenderType = kCashTender;
  next.strRmsCcTenderType = kCreditCardTender;
  // These follow the password, if any, and are written whatever the stored values are.
  writes.insert(writes.end(), kAlwaysWrittenNumbers.begin(), kAlwaysWrittenNumbers.end());

  for (const int32_t number : kComparedNumbers) {
    if (!SettingDiffers(number, next, current)) continue;
    writes.push_back(number);
    changed = true;
    // Only a change of BaseCurrency adds derived settings. The name is kEuroName when the currency
    // equals kEuro, and kPoundName for any other value. These two settings are otherwise carried
    // over unchanged from the stored ones.
    if (number != kBaseCurrency) continue;
    next.strBaseCurrencyName = next.strbaseCurrency == kEuro ? kEuroName : kPoundName;
    writes.push_back(kBaseCurrencyName);
    next.lBaseCurrencyExponent = kBaseCurrencyDigits;
    writes.push_back(kBaseCurrencyExponent);
  }

  // The key is there before its values (the password's file needs it too).
  platform::RegistryKey key;
  std::string failure;
  // Starts at 1, so a key that cannot be created counts as a failure with empty text, which then
  // becomes kUpdateFailed.
  int32_t result = 1;
  if (platform::RegistryKey::Create(platform::RegHive::LocalMachine,
                                    ccaddin::TRegistry::KeyPath(ccaddin::kCcAddinRegistryKey), key)
          .ok())
    result = settings_write_ ? settings_write_(next, writes, failure)
                             : next.WriteRegistry(writes, failure);
  if (result != 0) {
    if (failure.empty()) failure = ccaddin::TRegistry::kUpdateFailed;
    strErrorMessage = std::string(kUpdateRegistryFailed) + failure;
    return 1;
  }
  // `changed` reflects only the compared settings; the always-written ones and a new password are
  // not counted.
  context.oLog.Logit(std::string(changed ? kRegistryChanged : kRegistryUnchanged));
  return 0;
}

// Copies the test or the live key file, chosen by bTestMode, over kKeyFile in the application
// folder. It returns 0 on success; otherwise it returns 1 and sets strErrorMessage from the copy's
// status.
int32_t TcOnfigureMervasco::SetQvKeyFile(const RunContext& context) {
  const std::string folder = AddTrailingBackslash(context.strAppPath);
  const std::string_view copy = context.oNewSettings.bTestMode ? kTestKeyFile : kLiveKeyFile;
  const platform::Status copied =
      ReplaceWithCopy(platform::ResolvePath(folder + std::string(copy)),
                      platform::ResolvePath(folder + std::string(kKeyFile)));
  if (copied.ok()) return 0;
  strErrorMessage =
      std::string(kSetQvKeyFileFailed) + std::string(kCopyFileFailed) + copied.ToString();
  return 1;
}

// Runs the client configuration updates in a fixed order: find the connection, then the
// operating-mode, confirmation and automatic DCC updates, the Tallomax section, the connection
// info and the folders. Because of the short-circuiting `||`, the first failure stops the rest,
// and its text from `cfg` becomes strErrorMessage.
int32_t TcOnfigureMervasco::UpdateQvClientFile(const RunContext& context) {
  TCcAddinRegistry& settings = context.oNewSettings;
  common::Logging& log = context.oLog;
  TUpDateQvClientCfg cfg;
  // Each update in turn; the first that fails ends the job with its text.
  const auto failed = [&](int32_t result) {
    if (result != 0) strErrorMessage = cfg.strErrorMessage;
    return result != 0;
  };

  strStatus = kUpdatingOperatingMode;
  log.Logit(std::string(kUpdatingOperatingModeLine));
  // Any nonzero operating mode is logged as "1".
  log.Logit(platform::FormatText(kModeLine, settings.lOperatingMode != 0 ? "1" : "0"));
  log.Logit(platform::FormatText(kComPortSpacedLine, settings.strComPort));

  // The switch's addresses must be known before anything is written.
  TConnectionInfo connections;
  if (connections.ReadConfiguration(AddTrailingBackslash(settings.strConfigFileLocation)) != 0)
    connections = TConnectionInfo();
  if (failed(cfg.FindConnection(settings, connections))) return 1;

  if (failed(cfg.UpdateOperatingModeSection(settings)) ||
      failed(cfg.UpdateConfirmationSection(settings)) || failed(cfg.UpdateAutomaticDcc(settings)))
    return 1;

  strStatus = kUpdatingTallomax;
  log.Logit(std::string(kUpdatingTallomaxLine));
  log.Logit(platform::FormatText(kDeviceLine, settings.strChipDeviceName));
  log.Logit(platform::FormatText(kComPortSpacedLine, settings.strComPort));
  log.Logit(platform::FormatText(kExternalSwipeLine, settings.bExternalSwipe ? "True" : "False"));
  if (failed(cfg.UpdateTallomaxSection(settings))) return 1;
  log.Logit(std::string(kTallomaxUpdated));

  if (failed(cfg.SetConnectionInfo(settings, connections)) || failed(cfg.UpdateFolders(settings)))
    return 1;
  return 0;
}

// Writes seven values into the download client's ini file. WorkingFolder and LogFilePath are set
// for profiles 1 to 3, and TmsAppFolder only for profile 2. An empty string from WriteIniValues
// means success. The folder is read from the new settings' strConfigFileLocation, which
// UpdateRegistry sets to the application folder. If that job has not run, the location is whatever
// value the new settings already hold.
int32_t TcOnfigureMervasco::UpdateTravokeProfiles(const RunContext& context) {
  const std::string folder = AddTrailingBackslash(context.oNewSettings.strConfigFileLocation);
  const std::string work = folder + std::string(kWorkFolder);
  const std::string failure = WriteIniValues(folder, std::string(kTravokeClientFileName),
                                             {{"PROFILE_1", "WorkingFolder", work},
                                              {"PROFILE_2", "WorkingFolder", work},
                                              {"PROFILE_3", "WorkingFolder", work},
                                              {"PROFILE_1", "LogFilePath", folder},
                                              {"PROFILE_2", "LogFilePath", folder},
                                              {"PROFILE_3", "LogFilePath", folder},
                                              {"PROFILE_2", "TmsAppFolder", folder}});
  if (failure.empty()) return 0;
  strErrorMessage = std::string(kUpdateTravokeProfilesFailed) + failure;
  return 1;
}

int32_t TcOnfigureMervasco::CreateRmsHooks(const RunContext& context) {
  // The status is set even for tills that need no hooks.
  strStatus = kCreatingRmsHooks;
  // For any till type other than kRmsTill, the job succeeds without doing anything.
  if (context.oNewSettings.lTillType != kRmsTill) return 0;
  context.oLog.Logit(std::string(kCreatingRmsHooksLine));
  TRmsHookSetup hooks;
  // The Z report hook is not attempted if the transaction hook fails.
  if (hooks.AddTransactionHook() != 0 || hooks.AddZReportHook() != 0) {
    strErrorMessage = std::string(kCreateRmsHooksFailed) + hooks.strErrorMessage;
    return 1;
  }
  context.oLog.Logit(std::string(kRmsHooksCreated));
  return 0;
}

}  // namespace mervascoconfig
