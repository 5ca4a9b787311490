// TCcAddinRegistry: the add-in's 91 settings, one text value each under
// HKEY_LOCAL_MACHINE\SOFTWARE\Mervasco\ccaddin, and the bookkeeping of
// three dates kept there.
//
// The add-in reads every setting at the start of each hook call
// (ReadRegistry); the configurator sets the properties it edits and writes
// each one by its number (WriteRegistry). The key path, the value names,
// the text encodings and the numbers are the contract between the two:
//   Boolean  "1" or "0"
//   Long     decimal digits, "-" in front when negative
//   Double   its shortest decimal text with a point ("1", "1.5")
//   Text     as it is
// The switch password (QuorvanePassword) is a secret value of the key: it is
// read and written only in the registry store's secret file, and a plain
// value of that name is ignored.
//
// Every setting is listed once, in the order of its number, in
// CCADDIN_REGISTRY_SETTINGS below; the members, the reading and the writing
// are generated from that one list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ccaddin {

// The key of the settings, as it is handed to TRegistry.
inline constexpr std::string_view kCcAddinRegistryKey = "SOFTWARE\\Mervasco\\ccaddin\\";

// X(number, value name, type, property, read rule) for every setting, in the
// order of its number. DumpEmvBitmap and CardWaitTimeout have no number
// (-1, -2: each row's own): they are read, never written; number 89 belongs
// to no setting.
//
// Read rules (exact comparisons, no trimming; empty also covers a value
// that is missing or not text):
//   AsText                   the stored text
//   AsFolder                 the stored text; "/" appended when it is not
//                            empty and ends in neither "/" nor "\"
//   TextOr(x)                the stored text, or x when it is empty
//   AsSecret                 the stored secret text
//   AsNumber                 SafeCLng of the text (0 when not a number)
//   NumberOr(n)              n when the text is empty, else AsNumber
//   AsDecimal                SafeCDbl of the text
//   OnIfOne                  True only for "1"
//   OnUnlessEmptyOrZero      False for empty and "0", True for anything else
//   OnIfEmptyOrOne           True for empty and "1", False for anything else
//   OnIfEmptyOrOneOffIfZero  True for empty and "1", False for "0"; any
//                            other text leaves the property as it was
//   ThreeWay                 0 for empty and "0", 1 for "1", 2 for the rest
#define CCADDIN_REGISTRY_SETTINGS(X)                                                               \
  X(0, "AppendLineFeed", Boolean, bAppendLineFeed, OnIfOne)                                        \
  X(1, "BaseCurrency", Text, strbaseCurrency, AsText)                                              \
  X(2, "BaseCurrencyExponent", Long, lBaseCurrencyExponent, AsNumber)                              \
  X(3, "BaseCurrencyName", Text, strBaseCurrencyName, AsText)                                      \
  X(4, "ConfigFileLocation", Text, strConfigFileLocation, AsFolder)                                \
  X(5, "ConfigFileName", Text, strConfigFileName, AsText)                                          \
  X(6, "CustomerNotPresent", Boolean, bCustomerNotPresent, OnIfOne)                                \
  X(7, "DeleteReceiptDays", Long, lDeleteReceiptDays, AsNumber)                                    \
  X(8, "ExternalSwipe", Boolean, bExternalSwipe, OnIfOne)                                          \
  X(9, "LastReceiptDeleteDate", Text, strLastReceiptDeleteDate, AsText)                            \
  X(10, "LastZReportDate", Text, strLastZReportDate, AsText)                                       \
  X(11, "ObscureCardNumber", Boolean, bObscureCardNumber, OnIfOne)                                 \
  X(12, "QuorvaneClientId", Text, strQuorvaneClientId, AsText)                                     \
  X(13, "QuorvaneMerchantId", Text, strQuorvaneMerchantId, AsText)                                 \
  X(14, "QuorvanePassword", Text, strQuorvanePassword, AsSecret)                                   \
  X(15, "ReceiptFileLocation", Text, strReceiptFileLocation, AsText)                               \
  X(16, "ReportFileLocation", Text, strReportFileLocation, AsText)                                 \
  X(17, "RmsCashTenderType", Text, strRmsCashTenderType, AsText)                                   \
  X(18, "RmsCcTenderType", Text, strRmsCcTenderType, AsText)                                       \
  X(19, "SaveReceipts", Boolean, bSaveReceipts, OnIfOne)                                           \
  X(20, "SplitTender", Boolean, bSplitTender, OnIfOne)                                             \
  X(21, "PrinterType", Long, lPrinterType, AsNumber)                                               \
  X(22, "WindowsPrinterName", Text, strWindowsPrinterName, AsText)                                 \
  X(23, "WindowsPrinterFontName", Text, strWindowsPrinterFontName, AsText)                         \
  X(24, "Acquirer", Text, strAcquirer, AsText)                                                     \
  X(25, "Mode", Boolean, bTestMode, OnIfOne)                                                       \
  X(26, "IdlePrompt1", Text, strIdlePrompt1, AsText)                                               \
  X(27, "IdlePrompt2", Text, strIdlePrompt2, AsText)                                               \
  X(28, "ComPort", Text, strComPort, AsText)                                                       \
  X(29, "RmsTill", Long, lTillType, AsNumber)                                                      \
  X(30, "ChipDeviceName", Text, strChipDeviceName, AsText)                                         \
  X(31, "OPOSPrinterDeviceName", Text, strOposPrinterDeviceName, AsText)                           \
  X(32, "SemiIntegrated", Long, lOperatingMode, AsNumber)                                          \
  X(33, "DccEnabled", Long, lDccType, ThreeWay)                                                    \
  X(34, "DccFormTitle", Text, strDccFormTitle, AsText)                                             \
  X(35, "CustomerNotPresentOnly", Boolean, bMailOrderOnly, OnIfOne)                                \
  X(36, "PrintReceipts", Long, lPrintReceiptsBitmap, AsNumber)                                     \
  X(37, "LineFeedsBeforePaperCut", Long, lLineFeedsBeforePaperCut, AsNumber)                       \
  X(38, "AutoAcceptOnPinVerification", Boolean, bAutoAcceptOnPinVerification, OnIfOne)             \
  X(39, "WindowsFontBold", Boolean, bWindowsFontBold, OnIfEmptyOrOne)                              \
  X(40, "WindowsFontSize", Long, lWindowsFontSize, NumberOr(10))                                   \
  X(41, "RmsReceiptPrinterNo", Long, lRmsReceiptPrinterNo, NumberOr(1))                            \
  X(42, "RefundSigNoMerchantReceipt", Boolean, bRefundSigOnMerchCopy, OnUnlessEmptyOrZero)         \
  X(43, "AlwaysOnTop", Boolean, bAlwaysOnTop, OnUnlessEmptyOrZero)                                 \
  X(44, "ReprintReceipt", Boolean, bRePrintReceipt, OnUnlessEmptyOrZero)                           \
  X(45, "PrinterPort", Text, strPrinterPort, AsText)                                               \
  X(46, "PrinterBaudRate", Long, lPrinterBaudRate, AsNumber)                                       \
  X(47, "PrinterParity", Text, strPrinterParity, AsText)                                           \
  X(48, "PrinterDatabits", Long, lPrinterdatabits, AsNumber)                                       \
  X(49, "PrinterStopbit", Double, dPrinterStopbit, AsDecimal)                                      \
  X(50, "PrinterFlowControl", Long, lPrinterFlowControl, AsNumber)                                 \
  X(51, "PrinterCutPaperSequence", Text, strPrinterCutPaper, AsText)                               \
  X(52, "TrackStartID", Text, strTrackStartId, TextOr("3B"))                                       \
  X(53, "TrackEndID", Text, strTrackEndId, TextOr("3F"))                                           \
  X(54, "DailyTmsCall", Boolean, bDailyTmsCall, OnUnlessEmptyOrZero)                               \
  X(55, "LastTmsCallDate", Text, strLastTmsCallDate, AsText)                                       \
  X(56, "FuelType", Text, strFuelType, AsText)                                                     \
  X(57, "DecimalInCashback", Long, lCashbackEntryType, ThreeWay)                                   \
  X(58, "CashbackEnabled", Boolean, bCashback, OnUnlessEmptyOrZero)                                \
  X(59, "CardReaderStatusEnabled", Boolean, bCardReaderStatus, OnUnlessEmptyOrZero)                \
  X(60, "CardEnquiryEnabled", Boolean, bCardEnquiry, OnUnlessEmptyOrZero)                          \
  X(61, "DecimalInSplitTender", Boolean, bDecimalInSplitTender, OnUnlessEmptyOrZero)               \
  X(62, "E2EEEnabled", Boolean, bE2EEEnabled, OnUnlessEmptyOrZero)                                 \
  X(63, "AutoRunReport", Boolean, bAutoRunReport, OnUnlessEmptyOrZero)                             \
  X(64, "OfflineModeEnabled", Boolean, bOfflineMode, OnUnlessEmptyOrZero)                          \
  X(65, "MervascoID", Text, strMervascoID, AsText)                                                 \
  X(66, "CloseBatch", Boolean, bCloseBatch, OnUnlessEmptyOrZero)                                   \
  X(67, "StartupPosition", Long, lStartupPosition, AsNumber)                                       \
  X(68, "LeftTwips", Long, lLeftTwips, AsNumber)                                                   \
  X(69, "TopTwips", Long, lTopTwips, AsNumber)                                                     \
  X(70, "DisplayMode", Long, lDisplayMode, AsNumber)                                               \
  X(71, "AddinHeight", Long, lAddinHeight, AsNumber)                                               \
  X(72, "AddinWidth", Long, lAddinWidth, AsNumber)                                                 \
  X(73, "CustomerReceiptFirstIfPinVerified", Boolean, bCustomerReceiptFirstIfPinVerified,          \
    OnUnlessEmptyOrZero)                                                                           \
  X(74, "PrintNormalControl", Text, strPrintNormalControl, TextOr("1B2100"))                       \
  X(75, "PrintBoldControl", Text, strPrintBoldControl, TextOr("1B2148"))                           \
  X(76, "CutPaperAfterMerchantCopy", Boolean, bCutPaperAfterMerchantCopy, OnIfEmptyOrOneOffIfZero) \
  X(77, "CutPaperAfterCustomerCopy", Boolean, bCutPaperAfterCustomerCopy, OnIfEmptyOrOne)          \
  X(78, "PrintMerchantHeader", Boolean, bPrintMerchantHeader, OnIfEmptyOrOne)                      \
  X(79, "PrintCustomerHeader", Boolean, bPrintCustomerHeader, OnIfEmptyOrOne)                      \
  X(80, "PromptTappedCustomerReceipt", Boolean, bPromptTappedCustomerReceipt, OnIfOne)             \
  X(81, "AutoAcceptTappedNoVerification", Boolean, bAutoAcceptTappedNoVerification, OnIfOne)       \
  X(82, "MerchantReceiptsAvailableToClients", Boolean, bMakeMerchantReceiptsAvailableToClient,     \
    OnIfOne)                                                                                       \
  X(83, "AutoDeclinePinBypass", Boolean, bAutoDeclinePinBypass, OnIfEmptyOrOne)                    \
  X(84, "PedLanguageCode", Text, strPedLanguageCode, AsText)                                       \
  X(85, "DisplayHalcyraLogo", Boolean, bDisplayHalcyraLogo, OnIfOne)                               \
  X(86, "E2eeStoreOfflineTxnsOnPed", Boolean, bE2eeStoreTransactionOnPed, OnIfOne)                 \
  X(87, "E2eeObscureCardNoInOfflineMode", Boolean, bE2eeObscureCardNumberOfflineMode, OnIfOne)     \
  X(88, "ObscureCardNoInOfflineMode", Boolean, bObscureCardNumberOfflineMode, OnIfOne)             \
  X(-1, "DumpEmvBitmap", Long, lDumpEmvBitmap, AsNumber)                                           \
  X(-2, "CardWaitTimeout", Long, lCardWaitTimeout, AsNumber)                                       \
  X(90, "AllowProductExclusion", Boolean, bAllowProductExclusion, OnIfOne)

class TCcAddinRegistry {
 public:
  using Text = std::string;
  using Long = int32_t;
  using Boolean = bool;
  using Double = double;

  // The add-in's own class knows every setting; the configurator's knows
  // settings 0 to 88 only (neither DumpEmvBitmap nor AllowProductExclusion):
  // it leaves those two unread and writes nothing for a number above 88.
  enum class Edition { Addin, Configurator };

  // Every property empty, 0 or False.
  explicit TCcAddinRegistry(Edition edition = Edition::Addin) : edition_(edition) {}

  // Reads every setting of the edition from one reading of the key into its
  // property, by the property's read rule. A key that cannot be opened
  // reads as all values empty. Returns 0.
  int32_t ReadRegistry();
  // Writes the one setting numbered `lSetting` from its property; 89, a
  // number outside 0 to 90 and a number the edition does not know write
  // nothing. A value that cannot be stored is not reported, and a missing
  // key is not created.
  void WriteRegistry(int32_t lSetting);
  // Writes the settings numbered in `lSettings` from their properties, the
  // way WriteRegistry writes each, but in one update of the key: the secret
  // ones (the password) first, each alone to the secret file, then every
  // other value in one rewrite of the store. Numbers that WriteRegistry
  // would skip are skipped. 0 when everything was stored; 1, with the
  // store's text in `strErrorMessage`, at the first write that failed (a
  // failed rewrite stores none of its values). The key is not created.
  int32_t WriteRegistry(const std::vector<int32_t>& lSettings, std::string& strErrorMessage);

  // The daily clean-up of stored receipt files: at most once a local
  // calendar day, deletes from `strReceiptFolder` the receipt files
  // ("*.rcpt") and confirmed transaction records ("*.rcpt.done") created
  // `lDays` or more days ago, and stores today as LastReceiptDeleteDate.
  // A first run (no date stored) only stores the date; 0 or fewer days does
  // nothing. An unconfirmed transaction record ("<10 digits>_<8 digits>_
  // <4 digits>.rcpt") is never deleted. Nothing is reported; a failure
  // (an empty folder, more than 32767 days) stores no date.
  void DeleteReceipts(int32_t lDays, const std::string& strLastDeleteDate,
                      const std::string& strReceiptFolder);
  // Store the local date and time now, "YYYYMMDDHHMMSS", as LastZReportDate
  // or LastTmsCallDate. Failures are silent.
  void SaveZReportDate();
  void SaveLastTmsCallDate();

  Edition edition() const { return edition_; }

#define CCADDIN_REGISTRY_MEMBER(number, value_name, type, name, rule) type name{};
  CCADDIN_REGISTRY_SETTINGS(CCADDIN_REGISTRY_MEMBER)
#undef CCADDIN_REGISTRY_MEMBER

  // The number of settings, and the highest number the configurator knows.
  static constexpr int32_t kSettingCount = 92;
  static constexpr int32_t kConfiguratorLastNumber = 88;

 private:
  Edition edition_;
};

// Removes from `strReceiptFolder` what writers of receipt and transaction
// record files ("*.rcpt") that were killed left there: their temporary
// files, which no later writer removes, as each file has a name of its own.
// Done the first time in this process that the folder is written or
// cleaned up; an empty folder setting names no folder.
void RemoveLeftOverReceiptTemporaries(std::string_view strReceiptFolder);

}  // namespace ccaddin
