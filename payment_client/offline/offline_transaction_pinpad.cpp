// TQVOfflineTransaction: the dialogue with the PIN entry device in offline
// mode. One EMV step is one request and one answer sent straight to the PIN
// pad; the fallback query, the secure channel's key exchange and the
// confirmation of a transaction kept in the PIN pad's own store go the same
// way.
#include <array>
#include <memory>

#include "common/encryption.h"
#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/public_key.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/session_key.h"
#include "payment_client/link/strict_number.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {

namespace {

// Indexes of the time-out settings of the PIN pad's EMV steps and of its
// confirmation.
constexpr int32_t kEmvTimeout = 21;
constexpr int32_t kConfirmTimeout = 30;

// Packet type of the confirmation request. It is also one of the two answer types ReadAnswer
// accepts, and SendAndReceive gets it as its first argument where the EMV steps pass 0.
constexpr int32_t kConfirmPacket = 50;
// The second header type accepted as the confirmation's answer.
constexpr int32_t kConfirmAnswer = 53;
// The header type the PIN pad answers pre-online with when it asks about PIN bypass.
// HandleEmvRequestAndResponse then returns kAskPinBypass and parses no payload.
constexpr int32_t kPinBypassQuestion = 39;
// Given to ReadAnswer as the second accepted type for every EMV step except pre-online, so those
// steps accept only their own answer type.
constexpr int32_t kNoOtherAnswer = -1;
// The packet types whose codes tell the PIN pad who asks a fallback query.
constexpr int32_t kCardEnquiryPacket = 5;
constexpr int32_t kAuthorisationPacket = 3;
// The fingerprint of the PIN pad's key: the start of the SHA-1 of its text.
constexpr int32_t kSha1 = 0;
// Only the first 16 characters of the hash go into the log line.
constexpr size_t kFingerprintLength = 16;

// What one EMV step builds, sends, accepts and parses.
struct EmvStep {
  // The payload type that TQVPayLoadPacket::BuildPacket builds the request body as.
  int32_t request_payload;
  // The header packet type of the request.
  int32_t packet_type;
  // The header direction; only the PIN-bypass answer entry uses 1.
  int32_t direction;
  // The header type ReadAnswer accepts in reply. The bypass answer entry reuses pre-online's 33
  // and 13, so its reply is read as a pre-online answer.
  int32_t answer_type;
  // The payload type the reply body is broken out as.
  int32_t answer_payload;
};
// Selected by the position lStep gives, so each entry's place must match the step constants this
// file compares lStep with (kEmvOpenCard, kEmvAddAmount, kEmvPreOnline, kEmvFallback).
constexpr std::array<EmvStep, 6> kEmvSteps = {{
    {8, 31, 0, 31, 9},    // open card
    {10, 32, 0, 32, 11},  // add amount
    {12, 33, 0, 33, 13},  // pre-online
    {17, 36, 0, 36, 18},  // close card
    {16, 39, 1, 33, 13},  // the answer to the PIN-bypass question
    {22, 41, 0, 41, 23},  // fallback
}};

// A non-const twin of offline_module::Control. The exchanges here call SendAndReceive and
// GenerateSessionKeyAndIv on the connection control. It throws the same failure when no control
// exists.
TQVConnectionControl& Controller() {
  TQVConnectionControl* control = QVClient::State().oConnectionControl.get();
  if (control == nullptr) throw common::RuntimeFailure(offline_module::kNoObject);
  return *control;
}

// Writes nothing when there is no log object; `error` marks the line as an error.
void Log(std::string_view line, bool error) {
  if (const auto& log = QVClient::State().oLog) log->Logit(std::string(line), error);
}

}  // namespace

// Returns 0 only when the reply header parses and its type is one of the two accepted. For
// pre-online, 33 or 39 pass; for the confirmation, 50 or 53. answer_type_out is set as soon as the
// header parses, even if the type is then rejected.
int32_t TQVOfflineTransaction::ReadAnswer(const std::string& in_header,
                                          const std::string& in_payload, int32_t answer_type,
                                          int32_t other_answer_type, int32_t& answer_type_out) {
  TQVHeaderPkt header;
  if (header.BreakOutPacket(in_header) != 0) {
    SetError(header.lErrorCode, header.strErrorMessage());
    return 1;
  }
  answer_type_out = header.lPacketType;
  // For an error packet, gFilterError turns the PIN pad's error code and payload into lErrorCode_
  // and strErrorMessage_ directly.
  if (header.lPacketType == key_exchange::kErrorPacketType) {
    QVClient::gFilterError(header.lPktErrorCode, in_payload, lErrorCode_, strErrorMessage_);
    return 1;
  }
  if (header.lPacketType == key_exchange::kClosedPacketType) {
    SetError(kClosedCode, kClosedText);
    return 1;
  }
  if (header.lPacketType == answer_type || header.lPacketType == other_answer_type) return 0;
  SetError(kUnexpectedCode, kUnexpectedText);
  return 1;
}

// Runs one EMV step inside Guard, which records a thrown failure and returns 1. The result is 0,
// kAskPinBypass, kFallForward, or whatever RemapEmvFailure makes of a failed exchange.
int32_t TQVOfflineTransaction::HandleEmvRequestAndResponse(int32_t lStep,
                                                           QVClientTransInfo& oTxInfo,
                                                           TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "HandleEmvRequestAndResponse", lErrorCode_, strErrorMessage_,
      int32_t{1}, [&]() -> int32_t {
        // A step outside 0 to 5 is an invalid call, thrown before the table is indexed.
        if (lStep < 0 || lStep >= static_cast<int32_t>(kEmvSteps.size()))
          throw common::RuntimeFailure(common::kRuntimeInvalidCall);
        const EmvStep& step = kEmvSteps[static_cast<size_t>(lStep)];
        const auto exchange = [&]() -> int32_t {
          TQVConnectionControl& control = Controller();
          // Only the first two steps clear lForceOnline before building. Later steps send whatever
          // earlier answers left in it.
          if (lStep == kEmvOpenCard || lStep == kEmvAddAmount)
            oTxInfo.lForceOnline = QVTRANSINFO_FO_DONTFORCE;
          TQVPayLoadPacket payload;
          std::string body;
          if (payload.BuildPacket(step.request_payload, oTxInfo, body, &oExtraInfo) != 0) {
            SetError(payload.lErrorCode(), payload.strErrorMessage());
            return 1;
          }
          TQVHeaderPkt header;
          header.lPacketType = step.packet_type;
          header.lPacketDirection = step.direction;
          header.lAttempt = 1;
          header.lPktErrorCode = 0;
          header.strClientID = control.GetCurrentClientID();
          header.strMerchantID = control.GetCurrentMerchantID();
          // The header carries the length of the body already built, which is why the body is
          // built first.
          header.lPayLoadLength = static_cast<int32_t>(body.size());
          std::string head;
          if (header.BuildPacket(head) != 0) {
            SetError(header.lErrorCode, header.strErrorMessage());
            return 1;
          }
          // Runs after both packets are built and before anything is sent. It returns 0 at once
          // when end-to-end encryption is off or a session key and IV are already held. Its
          // failure is remapped like a send failure.
          if (EstablishSecureTxChannel() != 0) return 1;
          std::string in_header, in_payload;
          if (control.SendAndReceive(0, kEmvTimeout, head + body, in_header, in_payload, true,
                                     &oTxInfo) != 0) {
            SetError(control.lErrorCode(), control.strErrorMessage());
            return 1;
          }
          int32_t answer_type = 0;
          if (ReadAnswer(in_header, in_payload, step.answer_type,
                         lStep == kEmvPreOnline ? kPinBypassQuestion : kNoOtherAnswer,
                         answer_type) != 0)
            return 1;
          // A bypass question carries no step payload to parse. The caller must ask and then send
          // the bypass-answer entry.
          if (answer_type == kPinBypassQuestion) return kAskPinBypass;
          if (payload.BreakOutPacket(step.answer_payload, oTxInfo, in_payload, &oExtraInfo) != 0) {
            SetError(payload.lErrorCode(), payload.strErrorMessage());
            return 1;
          }
          // A fall-forward answer is logged and returned as its own result rather than as success.
          if (oTxInfo.lResponseCode == QVTRANSINFO_RC_FALLFORWARD) {
            Log(kFallForwardLine, false);
            return kFallForward;
          }
          return 0;
        };
        const int32_t result = exchange();
        // Only a plain 1 is remapped; kAskPinBypass and kFallForward pass through unchanged. A
        // failure thrown inside `exchange` leaves the lambda, so Guard returns 1 without a remap.
        return result == 1 ? RemapEmvFailure(lStep, oExtraInfo) : result;
      });
}

// Turns the error left by a failed step into a result, keyed on lErrorCode_. lErrorCode_ itself is
// left as it was. For example, kPinPadTimedOut at pre-online without an external swipe gives
// kUseStripe and logs the cannot-connect line. At the fallback step it gives 0, with the fallback
// authorised.
int32_t TQVOfflineTransaction::RemapEmvFailure(int32_t lStep, TQVExtraPacketData& oExtraInfo) {
  const bool external_swipe = offline_module::Parms().bExternalSwipe;
  int32_t result = 1;
  switch (lErrorCode_) {
    // A swipe on the till always means the stripe, whatever bExternalSwipe says. Neither log
    // branch below matches it, so nothing is logged.
    case kSwipeOnTill:
      result = kUseStripe;
      break;
    case kSmartCardSilent:
    case kPinPadTimedOut:
    case kPinPadPortHeld:
      if (lStep == kEmvFallback) {
        // A PIN pad that cannot be reached allows the fallback.
        oExtraInfo.lFallbackResponse = QVTRANSINFO_RC_AUTHORISED;
        result = 0;
      } else {
        result = external_swipe ? 1 : kUseStripe;
      }
      break;
    default:
      // Any other error stays 1 and logs nothing.
      return 1;
  }
  // The log lines are written only when the swipe is not external.
  if (!external_swipe) {
    if (lErrorCode_ == kPinPadTimedOut || lErrorCode_ == kPinPadPortHeld) {
      Log(kCannotConnectLine, true);
    } else if (lErrorCode_ == kSmartCardSilent) {
      Log(kSmartCardLine, true);
    }
  }
  return result;
}

int32_t TQVOfflineTransaction::PrepareTransactionObjectForCloseCard(
    QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo) {
  return common::Guard(offline_module::kClass, "PrepareTransactionObjectForCloseCard", lErrorCode_,
                       strErrorMessage_, int32_t{1}, [&]() -> int32_t {
                         // A chip card that went on from another entry keeps what it has.
                         if (oExtraInfo.lTrueDataEntry == QVTRANSINFO_DE_DIPPED &&
                             oTxInfo.lDataEntry != QVTRANSINFO_DE_DIPPED)
                           return 0;
                         // A contactless card with no response, left for QV to decide, is checked
                         // against the floor limit. With a limit of 3000, a sale of 3000 is
                         // authorised and 3001 is referred.
                         if (oTxInfo.lResponseCode == QVTRANSINFO_RC_NONE &&
                             oTxInfo.lDataEntry == QVTRANSINFO_DE_TAPPED &&
                             oTxInfo.lForceOnline == QVTRANSINFO_FO_QVDECIDE) {
                           // A contactless card is decided against the floor limit.
                           oTxInfo.lResponseCode =
                               StrictCLng(oTxInfo.strSaleAmount) <= oExtraInfo.lFloorLimit
                                   ? QVTRANSINFO_RC_AUTHORISED
                                   : QVTRANSINFO_RC_REFERRED;
                         } else if (oTxInfo.lResponseCode != QVTRANSINFO_RC_AUTHORISED &&
                                    oTxInfo.lResponseCode != QVTRANSINFO_RC_REFERRED &&
                                    oTxInfo.lResponseCode != QVTRANSINFO_RC_DECLINED) {
                           // Any other response becomes referred, so after this branch the
                           // response is authorised, referred or declined.
                           oTxInfo.lResponseCode = QVTRANSINFO_RC_REFERRED;
                         }
                         // Both paths past the early return mark the authorisation as
                         // device-generated.
                         oTxInfo.lAuthSource = QVTRANSINFO_AS_DEVICEGENAUTH;
                         return 0;
                       });
}

// Asks the PIN pad whether fallback is allowed and writes the answer to bFallback. bFallback is
// left untouched when the step gives anything but 0.
int32_t TQVOfflineTransaction::ProcessFallbackRequest(int32_t lRequestType,
                                                      QVClientTransInfo& oTxInfo, bool& bFallback,
                                                      bool bClearFallback) {
  return common::Guard(
      offline_module::kClass, "ProcessFallbackRequest", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        // Without its own link to the PIN pad the client always allows it.
        if (!parms.bInternalTallomaxComms) {
          bFallback = true;
          return 0;
        }
        TQVExtraPacketData extra;
        // The card reader index is -1 under end-to-end encryption and 0 otherwise.
        extra.lCardReaderIndex = parms.lE2EEMode != 0 ? -1 : 0;
        // Dipped or keyed entry, or the caller's bClearFallback, clears the fallback. Otherwise
        // the packet type code tells the PIN pad whether a card enquiry or an authorisation is
        // asking. Any other request type sends neither.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED ||
            oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED || bClearFallback) {
          extra.bClearFallback = true;
        } else if (lRequestType == kCardEnquiry) {
          extra.strPacketType = TQVHeaderPkt::GetPacketTypeIDStr(kCardEnquiryPacket);
        } else if (lRequestType == kAuthorisation) {
          extra.strPacketType = TQVHeaderPkt::GetPacketTypeIDStr(kAuthorisationPacket);
        }
        // The extra data is local, so only lFallbackResponse is read back. RemapEmvFailure can set
        // it to authorised when the PIN pad is unreachable, which yields bFallback true with a
        // result of 0.
        const int32_t result = HandleEmvRequestAndResponse(kEmvFallback, oTxInfo, extra);
        if (result == 0) bFallback = extra.lFallbackResponse == QVTRANSINFO_RC_AUTHORISED;
        return result;
      });
}

// Makes sure a transmit AES session key and IV exist before an EMV step is sent. The key exchange
// runs only while either of them is empty.
int32_t TQVOfflineTransaction::EstablishSecureTxChannel() {
  return common::Guard(
      offline_module::kClass, "EstablishSecureTxChannel", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        if (parms.lE2EEMode == 0) return 0;
        TQVConnectionControl& control = Controller();
        if (!control.GetTxAesSessionKey().empty() && !control.GetTxAesInitVector().empty())
          return 0;
        // The PIN pad's key lives in this object only; it is never written
        // to the key file.
        TQvEncryptionKeyFile key;
        TQVClientPublicKey public_key;
        // Fetches the PIN pad's public key and key index into `key` for this merchant and client.
        if (public_key.GetPublicKey(key, false, control.GetCurrentMerchantID(),
                                    control.GetCurrentClientID(), true) != 0) {
          SetError(public_key.lErrorCode(), public_key.strErrorMessage());
          return 1;
        }
        // The key is taken as the PIN pad sends it; its fingerprint lets a
        // person compare it with the device's.
        common::TEncryption encryption;
        std::string hash;
        if (encryption.GenerateHash(kSha1, key.strKey, hash) != 0) {
          SetError(common::kUnexpectedFailureCode, encryption.strErrorMessage());
          return 1;
        }
        Log(std::string(kFingerprintLine) + hash.substr(0, kFingerprintLength), false);
        // The session key and IV are read back from the control below, so they must be generated
        // first.
        if (control.GenerateSessionKeyAndIv(parms.lEncryptionType, true) != 0) {
          SetError(control.lErrorCode(), control.strErrorMessage());
          return 1;
        }
        TQVClientSessionKey session_key;
        // Sends the new session key and IV to the PIN pad under its public key, together with the
        // key index it reported.
        if (session_key.SendSessionKey(key.strKey, control.GetTxAesSessionKey(),
                                       control.GetTxAesInitVector(), key.lKeyIndex, true) != 0) {
          SetError(session_key.lErrorCode(), session_key.strErrorMessage());
          return 1;
        }
        return 0;
      });
}

// Confirms, declines or cancels a transaction kept in the PIN pad's own store. It builds the
// confirm payload, wraps it in a kConfirmPacket header, sends it, checks the answer type and
// parses the reply into oTxInfo.
int32_t TQVOfflineTransaction::ConfirmTransactionOnDevice(int32_t lRequestType,
                                                          QVClientTransInfo& oTxInfo,
                                                          TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "ConfirmTransactionOnDevice", lErrorCode_, strErrorMessage_,
      int32_t{1}, [&]() -> int32_t {
        // Any request type other than declined or cancelled confirms as an authorisation.
        int32_t confirm_type = QVCONFIRMTRANS_CT_AUTHORISE;
        if (lRequestType == kConfirmDeclined) confirm_type = QVCONFIRMTRANS_CT_DECLINE;
        if (lRequestType == kConfirmCancelled) confirm_type = QVCONFRIMTRANS_CT_CANCEL;
        std::string payload;
        // The payload carries oExtraInfo's client ID, while the header carries the connection's
        // current client ID. No transaction info is passed, and the fuel flag is off.
        if (BuildConfirmPayload(oExtraInfo.strClientID, oTxInfo.lTransRefNo, confirm_type,
                                oTxInfo.strAuthCode, payload, true, nullptr, false) != 0)
          return 1;
        TQVConnectionControl& control = Controller();
        std::string packet;
        // BuildRequest writes its error straight into lErrorCode_ and strErrorMessage_, so no
        // SetError follows.
        if (key_exchange::BuildRequest(kConfirmPacket, control.GetCurrentClientID(),
                                       control.GetCurrentMerchantID(), payload, packet, lErrorCode_,
                                       strErrorMessage_) != 0)
          return 1;
        std::string in_header, in_payload;
        if (control.SendAndReceive(kConfirmPacket, kConfirmTimeout, packet, in_header, in_payload,
                                   true, &oTxInfo) != 0) {
          SetError(control.lErrorCode(), control.strErrorMessage());
          return 1;
        }
        int32_t answer_type = 0;
        if (ReadAnswer(in_header, in_payload, kConfirmPacket, kConfirmAnswer, answer_type) != 0)
          return 1;
        return BreakOutConfirmPayload(in_payload, oTxInfo);
      });
}

// Copies the arguments into a confirm packet and builds its request into strPacket. oTxInfo may be
// null and is passed on as a pointer.
int32_t TQVOfflineTransaction::BuildConfirmPayload(
    const std::string& strClientID, int32_t lTransRefNo, int32_t lConfirmType,
    const std::string& strAuthCode, std::string& strPacket, bool bUsingMervascoReader,
    QVClientTransInfo* oTxInfo, bool bFuelTransaction) {
  return common::Guard(offline_module::kClass, "BuildConfirmPayload", lErrorCode_, strErrorMessage_,
                       int32_t{1}, [&]() -> int32_t {
                         TQvConfirmPacket confirm;
                         confirm.lConfirmType = lConfirmType;
                         confirm.strClientID = strClientID;
                         confirm.lTransRefNo = lTransRefNo;
                         confirm.strAuthCode = strAuthCode;
                         confirm.bUsingMervascoReader = bUsingMervascoReader;
                         confirm.bFuelTransaction = bFuelTransaction;
                         confirm.oTxInfo = oTxInfo;
                         if (confirm.BuildRequestPacket(strPacket, false, true) != 0) {
                           SetError(confirm.lErrorCode(), confirm.strErrorMessage());
                           return 1;
                         }
                         return 0;
                       });
}

// The confirm packet breaks the reply out through a pointer to the caller's oTxInfo, so the
// caller's fields are written directly.
int32_t TQVOfflineTransaction::BreakOutConfirmPayload(const std::string& strPacket,
                                                      QVClientTransInfo& oTxInfo) {
  return common::Guard(offline_module::kClass, "BreakOutConfirmPayload", lErrorCode_,
                       strErrorMessage_, int32_t{1}, [&]() -> int32_t {
                         TQvConfirmPacket confirm;
                         confirm.oTxInfo = &oTxInfo;
                         if (confirm.BreakOutResponsePacket(strPacket) != 0) {
                           SetError(confirm.lErrorCode(), confirm.strErrorMessage());
                           return 1;
                         }
                         return 0;
                       });
}

}  // namespace qvclient
