/*
 * Drives a switch link over a serial port. Connect opens a TSerial from the connection info,
 * retrying the open as often as configured, and then configures it. SendPacket and ReadFromLink
 * hand a Port adapter and the ack and attempt rules to a FrameCodec, which does the framing. The
 * link owns serial_, and connected_ records whether the port is open. Serial() throws while
 * serial_ is empty, so a send or read before a successful Connect fails inside Guard. ReleasePort
 * drops the port together with any kept packets.
 */
#include "payment_client/link/serial_comms.h"

#include <sys/stat.h>

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/format.h"
#include "platform/path.h"

namespace qvclient {
// Closes the port only when Connect succeeded, and without logging; a port that never connected is
// freed with serial_ alone.
TQVClientSerialComms::~TQVClientSerialComms() {
  if (connected_ && serial_) serial_->Disconnect();
}

std::string TQVClientSerialComms::Description(const common::TConnectionInfo& info) {
  return common::SerialSettingsText(info);
}

// The claim is tested only in serial operating mode with a filter folder set, and it holds while
// the claim file exists in that folder. Any stat failure, not just a missing file, counts as
// unclaimed.
bool TQVClientSerialComms::PortClaimed() {
  const auto& parms = QVClient::State().oParms;
  if (!parms || parms->lTallomaxOperatingMode != QVPARMS_OM_SERIALCOMMS) return false;
  if (parms->strFilterErrorFilePath.empty()) return false;
  const std::string file = platform::ResolvePath(
      QVClient::gAddTrailingBackslash(parms->strFilterErrorFilePath) + kClaimFileName);
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0;
}

// Throws rather than returning a status, so callers inside Guard turn a link that was never
// opened, or was released, into a failure result.
common::TSerial& TQVClientSerialComms::Serial() {
  if (!serial_) throw common::RuntimeFailure("Object variable or With block variable not set");
  return *serial_;
}

void TQVClientSerialComms::CopyPortError(int32_t code) {
  SetError(code, serial_->strErrorMessage());
}

void TQVClientSerialComms::ReleasePort() {
  connected_ = false;
  serial_.reset();
  ForgetKeptPackets();
}

// Takes the ack time-out and the send and read attempt counts from the stored connection info;
// conn_info_ must be set, and only Connect sets it.
FrameRules TQVClientSerialComms::Rules() const {
  const common::TConnectionInfo& info = *conn_info_;
  return {info.lAckTimeout, info.lSendAttempts, info.lReadAttempts};
}

int32_t TQVClientSerialComms::Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo, bool,
                                      int32_t) {
  // An open link returns 0 at once, before the claim file or the new info is looked at, so
  // repeated Connect calls keep the first port.
  return common::Guard(kClassName, "Connect", error_code_, error_message_, 1, [&]() -> int32_t {
    if (connected_) return 0;
    // The claim check comes before the null check on the info, so a claimed port yields the claim
    // error even for a null info.
    if (PortClaimed()) {
      SetError(kPortCode, kClaimedText);
      return 1;
    }
    if (!oConnInfo) throw common::RuntimeFailure("Object variable or With block variable not set");
    conn_info_ = std::move(oConnInfo);
    const common::TConnectionInfo& info = *conn_info_;
    // Zero or negative attempts are refused before any port object is made, but the new info has
    // already replaced the old one.
    if (info.lConnectionAttempts < 1) {
      SetError(kBadAttemptsCode, kBadAttemptsText);
      return 1;
    }
    serial_ = std::make_unique<common::TSerial>(common::SerialCopy::kPaymentClient);
    // Initialise failures are not retried; only the open in the loop below is.
    if (serial_->Initialise(conn_info_) != 0) {
      CopyPortError(kPortCode);
      serial_.reset();
      return 1;
    }
    // Each failed open is logged and the next attempt made, and the loop stops at the first
    // success. With three attempts and a port that opens on the second, attempt 2 is logged and
    // the third never runs. When all attempts fail, the last error stays set.
    for (int32_t attempt = 1; attempt <= info.lConnectionAttempts && !connected_; ++attempt) {
      if (serial_->Connect() != 0) {
        CopyPortError(kPortCode);
        LogError();
        continue;
      }
      Info(platform::FormatText(kConnectedFormat, Description(info), attempt));
      connected_ = true;
    }
    if (!connected_) {
      serial_.reset();
      return 1;
    }
    if (serial_->Configure() != 0) {
      // An unconfigured port is closed again, not left for the link to use.
      CopyPortError(kPortCode);
      LogError();
      serial_->Disconnect();
      ReleasePort();
      return 1;
    }
    return 0;
  });
}

int32_t TQVClientSerialComms::Disconnect() {
  return common::Guard(kClassName, "Disconnect", error_code_, error_message_, 1, [&]() -> int32_t {
    if (!connected_) return 0;
    // A failed close leaves connected_ and the port in place, so Disconnect can be called again.
    if (Serial().Disconnect() != 0) {
      CopyPortError(kCloseCode);
      LogError();
      return 1;
    }
    Info(kClosedText);
    ReleasePort();
    return 0;
  });
}

// Reads one byte for the FrameCodec. Only a negative result is a failure, so a read that returns
// zero bytes is passed back as success.
int32_t TQVClientSerialComms::Port::ReadByte(std::string& byte) {
  if (link_.Serial().ReadData(byte, 1) < 0) {
    link_.SetError(link_.serial_->lErrorCode(), link_.serial_->strErrorMessage());
    return 1;
  }
  return 0;
}

// The packet argument is not used. A frame is written in 250-byte pieces with 400 ms pauses. A
// port that accepts fewer bytes than the frame holds, e.g. 250 of 300, is reported with
// kWriteRefusedCode and the count.
int32_t TQVClientSerialComms::Port::WriteFrame(const std::string& frame, const std::string&) {
  const int32_t written = link_.Serial().WriteData(frame, true, kChunkSize, kChunkPauseMillis);
  if (written < 0) {
    link_.SetError(link_.serial_->lErrorCode(), link_.serial_->strErrorMessage());
    return 1;
  }
  if (static_cast<size_t>(written) < frame.size()) {
    link_.SetError(kWriteRefusedCode, platform::FormatText(kWriteShortFormat, written));
    return 1;
  }
  return 0;
}

void TQVClientSerialComms::Port::WriteControl(char control) {
  // A failed ACK or NAK shows as the peer's silence.
  link_.Serial().WriteData(std::string(1, control), false, 0, 0);
}

int32_t TQVClientSerialComms::SendPacket(const std::string& strPacket) {
  return common::Guard(kClassName, "SendPacket", error_code_, error_message_, 1, [&]() -> int32_t {
    // Fails through Serial() while no port is open, before Rules dereferences conn_info_.
    Serial();
    Port port(*this);
    return FrameCodec(port, *this, Rules()).SendFrame(strPacket);
  });
}

int32_t TQVClientSerialComms::ReadFromLink(int32_t lTimeout, std::string& strHeader,
                                           std::string& strPayLoad, bool bDoEvents,
                                           bool bExitOnDelayPacket, bool) {
  return common::Guard(kClassName, "ReadPacket", error_code_, error_message_, 1, [&]() -> int32_t {
    Serial();
    Port port(*this);
    // The connection's maximum read time-out serves as the overall limit, and serial reads never
    // stop on zero bytes.
    return FrameCodec(port, *this, Rules())
        .ReadFrame(lTimeout, conn_info_->lMaxReadTimeout, strHeader, strPayLoad, bDoEvents,
                   bExitOnDelayPacket, false);
  });
}

int32_t TQVClientSerialComms::ProcessIdleTime(int32_t lReadTimeout) {
  // With no connection info, or with delay packets switched off, nothing is read and 0 is
  // returned.
  if (!conn_info_ || !conn_info_->bDelayPackets) return 0;
  return IdleRead(lReadTimeout, false);
}

}  // namespace qvclient
