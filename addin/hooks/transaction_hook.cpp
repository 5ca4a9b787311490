/*
 * Runs an attended card payment for a calling till. The four Process entry points differ only in
 * the arguments they take, and each forwards to RunTransaction, passing zeros, an empty reference
 * or false for what it lacks. RunTransaction loads settings, opens a log, resets the shared add-in
 * state and tender for the call, shows the transaction window modally for a positive amount, then
 * takes either the split-tender path or the normal result path, and ends with receipt clean-up and
 * the daily TMS check. The product and receipt-text members replace parts of the shared state for
 * later transactions, swallowing any exception, and Members publishes every entry point to
 * late-bound callers.
 */
#include "addin/hooks/transaction_hook.h"

#include <memory>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/daily_tms_call.h"
#include "addin/core/transaction_results.h"
#include "addin/window/tender_form.h"
#include "addin/window/transaction_form.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {

// No gratuity, no cash, no reference text, and the customer receipt left enabled.
bool TTransactionHook::Process(int32_t lTransactionType, int32_t lTransactionAmount,
                               TTillInformation& oTillInfo, TTransactionInfo& oTransInfo) {
  return RunTransaction(lTransactionType, lTransactionAmount, 0, 0, oTillInfo, oTransInfo, "",
                        false);
}

bool TTransactionHook::Process2(int32_t lTransactionType, int32_t lTransactionAmount,
                                int32_t lGratuityAmount, int32_t lCashAmount,
                                TTillInformation& oTillInfo, TTransactionInfo& oTransInfo) {
  return RunTransaction(lTransactionType, lTransactionAmount, lGratuityAmount, lCashAmount,
                        oTillInfo, oTransInfo, "", false);
}

bool TTransactionHook::Process3(int32_t lTransactionType, int32_t lTransactionAmount,
                                const std::string& strReferenceText, TTillInformation& oTillInfo,
                                TTransactionInfo& oTransInfo) {
  return RunTransaction(lTransactionType, lTransactionAmount, 0, 0, oTillInfo, oTransInfo,
                        strReferenceText, false);
}

bool TTransactionHook::Process4(int32_t lTransactionType, int32_t lTransactionAmount,
                                const std::string& strReferenceText, TTillInformation& oTillInfo,
                                TTransactionInfo& oTransInfo, bool bCustomerReceiptDisabled) {
  return RunTransaction(lTransactionType, lTransactionAmount, 0, 0, oTillInfo, oTransInfo,
                        strReferenceText, bCustomerReceiptDisabled);
}

// The new product information is installed only after InitProductInfo returns, so a throw leaves
// the previous one in place.
void TTransactionHook::InitialiseProductInfo() {
  try {
    auto info = std::make_shared<TProductInfo>();
    info->InitProductInfo();
    CreditCardCommon::State().oProductInfo = std::move(info);
  } catch (...) {
  }
}

void TTransactionHook::AddProductInfo(const std::string& strProductCode,
                                      const std::string& strAmount, const std::string& strLitres,
                                      int32_t lQuantity) {
  // The result of adding is discarded; the caller learns nothing of a failure.
  try {
    (void)CreditCardCommon::ProductInfo().AddProductInfo(strProductCode, strAmount, strLitres,
                                                         lQuantity);
  } catch (...) {
  }
}

void TTransactionHook::SetCustomerReceiptStartText(const std::string& strStartText,
                                                   const std::string& strNoChangeText,
                                                   const std::string& strCashbackText) {
  // As with the product information, the shared text is replaced only once parsing has finished.
  try {
    auto text = std::make_shared<TReceiptDataInterpreter>();
    text->ParseReceiptData(strStartText, strNoChangeText, strCashbackText);
    CreditCardCommon::State().oCustomerReceiptStartText = std::move(text);
  } catch (...) {
  }
}

void TTransactionHook::SetCustomerReceiptEndText(const std::string& strEndText,
                                                 const std::string& strNoChangeText,
                                                 const std::string& strCashbackText) {
  try {
    auto text = std::make_shared<TReceiptDataInterpreter>();
    text->ParseReceiptData(strEndText, strNoChangeText, strCashbackText);
    CreditCardCommon::State().oCustomerReceiptEndText = std::move(text);
  } catch (...) {
  }
}

bool TTransactionHook::RunTransaction(int32_t lTransactionType, int32_t lTransactionAmount,
                                      int32_t lGratuityAmount, int32_t lCashAmount,
                                      TTillInformation& oTillInfo, TTransactionInfo& oTransInfo,
                                      const std::string& strReferenceText,
                                      bool bCustomerReceiptDisabled) {
  // Only one hook call may run at a time; a refused call returns false before any state, log or
  // argument is touched.
  HookBusyGuard guard;
  if (!guard.Claimed()) return false;
  bool result = false;
  try {
    AddinState& state = CreditCardCommon::State();
    AddinSettings& s = state.settings();
    // 1-2.
    CreditCardCommon::LoadAddinSettings();
    auto log = std::make_unique<TAddinLog>();
    log->StartLog(s.strConfigFileLocation, false);
    // 3-5.
    if (lTransactionType >= MRV_TT_SALE && lTransactionType <= MRV_TT_FINALAUTH)
      state.lTransactionType = static_cast<MERVASCO_TRANSACTIONTYPE>(lTransactionType);
    state.bTransactionComplete = false;
    state.bCustomerReceiptDisabled = bCustomerReceiptDisabled;
    state.strFuelProducts.clear();
    // A configured fuel type switches split tender off in the shared settings, so the split branch
    // below cannot be taken.
    if (!s.strFuelType.empty()) s.bSplitTender = false;
    state.oTillInfo = oTillInfo;
    // 6.
    CreditCardCommon::ClearTransactionInfo(oTransInfo);
    // 7-9.
    state.oTender = TTender();
    // Index 0 is the only tender entry at the start, and the log below reads its amounts back from
    // it.
    state.oTender.InitialiseTender(0, lTransactionAmount, lGratuityAmount, lCashAmount);
    state.lTenderIndex = 0;
    state.strReferenceText = strReferenceText;
    log->LogStartTransaction(state.lTransactionType == MRV_TT_SALE, state.oTender.GetSaleAmount(0),
                             state.oTender.GetGratuityAmount(0), state.oTender.GetCashAmount(0),
                             false, 0, false);
    // 10.
    const bool shown = lTransactionAmount > 0;
    if (shown) platform::forms::ShowModal(CreditCardCommon::TransactionWindow());
    // 11.
    if (s.bSplitTender && state.bSplitTenderRequested && !state.bTransactionComplete) {
      if (lTransactionAmount > 0) platform::forms::ShowModal(CreditCardCommon::TenderDialog());
      // An incomplete split tender marks the stored authorisation record as cancelled.
      if (!state.bTransactionComplete && state.oQvTransInfo)
        state.oQvTransInfo->bTransactionCancelled = true;
      CreditCardCommon::SetTransactionInfoResult(oTransInfo, -1);
    } else {
      if (shown) CreditCardCommon::SetTransactionInfoResult(oTransInfo, -1);
      log->LogEndTransaction(oTransInfo);
    }
    // 12.
    result = oTransInfo.lResponseCode == TRANSINFO_RC_AUTHORISED && state.bTransactionComplete;
    // 13.
    CreditCardCommon::DeleteOldReceipts();
    log->EndLog(false);
    CreditCardCommon::CheckDailyTmsCall();
  } catch (...) {
  }
  return result;
}

// The table is built once, on the first call, and shared by every later one; each entry pairs a
// member with the dispatch id callers use to reach it.
const platform::automation::MemberTable<TTransactionHook>& TTransactionHook::Members() {
  using namespace platform::automation;
  using C = TTransactionHook;
  static const MemberTable<C> table = {
      Method<&C::Process>("Process").WithId(0x60030003),
      Method<&C::InitialiseProductInfo>("InitialiseProductInfo").WithId(0x60030004),
      Method<&C::AddProductInfo>("AddProductInfo").WithId(0x60030005),
      Method<&C::SetCustomerReceiptStartText>("SetCustomerReceiptStartText").WithId(0x60030006),
      Method<&C::SetCustomerReceiptEndText>("SetCustomerReceiptEndText").WithId(0x60030007),
      Method<&C::Process2>("Process2").WithId(0x60030009),
      Method<&C::Process3>("Process3").WithId(0x6003000B),
      Method<&C::Process4>("Process4").WithId(0x6003000D),
  };
  return table;
}

}  // namespace ccaddin
