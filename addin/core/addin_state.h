// The add-in's shared state (module CreditCardCommon): the one record of
// the process that every hook, the transaction window, the dialogs and the
// receipt code read and write, its reset, and the loading of the registry
// settings into it.
//
// Every hook call starts with LoadAddinSettings(): the fields with a reset
// value get it, the settings copies (CreditCardCommon::Settings(), the
// state's settings part) are filled afresh from the registry, and the
// receipt store is emptied. What survives from one call to the next is
// marked kept below: the objects the host hands over, the tender table, the
// last copied transaction record, and the dialog exchange fields.
//
// A hook takes the HookBusyGuard at its start: while one hook call runs, a
// second one (from inside the first's event pump, or on another thread) is
// refused at once, so the state is never reset under a running call. The
// state itself takes no lock; the guard orders one call after another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addin/core/hook_enums.h"
#include "addin/core/tender.h"
#include "addin/receipts/product_info.h"
#include "addin/receipts/receipt_data_interpreter.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/till_information.h"
#include "payment_client/qvclient.h"
#include "platform/automation/dispatch.h"

namespace ccaddin {

// X(type, name, reset value) for every field that ResetAddinState resets.
#define CCADDIN_STATE_RESET_FIELDS(X)                                      \
  /* Call context, set by the hook at the start of each call. */           \
  X(MERVASCO_TRANSACTIONTYPE, lTransactionType, MRV_TT_SALE)               \
  X(MERVASCO_TRANSACTIONMODE, lTransactionMode, MRV_TM_CUSTOMERNOTPRESENT) \
  X(std::string, strReferenceText, "")                                     \
  X(bool, bCustomerReceiptDisabled, false)                                 \
  X(int32_t, lTransactionRefNo, 0)                                         \
  X(REPORTHOOK_REPORTTYPE, lReportType, REPORTHOOK_RT_ZREPORT)             \
  X(std::string, strToken, "")                                             \
  X(std::string, strTokenExpiryDate, "")                                   \
  /* Run modes: at most one is set; none is a card payment. */             \
  X(bool, bReceiptMode, false)                                             \
  X(bool, bReportMode, false)                                              \
  X(bool, bVoidMode, false)                                                \
  X(bool, bTokenMode, false)                                               \
  X(bool, bFuelBalanceMode, false)                                         \
  /* Tenders and completion. */                                            \
  X(int32_t, lTenderIndex, 0)                                              \
  X(bool, bSplitTenderRequested, false)                                    \
  X(bool, bTransactionComplete, false)                                     \
  /* Results and per-transaction data. */                                  \
  X(std::string, strCustomerReceiptText, "")                               \
  X(std::string, strFuelProducts, "")                                      \
  X(int32_t, lFuelBalanceResponseCode, 1)                                  \
  X(int32_t, lFuelCardBalance, 0)                                          \
  X(bool, bMileageRequired, false)                                         \
  X(bool, bRegNoRequired, false)                                           \
  X(bool, bSuppIdRequired, false)

class AddinState {
 public:
#define CCADDIN_STATE_FIELD(type, name, reset) type name = reset;
  CCADDIN_STATE_RESET_FIELDS(CCADDIN_STATE_FIELD)
#undef CCADDIN_STATE_FIELD

  // ---- kept from one hook call to the next ----
  // The till details of the call: the hook's copy of its caller's object.
  TTillInformation oTillInfo;
  // The session object that the retail host hands to its hooks.
  std::shared_ptr<platform::automation::Dispatch> oRmsSession;
  // The split tenders of the current transaction; each transaction hook
  // starts a new table.
  TTender oTender;
  // The copy of the window's last transaction record (CopyTransInfo); none
  // until a window has closed after a payment or a balance enquiry.
  std::optional<qvclient::QVClientTransInfo> oQvTransInfo;
  // The host's fuel product lines for the next transaction; created on
  // first use (CreditCardCommon::ProductInfo()).
  std::shared_ptr<TProductInfo> oProductInfo;
  // The host's texts for the top and the end of the customer receipt;
  // created empty on first use (CreditCardCommon::CustomerReceiptStartText()
  // and ...EndText()); the reset takes a cashback line out of them.
  std::shared_ptr<TReceiptDataInterpreter> oCustomerReceiptStartText;
  std::shared_ptr<TReceiptDataInterpreter> oCustomerReceiptEndText;

  // ---- dialog exchange fields: written before a dialog shows, read after
  // it closes; never reset ----
  // Keypad.
  bool bKeypadNumeric = false;
  int32_t lKeypadMaxLength = 0;
  bool bKeypadDecimalPoint = false;
  int32_t lKeypadDecimalPlaces = 0;
  bool bKeypadOk = false;
  std::string strKeypadValue;
  // Currency-conversion offer.
  std::string strDccSchemeName;
  std::string strDccExchangeRate;
  std::string strDccForeignAmount;
  std::string strDccBaseAmount;
  std::string strDccForeignCurrencyCode;
  std::string strDccBaseCurrencyCode;
  std::string strDccForeignCurrencyName;
  std::string strDccBaseCurrencyName;
  std::string strDccNarrative;
  int32_t lDccForeignCurrencyExponent = 0;
  bool bDccAccepted = false;
  // Question.
  std::string strQuestionTitle;
  std::string strQuestionText;
  std::string strQuestionYesCaption;
  std::string strQuestionNoCaption;
  bool bQuestionAnswer = false;

  // The settings copies, the state's settings part.
  AddinSettings& settings() const {
    return CreditCardCommon::Settings();
  }

  // Gives every field in CCADDIN_STATE_RESET_FIELDS its reset value.
  void ResetFields();
};

// Held by a hook for the length of its call. A claim made while another is
// held, on this thread (from a nested pump) or on another, fails: the
// refused hook returns its failure result at once and touches neither the
// shared state nor its caller's objects.
class HookBusyGuard {
 public:
  HookBusyGuard();
  ~HookBusyGuard();
  HookBusyGuard(const HookBusyGuard&) = delete;
  HookBusyGuard& operator=(const HookBusyGuard&) = delete;

  bool Claimed() const { return claimed_; }

 private:
  bool claimed_;
};

// Runs `body` as a hook call, which sets `result`: refused with False while
// another hook call runs; a failure ends it with the result it holds.
template <typename Body>
bool RunHook(Body&& body) {
  HookBusyGuard guard;
  if (!guard.Claimed()) return false;
  bool result = false;
  try {
    body(result);
  } catch (...) {
    // Ends here.
  }
  return result;
}

namespace CreditCardCommon {

// The process's one shared state.
AddinState& State();

// The shared state's fuel product lines, created empty when there are none.
TProductInfo& ProductInfo();

// The host's start and end texts of the customer receipt, created empty
// when there are none.
std::shared_ptr<TReceiptDataInterpreter> CustomerReceiptStartText();
std::shared_ptr<TReceiptDataInterpreter> CustomerReceiptEndText();

// Every field with a reset value gets it, the settings copies included, the
// receipt store is emptied (InitialiseStoredReceipts) and the host's
// receipt texts lose their cashback line; the kept objects and the dialog
// exchange fields are left alone.
void ResetAddinState();

// ResetAddinState, then the registry settings into the settings copies
// (AddinSettings::CopyFrom). 0, or 1 when the loading failed part-way (the
// copies not reached keep their reset values); callers may ignore it.
int32_t LoadAddinSettings();

// When bSaveReceipts is on, the daily clean-up of old receipt files
// (TCcAddinRegistry::DeleteReceipts with the copies lDeleteReceiptDays,
// strLastReceiptDeleteDate and strReceiptFileLocation). Silent.
void DeleteOldReceipts();

// Stores the date and time of the Z report now (TCcAddinRegistry::
// SaveZReportDate). Silent.
void SaveLastZReportDate();

}  // namespace CreditCardCommon
}  // namespace ccaddin
