/*
 * Carries the download link over a serial port held in a TSerial, which Connect creates and
 * Release drops on every way out. Connect tries to open the port up to the configured number of
 * attempts, pumping events during the pause between tries, then configures it. The public calls
 * run inside Guarded under their own names; the two read hooks do not. Port errors are copied from
 * the TSerial into this channel's error before the port is released, because Release destroys it.
 */
#include "download_client/protocol/serial_comms.h"

#include <limits>
#include <utility>

#include "common/failure.h"
#include "platform/event_pump.h"
#include "platform/format.h"

namespace travoke {

std::string TSerialComms::SettingsText(const common::TConnectionInfo& info) {
  return common::SerialSettingsText(info);
}

common::TSerial& TSerialComms::Serial() {
  // Uses of the port through here throw instead of dereferencing a null port once it has been
  // released.
  if (!serial_) throw common::RuntimeFailure("Object variable or With block variable not set");
  return *serial_;
}

void TSerialComms::CopyPortError(int32_t code) {
  // Reads the port's message, so this must run before Release resets serial_.
  SetError(code, serial_->strErrorMessage());
}

void TSerialComms::Release() {
  connected_ = false;
  serial_.reset();
  // Drops bytes buffered from this connection so a later one does not read them.
  ForgetUnread();
}

int32_t TSerialComms::Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                              std::shared_ptr<common::TQVClientLog> olog) {
  return Guarded("Connect", [&]() -> int32_t {
    // If the port is already open, this succeeds without replacing the log or opening the port
    // again.
    if (connected_) return 0;
    if (!oConnInfo) throw common::RuntimeFailure("Object variable or With block variable not set");
    log_ = std::move(olog);
    const common::TConnectionInfo& info = *oConnInfo;
    // Zero or negative attempts are refused before any port is made.
    if (info.lConnectionAttempts < 1) {
      SetError(kBadAttemptsCode, kBadAttemptsText);
      return 1;
    }
    serial_ = std::make_unique<common::TSerial>(common::SerialCopy::kDownloadClient);
    if (serial_->Initialise(oConnInfo, true) != 0) {
      CopyPortError(kPortOpenCode);
      Release();
      return 1;
    }
    for (int32_t attempt = 1; attempt <= info.lConnectionAttempts; ++attempt) {
      if (serial_->Connect() != 0) {
        CopyPortError(kPortOpenCode);
        LogError();
        // The pause follows every failed attempt except the last; when all attempts fail, the last
        // attempt's error stays set.
        if (attempt < info.lConnectionAttempts) platform::PumpFor(kOpenRetryPause);
        continue;
      }
      Info(platform::FormatText(kConnectedFormat, SettingsText(info), attempt));
      if (serial_->Configure() != 0) {
        // A port the link cannot use is closed again, not left open.
        CopyPortError(kPortOpenCode);
        LogError();
        serial_->Disconnect();
        Release();
        return 1;
      }
      connected_ = true;
      // Starts the new connection with no bytes left over from before.
      ForgetUnread();
      return 0;
    }
    Release();
    return 1;
  });
}

void TSerialComms::ConfigureComPort(std::shared_ptr<common::TConnectionInfo> oConnInfo) {
  Guarded("ConfigureComPort", [&]() -> int32_t {
    if (!oConnInfo) throw common::RuntimeFailure("Object variable or With block variable not set");
    Serial().Initialise(std::move(oConnInfo), false);
    // A failed configure is recorded as the error, but the call has no result through which to
    // report it.
    if (serial_->Configure() != 0) CopyPortError(kPortOpenCode);
    return 0;
  });
}

void TSerialComms::SetBaudRate(const std::shared_ptr<common::TConnectionInfo>& oConnInfo) {
  Guarded("SetBaudRate", [&]() -> int32_t {
    if (!oConnInfo) throw common::RuntimeFailure("Object variable or With block variable not set");
    if (Serial().SetBaudRate(oConnInfo->lBaudRate) != 0) CopyPortError(kPortOpenCode);
    return 0;
  });
}

int32_t TSerialComms::Disconnect() {
  return Guarded("Disconnect", [&]() -> int32_t {
    // Closing a link that is not open does nothing.
    if (!connected_) return 0;
    if (Serial().Disconnect() != 0) {
      CopyPortError(kPortCloseCode);
      LogError();
      // The port is closed either way, so the link is too.
      Release();
      return 1;
    }
    Info(kClosedText);
    Release();
    return 0;
  });
}

int32_t TSerialComms::WriteData(const std::string& strData) {
  return Guarded("WriteData", [&]() -> int32_t {
    const int32_t written = Serial().WriteData(strData, true, kChunkSize, kChunkPauseMillis);
    // A negative count is a port failure and keeps the port's own code; a count short of the data,
    // such as 600 of 1000 bytes, fails with the short-write code and the count written.
    if (written < 0) {
      CopyPortError(serial_->lErrorCode());
      return 1;
    }
    if (static_cast<size_t>(written) < strData.size()) {
      SetError(kShortWriteCode, platform::FormatText(kShortWriteFormat, written));
      return 1;
    }
    return 0;
  });
}

int32_t TSerialComms::ReadFromLine(std::string& bytes) {
  // Everything waiting in one port read; the port's short time-out bounds
  // only the wait for the first byte.
  if (Serial().ReadWaiting(bytes, std::numeric_limits<int32_t>::max()) < 0) {
    CopyPortError(serial_->lErrorCode());
    return 1;
  }
  return 0;
}

int32_t TSerialComms::ReadByteFromLine(std::string& byte) {
  // Asks the port for at most one byte.
  if (Serial().ReadData(byte, 1) < 0) {
    CopyPortError(serial_->lErrorCode());
    return 1;
  }
  return 0;
}

}  // namespace travoke
