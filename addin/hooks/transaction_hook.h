// The attended transaction hook TTransactionHook: a card payment with the
// cashier at the transaction window. The four Process variants run one
// worker, RunTransaction: settings, the add-in log, the call context, a
// new tender table, the window shown modally, the split-tender dialog when
// the cashier asked for it, the result in the caller's TTransactionInfo,
// the end of the log and the day's housekeeping. The product-information
// and customer-receipt-text members prepare later calls.
//
// The hook has no state of its own: every member works on the shared
// state. A call made while another hook call runs is refused (False,
// nothing touched). An unexpected failure at any step ends the call with
// the result held so far; the steps after it do not run.
#pragma once

#include <cstdint>
#include <string>

#include "addin/core/hook_enums.h"
#include "addin/core/transaction_info.h"
#include "addin/settings/till_information.h"
#include "platform/automation/member_table.h"

namespace ccaddin {

class TTransactionHook {
 public:
  static constexpr const char* kProgId = "MervascoCcAddin.TTransactionHook";

  bool Process(int32_t lTransactionType, int32_t lTransactionAmount, TTillInformation& oTillInfo,
               TTransactionInfo& oTransInfo);
  void InitialiseProductInfo();
  void AddProductInfo(const std::string& strProductCode, const std::string& strAmount,
                      const std::string& strLitres, int32_t lQuantity);
  void SetCustomerReceiptStartText(const std::string& strStartText,
                                   const std::string& strNoChangeText,
                                   const std::string& strCashbackText);
  void SetCustomerReceiptEndText(const std::string& strEndText, const std::string& strNoChangeText,
                                 const std::string& strCashbackText);
  bool Process2(int32_t lTransactionType, int32_t lTransactionAmount, int32_t lGratuityAmount,
                int32_t lCashAmount, TTillInformation& oTillInfo, TTransactionInfo& oTransInfo);
  bool Process3(int32_t lTransactionType, int32_t lTransactionAmount,
                const std::string& strReferenceText, TTillInformation& oTillInfo,
                TTransactionInfo& oTransInfo);
  bool Process4(int32_t lTransactionType, int32_t lTransactionAmount,
                const std::string& strReferenceText, TTillInformation& oTillInfo,
                TTransactionInfo& oTransInfo, bool bCustomerReceiptDisabled);

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TTransactionHook>& Members();

 private:
  bool RunTransaction(int32_t lTransactionType, int32_t lTransactionAmount, int32_t lGratuityAmount,
                      int32_t lCashAmount, TTillInformation& oTillInfo,
                      TTransactionInfo& oTransInfo, const std::string& strReferenceText,
                      bool bCustomerReceiptDisabled);
};
}  // namespace ccaddin
