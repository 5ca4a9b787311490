// Opening, closing and choosing the receipt printer (module
// CreditCardCommon): the OPOS control or, on a till that the retail host
// runs (lTillType 1), the host's own active printer; and the system
// printer chosen by name, which prints through the print system
// (platform/cups_printer.h).
#pragma once

#include <cstdint>
#include <string>

#include "addin/receipts/opos_pos_printer.h"
#include "platform/automation/dispatch.h"

namespace ccaddin {

// The system printer that receipts go to, and the font the settings gave
// it. A raw print job carries no font: the font is kept, not printed.
struct SystemPrinterSelection {
  std::string name;  // empty: no printer
  std::string font_name;
  bool italic = false;
  bool bold = false;
  int32_t size = 0;
  bool operator==(const SystemPrinterSelection&) const = default;
};

namespace CreditCardCommon {

// lTillType other than 1: the control's Open with `strDeviceName`. 1: the
// host printer's OPOS object `co` opened under the printer's own Name (the
// device name is not used). The OPOS result code; a failure of the host's
// objects gives OPOS_E_FAILURE with its text in `reason`.
int32_t OpenReceiptPrinter(OposPrinterControl& oPrinterControl, const std::string& strDeviceName,
                           platform::automation::Dispatch* oActivePrinter,
                           std::string* reason = nullptr);
// lTillType other than 1: the control's Close; nothing on the retail host's
// till, whose printer stays open for the host. The OPOS result code.
int32_t CloseReceiptPrinter(OposPrinterControl& oPrinterControl);

// The first installed printer (in the order the system lists them) whose
// name equals strWindowsPrinterName exactly becomes the current one, with
// the font strWindowsPrinterFontName, not italic, bold bWindowsFontBold and
// lWindowsFontSize points. No match, or no list: nothing changes. Silent.
void SelectWindowsPrinter();
// The current system printer: the system's default until one is selected.
SystemPrinterSelection CurrentSystemPrinter();
// Forgets the current printer: the next use reads the system's default.
void ForgetCurrentSystemPrinter();

}  // namespace CreditCardCommon
}  // namespace ccaddin
