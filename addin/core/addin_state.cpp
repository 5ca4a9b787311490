/*
 * Keeps the add-in's process-wide state in one function-local AddinState. Its shared product list
 * and receipt texts are created on first use, and the state is reset or reloaded between hook
 * calls. HookBusyGuard marks a hook as running through one atomic flag, so a guard made while
 * another holds the flag claims nothing.
 */
#include "addin/core/addin_state.h"

#include "addin/receipts/receipt_store.h"
#include "addin/settings/cc_addin_registry.h"

namespace ccaddin {
namespace {

std::atomic<bool> g_hook_running{false};

}  // namespace

void AddinState::ResetFields() {
#define CCADDIN_STATE_RESET(type, name, reset) name = type(reset);
  // Expands to one assignment per listed field, setting each field to its type built from its
  // reset value.
  CCADDIN_STATE_RESET_FIELDS(CCADDIN_STATE_RESET)
#undef CCADDIN_STATE_RESET
}

HookBusyGuard::HookBusyGuard()
    : claimed_(!g_hook_running.exchange(true, std::memory_order_acq_rel)) {}

HookBusyGuard::~HookBusyGuard() {
  // Only the claiming guard clears the flag; a guard that found a hook already running leaves it
  // set.
  if (claimed_) g_hook_running.store(false, std::memory_order_release);
}

namespace CreditCardCommon {

AddinState& State() {
  static AddinState state;
  return state;
}

TProductInfo& ProductInfo() {
  std::shared_ptr<TProductInfo>& product_info = State().oProductInfo;
  if (product_info == nullptr) product_info = std::make_shared<TProductInfo>();
  return *product_info;
}

namespace {

std::shared_ptr<TReceiptDataInterpreter> CreatedOnFirstUse(
    std::shared_ptr<TReceiptDataInterpreter>& interpreter) {
  if (interpreter == nullptr) interpreter = std::make_shared<TReceiptDataInterpreter>();
  return interpreter;
}

}  // namespace

std::shared_ptr<TReceiptDataInterpreter> CustomerReceiptStartText() {
  return CreatedOnFirstUse(State().oCustomerReceiptStartText);
}

std::shared_ptr<TReceiptDataInterpreter> CustomerReceiptEndText() {
  return CreatedOnFirstUse(State().oCustomerReceiptEndText);
}

void ResetAddinState() {
  AddinState& state = State();
  state.ResetFields();
  Settings().Reset();
  InitialiseStoredReceipts();
  // The till's texts stay for the next call; a cashback line, set for one
  // customer's receipt, does not.
  for (const auto& text : {state.oCustomerReceiptStartText, state.oCustomerReceiptEndText})
    if (text) text->ClearCashback();
}

int32_t LoadAddinSettings() {
  // The state is reset first, so a failed registry read returns 1 with the reset values in place.
  ResetAddinState();
  try {
    TCcAddinRegistry registry;
    registry.ReadRegistry();
    Settings().CopyFrom(registry);
    return 0;
  } catch (...) {
    return 1;
  }
}

void DeleteOldReceipts() {
  try {
    const AddinSettings& settings = Settings();
    if (!settings.bSaveReceipts) return;
    TCcAddinRegistry().DeleteReceipts(settings.lDeleteReceiptDays,
                                      settings.strLastReceiptDeleteDate,
                                      settings.strReceiptFileLocation);
  } catch (...) {
  }
}

void SaveLastZReportDate() {
  try {
    TCcAddinRegistry().SaveZReportDate();
  } catch (...) {
  }
}

}  // namespace CreditCardCommon
}  // namespace ccaddin
