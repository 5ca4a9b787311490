// TQVClientSocketComms: one TCP connection that carries switch packets, to
// the switch over up to three addresses or to the PIN-pad application at one.
// Plain framing sends a packet as it is; IP-to-serial framing wraps each
// packet as a serial frame that the receiver acknowledges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/connection_info.h"
#include "common/tsocket.h"
#include "payment_client/link/switch_link.h"
#include "platform/clock.h"

namespace qvclient {

class TQVClientSocketComms final : public SwitchLinkBase {
 public:
  static constexpr const char* kClassName = "TQVClientSocketComms";
  static constexpr const char* kAttemptingFormat =
      "Attempting connection to {}, Port {}, Connection attempt {}";
  static constexpr const char* kConnectedFormat = "Connected to {}, Port {}, Socket {}";
  static constexpr const char* kClosedFormat = "Connection Closed, Socket {} Destroyed";
  // A failed send: the socket's message and the packet.
  static constexpr const char* kSendFailedFormat = "{} Data={}";
  // A header whose payload length is negative.
  static constexpr const char* kBadLengthFormat = "Invalid payload length {}";

  // How long a sent frame waits for its ACK, and how often it is sent.
  static constexpr int32_t kAckTimeoutSeconds = 5;
  static constexpr int kFrameTransmissions = 3;
  static constexpr int kFrameReadAttempts = 3;

  explicit TQVClientSocketComms(common::TQVClientLog* log = nullptr) : SwitchLinkBase(log) {}
  explicit TQVClientSocketComms(std::shared_ptr<common::TQVClientLog> log)
      : SwitchLinkBase(std::move(log)) {}
  ~TQVClientSocketComms() override;

  int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo, bool bDoPingTest,
                  int32_t lPingTimeout) override;
  int32_t Disconnect() override;
  int32_t SendPacket(const std::string& strPacket) override;

 protected:
  int32_t ReadFromLink(int32_t lTimeout, std::string& strHeader, std::string& strPayLoad,
                       bool bDoEvents, bool bExitOnDelayPacket, bool bExitOnZeroBytesRead) override;
  const char* ClassName() const override { return kClassName; }

 private:
  // The socket as a channel for the serial framing.
  class IsoPort final : public FramePort {
   public:
    explicit IsoPort(TQVClientSocketComms& link) : link_(link) {}
    int32_t ReadByte(std::string& byte) override { return link_.Take(1, byte); }
    int32_t WriteFrame(const std::string& frame, const std::string& packet) override;
    void WriteControl(char control) override;
    void Unread(const std::string& bytes) override { link_.Untake(bytes); }

   private:
    TQVClientSocketComms& link_;
  };
  static constexpr FrameRules kIsoRules{kAckTimeoutSeconds, kFrameTransmissions,
                                        kFrameReadAttempts};

  int32_t PlainRead(int32_t lTimeout, const platform::Deadline& overall, std::string& strHeader,
                    std::string& strPayLoad, bool bDoEvents, bool bExitOnDelayPacket,
                    bool bExitOnZeroBytesRead);
  // Takes at most `largest` received bytes, and none after `stop` when one
  // is given; none when nothing has arrived within a short wait. 0, or 1
  // with the socket's failure copied.
  int32_t Take(size_t largest, std::string& bytes, char stop = '\0');
  // Puts bytes back in front of what is still to be taken.
  void Untake(const std::string& bytes);
  int32_t SendBytes(const std::string& bytes, const std::string& shown);
  void CopySocketError();
  common::TSocket& Socket();

  std::shared_ptr<common::TConnectionInfo> conn_info_;
  int32_t max_read_timeout_ = 0;
  std::unique_ptr<common::TSocket> socket_;
  int32_t socket_number_ = -1;
  bool connected_ = false;
  // Bytes received from the socket and not yet taken by a read.
  std::string received_;
  size_t taken_ = 0;
};

}  // namespace qvclient
