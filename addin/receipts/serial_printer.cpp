/*
 * Drives a receipt printer on a serial port through one process-wide SerialPrinter record.
 * OpenSerialPrinter builds a new TSerial, turns the printer settings into connection settings and
 * a description with SerialPrinterSettingsFromSettings, and then runs Initialise, Connect and
 * Configure. SerialWriteData and CloseSerialPrinter then work on that same port. Failures go
 * through Fail, which logs each one with the description and keeps only the first, for
 * SerialPrinterFailure to return. CloseSerialPrinter always lets the port go, so every receipt
 * needs its own OpenSerialPrinter first.
 */
#include "addin/receipts/serial_printer.h"

#include <cctype>

#include "addin/settings/settings_copies.h"
#include "addin/settings/text_operations.h"
#include "common/failure.h"
#include "common/logging.h"
#include "common/serial/tserial.h"
#include "platform/format.h"

namespace ccaddin::CreditCardCommon {
namespace {

using common::TConnectionInfo;

// The first placeholder takes the port's description, the second the failure message.
constexpr const char* kLogLineFormat = "COM Settings={} : Error={}";
constexpr const char* kInitialiseFailed = "Initialise() Failed - ";
constexpr const char* kConnectFailed = "Connect() Failed - ";
constexpr const char* kConfigureFailed = "Configure() Failed - ";
constexpr const char* kWriteFailed = "Writedata() Failed - ";
constexpr const char* kDisconnectFailed = "Disconnect() Failed - ";
// A cut sequence that the port took only in part (never logged).
constexpr const char* kCutFailed = "the paper cut could not be sent - ";

constexpr const char* kPortPart = "Port={}";
constexpr const char* kBaudRatePart = ", BaudRate={}";
constexpr const char* kDatabitsPart = ", Databits={}";

// The first letter of strPrinterParity, upper-cased, is matched against `letter` to pick the row.
struct ParityRow {
  char letter;  // upper case
  int32_t code;
  const char* part;
};
constexpr ParityRow kParities[] = {
    {'E', TConnectionInfo::kParityEven, ", Parity=EVEN"},
    {'O', TConnectionInfo::kParityOdd, ", Parity=ODD"},
    {'S', TConnectionInfo::kParitySpace, ", Parity=SPACE"},
    {'M', TConnectionInfo::kParityMark, ", Parity=MARK"},
};
// This part is used for a non-empty parity setting whose first letter matches no row. An empty
// setting adds no parity part at all.
constexpr const char* kParityNonePart = ", Parity=NONE";
constexpr const char* kStopbitOneAndHalfPart = ", Stopbit=1.5";
constexpr const char* kStopbitTwoPart = ", Stopbit=2";
constexpr const char* kStopbitOnePart = ", Stopbit=1";
constexpr const char* kFlowNonePart = ", FlowControl=NONE";
constexpr const char* kFlowXonXoffPart = ", FlowControl=XONXOFF";
constexpr const char* kFlowRtsCtsPart = ", FlowControl=RTSCTS";

// The process's serial printer: the port while it is open, its description
// and the first failure since it was opened.
struct SerialPrinter {
  // Null before the first opening and after every CloseSerialPrinter.
  std::unique_ptr<common::TSerial> port;
  std::string description;
  // Cleared at each opening; empty means nothing has failed since then.
  std::string failure;
};

// A function-local static, built on first use and shared by every function in this file.
SerialPrinter& Printer() {
  static SerialPrinter printer;
  return printer;
}

// Logs the failure and keeps it when it is the first.
void Fail(const std::string& message) {
  // Every failure is logged, but a later one never replaces the kept first one.
  LogSerialPrinter(message);
  if (Printer().failure.empty()) Printer().failure = message;
}

// Gives -1 without a port. Callers compare the result with the text's size, so a missing port
// counts as a short write.
int32_t Write(std::string_view text) {
  SerialPrinter& printer = Printer();
  if (!printer.port) return -1;
  return printer.port->WriteData(std::string(text), true, kSerialChunkSize,
                                 kSerialChunkPauseMillis);
}

// Empty when there is no port, so the failure text is then only the prefix.
std::string PortMessage() {
  return Printer().port ? Printer().port->strErrorMessage() : std::string();
}

}  // namespace

SerialPrinterSettings SerialPrinterSettingsFromSettings() {
  const AddinSettings& s = Settings();
  SerialPrinterSettings result;
  TConnectionInfo& info = result.info;
  std::string& description = result.description;
  info.strComPort = s.strPrinterPort;
  info.lBaudRate = s.lPrinterBaudRate;
  description = platform::FormatText(kPortPart, s.strPrinterPort) +
                platform::FormatText(kBaudRatePart, s.lPrinterBaudRate);

  // NONE is the default and stays when the parity setting is empty.
  info.lParity = TConnectionInfo::kParityNone;
  if (!s.strPrinterParity.empty()) {
    const char letter =
        static_cast<char>(std::toupper(static_cast<unsigned char>(s.strPrinterParity[0])));
    const char* part = kParityNonePart;
    for (const ParityRow& row : kParities) {
      if (row.letter != letter) continue;
      info.lParity = row.code;
      part = row.part;
    }
    description += part;
  }

  // Values outside 4 to 7 fall back to 8; for example 9 or 3 becomes 8 and is described as
  // "Databits=8".
  const int32_t databits =
      s.lPrinterdatabits >= 4 && s.lPrinterdatabits <= 7 ? s.lPrinterdatabits : 8;
  // Relies on the codes for 4 to 8 data bits following each other; for example 7 gives kDatabits4
  // + 3.
  info.lDatabits = TConnectionInfo::kDatabits4 + (databits - 4);
  description += platform::FormatText(kDatabitsPart, databits);

  // Exact comparisons are fine here because 1.5 and 2 are exact doubles. Any other value, such as
  // 0 or 3, means one stop bit.
  if (s.dPrinterStopbit == 1.5) {
    info.lStopbit = TConnectionInfo::kStopbitsOneAndHalf;
    description += kStopbitOneAndHalfPart;
  } else if (s.dPrinterStopbit == 2) {
    info.lStopbit = TConnectionInfo::kStopbitsTwo;
    description += kStopbitTwoPart;
  } else {
    info.lStopbit = TConnectionInfo::kStopbitsOne;
    description += kStopbitOnePart;
  }

  // 0 means no flow control and 1 means XON/XOFF. Any other value, 7 for example, means RTS/CTS.
  if (s.lPrinterFlowControl == 0) {
    info.lFlowControl = TConnectionInfo::kFlowNone;
    description += kFlowNonePart;
  } else if (s.lPrinterFlowControl == 1) {
    info.lFlowControl = TConnectionInfo::kFlowXonXoff;
    description += kFlowXonXoffPart;
  } else {
    info.lFlowControl = TConnectionInfo::kFlowRtsCts;
    description += kFlowRtsCtsPart;
  }
  return result;
}

int32_t OpenSerialPrinter() {
  SerialPrinter& printer = Printer();
  // The new port replaces any earlier one. Clearing the failure makes SerialPrinterFailure speak
  // only of this opening.
  printer.port = std::make_unique<common::TSerial>(common::SerialCopy::kPaymentClient);
  printer.failure.clear();
  // Both the settings mapping and the port steps sit inside the try. An exception from either is
  // reported as an Initialise failure carrying the exception's description.
  try {
    SerialPrinterSettings settings = SerialPrinterSettingsFromSettings();
    printer.description = std::move(settings.description);
    auto info = std::make_shared<TConnectionInfo>(std::move(settings.info));
    // The else-if chain stops at the first step that fails, so at most one failure is kept per
    // opening.
    if (printer.port->Initialise(info) != 0) {
      Fail(kInitialiseFailed + PortMessage());
    } else if (printer.port->Connect() != 0) {
      Fail(kConnectFailed + PortMessage());
    } else if (printer.port->Configure() != 0) {
      Fail(kConfigureFailed + PortMessage());
    }
  } catch (...) {
    Fail(kInitialiseFailed + common::CurrentExceptionDescription());
  }
  // The result comes from the kept failure. Every failure message has a non-empty prefix, so any
  // failure yields 1.
  return printer.failure.empty() ? 0 : 1;
}

int32_t SerialWriteData(std::string_view strText) {
  const int32_t written = Write(strText);
  // A negative result or fewer characters than the text both count as a write failure.
  if (written >= 0 && static_cast<size_t>(written) == strText.size()) return 0;
  Fail(kWriteFailed + PortMessage());
  return 1;
}

int32_t CloseSerialPrinter(bool bCut) {
  SerialPrinter& printer = Printer();
  int32_t status = 0;
  const std::string& cut = Settings().strPrinterCutPaper;
  // The cut is sent only for an even, non-empty hex string. "1B6D" sends two bytes; "1B6" sends
  // nothing and is not treated as a failure.
  if (bCut && !cut.empty() && cut.size() % 2 == 0) {
    const std::string sequence = HexToCharString(cut);
    const int32_t written = Write(sequence);
    if (written < 0 || static_cast<size_t>(written) != sequence.size()) {
      // The cut failure is kept without going through Fail, so it is never logged. It still makes
      // the result 1.
      if (printer.failure.empty()) printer.failure = kCutFailed + PortMessage();
      status = 1;
    }
  }
  // A missing port counts as a disconnect failure. Disconnect is still tried after a failed cut.
  if (!printer.port || printer.port->Disconnect() != 0) {
    Fail(kDisconnectFailed + PortMessage());
    status = 1;
  }
  // The port is let go whatever happened, which forces a new opening for the next receipt.
  printer.port.reset();
  return status;
}

// Everything is caught, so a logging failure never reaches the caller. This includes Fail when it
// is called from OpenSerialPrinter's catch block.
void LogSerialPrinter(std::string_view strMessage) {
  try {
    common::Logging log(common::kDeliverableLog);
    log.strLogPath = AddTrailingBackslash(Settings().strConfigFileLocation);
    log.strLogFile = kSerialPrinterLogFile;
    log.bLoggingEnabled = true;
    log.bArchiveLogFile = true;
    // Uses the description of the latest opening whose settings mapping succeeded.
    log.Logit(platform::FormatText(kLogLineFormat, Printer().description, strMessage));
  } catch (...) {
  }
}

std::string SerialPrinterFailure() {
  return Printer().failure;
}

}  // namespace ccaddin::CreditCardCommon
