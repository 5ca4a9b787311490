// The receipt printer wired to a serial port (module CreditCardCommon),
// for the setting lPrinterType 2. For one receipt: OpenSerialPrinter, then
// SerialWriteData with the whole text, then CloseSerialPrinter with the
// copy's cut decision. The port is never kept open between receipts.
//
// Every port failure becomes one line of the log "DirectSerialComms.log"
// in strConfigFileLocation: "COM Settings=<the port's description> :
// Error=<what failed>". The operations also answer whether they worked
// (0 or 1), and the first failure since the opening is kept, for a caller
// that reports it.
//
// The port and its description are the process's one serial printer,
// used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/connection_info.h"

namespace ccaddin::CreditCardCommon {

inline constexpr const char* kSerialPrinterLogFile = "DirectSerialComms.log";
// The chunks of a write and the pause between them.
inline constexpr int32_t kSerialChunkSize = 250;
inline constexpr int32_t kSerialChunkPauseMillis = 200;

// The connection settings and the description that the printer settings
// (strPrinterPort, lPrinterBaudRate, strPrinterParity, lPrinterdatabits,
// dPrinterStopbit, lPrinterFlowControl) stand for.
struct SerialPrinterSettings {
  common::TConnectionInfo info;
  std::string description;
};
SerialPrinterSettings SerialPrinterSettingsFromSettings();

// Opens the port with the printer settings: Initialise, Connect, Configure,
// stopping at the first failure. 0, or 1 after a failure.
int32_t OpenSerialPrinter();
// Writes `strText` in chunks of 250 characters with 200 ms between them.
// 0, or 1 when the port is not open or took less than the whole text.
int32_t SerialWriteData(std::string_view strText);
// With `bCut`, sends the cut sequence strPrinterCutPaper (hexadecimal, sent
// only when not empty and of even length) first; then closes the port and
// lets it go. 0, or 1 when the cut or the close failed.
int32_t CloseSerialPrinter(bool bCut);
// Appends the log line for `strMessage`. Silent.
void LogSerialPrinter(std::string_view strMessage);
// The first failure since the last OpenSerialPrinter ("Connect() Failed -
// ..."); empty when there was none.
std::string SerialPrinterFailure();

}  // namespace ccaddin::CreditCardCommon
