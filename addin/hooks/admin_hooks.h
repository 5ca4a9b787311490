// The till's small hooks beside the card payment: void of an earlier
// transaction (TVoidTransactionHook), X or Z report (TReportHook),
// duplicate receipt (TReceiptHook), payment with a stored card token
// (TTokenTransactionHook), fuel-card balance (TFuelBalanceHook) and the
// background tasks (TRunTaskHook).
//
// The first five load the settings into the shared state, start the add-in
// log, set their run mode and show the transaction window modally; the run
// task drives the payment client itself and shows no window. Every member
// takes the hook busy guard first: a call made while another hook call runs
// is refused at once with its failure result (False, or nothing for Run).
// An unexpected failure ends a call with the result held at that point; the
// steps after it, the end of the log included, do not run.
#pragma once

#include <cstdint>
#include <string>

#include "addin/core/hook_enums.h"
#include "addin/core/transaction_info.h"
#include "addin/settings/till_information.h"

namespace ccaddin {

class TVoidTransactionHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TVoidTransactionHook";

  // Voids transaction lTransactionRefNo; with 0 the cashier types the
  // reference at the window. True when the void was done.
  bool Process(TTillInformation& oTillInfo, int32_t lTransactionRefNo);
};

class TReportHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TReportHook";

  // lReportType REPORTHOOK_RT_ZREPORT (0) runs a Z report, any other value
  // an X report. True when the report was done; a done Z report saves its
  // date.
  bool Process(TTillInformation& oTillInfo, int32_t lReportType);
};

class TReceiptHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TReceiptHook";

  // Prints the duplicate receipts of transaction lTransactionRefNo (-1 the
  // last one; 0 the cashier types the reference). True when they were
  // printed.
  bool Process(TTillInformation& oTillInfo, int32_t lTransactionRefNo);
};

class TTokenTransactionHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TTokenTransactionHook";

  // A card payment with the stored token strToken (expiry strExpiryDate,
  // MMYY). True when it was authorised and finished; the details go into
  // oTransInfo.
  bool Process(int32_t lTransactionType, int32_t lTransactionMode, int32_t lTransactionAmount,
               const std::string& strToken, const std::string& strExpiryDate,
               const std::string& strReferenceText, TTillInformation& oTillInfo,
               TTransactionInfo& oTransInfo);
};

class TFuelBalanceHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TFuelBalanceHook";

  // Asks the balance of a fuel card at the window. True when the enquiry
  // completed; its outcome is then in lResponseCode() and lCardBalance().
  bool Process();

  // The outcome of the last Process: FUELBALANCE_RC_CARDNOTSUPPORTED (1) and
  // 0 from the start of each Process until an enquiry completes.
  int32_t lResponseCode() const { return lResponseCode_; }
  int32_t lCardBalance() const { return lCardBalance_; }

 private:
  int32_t lResponseCode_ = FUELBALANCE_RC_AUTHORISED;
  int32_t lCardBalance_ = 0;
};

class TRunTaskHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TRunTaskHook";

  // lTask TASK_UPLOADOFFLINETRANSACTIONS (0), TASK_DOTIMSCALL (1) or
  // TASK_CLOSEBATCH (2); any other value only writes its log line. The
  // outcome goes to the add-in log only.
  void Run(int32_t lTask);
};

}  // namespace ccaddin
