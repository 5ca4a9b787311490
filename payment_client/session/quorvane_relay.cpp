// The transport's two exchanges: a request to the switch with the PIN-pad
// dialogue relayed in between, and a request straight to the PIN pad; and
// the wrapping and opening of encrypted packets that both use.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "common/failure.h"
#include "payment_client/link/client_encrypt.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/status_msg_pkt.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/quorvane_comms.h"
#include "platform/clock.h"

namespace qvclient {
namespace {

// Thrown by the helpers below when a required shared object or link is missing.
constexpr const char* kNotSet = "Object variable or With block variable not set";

// Packet types the exchanges treat apart.
constexpr int32_t kDelay = 6;
constexpr int32_t kError = 7;
constexpr int32_t kEncrypted = 23;
constexpr int32_t kPublicKey = 24;
constexpr int32_t kSessionKey = 25;
constexpr int32_t kStatus = 30;
constexpr int32_t kCloseCard = 36;
constexpr int32_t kPinBypass = 39;
constexpr int32_t kFallback = 41;
constexpr int32_t kCardReaderStatus = 47;
constexpr int32_t kPublicKeyForPinPad = 63;
// The payload type of the PIN pad's close-card answer.
constexpr int32_t kCloseCardResponsePayload = 18;

// The log's sides.
constexpr int32_t kSwitchSide = 0;
constexpr int32_t kPinPadSide = 1;

// The PIN-pad dialogue that a switch passes through the client.
bool IsDialogue(int32_t type) {
  // In kReadSwitch these types, along with encrypted packets, are relayed to the PIN pad only when
  // bInternalTallomaxComms is set.
  return (type >= 31 && type <= 38) || type == kCardReaderStatus || type == 57 || type == 66 ||
         type == 67;
}

// What the PIN pad may send back in the relay; anything else could end the
// exchange with an answer the switch never gave.
bool IsPinPadAnswer(int32_t type) {
  // For example, type 24 (a public key) is forwarded to the switch, but a status packet is not.
  // Status is handled before this test is reached, and anything still rejected becomes an error
  // packet.
  return type == kError || (type >= kEncrypted && type <= kSessionKey) || IsDialogue(type) ||
         type == kFallback;
}

// Requests that go to the PIN pad in clear even on its encrypted channel.
bool IsClearForPinPad(int32_t type) {
  // Consulted only by ExchangeWithPinPad, and only when lE2EEMode is non-zero; these types go out
  // unwrapped.
  switch (type) {
    case 4:
    case 10:
    case kPinBypass:
    case kCardReaderStatus:
    case 49:
    case 50:
    case 51:
    case 57:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
      return true;
    default:
      return false;
  }
}

// Throws instead of returning null, so callers always get a usable reference or an exception.
QVClientParms& SharedParms() {
  auto& parms = QVClient::State().oParms;
  if (!parms) throw common::RuntimeFailure(kNotSet);
  return *parms;
}

TQVConnectionControl& Control() {
  auto& control = QVClient::State().oConnectionControl;
  if (!control) throw common::RuntimeFailure(kNotSet);
  return *control;
}

SwitchLink& Require(SwitchLink* link) {
  if (!link) throw common::RuntimeFailure(kNotSet);
  return *link;
}

// The client's status from a status packet; a payload that does not split
// passes empty values, its failure logged when `log_failure` is set.
void SetStatusFrom(const std::string& payload, bool log_failure) {
  // Relay passes false, so a bad status payload there is silent; ExchangeWithPinPad passes true,
  // so the failure is logged. In both cases the status is cleared to an empty message and code 0.
  TQVClientStatusMsgPkt status;
  if (status.BreakOutPacket(payload) != 0) {
    if (log_failure)
      QVClient::gLog().LogErrorCodeAndMsg(status.lErrorCode(), status.strErrorMessage());
    QVClient::gSetStatus(std::string(), 0);
    return;
  }
  QVClient::gSetStatus(status.strStatusMessage(), status.lStatusCode());
}

platform::Deadline MaxReadDeadline(int32_t seconds) {
  // A negative or zero setting gives a deadline that expires at once. Callers check it only when
  // the setting is at least 1, so 0 turns off the maximum-read limit. For example, -5 becomes 0 s.
  return platform::Deadline::In(std::chrono::seconds(seconds > 0 ? seconds : 0));
}

// Opens the encrypted packets that the switch link's idle and ping reads meet.
class SwitchPacketOpener final : public PacketOpener {
 public:
  // Wraps a pointer to a const member unwrapper behind the PacketOpener interface. The opener
  // keeps a reference to the transport, so it must not outlive it.
  explicit SwitchPacketOpener(const TQuorvaneComms& comms,
                              int32_t (TQuorvaneComms::*unwrap)(const std::string&,
                                                                const std::string&, std::string&,
                                                                std::string&, int32_t&, int32_t&,
                                                                std::string&) const)
      : comms_(comms), unwrap_(unwrap) {}
  // The bool argument is ignored, and the packet type the unwrapper reports is dropped because
  // PacketOpener has no place for it.
  int32_t OpenPacket(const std::string& header, const std::string& payload, bool,
                     std::string& clear_header, std::string& clear_payload, int32_t& error_code,
                     std::string& error_message) override {
    int32_t type = 0;
    return (comms_.*unwrap_)(header, payload, clear_header, clear_payload, type, error_code,
                             error_message);
  }

 private:
  const TQuorvaneComms& comms_;
  int32_t (TQuorvaneComms::*unwrap_)(const std::string&, const std::string&, std::string&,
                                     std::string&, int32_t&, int32_t&, std::string&) const;
};

}  // namespace

std::shared_ptr<PacketOpener> TQuorvaneComms::MakePacketOpener() {
  // Unwrap is used because it reports errors through its out parameters and leaves the transport's
  // own error fields untouched.
  return std::make_shared<SwitchPacketOpener>(*this, &TQuorvaneComms::Unwrap);
}

void TQuorvaneComms::BeginExchange(int32_t log_side) {
  // Stopping the idle timer first keeps the monitor from pinging on the link during the exchange.
  // The in-progress flag is what makes StopClient refuse and makes Connected answer without
  // touching the link.
  StopIdleTimer();
  bCommsInProgress_ = true;
  QVClient::gClearStatus();
  QVClient::gLog().SetCommsLink(log_side);
}

void TQuorvaneComms::EndExchange() {
  bCommsInProgress_ = false;
  // The flag is cleared before the timer restarts. The log always returns to the switch side,
  // whichever side the exchange started on.
  StartIdleTimer();
  QVClient::gLog().SetCommsLink(kSwitchSide);
}

int32_t TQuorvaneComms::SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                                       const std::string& strOutPacket, std::string& strInHeader,
                                       std::string& strInPayload, QVClientTransInfo* oTxInfo) {
  BeginExchange(kSwitchSide);
  // Cleared before each exchange, so afterwards it tells whether the request may have reached the
  // switch, even when the exchange failed.
  bRequestSent_ = false;
  const int32_t result =
      common::Guard(kClassName, "SendAndReceive", lErrorCode_, strErrorMessage_, 1, [&] {
        return Relay(lPacketType, lPacketTimeoutType, strOutPacket, strInHeader, strInPayload,
                     oTxInfo);
      });
  // This runs after Guard returns, so the idle timer restarts only once the whole relay is over.
  EndExchange();
  return result;
}

int32_t TQuorvaneComms::Relay(int32_t type, int32_t timeout_type, const std::string& out_packet,
                              std::string& in_header, std::string& in_payload,
                              QVClientTransInfo* tx_info) {
  // The exchange starts by sending to the switch and reading its answer. Dialogue and key packets
  // are forwarded to the PIN pad, and the PIN pad's answer goes back to the switch, looping until
  // the switch sends something that is not relayed. PIN-pad failures become an error packet for
  // the switch instead of ending the exchange. Only kSendSwitch and kReadSwitch reach kFinish with
  // a failure, so result stays 1 unless a final answer arrives.
  enum class State { kSendSwitch, kReadSwitch, kSendPinPad, kReadPinPad, kErrorPacket, kFinish };
  const QVClientParms& parms = SharedParms();
  const bool internal = parms.bInternalTallomaxComms;
  const int32_t mode = parms.lTallomaxConnectionMode;
  common::TQVClientLog& log = QVClient::gLog();

  std::string packet = out_packet;
  // The switch packet whose relay is under way: an error packet built for it
  // is wrapped as that packet would have been.
  int32_t relayed_type = type;
  int32_t result = 1;
  platform::Deadline ped_deadline = platform::Deadline::Never();
  State state = State::kSendSwitch;
  // Answering a PIN-pad bypass question skips the switch and goes straight to the waiting PIN pad.
  if (internal && type == kPinBypass) {
    // The till's answer to the PIN pad's bypass question, in the PIN pad's version.
    if (!strPedVersion.empty())
      packet.replace(0, std::min<size_t>(3, packet.size()), strPedVersion);
    state = State::kSendPinPad;
  }
  auto drop_ped_per_answer = [&] {
    // Only in disconnect-after-response mode is the PIN pad dropped after each of its answers.
    if (mode == QVPARMS_CM_DISCONNECTAFTERRESPONSE) Require(oPedLink_.get()).Disconnect();
  };
  auto switch_failed = [&] {
    log.LogErrorCodeAndMsg(oSwitchLink_->lErrorCode(), oSwitchLink_->strErrorMessage());
    // The link's own error is logged, and the caller sees the single closed-connection code
    // whatever the link reported.
    SetError(kClosedCode, kClosedText);
  };
  auto parsed_direction = [](const std::string& header) {
    TQVHeaderPkt parsed;
    // An unparsable header gives -1. A fallback packet with such a header is relayed, since -1 is
    // not 1, but a key packet is not, since -1 is not 0.
    return parsed.BreakOutPacket(header) == 0 ? parsed.lPacketDirection : -1;
  };

  while (state != State::kFinish) {
    switch (state) {
      case State::kSendSwitch: {
        log.SetCommsLink(kSwitchSide);
        SwitchLink& link = Require(oSwitchLink_.get());
        std::string wire;
        // When encryption fails, nothing has been sent, so bRequestSent_ stays false.
        if (EncryptPacket(packet, wire, type, false) != 0) {
          state = State::kFinish;
          break;
        }
        // From here the switch may have the request, whatever the send answers.
        bRequestSent_ = true;
        if (link.SendPacket(wire) != 0) {
          switch_failed();
          state = State::kFinish;
        } else {
          state = State::kReadSwitch;
        }
        break;
      }
      case State::kReadSwitch: {
        log.SetCommsLink(kSwitchSide);
        in_header.clear();
        in_payload.clear();
        SwitchLink& link = Require(oSwitchLink_.get());
        std::string header, payload;
        if (link.ReadPacket(GetTimeout(timeout_type), header, payload, true, true, false) != 0) {
          switch_failed();
          state = State::kFinish;
          break;
        }
        if (DecryptPacket(header, payload, in_header, in_payload, type) != 0) {
          state = State::kFinish;
          break;
        }
        bool relay = false;
        // Delay and status packets keep the state at kReadSwitch, so the switch is read again with
        // the same timeout.
        if (type == kDelay) {
          break;
        } else if (type == kStatus) {
          SetStatusFrom(in_payload, false);
          break;
        } else if (type == kEncrypted || IsDialogue(type)) {
          relay = internal;
        } else if (type == kFallback) {
          relay = internal && parsed_direction(in_header) != 1;
        } else if (type == kPublicKey || type == kSessionKey) {
          // Key packets are relayed by direction alone, even when internal comms are off.
          relay = parsed_direction(in_header) == 0;
        }
        if (relay) {
          // The decrypted packet is forwarded as received. Its type is recorded so that an error
          // packet built later is wrapped as this packet would have been.
          packet = in_header + in_payload;
          relayed_type = type;
          state = State::kSendPinPad;
        } else {
          result = 0;
          state = State::kFinish;
        }
        break;
      }
      case State::kSendPinPad: {
        log.SetCommsLink(kPinPadSide);
        if (!oPedConnectionInfo_) throw common::RuntimeFailure(kNotSet);
        // The maximum-read deadline restarts with every packet sent to the PIN pad, not once per
        // exchange.
        ped_deadline = MaxReadDeadline(oPedConnectionInfo_->lMaxReadTimeout);
        SwitchLink& ped = Require(oPedLink_.get());
        // Here `type` is the switch packet being relayed, or the caller's type for a bypass
        // answer. A ping is requested only in disconnect-after-response mode, where the link may
        // have been dropped after the last answer.
        const bool ping = mode == QVPARMS_CM_DISCONNECTAFTERRESPONSE && type != kPinBypass &&
                          type != kStatus && type != kDelay;
        if (ped.Connect(oPedConnectionInfo_, ping, GetTimeout(kPingTimeoutIndex)) != 0 ||
            ped.SendPacket(packet) != 0) {
          SetError(ped.lErrorCode(), ped.strErrorMessage());
          state = State::kErrorPacket;
        } else {
          state = State::kReadPinPad;
        }
        break;
      }
      case State::kReadPinPad: {
        log.SetCommsLink(kPinPadSide);
        in_header.clear();
        in_payload.clear();
        SwitchLink& ped = Require(oPedLink_.get());
        std::string header, payload;
        // PIN-pad reads use the general PIN-pad timeout, not the timeout the caller chose for the
        // switch.
        if (ped.ReadPacket(GetTimeout(kTallomaxGeneralTimeoutIndex), header, payload, true, true,
                           false) != 0) {
          SetError(ped.lErrorCode(), ped.strErrorMessage());
          drop_ped_per_answer();
          state = State::kErrorPacket;
          break;
        }
        int32_t read_type = 0;
        if (DecryptPacket(header, payload, in_header, in_payload, read_type) != 0) {
          drop_ped_per_answer();
          state = State::kErrorPacket;
          break;
        }
        type = read_type;
        if (type == kDelay) {
          // The switch learns that the PIN pad is still at work.
          log.SetCommsLink(kSwitchSide);
          // The send's result is ignored, and the state stays kReadPinPad unless the limit below
          // has passed. For example, with lMaxReadTimeout 90, delays are forwarded until 90 s
          // after the send, and then an error packet goes to the switch.
          Require(oSwitchLink_.get()).SendPacket(in_header);
          log.SetCommsLink(kPinPadSide);
          if (oPedConnectionInfo_->lMaxReadTimeout >= 1 && ped_deadline.Expired()) {
            SetError(SwitchLinkBase::kMaxReadCode, SwitchLinkBase::kMaxReadText);
            state = State::kErrorPacket;
          }
        } else if (type == kStatus) {
          SetStatusFrom(in_payload, false);
        } else if (type == kPinBypass) {
          // The till answers the bypass question; the link stays open for it.
          strPedVersion = in_header.substr(0, 3);
          result = 0;
          state = State::kFinish;
        } else if (IsPinPadAnswer(type)) {
          // When settlement is not done by Quorvane, the close-card answer is read into tx_info
          // before being passed on; the extra data is discarded.
          if (type == kCloseCard && parms.bSettlementNotByQuorvane && tx_info) {
            TQVExtraPacketData extra;
            TQVPayLoadPacket().BreakOutPacket(kCloseCardResponsePayload, *tx_info, in_payload,
                                              &extra);
          }
          // The PIN pad's answer becomes the next packet sent to the switch, and the loop
          // continues.
          packet = in_header + in_payload;
          drop_ped_per_answer();
          state = State::kSendSwitch;
        } else {
          // Never the caller's answer: the switch hears of it and decides.
          log.Logit(kUnexpectedPedPacketLog + in_header, true);
          SetError(kUnexpectedPacketCode, kUnexpectedPacketText);
          drop_ped_per_answer();
          state = State::kErrorPacket;
        }
        break;
      }
      case State::kErrorPacket:
        // The packet is built from whatever SetError stored last, so the switch hears the PIN-pad
        // failure's own code and text.
        packet = BuildErrorPacket(strErrorMessage_, lErrorCode_);
        type = relayed_type;
        state = State::kSendSwitch;
        break;
      case State::kFinish:
        break;
    }
  }
  // In disconnect-after-card-enquiry-or-auth mode the PIN pad is dropped once the relay ends. The
  // exception is when the last type seen is a bypass, where the link stays open for the till's
  // answer.
  if (mode == QVPARMS_CM_DISCONNECTAFTERCARDENQORAUTH && internal && type != kPinBypass &&
      oPedLink_)
    oPedLink_->Disconnect();
  return result;
}

int32_t TQuorvaneComms::TxSendAndReceive(int32_t lPacketTimeoutType,
                                         const std::string& strOutPacket, std::string& strInHeader,
                                         std::string& strInPayload) {
  // Opened on the PIN-pad side of the log; EndExchange still returns the log to the switch side.
  BeginExchange(kPinPadSide);
  bRequestSent_ = false;
  const int32_t result =
      common::Guard(kClassName, "TxSendAndReceive", lErrorCode_, strErrorMessage_, 1, [&] {
        return ExchangeWithPinPad(lPacketTimeoutType, strOutPacket, strInHeader, strInPayload);
      });
  EndExchange();
  return result;
}

int32_t TQuorvaneComms::ExchangeWithPinPad(int32_t timeout_type, const std::string& out_packet,
                                           std::string& in_header, std::string& in_payload) {
  const QVClientParms& parms = SharedParms();
  if (!oPedConnectionInfo_) throw common::RuntimeFailure(kNotSet);
  const int32_t max_read = oPedConnectionInfo_->lMaxReadTimeout;
  // The deadline is fixed once, before sending, and is checked only after delay or status packets.
  const platform::Deadline deadline = MaxReadDeadline(max_read);

  TQVHeaderPkt header;
  // The outgoing header is parsed only to learn the packet type, which decides whether the packet
  // is wrapped.
  if (header.BreakOutPacket(out_packet) != 0) {
    SetError(header.lErrorCode, header.strErrorMessage());
    return 1;
  }
  std::string packet = out_packet;
  if (parms.lE2EEMode != 0 && !IsClearForPinPad(header.lPacketType)) {
    std::string wrapped;
    if (EncryptPacket(out_packet, wrapped, header.lPacketType, true) != 0) return 1;
    packet = std::move(wrapped);
  }

  SwitchLink& ped = Require(oPedLink_.get());
  // Unlike Relay's connect, this one never asks for a ping.
  if (ped.Connect(oPedConnectionInfo_, false, GetTimeout(kPingTimeoutIndex)) != 0) {
    SetError(ped.lErrorCode(), ped.strErrorMessage());
    return 1;
  }
  int32_t result = 1;
  int32_t type = 0;
  if (ped.SendPacket(packet) != 0) {
    SetError(ped.lErrorCode(), ped.strErrorMessage());
  } else {
    for (;;) {
      std::string head, payload;
      if (ped.ReadPacket(GetTimeout(timeout_type), head, payload, true, true, false) != 0) {
        SetError(ped.lErrorCode(), ped.strErrorMessage());
        break;
      }
      TQVHeaderPkt received;
      if (received.BreakOutPacket(head) != 0) {
        SetError(received.lErrorCode, received.strErrorMessage());
        break;
      }
      // Encrypted answers are opened with the PIN-pad session key in OFB, and the inner header is
      // parsed again to get the real type.
      if (received.lPacketType == kEncrypted) {
        TQVClientEncrypt encrypt;
        if (encrypt.BreakOutPacket(TQVClientEncrypt::kAesOfb, payload, head, payload,
                                   Control().GetTxAesSessionKey(),
                                   Control().GetTxAesInitVector()) != 0) {
          SetError(encrypt.lErrorCode(), encrypt.strErrorMessage());
          break;
        }
        if (received.BreakOutPacket(head) != 0) {
          SetError(received.lErrorCode, received.strErrorMessage());
          break;
        }
      }
      // The outputs are overwritten by every packet read, including status and delay packets, so
      // after a failure they hold the last packet read.
      in_header = head;
      in_payload = payload;
      type = received.lPacketType;
      // Status and delay packets keep the loop reading; any other type is the answer and gives 0.
      if (type == kStatus) {
        SetStatusFrom(in_payload, true);
      } else if (type != kDelay) {
        result = 0;
        break;
      }
      if (max_read >= 1 && deadline.Expired()) {
        SetError(SwitchLinkBase::kMaxReadCode, SwitchLinkBase::kMaxReadText);
        break;
      }
    }
  }
  // The link is closed after every exchange, except when the answer is a bypass question, which
  // leaves it open for the till's reply.
  if (!(result == 0 && type == kPinBypass)) ped.Disconnect();
  return result;
}

int32_t TQuorvaneComms::EncryptPacket(const std::string& strPacket, std::string& strOutPacket,
                                      int32_t lPacketType, bool bTallomax) {
  return common::Guard(kClassName, "EncryptPacket", lErrorCode_, strErrorMessage_, 1, [&] {
    strOutPacket.clear();
    // These packets pass through unwrapped. A public key passes only on the PIN-pad path; on the
    // switch path it may be a key enrolment.
    if ((bTallomax && lPacketType == kPublicKey) || lPacketType == kError ||
        lPacketType == kEncrypted || lPacketType == kSessionKey ||
        lPacketType == kPublicKeyForPinPad) {
      strOutPacket = strPacket;
      return 0;
    }
    TQVHeaderPkt header;
    if (header.BreakOutPacket(strPacket) != 0) {
      SetError(header.lErrorCode, header.strErrorMessage());
      return 1;
    }
    QVClientParms& parms = SharedParms();
    // The public key request of a key enrolment: the ids stay readable.
    const bool key_exchange = !header.strClientID.empty() && !header.strMerchantID.empty() &&
                              header.lPacketType == kPublicKey;
    int32_t level = TQVClientEncrypt::kAesCbc;
    if (key_exchange)
      parms.lEncryptionType = QVPARMS_EC_LEVEL2;
    else
      level = bSecureConnection ? TQVClientEncrypt::kAesOfb : parms.lEncryptionType;
    TQVConnectionControl& control = Control();
    std::string key, iv;
    if (bTallomax) {
      // The PIN-pad path overrides any level chosen above and uses the PIN-pad session key and IV.
      level = TQVClientEncrypt::kPinPad;
      key = control.GetTxAesSessionKey();
      iv = control.GetTxAesInitVector();
    } else {
      key = control.GetAesSessionKey();
      iv = control.GetAesInitVector();
    }
    TQVClientEncrypt encrypt;
    // A non-zero direction is passed as a flag, and the merchant and client IDs are given to the
    // builder, which is told when they belong to a key exchange.
    if (encrypt.BuildPacket(level, strPacket, strOutPacket, key, iv, header.lPacketDirection != 0,
                            header.strMerchantID, header.strClientID, key_exchange) != 0) {
      SetError(encrypt.lErrorCode(), encrypt.strErrorMessage());
      return 1;
    }
    return 0;
  });
}

int32_t TQuorvaneComms::DecryptPacket(const std::string& strHeader, const std::string& strPayload,
                                      std::string& strOutHeader, std::string& strOutPayload,
                                      int32_t& lPacketType) {
  return common::Guard(kClassName, "DecryptPacket", lErrorCode_, strErrorMessage_, 1, [&] {
    int32_t code = 0;
    std::string text;
    // Errors from Unwrap are stored in the transport's error fields, which Unwrap itself, being
    // const, cannot do.
    if (Unwrap(strHeader, strPayload, strOutHeader, strOutPayload, lPacketType, code, text) != 0) {
      SetError(code, std::move(text));
      return 1;
    }
    return 0;
  });
}

int32_t TQuorvaneComms::Unwrap(const std::string& header, const std::string& payload,
                               std::string& out_header, std::string& out_payload, int32_t& type,
                               int32_t& code, std::string& text) const {
  out_header.clear();
  out_payload.clear();
  TQVHeaderPkt parsed;
  if (parsed.BreakOutPacket(header) != 0) {
    code = parsed.lErrorCode;
    text = parsed.strErrorMessage();
    return 1;
  }
  // Plain packets, and encrypted packets whose payload is already PIN-pad encrypted, pass through
  // as they are with their outer type. PIN-pad packets are opened later, at the PIN pad itself.
  if (parsed.lPacketType != kEncrypted || TQVClientEncrypt::IsTallomaxEncryptedPacket(payload)) {
    out_header = header;
    out_payload = payload;
    type = parsed.lPacketType;
    return 0;
  }
  const int32_t level =
      bSecureConnection ? TQVClientEncrypt::kAesOfb : SharedParms().lEncryptionType;
  TQVConnectionControl& control = Control();
  TQVClientEncrypt encrypt;
  if (encrypt.BreakOutPacket(level, payload, out_header, out_payload, control.GetAesSessionKey(),
                             control.GetAesInitVector()) != 0) {
    code = encrypt.lErrorCode();
    text = encrypt.strErrorMessage();
    return 1;
  }
  // The decrypted inner header gives the real type. For example, an outer type 23 can carry a
  // status packet of type 30.
  if (parsed.BreakOutPacket(out_header) != 0) {
    code = parsed.lErrorCode;
    text = parsed.strErrorMessage();
    return 1;
  }
  type = parsed.lPacketType;
  return 0;
}

// Builds an error packet addressed with the current merchant and client IDs, with the message as
// its payload. The header's length field is the message's byte count, so a 12-byte message gives
// lPayLoadLength 12.
std::string TQuorvaneComms::BuildErrorPacket(const std::string& strMessage, int32_t lPktErrorCode) {
  try {
    TQVConnectionControl& control = Control();
    TQVHeaderPkt header;
    header.lPacketDirection = 1;
    header.lPacketType = kError;
    header.lPktErrorCode = lPktErrorCode;
    header.lAttempt = 1;
    header.strMerchantID = control.GetCurrentMerchantID();
    header.strClientID = control.GetCurrentClientID();
    header.lPayLoadLength = static_cast<int32_t>(strMessage.size());
    std::string packet;
    // Any failure, including a missing controller, gives an empty string instead of an exception.
    if (header.BuildPacket(packet) != 0) return {};
    return packet + strMessage;
  } catch (...) {
    return {};
  }
}

}  // namespace qvclient
