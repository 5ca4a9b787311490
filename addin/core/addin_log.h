// TAddinLog: the add-in's own log, apart from the payment client's. A hook
// makes one per call, starts it with StartLog, writes what its caller asked
// for and what came out, and ends it with EndLog; the split-tender dialog
// runs a block per tender without the banner and the leaving line.
//
// The lines go through common::Logging (the date and time in front, control
// characters by name, the file opened, appended and closed for each line)
// into "mervascocreditcard.log" in the given folder, which is moved into
// "old" under a dated name once it has grown past 1 MiB. Digit runs are not
// masked as such (an application id is one), but no line carries a whole
// card number: the card's own digits are logged as its first six and last
// four, and in the free texts that come from elsewhere (the receipt, the
// registration, the fuel products, the host's product lines, an error, a key
// press) a number of 13 or more digits, unbroken or in groups joined by
// single blanks or hyphens, keeps only its first six and last four.
//
// Every member ends silently at its first failure; before StartLog, after
// EndLog, or when StartLog was given no folder, nothing is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "addin/core/transaction_info.h"
#include "common/logging.h"

namespace ccaddin {

class TAddinLog {
 public:
  static constexpr std::string_view kLogFileName = "mervascocreditcard.log";

  // The banner's format: major, minor and revision numbers.
  static constexpr const char* kBannerFormat =
      "*** Mervasco CreditCard Add-in called by client... (v{}.{}.{})";
  static constexpr std::string_view kLeavingLine = "*** Leaving Mervasco CreditCard Add-in...";
  // The prefixes of the INPUT and OUTPUT blocks' label lines, the width
  // their labels are padded to, and the tail of an amount's value.
  static constexpr std::string_view kInputPrefix = "INPUT  : ";
  static constexpr std::string_view kOutputPrefix = "OUTPUT : ";
  static constexpr int32_t kLabelWidth = 30;
  static constexpr std::string_view kAmountSuffix = " (in lowest denomination)";
  static constexpr std::string_view kNonGuiLine = "INPUT  : Non GUI Transaction";
  static constexpr std::string_view kNoAmountLine =
      "ERROR  : Transaction value must be greater than 0 (zero) - aborting transaction";
  static constexpr std::string_view kErrorPrefix = "ERROR  : ";
  static constexpr std::string_view kFuelBalanceStartLine = "Starting Fuel Balance Enquiry";
  static constexpr const char* kConfirmFormat =
      "CONFIRM TRANSACTION : Type={}, TransactionReference={}, AuthCode={}";
  static constexpr const char* kKeyPressFormat = "FORM={}, CONTROL={}, KEYASCII={}, BUTTONINDEX={}";
  static constexpr const char* kRunTaskFormat = "Run task [{}]";
  static constexpr const char* kVoidFormat = "Void transaction [{}]";
  static constexpr const char* kDuplicateFormat = "Duplicate receipt [{}]";
  static constexpr std::string_view kXReportLine = "Generate report [X-REPORT]";
  static constexpr const char* kZReportFormat = "Generate report [Z-REPORT], Closebatch={}";
  static constexpr const char* kFuelDigitsFormat = "First 6 Digits={} Last 4 Digits={}, ";
  static constexpr const char* kFuelBalanceFormat =
      "{}Card Scheme={}, Card Balance={}, ResponseCode={}";

  TAddinLog();
  ~TAddinLog();
  TAddinLog(const TAddinLog&) = delete;
  TAddinLog& operator=(const TAddinLog&) = delete;

  // Starts the log in `strLogFolder` (an empty folder leaves it disabled)
  // and writes the banner unless `bNoBanner`.
  void StartLog(const std::string& strLogFolder, bool bNoBanner);
  // The INPUT block: the non-GUI line, the split-tender lines, type, sale,
  // gratuity and cashback, the shared product list's text when it holds
  // lines, and the error line for an amount of 0 or less.
  void LogStartTransaction(bool bSale, int32_t lSaleAmount, int32_t lGratuityAmount,
                           int32_t lCashAmount, bool bSplitTender, int32_t lTenderIndex,
                           bool bNonGui);
  void LogConfirm(int32_t lConfirmType, const std::string& strTransactionReference,
                  const std::string& strAuthCode);
  // Never to be called for a box that holds card data.
  void LogKeyPress(const std::string& vForm, const std::string& vControl, int16_t iKeyAscii,
                   int32_t lButtonIndex);
  void LogError(const std::string& strError);
  // The OUTPUT block of the caller's result.
  void LogEndTransaction(const TTransactionInfo& oTransInfo);
  void LogRunTask(int32_t lTask);
  void LogVoidTransaction(int32_t lTransactionRefNo);
  void LogDuplicateReceipt(int32_t lTransactionRefNo);
  void LogReport(int32_t lReportType, bool bCloseBatch);
  void LogFuelBalanceStart();
  void LogFuelBalanceEnd(const std::string& strCardNumber, const std::string& strCardScheme,
                         int32_t lResponseCode, int32_t lCardBalance);
  // The leaving line unless `bNoLeavingLine`; then the log is closed.
  void EndLog(bool bNoLeavingLine);

 private:
  // VESTORIN_TASKTYPE's text; empty for any other value.
  static std::string GetTaskName(int32_t lTask);
  void Write(const std::string& line);
  // Runs `body` while the log is open; a failure ends it silently.
  template <typename Body>
  void Guarded(Body&& body);

  std::unique_ptr<common::Logging> log_;
};

}  // namespace ccaddin
