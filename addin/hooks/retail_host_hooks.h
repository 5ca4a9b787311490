// The retail host's hooks. The host creates each class by its ProgID and
// calls Process with its session object, which the hooks reach by member
// name only (Transaction, its TransactionType, CalculateTotals and Tenders,
// each tender's AmountIn, AmountOut and Descriptor.Description, and the
// Configuration and Register that the till information is read from).
//
//   - TRmsTransactionHook, the tender hook: pays the card tenders of the
//     host's transaction through the transaction window (one tender) or the
//     split-tender dialog (several), and writes what was paid, cashback
//     included, back into the host's tenders.
//   - TRMsReportHook: runs the Z report (transaction type 17) or the X
//     report (16) through the transaction window.
//   - TRmsReceiptHook: opens the window's duplicate-receipt panel.
//
// Each answers True when it had nothing to do or finished its work, and
// False when the card payment did not complete, when a call is made while
// another hook call runs, and after any failure (a host member that does
// not exist or does not convert among them); a failure ends the call where
// it happens, leaving what was already written to the host as written.
// Host amounts are currency values (ten-thousandths of a major unit); the
// add-in works in whole minor units, converted exactly either way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/automation/dispatch.h"

namespace ccaddin {

class TRmsTransactionHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TRmsTransactionHook";

  // The host's transaction types that the hook pays; any other is passed
  // over with True.
  static constexpr int32_t kPaidTypes[] = {1, 15, 5, 2, 4, 3};
  // At most this many card tenders are paid; more are left to the host.
  static constexpr int32_t kMaxCardTenders = 3;

  bool Process(std::shared_ptr<platform::automation::Dispatch>& oSession);

 private:
  using HostObject = std::shared_ptr<platform::automation::Dispatch>;

  // The tenders with an amount in or out whose description holds the card
  // tender text (letter case aside), in host order. True for 1 to 3.
  bool FindCardTenders(platform::automation::Dispatch& oTransaction,
                       std::vector<HostObject>& aCardTenders, int32_t& lCardTenderCount);
  // The first tender whose whole description is the cash tender's name
  // (letter case aside). False when there is none.
  bool FindCashTender(platform::automation::Dispatch& oTransaction, HostObject& oCashTender);
};

class TRMsReportHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TRMsReportHook";
  // The host's transaction types of the Z and the X report.
  static constexpr int32_t kZReportType = 17;
  static constexpr int32_t kXReportType = 16;

  bool Process(std::shared_ptr<platform::automation::Dispatch>& oSession);
};

class TRmsReceiptHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TRmsReceiptHook";

  bool Process(std::shared_ptr<platform::automation::Dispatch>& oSession);
};

}  // namespace ccaddin
