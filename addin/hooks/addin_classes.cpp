/*
 * Maps each creatable class's ProgID, the header's prefix followed by the class name, to a factory
 * that makes a new instance of that class. AddinClasses fills the registry in a function-local
 * static set by an immediately invoked lambda. The language runs that fill once, even with
 * concurrent first callers, and every later call returns the same object. The registration order
 * below is the order the type library test expects back from ProgIds.
 */
#include "addin/hooks/addin_classes.h"

#include <string>

#include "addin/core/transaction_info.h"
#include "addin/hooks/addin_hex.h"
#include "addin/hooks/admin_hooks.h"
#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/hooks/retail_host_hooks.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/receipts/receipt_store.h"
#include "addin/settings/till_information.h"
#include "addin/window/ui/windws_form.h"
#include "platform/automation/member_table.h"

namespace ccaddin {

const platform::automation::ClassRegistry& AddinClasses() {
  static const platform::automation::ClassRegistry registry = [] {
    using platform::automation::Create;
    platform::automation::ClassRegistry classes;
    // Every registration goes through add, so the names below never carry the prefix themselves.
    const auto add = [&classes](const char* name, platform::automation::Factory factory) {
      classes.Register(std::string(kProgIdPrefix) + name, factory);
    };
    // One line a class, in the type library's order.
    add("TTransactionHook", &Create<TTransactionHook>);
    add("TTillInformation", &Create<TTillInformation>);
    add("TTransactionInfo", &Create<TTransactionInfo>);
    add("TReceiptHook", &Create<TReceiptHook>);
    add("TReportHook", &Create<TReportHook>);
    add("TRmsReceiptHook", &Create<TRmsReceiptHook>);
    add("TRMsReportHook", &Create<TRMsReportHook>);
    add("TRmsTransactionHook", &Create<TRmsTransactionHook>);
    add("TWindwsForm", &Create<TWindwsForm>);
    add("THex", &Create<THex>);
    add("TVoidTransactionHook", &Create<TVoidTransactionHook>);
    add("TTokenTransactionHook", &Create<TTokenTransactionHook>);
    add("TRunTaskHook", &Create<TRunTaskHook>);
    add("TNonGuiTransactionHook", &Create<TNonGuiTransactionHook>);
    add("TReceiptProvider", &Create<TReceiptProvider>);
    add("TNonGuiTransactionHook2", &Create<TNonGuiTransactionHook2>);
    add("TFuelBalanceHook", &Create<TFuelBalanceHook>);
    return classes;
  }();
  return registry;
}

}  // namespace ccaddin
