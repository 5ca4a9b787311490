#include "payment_client/offline/notify_confirm.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {

int32_t TQvClientNotifyConfirm::Fail(int32_t code, std::string_view text) {
  lErrorCode_ = code;
  strErrorMessage_ = std::string(text);
  return 1;
}

template <typename Source>
int32_t TQvClientNotifyConfirm::TakeError(const Source& source) {
  if constexpr (requires { source.lErrorCode(); })
    return Fail(source.lErrorCode(), source.strErrorMessage());
  else
    return Fail(source.lErrorCode, source.strErrorMessage());
}

int32_t TQvClientNotifyConfirm::Notify(int32_t lConfirmType, const std::string& strAuthCode,
                                       const std::string& strAuthMessage) {
  const int32_t result =
      common::Guard(kClassName, "Notify", lErrorCode_, strErrorMessage_, int32_t{1},
                    [&] { return NotifySteps(lConfirmType, strAuthCode, strAuthMessage); });
  if (result != 0) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

int32_t TQvClientNotifyConfirm::NotifySteps(int32_t lConfirmType, const std::string& strAuthCode,
                                            const std::string& strAuthMessage) {
  const auto& held = QVClient::State().oConnectionControl;
  if (!QVClient::gIsCommsObjectCreated() || !held) return Fail(kNotStartedCode, kNotStartedText);
  TQVConnectionControl& control = *held;
  if (!control.IsClientLoggedIn()) return Fail(kNotLoggedInCode, kNotLoggedInText);
  if (control.IsConnectionIntact("") != 0) return TakeError(control);

  std::string payload;
  if (BuildPayload(payload, lConfirmType, strAuthCode, strAuthMessage) != 0) return 1;
  TQVHeaderPkt header;
  header.lPacketType = kNotifyPacket;
  header.lPayLoadLength = static_cast<int32_t>(payload.size());
  header.lPacketDirection = 0;
  header.lAttempt = 1;
  header.lPktErrorCode = 0;
  header.strClientID = control.GetCurrentClientID();
  header.strMerchantID = control.GetCurrentMerchantID();
  std::string header_text;
  if (header.BuildPacket(header_text) != 0) return TakeError(header);

  // Straight to the PIN pad over a TCP/IP switch link.
  const bool to_pinpad = QVClient::RequireParms().lOperatingMode == QVPARMS_OM_TCPIPCOMMS;
  std::string in_header, in_payload;
  if (control.SendAndReceive(kNotifyPacket, kNotifyTimeout, header_text + payload, in_header,
                             in_payload, to_pinpad, nullptr) != 0)
    return TakeError(control);
  if (header.BreakOutPacket(in_header) != 0) return TakeError(header);
  switch (header.lPacketType) {
    case kNotifyPacket:
      return 0;
    case kErrorPacket:
      QVClient::gFilterError(header.lPktErrorCode, in_payload, lErrorCode_, strErrorMessage_);
      return 1;
    case kClosedPacket:
      return Fail(kClosedCode, kClosedText);
    default:
      return Fail(kUnexpectedCode, kUnexpectedText);
  }
}

int32_t TQvClientNotifyConfirm::BuildPayload(std::string& strPayload, int32_t lConfirmType,
                                             const std::string& strAuthCode,
                                             const std::string& strAuthMessage) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, int32_t{1}, [&] {
    const char* letter = lConfirmType == kAuthorised ? "A" : lConfirmType == kDeclined ? "D" : "C";
    std::vector<std::string> fields{letter, strAuthCode};
    if (QVClient::RequireParms().lTallomaxProtocolVersion >= PROTOCOLVER_45)
      fields.push_back(strAuthMessage);
    common::CSVRecord csv;
    if (csv.BuildPacket(fields, static_cast<int16_t>(fields.size()), strPayload) != 0)
      throw common::RuntimeFailure(csv.strErrorMessage());
    return 0;
  });
}

}  // namespace qvclient
