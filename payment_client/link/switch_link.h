// The link to the switch (or to the PIN-pad application): one interface that
// the TCP link and the serial link both implement, so that the connection
// controller holds either without knowing which.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "common/connection_info.h"
#include "common/qvclient_log.h"
#include "payment_client/link/frame_codec.h"
#include "payment_client/link/frame_port.h"
#include "platform/clock.h"

namespace qvclient {

// Opens an encrypted packet (type 23) that a link read outside an exchange,
// with the keys of the current session. 0 with the clear header and payload;
// otherwise the code and text of the failure.
class PacketOpener {
 public:
  virtual ~PacketOpener() = default;
  virtual int32_t OpenPacket(const std::string& header, const std::string& payload,
                             bool bSecureConnection, std::string& clear_header,
                             std::string& clear_payload, int32_t& error_code,
                             std::string& error_message) = 0;
};

class SwitchLink {
 public:
  virtual ~SwitchLink() = default;

  // Opens the link with the settings given (kept, and completed in place).
  // A link already open stays open, after an optional ping test. 0 or 1.
  virtual int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo, bool bDoPingTest,
                          int32_t lPingTimeout) = 0;
  virtual int32_t Disconnect() = 0;
  // Sends one packet (header followed by payload). 0 or 1.
  virtual int32_t SendPacket(const std::string& strPacket) = 0;
  // Reads one packet within lTimeout seconds. 0 or 1.
  virtual int32_t ReadPacket(int32_t lTimeout, std::string& strHeader, std::string& strPayLoad,
                             bool bDoEvents, bool bExitOnDelayPacket,
                             bool bExitOnZeroBytesRead) = 0;
  // Pings the peer: 0 connected, 2 the peer says the connection is closed, 1 error.
  virtual int32_t StillConnected(int32_t lReadTimeout) = 0;
  // Reads what arrived while idle: 0 a packet, 2 the switch closed the
  // connection, 1 nothing waiting (code 30056) or an error.
  virtual int32_t ProcessIdleTime(int32_t lReadTimeout) = 0;

  virtual int32_t lErrorCode() const = 0;
  virtual const std::string& strErrorMessage() const = 0;
  virtual const std::string& strConnectionData() const = 0;
  virtual bool bSecureConnection() const = 0;
  virtual void bSecureConnection(bool secure) = 0;
};

// What the TCP and serial links share: error and connection properties, the
// trace, the ping test and the reading of packets that arrive while idle.
//
// Ping and idle reads consume only link packets (delay, ping answer, status,
// error, closed). Any other packet belongs to a request: it is logged as
// unexpected and kept, and the next ReadPacket returns it.
//
// Both links run the serial framing through a FrameCodec (frame_codec.h),
// which reports its failures and the bytes it saw to the link.
class SwitchLinkBase : public SwitchLink, protected FrameOwner {
 public:
  static constexpr int32_t kTimeoutCode = FrameCodec::kTimeoutCode;
  static constexpr const char* kTimeoutText = FrameCodec::kTimeoutText;
  static constexpr int32_t kBadAttemptsCode = 30083;
  static constexpr const char* kBadAttemptsText =
      "Connection Attempts configuration value is invalid";
  static constexpr const char* kDumpText = FrameCodec::kDumpText;
  static constexpr const char* kUnexpectedText = "Unexpected packet kept for the next read: ";
  static constexpr int32_t kMaxReadCode = FrameCodec::kMaxReadCode;
  static constexpr const char* kMaxReadText = FrameCodec::kMaxReadText;
  static constexpr int32_t kAckTimeoutCode = FrameCodec::kAckTimeoutCode;
  static constexpr const char* kAckTimeoutText = FrameCodec::kAckTimeoutText;
  static constexpr int32_t kWriteRefusedCode = FrameCodec::kWriteRefusedCode;
  static constexpr const char* kWriteRefusedText = FrameCodec::kWriteRefusedText;
  static constexpr int32_t kReadRefusedCode = FrameCodec::kReadRefusedCode;
  static constexpr const char* kReadRefusedText = FrameCodec::kReadRefusedText;

  // Packet types a link handles itself.
  static constexpr int32_t kDelayType = FrameCodec::kDelayType;
  static constexpr int32_t kErrorType = 7;
  static constexpr int32_t kPingType = 16;
  static constexpr int32_t kClosedType = 18;
  static constexpr int32_t kEncryptedType = 23;
  static constexpr int32_t kStatusType = 30;

  // `log` (the payment client's log, not owned) may be null: nothing is written.
  explicit SwitchLinkBase(common::TQVClientLog* log) : log_(log) {}
  // A link that shares the process log keeps it for its own life.
  explicit SwitchLinkBase(std::shared_ptr<common::TQVClientLog> log)
      : log_(log.get()), shared_log_(std::move(log)) {}

  int32_t ReadPacket(int32_t lTimeout, std::string& strHeader, std::string& strPayLoad,
                     bool bDoEvents, bool bExitOnDelayPacket, bool bExitOnZeroBytesRead) final;
  int32_t StillConnected(int32_t lReadTimeout) override;
  int32_t ProcessIdleTime(int32_t lReadTimeout) override;

  int32_t lErrorCode() const override { return error_code_; }
  const std::string& strErrorMessage() const override { return error_message_; }
  const std::string& strConnectionData() const override { return connection_data_; }
  bool bSecureConnection() const override { return secure_; }
  void bSecureConnection(bool secure) override { secure_ = secure; }

  // The opener of encrypted packets read by the ping and idle reads.
  void SetPacketOpener(std::shared_ptr<PacketOpener> opener) { opener_ = std::move(opener); }

 protected:
  // Reads one packet from the wire (packets kept for later are not seen).
  virtual int32_t ReadFromLink(int32_t lTimeout, std::string& strHeader, std::string& strPayLoad,
                               bool bDoEvents, bool bExitOnDelayPacket,
                               bool bExitOnZeroBytesRead) = 0;
  virtual const char* ClassName() const = 0;

  // Reads an idle packet; `open_encrypted` opens type 23 to judge it.
  int32_t IdleRead(int32_t lReadTimeout, bool open_encrypted);
  // Ends a read whose deadline passed: logs what did arrive, sets 30056.
  int32_t EndReadAtDeadline(const std::string& arrived) {
    return FrameCodec::EndReadAtDeadline(*this, arrived);
  }
  // The deadline `seconds` from now.
  static platform::Deadline SecondsFromNow(int32_t seconds) {
    return FrameCodec::SecondsFromNow(seconds);
  }
  // Sets the overall limit's failure once `overall` has passed (0 seconds: no limit).
  bool OverallLimitReached(int32_t max_read_seconds, const platform::Deadline& overall) {
    return FrameCodec::OverallLimitReached(*this, max_read_seconds, overall);
  }

  // Drops packets kept for later (when the link closes).
  void ForgetKeptPackets() { kept_.clear(); }

  void SetError(int32_t code, std::string text) override {
    error_code_ = code;
    error_message_ = std::move(text);
  }
  void Info(const std::string& text) {
    if (log_) log_->Logit(text, false);
  }
  void LogError() {
    if (log_) log_->LogErrorCodeAndMsg(error_code_, error_message_);
  }
  void LogPacket(const std::string& packet, bool sent) override {
    if (log_) log_->LogPacket(packet, sent);
  }

  int32_t error_code_ = 0;
  std::string error_message_;
  std::string connection_data_;

 private:
  enum class Judgement { kLink, kClosed, kRequest, kUnreadable };
  Judgement Judge(const std::string& header, const std::string& payload, bool open_encrypted);
  void Keep(const std::string& header, const std::string& payload);

  common::TQVClientLog* log_;
  std::shared_ptr<common::TQVClientLog> shared_log_;
  bool secure_ = false;
  std::shared_ptr<PacketOpener> opener_;
  std::deque<std::pair<std::string, std::string>> kept_;
};

}  // namespace qvclient
