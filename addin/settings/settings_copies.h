// The add-in's copies of its settings: the 82 settings that the hooks,
// windows and receipts read, filled from TCcAddinRegistry at the start of
// every hook call. The process has one record of them, reached through
// CreditCardCommon::Settings(); the shared state (addin/core) treats it as
// its settings part, resets it and loads it.
//
// Every copy is listed once, in the order it is copied, in
// CCADDIN_SETTINGS_COPIES below, with its reset value; the members, the
// reset and the copy are generated from that list.
#pragma once

#include <cstdint>
#include <string>

namespace ccaddin {

class TCcAddinRegistry;

// The non-GUI hook's longest wait for a card, in seconds, when the setting
// is empty, 0 or less.
inline constexpr int32_t kDefaultCardWaitTimeout = 120;

// X(type, name, reset value) for every settings copy, in copy order. Each
// name is also the name of the TCcAddinRegistry property it copies.
#define CCADDIN_SETTINGS_COPIES(X)                          \
  X(Text, strbaseCurrency, "")                              \
  X(Long, lBaseCurrencyExponent, 0)                         \
  X(Text, strBaseCurrencyName, "")                          \
  X(Text, strQuorvaneMerchantId, "")                        \
  X(Text, strQuorvaneClientId, "")                          \
  X(Text, strQuorvanePassword, "")                          \
  X(Text, strConfigFileLocation, "")                        \
  X(Text, strConfigFileName, "")                            \
  X(Boolean, bSaveReceipts, false)                          \
  X(Text, strReceiptFileLocation, "")                       \
  X(Long, lDeleteReceiptDays, 0)                            \
  X(Text, strLastReceiptDeleteDate, "")                     \
  X(Boolean, bObscureCardNumber, false)                     \
  X(Long, lPrinterType, 2)                                  \
  X(Text, strWindowsPrinterName, "")                        \
  X(Boolean, bExternalSwipe, false)                         \
  X(Text, strOposPrinterDeviceName, "")                     \
  X(Text, strLastZReportDate, "")                           \
  X(Text, strReportFileLocation, "")                        \
  X(Text, strWindowsPrinterFontName, "")                    \
  X(Boolean, bCustomerNotPresent, false)                    \
  X(Boolean, bSplitTender, false)                           \
  X(Boolean, bAppendLineFeed, false)                        \
  X(Text, strRmsCcTenderType, "")                           \
  X(Text, strRmsCashTenderType, "")                         \
  X(Long, lOperatingMode, 0)                                \
  X(Long, lDccType, 0)                                      \
  X(Text, strDccFormTitle, "")                              \
  X(Boolean, bMailOrderOnly, false)                         \
  X(Long, lPrintReceiptsBitmap, 0)                          \
  X(Long, lLineFeedsBeforePaperCut, 0)                      \
  X(Boolean, bAutoAcceptOnPinVerification, false)           \
  X(Boolean, bCustomerReceiptFirstIfPinVerified, false)     \
  X(Boolean, bWindowsFontBold, false)                       \
  X(Long, lWindowsFontSize, 0)                              \
  X(Long, lTillType, 0)                                     \
  X(Long, lRmsReceiptPrinterNo, 0)                          \
  X(Boolean, bRefundSigOnMerchCopy, false)                  \
  X(Boolean, bAlwaysOnTop, false)                           \
  X(Boolean, bRePrintReceipt, false)                        \
  X(Text, strPrinterPort, "")                               \
  X(Long, lPrinterBaudRate, 0)                              \
  X(Text, strPrinterParity, "")                             \
  X(Long, lPrinterdatabits, 0)                              \
  X(Double, dPrinterStopbit, 0)                             \
  X(Long, lPrinterFlowControl, 0)                           \
  X(Text, strPrinterCutPaper, "")                           \
  X(Text, strTrackStartId, "")                              \
  X(Text, strTrackEndId, "")                                \
  X(Boolean, bDailyTmsCall, false)                          \
  X(Text, strLastTmsCallDate, "")                           \
  X(Text, strFuelType, "")                                  \
  X(Long, lCashbackEntryType, 1)                            \
  X(Boolean, bCashback, false)                              \
  X(Boolean, bCardReaderStatus, false)                      \
  X(Boolean, bCardEnquiry, false)                           \
  X(Boolean, bDecimalInSplitTender, false)                  \
  X(Boolean, bE2EEEnabled, false)                           \
  X(Boolean, bAutoRunReport, false)                         \
  X(Boolean, bCloseBatch, false)                            \
  X(Long, lStartupPosition, 0)                              \
  X(Long, lDisplayMode, 0)                                  \
  X(Long, lAddinWidth, 0)                                   \
  X(Long, lAddinHeight, 0)                                  \
  X(Long, lLeftTwips, 0)                                    \
  X(Long, lTopTwips, 0)                                     \
  X(Text, strPrintNormalControl, "")                        \
  X(Text, strPrintBoldControl, "")                          \
  X(Boolean, bCutPaperAfterMerchantCopy, false)             \
  X(Boolean, bCutPaperAfterCustomerCopy, false)             \
  X(Boolean, bPrintMerchantHeader, false)                   \
  X(Boolean, bPrintCustomerHeader, false)                   \
  X(Boolean, bPromptTappedCustomerReceipt, false)           \
  X(Boolean, bAutoAcceptTappedNoVerification, false)        \
  X(Boolean, bMakeMerchantReceiptsAvailableToClient, false) \
  X(Boolean, bAutoDeclinePinBypass, true)                   \
  X(Text, strPedLanguageCode, "")                           \
  X(Boolean, bDisplayHalcyraLogo, false)                    \
  X(Text, strChipDeviceName, "")                            \
  X(Long, lDumpEmvBitmap, 0)                                \
  X(Long, lCardWaitTimeout, kDefaultCardWaitTimeout)        \
  X(Boolean, bAllowProductExclusion, false)

class AddinSettings {
 public:
  using Text = std::string;
  using Long = int32_t;
  using Boolean = bool;
  using Double = double;

#define CCADDIN_SETTINGS_COPY_MEMBER(type, name, reset) type name = reset;
  CCADDIN_SETTINGS_COPIES(CCADDIN_SETTINGS_COPY_MEMBER)
#undef CCADDIN_SETTINGS_COPY_MEMBER

  static constexpr int kCount = 82;

  // Every copy back to its reset value.
  void Reset();

  // Fills every copy from the property of the same name, in copy order,
  // with these exceptions:
  //   - bCustomerReceiptFirstIfPinVerified is on only when that setting and
  //     bAutoAcceptOnPinVerification are both on;
  //   - with bE2EEEnabled on, bCardEnquiry and bExternalSwipe are forced on;
  //   - lStartupPosition outside 0 to 5 gives 0;
  //   - lCardWaitTimeout of 0 or less (empty included) gives 120 seconds;
  //   - strPrintNormalControl and strPrintBoldControl hold the characters
  //     their hexadecimal settings spell (HexToCharString).
  // A failure on the way (out of memory) stops the copying there and
  // propagates; the copies not yet made keep what they held.
  void CopyFrom(const TCcAddinRegistry& registry);
};

namespace CreditCardCommon {

// The process's one record of settings copies.
AddinSettings& Settings();

}  // namespace CreditCardCommon
}  // namespace ccaddin
