/*
 * Opens and closes the receipt printer either through the OPOS control or, on the retail host's
 * till, through the host's active printer object. It also keeps the current system printer in one
 * process-wide slot guarded by a mutex. SelectWindowsPrinter fills that slot from the settings.
 * CurrentSystemPrinter falls back to the system default when the slot is empty and stores it
 * there. ForgetCurrentSystemPrinter empties the slot, so the next read asks the system again.
 */
#include "addin/receipts/printer_selection.h"

#include <mutex>
#include <optional>
#include <vector>

#include "addin/settings/settings_copies.h"
#include "platform/cups_printer.h"
#include "platform/format.h"

namespace ccaddin::CreditCardCommon {
namespace {

using platform::automation::Dispatch;
using platform::automation::Variant;

constexpr int32_t kRetailHostTill = 1;
constexpr const char* kHostCallFailed = "the retail host's {} failed - {}";

struct SystemPrinterState {
  std::mutex mutex;
  std::optional<SystemPrinterSelection> current;  // none: not read yet
};

SystemPrinterState& SystemPrinter() {
  // A function-local static is built once, on first use, even when threads race. The three
  // system-printer functions share it.
  static SystemPrinterState state;
  return state;
}

// The object in `value`, or a failure naming `member`.
platform::Result<std::shared_ptr<Dispatch>> ObjectOf(const platform::Result<Variant>& value) {
  if (!value.ok()) return value.status();
  return value->ToObject();
}

}  // namespace

int32_t OpenReceiptPrinter(OposPrinterControl& oPrinterControl, const std::string& strDeviceName,
                           Dispatch* oActivePrinter, std::string* reason) {
  if (Settings().lTillType != kRetailHostTill) return oPrinterControl.Open(strDeviceName);
  auto failed = [&](const char* member, const platform::Status& status) {
    // The member name and the status context reach the caller only when `reason` is given; the
    // return code is OPOS_E_FAILURE either way.
    if (reason) *reason = platform::FormatText(kHostCallFailed, member, status.context());
    return OPOS_E_FAILURE;
  };
  if (oActivePrinter == nullptr)
    return failed("ActivePrinter",
                  platform::automation::Failure(platform::automation::kUnknownMember,
                                                platform::automation::kUnknownMemberText));
  const platform::Result<std::shared_ptr<Dispatch>> co = ObjectOf(oActivePrinter->Get("co"));
  if (!co.ok()) return failed("co", co.status());
  const platform::Result<Variant> name = oActivePrinter->Get("Name");
  if (!name.ok()) return failed("Name", name.status());
  const platform::Result<Variant> opened = (*co)->Call("Open", {*name});
  if (!opened.ok()) return failed("co.Open", opened.status());
  // An empty reply from the host's Open counts as success. Otherwise the reply is the OPOS code,
  // and a reply that does not convert to a long becomes OPOS_E_FAILURE.
  return opened->IsEmpty() ? OPOS_SUCCESS : opened->ToLong().value_or(OPOS_E_FAILURE);
}

int32_t CloseReceiptPrinter(OposPrinterControl& oPrinterControl) {
  if (Settings().lTillType == kRetailHostTill) return OPOS_SUCCESS;
  return oPrinterControl.Close();
}

void SelectWindowsPrinter() {
  try {
    const AddinSettings& s = Settings();
    const platform::Result<std::vector<std::string>> printers =
        platform::ListSystemPrinters(platform::Deadline::In(platform::kPrintCommandTimeout));
    if (!printers.ok()) return;
    for (const std::string& printer : *printers) {
      if (printer != s.strWindowsPrinterName) continue;
      SystemPrinterState& state = SystemPrinter();
      std::lock_guard lock(state.mutex);
      state.current = SystemPrinterSelection{printer, s.strWindowsPrinterFontName, false,
                                             s.bWindowsFontBold, s.lWindowsFontSize};
      return;
    }
  } catch (...) {
  }
}

SystemPrinterSelection CurrentSystemPrinter() {
  SystemPrinterState& state = SystemPrinter();
  {
    std::lock_guard lock(state.mutex);
    if (state.current) return *state.current;
  }
  // The system query runs with the lock released, so a slow print system, bounded by
  // kPrintCommandTimeout, does not hold up the other functions.
  const platform::Result<std::string> name =
      platform::SystemDefaultPrinter(platform::Deadline::In(platform::kPrintCommandTimeout));
  // A failed query returns an empty selection (empty name: no printer) and stores nothing, so the
  // next call asks again.
  if (!name.ok()) return {};
  std::lock_guard lock(state.mutex);
  // This is checked again after relocking. A SelectWindowsPrinter that ran while the lock was free
  // keeps its choice, because the default goes only into an empty slot.
  if (!state.current) state.current = SystemPrinterSelection{*name, "", false, false, 0};
  return *state.current;
}

void ForgetCurrentSystemPrinter() {
  SystemPrinterState& state = SystemPrinter();
  std::lock_guard lock(state.mutex);
  state.current.reset();
}

}  // namespace ccaddin::CreditCardCommon
