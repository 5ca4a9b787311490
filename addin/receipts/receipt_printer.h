// The receipt printers behind one interface, chosen by the settings
// lPrinterType and lTillType, and the one routine that prints a text on
// any of them:
//   0  the system printer (CreditCardCommon::SelectWindowsPrinter), one raw
//      job with the whole text; no extra line ends, no cut;
//   1  the OPOS control handed in by the caller (lTillType other than 1),
//      or the retail host's active receipt printer (lTillType 1), reached
//      through the host's session object by member name;
//   2  the serial printer (serial_printer.h).
// Receipts and reports print through it alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "addin/receipts/opos_pos_printer.h"
#include "platform/automation/dispatch.h"

namespace ccaddin {

// The time a claim of an OPOS printer may take.
inline constexpr int32_t kPrinterClaimTimeoutMillis = 5000;

// One printing, step by step. Every step answers the empty text when it
// worked, else why not. A step after a failed one is still called, and
// does what it still can (a printer that was not claimed prints nothing).
class ReceiptPrinter {
 public:
  virtual ~ReceiptPrinter() = default;
  // Opens, claims and enables the printer.
  virtual std::string Prepare() = 0;
  // Whether the line ends before the cut belong on this printer.
  virtual bool TakesLineEndsBeforeCut() const { return true; }
  virtual std::string Print(const std::string& strText) = 0;
  // Cuts the paper (or asks for the cut at the finish).
  virtual std::string Cut() = 0;
  // Releases and closes what Prepare took; always called.
  virtual std::string Finish() = 0;
};

// The printer for the current settings; null, with the reason in
// `strReason`, for a printer type other than 0, 1 and 2. `oPrinterControl`
// is used for type 1 off the retail host's till; `oRmsSession` on it.
std::unique_ptr<ReceiptPrinter> MakeReceiptPrinter(
    OposPrinterControl& oPrinterControl,
    std::shared_ptr<platform::automation::Dispatch> oRmsSession, std::string& strReason);

// Prints `strText` on `printer`: Prepare; `lLineEnds` more line ends
// (CreditCardCommon::GetLineEnd) when the printer takes them; Print; Cut
// when `bCut`; Finish, whatever happened before. 0, or 1 with the first
// failing step's reason in `strReason`.
int32_t PrintOnReceiptPrinter(ReceiptPrinter& printer, std::string strText, int32_t lLineEnds,
                              bool bCut, std::string& strReason);

}  // namespace ccaddin
