// TQuorvaneComms: the transport under the connection controller. It owns the
// link to the switch and the link to the PIN entry device, fills their
// settings from the process's settings copy, opens and closes the switch link
// (with the address fallback on TCP/IP), watches the idle switch link on the
// connection monitor, and keeps a busy flag so that neither the monitor nor
// StopClient cuts into a running exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/connection_info.h"
#include "payment_client/link/switch_link.h"

namespace qvclient {

class frmTimer;
class QVClientParms;
class QVClientTransInfo;

class TQuorvaneComms {
 public:
  static constexpr const char* kClassName = "TQuorvaneComms";
  static constexpr int32_t kBusyCode = 30057;
  static constexpr const char* kBusyText =
      "Cant stop client as communications with Quorvane are currently in progress";
  // The time-out of the transport's own probes of the link.
  static constexpr int32_t kPingTimeoutIndex = 16;
  // Idle reads in a row that ended in a time-out before the link is pinged.
  static constexpr int32_t kIdleReadsBeforePing = 3;
  // Every read from the PIN pad in the relay.
  static constexpr int32_t kTallomaxGeneralTimeoutIndex = 21;
  static constexpr int32_t kClosedCode = 30001;
  static constexpr const char* kClosedText = "Connection to Quorvane closed";
  static constexpr int32_t kUnexpectedPacketCode = 30002;
  static constexpr const char* kUnexpectedPacketText = "Got unexpected packet from Quorvane";
  static constexpr const char* kUnexpectedPedPacketLog =
      "Unexpected packet from the PIN pad, not relayed: ";

  // Holds the busy flag for its scope: an exchange, or a probe of the link.
  class CommsInProgress {
   public:
    explicit CommsInProgress(TQuorvaneComms& comms) : comms_(comms) {
      comms_.bCommsInProgress_ = true;
    }
    ~CommsInProgress() { comms_.bCommsInProgress_ = false; }
    CommsInProgress(const CommsInProgress&) = delete;
    CommsInProgress& operator=(const CommsInProgress&) = delete;

   private:
    TQuorvaneComms& comms_;
  };

  TQuorvaneComms() = default;
  TQuorvaneComms(const TQuorvaneComms&) = delete;
  TQuorvaneComms& operator=(const TQuorvaneComms&) = delete;

  // bConnectToServer: make and connect the switch link (lConnectionIndex 1
  // to 3 names one address, 0 lets the address fallback choose, bForceIndex
  // makes the fallback start there). bInitialiseTallomax: make the PIN-pad
  // link, not connected. 0, or 1 after a failed connect.
  int32_t StartClient(bool bConnectToServer, bool bInitialiseTallomax, int32_t lConnectionIndex,
                      bool bForceIndex);
  // 1 with 30057 while busy; otherwise closes both links and stops the
  // monitor, answering the switch link's Disconnect.
  int32_t StopClient();
  // The monitor's tick: reads what arrived on the idle switch link, pings it
  // after three quiet reads, and stops the client when the link is dead.
  void CheckConnection();
  // True while busy; false once closed; otherwise a ping, a dead link
  // stopping the client.
  bool Connected();
  // The configured time-out in seconds for a time-out index; 0 outside 0 to 36.
  int32_t GetTimeout(int32_t lIndex) const;
  bool IsClientStarted() const { return !bConnectionClosed_; }

  // One request to the switch, the PIN-pad dialogue it starts relayed in
  // between, until the switch's final response (unwrapped) is read. 0, or 1
  // with the error set. `oTxInfo` (may be null) receives a close card read
  // from the PIN pad when the settlement is not the switch's.
  int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                         const std::string& strOutPacket, std::string& strInHeader,
                         std::string& strInPayload, QVClientTransInfo* oTxInfo);
  // One request straight to the PIN pad and its answer. 0, or 1 with the error set.
  int32_t TxSendAndReceive(int32_t lPacketTimeoutType, const std::string& strOutPacket,
                           std::string& strInHeader, std::string& strInPayload);
  // The packet as it goes out: wrapped at the link's level, or in clear for
  // the types that always travel so. `bTallomax` wraps for the PIN pad's
  // channel. 0, or 1 with the encryptor's or the header's error.
  int32_t EncryptPacket(const std::string& strPacket, std::string& strOutPacket,
                        int32_t lPacketType, bool bTallomax);
  // A received packet opened: an encrypted one unwrapped with the switch's
  // keys (one for the PIN pad, "S,", stays closed), any other as it came.
  // 0 with the clear header, payload and type, or 1 with the error set.
  int32_t DecryptPacket(const std::string& strHeader, const std::string& strPayload,
                        std::string& strOutHeader, std::string& strOutPayload,
                        int32_t& lPacketType);
  // An error packet (type 7) for the switch in the current login's ids;
  // empty when it cannot be built.
  std::string BuildErrorPacket(const std::string& strMessage, int32_t lPktErrorCode);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  bool bConnectionClosed() const { return bConnectionClosed_; }
  int32_t lConnectionIndex() const { return lConnectionIndex_; }
  bool bCommsInProgress() const { return bCommsInProgress_; }
  // Whether the last exchange handed its request (or a packet relayed for
  // it) to the switch link: the switch may have acted on it even when the
  // exchange then failed.
  bool bRequestSent() const { return bRequestSent_; }
  // Set by the controller before StartClient.
  bool bSecureConnection = false;
  // The protocol version the PIN pad gave in its last PIN-bypass packet.
  std::string strPedVersion;

  // The links and their settings; null until StartClient makes them.
  SwitchLink* oSwitchLink() const { return oSwitchLink_.get(); }
  SwitchLink* oPedLink() const { return oPedLink_.get(); }
  const common::TConnectionInfo* oSwitchConnectionInfo() const {
    return oSwitchConnectionInfo_.get();
  }
  const common::TConnectionInfo* oPedConnectionInfo() const { return oPedConnectionInfo_.get(); }

 private:
  int32_t Start(bool connect_to_server, bool initialise_tallomax, int32_t index, bool force_index);
  void SetSocketConnectionInfo(common::TConnectionInfo& oConnInfo, bool bSwitch) const;
  void SetSerialConnectionInfo(common::TConnectionInfo& oConnInfo, bool bSwitch) const;
  void StartIdleTimer();
  void StopIdleTimer();
  // The link is dead when a probe answers 1 or 2.
  static bool Dead(int32_t probe) { return probe == 1 || probe == 2; }
  void SetError(int32_t code, std::string text);
  // The relay's state machine and the PIN-pad exchange, inside their
  // operations' boundaries.
  int32_t Relay(int32_t type, int32_t timeout_type, const std::string& out_packet,
                std::string& in_header, std::string& in_payload, QVClientTransInfo* tx_info);
  int32_t ExchangeWithPinPad(int32_t timeout_type, const std::string& out_packet,
                             std::string& in_header, std::string& in_payload);
  // Marks the start and the end of an exchange: monitor, busy flag, log side.
  void BeginExchange(int32_t log_side);
  // Opens an encrypted packet by the rule of DecryptPacket; the error goes
  // to `code` and `text`.
  int32_t Unwrap(const std::string& header, const std::string& payload, std::string& out_header,
                 std::string& out_payload, int32_t& type, int32_t& code, std::string& text) const;
  // The switch link's opener of the packets its idle and ping reads meet.
  std::shared_ptr<PacketOpener> MakePacketOpener();
  void EndExchange();

  std::unique_ptr<SwitchLink> oSwitchLink_;
  std::shared_ptr<common::TConnectionInfo> oSwitchConnectionInfo_;
  std::unique_ptr<SwitchLink> oPedLink_;
  std::shared_ptr<common::TConnectionInfo> oPedConnectionInfo_;
  std::shared_ptr<frmTimer> oIdleTimer_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  int32_t lIdleErrorCount_ = 0;
  bool bConnectionClosed_ = false;
  bool bRequestSent_ = false;
  // Read by Connected and StopClient, which another thread may call.
  std::atomic<bool> bCommsInProgress_{false};
  int32_t lConnectionIndex_ = 0;
};

}  // namespace qvclient
