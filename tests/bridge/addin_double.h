// The add-in double, libMervascoCreditcardDouble.so: the add-in's seven
// classes that the till bridge creates, for the bridge's fault and timing
// tests. TTillInformation, TTransactionInfo, TReceiptProvider and
// TRunTaskHook are the add-in's own classes with their own member tables;
// the three hooks below are the double's, at the add-in's dispatch ids.
//
// TTransactionHook.Process runs the sale or refund through the add-in's
// TNonGuiTransactionHook2 on the payment client of the add-in's settings
// (start, card enquiry, authorise, confirm, end), storing the merchant copy
// after authorising and the customer copy just before it returns, and is
// True when authorised. TReportHook.Process publishes a report file
// "RPT_<YYYYMMDD>_<HHMMSS>.txt" in the report folder of the settings (by
// rename); TReceiptHook.Process stores the last sale's copies again.
//
// The file named by EFT_ADDIN_DOUBLE_SCRIPT, read at each call, steers the
// hooks, one "key=value" a line:
//   cashback=<minor units>   the cash amount put into the caller's
//                            TTransactionInfo
//   hold=<path>              after the merchant copy, Process pumps until
//                            <path> exists (at most hold_ms, default 30000)
//   hold_ms=<milliseconds>
//   fixed=1                  Process answers at once, authorised, with the
//                            two copies kFixedMerchantCopy and
//                            kFixedCustomerCopy, without the payment client
//   false=<class>            that hook's Process returns False
//   fail=<class>             that hook's Process fails (a dispatch error
//                            with the text kScriptedFailure)
// Each hook call and its arguments are appended to the file named by
// EFT_ADDIN_DOUBLE_TRANSCRIPT as one line (kTranscript* formats).
#pragma once

#include <cstdint>
#include <string>

#include "addin/core/transaction_info.h"
#include "addin/settings/till_information.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/member_table.h"

namespace addin_double {

inline constexpr char kScriptVariable[] = "EFT_ADDIN_DOUBLE_SCRIPT";
inline constexpr char kTranscriptVariable[] = "EFT_ADDIN_DOUBLE_TRANSCRIPT";
inline constexpr char kScriptedFailure[] = "scripted failure";
inline constexpr char kFixedMerchantCopy[] = "MERCHANT COPY\nDOUBLE\n";
inline constexpr char kFixedCustomerCopy[] = "CUSTOMER COPY\nDOUBLE\n";
// "<class>.Process <arguments>"; the till information as
// merchant|line1|line2|line3|phone|till|store|receipt.
inline constexpr char kTranscriptTransaction[] =
    "TTransactionHook.Process type={} amount={} till={}";
inline constexpr char kTranscriptReport[] = "TReportHook.Process till={} type={}";
inline constexpr char kTranscriptReceipt[] = "TReceiptHook.Process till={} reference={}";

class DoubleTransactionHook {
 public:
  bool Process(int32_t lTransactionType, int32_t lTransactionAmount,
               ccaddin::TTillInformation& oTillInfo, ccaddin::TTransactionInfo& oTransInfo);
  static const platform::automation::MemberTable<DoubleTransactionHook>& Members();
};

class DoubleReportHook {
 public:
  bool Process(ccaddin::TTillInformation& oTillInfo, int32_t lReportType);
  static const platform::automation::MemberTable<DoubleReportHook>& Members();
};

class DoubleReceiptHook {
 public:
  bool Process(ccaddin::TTillInformation& oTillInfo, int32_t lTransactionRefNo);
  static const platform::automation::MemberTable<DoubleReceiptHook>& Members();
};

// The double's classes under the add-in's seven ProgIDs.
const platform::automation::ClassRegistry& DoubleClasses();

}  // namespace addin_double
