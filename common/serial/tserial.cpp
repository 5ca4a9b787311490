/*
 * Drives one serial port through platform::SerialPort, turning the codes of a shared
 * TConnectionInfo into line settings and wrapping each public call in Boundary, so that an
 * unexpected failure becomes the call's failure value plus error text. The calls are meant to run
 * in order: Initialise keeps the settings object, Connect opens the port under DeviceName, and
 * Configure reads the object again, applies the line settings through termios and resets the
 * copy's time-outs. After that, WriteData, ReadData and ReadWaiting bound each transfer with those
 * time-outs. The error code and message are shared by every call; a success never clears them, so
 * they keep the last failure's values.
 */
#include "common/serial/tserial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace common {

using platform::Millis;
using platform::SerialFlow;
using platform::SerialParity;
using platform::SerialStopBits;

// Each code maps through a switch, and codes that are not listed fall to the default branch: 8
// data bits, Space parity, two stop bits and DTR/DSR flow. For example, data bits 9 gives 8, and
// stop bit -1 gives two.
platform::SerialLineSettings SerialLineSettingsFrom(const TConnectionInfo& info,
                                                    int32_t baud_rate) {
  platform::SerialLineSettings s;
  s.baud_rate = baud_rate;
  switch (info.lDatabits) {
    case TConnectionInfo::kDatabits4:
      s.data_bits = 4;
      break;
    case TConnectionInfo::kDatabits5:
      s.data_bits = 5;
      break;
    case TConnectionInfo::kDatabits6:
      s.data_bits = 6;
      break;
    case TConnectionInfo::kDatabits7:
      s.data_bits = 7;
      break;
    default:
      s.data_bits = 8;
      break;
  }
  switch (info.lParity) {
    case TConnectionInfo::kParityEven:
      s.parity = SerialParity::kEven;
      break;
    case TConnectionInfo::kParityOdd:
      s.parity = SerialParity::kOdd;
      break;
    case TConnectionInfo::kParityNone:
      s.parity = SerialParity::kNone;
      break;
    case TConnectionInfo::kParityMark:
      s.parity = SerialParity::kMark;
      break;
    default:
      s.parity = SerialParity::kSpace;
      break;
  }
  switch (info.lStopbit) {
    case TConnectionInfo::kStopbitsOne:
      s.stop_bits = SerialStopBits::kOne;
      break;
    case TConnectionInfo::kStopbitsOneAndHalf:
      s.stop_bits = SerialStopBits::kOneAndHalf;
      break;
    default:
      s.stop_bits = SerialStopBits::kTwo;
      break;
  }
  switch (info.lFlowControl) {
    case TConnectionInfo::kFlowNone:
      s.flow = SerialFlow::kNone;
      break;
    case TConnectionInfo::kFlowRtsCts:
      s.flow = SerialFlow::kRtsCts;
      break;
    case TConnectionInfo::kFlowXonXoff:
      s.flow = SerialFlow::kXonXoff;
      break;
    default:
      s.flow = SerialFlow::kDtrDsr;
      break;
  }
  return s;
}

namespace {

// The name of a settings code; a code outside its list has none.
const char* NameOf(int32_t code, std::initializer_list<const char*> names) {
  // A negative or too large code shows as nothing: parity 7 gives "Parity= ,Databits=...".
  if (code < 0 || static_cast<size_t>(code) >= names.size()) return "";
  // std::initializer_list has no operator[], so the name is indexed through begin().
  return names.begin()[code];
}

}  // namespace

// Each name list is indexed by the same codes that SerialLineSettingsFrom reads, e.g. parity 3
// names "Space" and maps to SerialParity::kSpace.
std::string SerialSettingsText(const TConnectionInfo& info) {
  return platform::FormatText(kSerialSettingsFormat, info.strComPort, info.lBaudRate,
                              NameOf(info.lParity, {"Even", "Odd", "None", "Space", "Mark"}),
                              NameOf(info.lDatabits, {"4", "5", "6", "7", "8"}),
                              NameOf(info.lStopbit, {"1", "1.5", "2"}),
                              NameOf(info.lFlowControl, {"None", "RtsCts", "DtrDsr", "XonXoff"}));
}

// The copy's time-outs are set here already, so a read or write before Configure still has bounds.
TSerial::TSerial(SerialCopy copy)
    : copy_(copy),
      timeouts_(copy == SerialCopy::kDownloadClient ? kDownloadClientTimeouts
                                                    : kPaymentClientTimeouts) {}

TSerial::~TSerial() {
  // Only an open port is closed; a failing close is ignored here.
  if (port_.IsOpen()) port_.Close();
}

template <typename Result, typename Body>
Result TSerial::Boundary(const char* method, Result failure, Body&& body) {
  // An unexpected failure sets the text only; the code stays as it was.
  int32_t unchanged = error_code_;
  // As the tests show, the text becomes "TSerialComms.<method>() Failed - <reason>" and the call
  // returns `failure` (1 or -1).
  return Guard(kClassName, method, unchanged, error_message_, failure, std::forward<Body>(body));
}

void TSerial::SetPlatformError(int error, std::string text) {
  error_code_ = error;
  error_message_ = std::move(text);
}

const TConnectionInfo& TSerial::Info() const {
  // Any call before Initialise throws here, and Boundary turns the throw into that call's failure
  // value.
  if (!info_) throw RuntimeFailure("Object variable or With block variable not set");
  return *info_;
}

std::string TSerial::DeviceName(const std::string& strComPort) {
  // Everything after the first three characters is taken as the number, without checking the
  // prefix: "COM12" gives 12, which is above 9 and so takes the long prefix, while "CO" gives an
  // empty number and keeps its name.
  const std::string number = strComPort.size() > 3 ? strComPort.substr(3) : std::string();
  if (MervascoString::SafeCLng(number) > 9) return kLongNamePrefix + strComPort;
  return strComPort;
}

int32_t TSerial::Initialise(std::shared_ptr<TConnectionInfo> oConnInfo, bool bMarkNotOpen) {
  return Boundary("Initialise", 1, [&]() -> int32_t {
    // The object is replaced even while the port is open, and the next Configure applies the new
    // one.
    info_ = std::move(oConnInfo);
    // Marking the port not open closes it: its descriptor and claim would
    // otherwise stay held with nothing left to release them.
    if ((copy_ == SerialCopy::kPaymentClient || bMarkNotOpen) && port_.IsOpen()) port_.Close();
    return 0;
  });
}

int32_t TSerial::Connect() {
  return Boundary("Connect", 1, [&]() -> int32_t {
    if (port_.IsOpen()) {
      // Only the text is set; lErrorCode keeps whatever an earlier failure left in it.
      error_message_ = kAlreadyOpenText;
      return 1;
    }
    const std::string& name = Info().strComPort;
    // The port opens under its device name, while the failure text names the short name, e.g.
    // "COM12".
    if (const platform::Status s = port_.Open(DeviceName(name)); !s.ok()) {
      SetPlatformError(s.code(), platform::FormatText(kOpenFailedFormat, name));
      return 1;
    }
    return 0;
  });
}

int32_t TSerial::Disconnect() {
  return Boundary("Disconnect", 1, [&]() -> int32_t {
    // A port that is not open fails without setting any error.
    if (!port_.IsOpen()) return 1;
    if (const platform::Status s = port_.Close(); !s.ok()) {
      SetPlatformError(s.code(), kCloseFailedText);
      return 1;
    }
    return 0;
  });
}

int32_t TSerial::Configure() {
  return Boundary("Configure", 1, [&]() -> int32_t {
    // A failure in the line settings skips the time-outs.
    if (SetPortInfoSettings(Info().lBaudRate) != 0) return 1;
    return SetSerialTimeouts();
  });
}

int32_t TSerial::SetBaudRate(int32_t lBaudRate) {
  return Boundary("SetBaudRate", 1, [&]() -> int32_t { return SetPortInfoSettings(lBaudRate); });
}

int32_t TSerial::SetPortInfoSettings(int32_t baud_rate) {
  // The current termios is read, changed and written back, so flags that ApplyLineSettings does
  // not touch keep the device's values. On a port that was never opened, the first step fails.
  return Boundary("SetPortInfoSettings", 1, [&]() -> int32_t {
    const platform::SerialLineSettings settings = SerialLineSettingsFrom(Info(), baud_rate);
    termios t{};
    if (const platform::Status s = port_.GetTermios(t); !s.ok()) {
      SetPlatformError(s.code(), kGetSettingsFailedText);
      return 1;
    }
    if (const platform::Status s = platform::ApplyLineSettings(settings, t); !s.ok()) {
      // The status context carries the reason, e.g. "baud rate 14400 is not supported", and the
      // status code is EINVAL in the tests.
      SetPlatformError(s.code(), platform::FormatText(kSettingRefusedFormat, s.context()));
      return 1;
    }
    if (const platform::Status s = port_.SetTermios(t); !s.ok()) {
      SetPlatformError(s.code(), kSetSettingsFailedText);
      return 1;
    }
    return 0;
  });
}

int32_t TSerial::SetSerialTimeouts() {
  return Boundary("SetSerialTimeouts", 1, [&]() -> int32_t {
    // Reads and writes wait on the descriptor themselves; the time-outs are
    // the copy's, kept for them.
    if (!port_.IsOpen()) {
      // A closed port is reported as EBADF, as if the OS had refused it.
      SetPlatformError(EBADF, kTimeoutsFailedText);
      return 1;
    }
    // This restores the same table the constructor chose, since copy_ never changes.
    timeouts_ =
        copy_ == SerialCopy::kDownloadClient ? kDownloadClientTimeouts : kPaymentClientTimeouts;
    return 0;
  });
}

int32_t TSerial::WriteData(const std::string& strData, bool bSendChunks, int32_t lChunkSize,
                           int32_t lPauseMillis) {
  return Boundary("WriteData", -1, [&]() -> int32_t {
    if (!port_.IsOpen()) {
      error_message_ = kPortClosedText;
      return -1;
    }
    // The pieces: whole chunks, then the remainder; an empty text, a text
    // shorter than a chunk or a chunk size below 1 give one piece.
    std::vector<std::pair<size_t, size_t>> pieces;
    const size_t length = strData.size();
    if (!bSendChunks || lChunkSize < 1) {
      // With chunks on and a size below 1, the single piece is empty, so nothing is sent; for
      // example "abc" with size 0 returns 0.
      pieces.emplace_back(0, bSendChunks ? 0 : length);
    } else {
      const size_t chunk = static_cast<size_t>(lChunkSize);
      // 600 bytes in chunks of 250 give the pieces (0,250), (250,250) and (500,100).
      for (size_t at = 0; at < length; at += chunk)
        pieces.emplace_back(at, std::min(chunk, length - at));
      // An empty text sent in chunks makes no loop pass, so it still gets one (empty) piece.
      if (pieces.empty()) pieces.emplace_back(0, 0);
    }
    int32_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const auto [at, size] = pieces[i];
      if (size == 0) {
        // An empty piece ends the call with the text set and returns the bytes written so far (0),
        // not -1.
        error_message_ = kEmptyBufferText;
        return total;
      }
      // The limit is the constant plus the per-byte rate times the size; both tables give 1000 + 0
      // × size = 1000 ms per piece. The product is taken in 64 bits so that it cannot overflow.
      const Millis limit(timeouts_.write_total_constant +
                         static_cast<int64_t>(timeouts_.write_total_per_byte) *
                             static_cast<int64_t>(size));
      size_t written = 0;
      const platform::Status s = port_.Write(strData.substr(at, size), limit, written);
      // Bytes are counted even when the write fails, so the result includes what went out before
      // the failure.
      total += static_cast<int32_t>(written);
      if (!s.ok()) {
        SetPlatformError(s.code(), kWriteFailedText);
        return total;
      }
      // A short write within the limit returns the count without setting any error text.
      if (written < size) return total;
      // The pause comes only between pieces: three pieces give two pauses.
      if (i + 1 < pieces.size() && lPauseMillis > 0)
        platform::GetClock().SleepFor(Millis(lPauseMillis));
    }
    return total;
  });
}

int32_t TSerial::ReadData(std::string& strData, int32_t lBytes) {
  return Receive("ReadData", strData, lBytes, false);
}

int32_t TSerial::ReadWaiting(std::string& strData, int32_t lBytes) {
  return Receive("ReadWaiting", strData, lBytes, true);
}

int32_t TSerial::Receive(const char* method, std::string& strData, int32_t lBytes,
                         bool waiting_only) {
  return Boundary(method, -1, [&]() -> int32_t {
    if (!port_.IsOpen()) {
      error_message_ = kPortClosedText;
      return -1;
    }
    if (lBytes <= 0) {
      error_message_ = kBadCountText;
      return -1;
    }
    strData.clear();
    // ReadWaiting first waits for a single byte, and the rest comes from the second read below.
    const size_t wanted = waiting_only ? 1 : static_cast<size_t>(lBytes);
    // With no per-byte rate, the total is the copy's constant: 1000 ms for the payment client, 10
    // ms for the download client.
    const Millis total(timeouts_.read_total_constant +
                       static_cast<int64_t>(timeouts_.read_total_per_byte) *
                           static_cast<int64_t>(wanted));
    platform::Status s = port_.Read(strData, wanted, total, Millis(timeouts_.read_interval));
    // With lBytes of 1 the first read is already complete, so no second read is made.
    if (s.ok() && waiting_only && !strData.empty() && lBytes > 1) {
      // A total of nothing takes what is there and returns.
      std::string rest;
      // This asks for lBytes - 1 more, so the result never exceeds lBytes: 3 asked with 5 waiting
      // gives 1 + 2.
      s = port_.Read(rest, static_cast<size_t>(lBytes) - 1, Millis(0), Millis(0));
      strData += rest;
    }
    if (!s.ok()) {
      // On a failure, whatever arrived is dropped so that the caller sees no partial data.
      strData.clear();
      SetPlatformError(s.code(), kReadFailedText);
      return -1;
    }
    // The result is 0 when the time-out ran out with nothing received; in that case strData is
    // empty, because it was cleared above.
    return static_cast<int32_t>(strData.size());
  });
}

void TSerial::ClearInputBuffer() {
  // The two clear calls bypass Boundary, so they never set the error code or text.
  port_.DiscardInput();
}

void TSerial::ClearOutputBuffer() {
  port_.DiscardOutput();
}

}  // namespace common
