// TQVClientSerialComms: switch packets over a COM port, to the switch or to
// the PIN-pad application. Every packet travels as a frame (STX, packet, ETX,
// check byte) that the receiver acknowledges with ACK or refuses with NAK.
// No thread: every wait polls the port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/connection_info.h"
#include "common/serial/tserial.h"
#include "payment_client/link/switch_link.h"

namespace qvclient {

class TQVClientSerialComms final : public SwitchLinkBase {
 public:
  static constexpr const char* kClassName = "TQVClientSerialComms";
  static constexpr int32_t kPortCode = 30079;
  static constexpr const char* kClaimedText = "Travoke Client is using COM port";
  static constexpr int32_t kCloseCode = 30088;
  // A frame the port took only part of.
  static constexpr const char* kWriteShortFormat =
      "Failed writing packet to com port. Only {} written";
  static constexpr const char* kConnectedFormat = "Connected to {} ,Connection Attempt={}";
  // The line settings as the connection log shows them.
  static constexpr const char* kDescriptionFormat = common::kSerialSettingsFormat;
  static constexpr const char* kClosedText = "Connection Closed";
  // While this file is in the error-filter folder and the PIN pad is on a
  // serial port, another program has borrowed the port: no port is opened.
  static constexpr const char* kClaimFileName = "ClaimComPort.txt";
  // Frames are written in pieces, paced for the receiving side.
  static constexpr int32_t kChunkSize = 250;
  static constexpr int32_t kChunkPauseMillis = 400;

  explicit TQVClientSerialComms(common::TQVClientLog* log = nullptr) : SwitchLinkBase(log) {}
  explicit TQVClientSerialComms(std::shared_ptr<common::TQVClientLog> log)
      : SwitchLinkBase(std::move(log)) {}
  ~TQVClientSerialComms() override;

  // bDoPingTest and lPingTimeout are accepted and not used.
  int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo, bool bDoPingTest,
                  int32_t lPingTimeout) override;
  int32_t Disconnect() override;
  int32_t SendPacket(const std::string& strPacket) override;
  // 0 at once when delay packets are not expected; encrypted packets are
  // not opened here.
  int32_t ProcessIdleTime(int32_t lReadTimeout) override;

  // "Port=COM1, BaudRate=9600, Parity=None ,Databits=8 ,Stopbit=1 ,Flowcontrol=None"
  static std::string Description(const common::TConnectionInfo& info);
  // True while another program has borrowed the serial port.
  static bool PortClaimed();

 protected:
  // bExitOnZeroBytesRead is not used: a serial read always waits.
  int32_t ReadFromLink(int32_t lTimeout, std::string& strHeader, std::string& strPayLoad,
                       bool bDoEvents, bool bExitOnDelayPacket, bool bExitOnZeroBytesRead) override;
  const char* ClassName() const override { return kClassName; }

 private:
  class Port final : public FramePort {
   public:
    explicit Port(TQVClientSerialComms& link) : link_(link) {}
    int32_t ReadByte(std::string& byte) override;
    int32_t WriteFrame(const std::string& frame, const std::string& packet) override;
    void WriteControl(char control) override;

   private:
    TQVClientSerialComms& link_;
  };
  FrameRules Rules() const;
  common::TSerial& Serial();
  void CopyPortError(int32_t code);
  void ReleasePort();

  std::shared_ptr<common::TConnectionInfo> conn_info_;
  std::unique_ptr<common::TSerial> serial_;
  bool connected_ = false;
};

}  // namespace qvclient
