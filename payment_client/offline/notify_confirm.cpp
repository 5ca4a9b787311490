/*
 * Tells the PIN pad how a transaction ended by sending it a notify-confirm request. Notify runs
 * NotifySteps under common::Guard and logs any failure. NotifySteps checks, in order, for a comms
 * object and connection control, a logged-in client and an intact connection. It then builds the
 * CSV payload and wraps it in a request header that carries the current client and merchant ids.
 * Last, it exchanges the packet and returns that exchange's result.
 */
#include "payment_client/offline/notify_confirm.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {

// Sets both error fields and returns 1, so each failing step can end with a single `return
// Fail(...)`.
int32_t TQvClientNotifyConfirm::Fail(int32_t code, std::string_view text) {
  lErrorCode_ = code;
  strErrorMessage_ = std::string(text);
  return 1;
}

int32_t TQvClientNotifyConfirm::Notify(int32_t lConfirmType, const std::string& strAuthCode,
                                       const std::string& strAuthMessage) {
  // Guard is given the class and method names, both error fields and 1 as the failure result.
  const int32_t result =
      common::Guard(kClassName, "Notify", lErrorCode_, strErrorMessage_, int32_t{1},
                    [&] { return NotifySteps(lConfirmType, strAuthCode, strAuthMessage); });
  // Logging sits here, so a failure from any step is logged once, whether it was returned or
  // caught by Guard.
  if (result != 0) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

int32_t TQvClientNotifyConfirm::NotifySteps(int32_t lConfirmType, const std::string& strAuthCode,
                                            const std::string& strAuthMessage) {
  const auto& held = QVClient::State().oConnectionControl;
  // The first check that fails supplies the error, so a missing controller hides login and
  // connection problems.
  if (!QVClient::gIsCommsObjectCreated() || !held)
    return Fail(key_exchange::kNoControllerCode, key_exchange::kNoControllerText);
  TQVConnectionControl& control = *held;
  if (!control.IsClientLoggedIn())
    return Fail(key_exchange::kNotLoggedInCode, key_exchange::kNotLoggedInText);
  if (control.IsConnectionIntact("") != 0)
    return Fail(control.lErrorCode(), control.strErrorMessage());

  std::string payload, packet, answer;
  if (BuildPayload(payload, lConfirmType, strAuthCode, strAuthMessage) != 0) return 1;
  if (key_exchange::BuildRequest(kNotifyPacket, control.GetCurrentClientID(),
                                 control.GetCurrentMerchantID(), payload, packet, lErrorCode_,
                                 strErrorMessage_) != 0)
    return 1;
  // Straight to the PIN pad over a TCP/IP switch link. Any notify answer is
  // success, whatever it says.
  const bool to_pinpad = QVClient::RequireParms().lOperatingMode == QVPARMS_OM_TCPIPCOMMS;
  return key_exchange::Exchange(kNotifyPacket, kNotifyTimeout, packet, to_pinpad, kNotifyPacket,
                                answer, lErrorCode_, strErrorMessage_);
}

int32_t TQvClientNotifyConfirm::BuildPayload(std::string& strPayload, int32_t lConfirmType,
                                             const std::string& strAuthCode,
                                             const std::string& strAuthMessage) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, int32_t{1}, [&] {
    // Any value other than kAuthorised or kDeclined gives "C"; a value of 5, for example, is sent
    // as cancelled.
    const char* letter = lConfirmType == kAuthorised ? "A" : lConfirmType == kDeclined ? "D" : "C";
    std::vector<std::string> fields{letter, strAuthCode};
    // Below protocol 4.5 only the letter and the auth code are sent, and the message is dropped.
    if (QVClient::RequireParms().lTallomaxProtocolVersion >= PROTOCOLVER_45)
      fields.push_back(strAuthMessage);
    common::CSVRecord csv;
    // The build failure is thrown so that Guard turns it into 1 with the CSV object's text.
    if (csv.BuildPacket(fields, static_cast<int16_t>(fields.size()), strPayload) != 0)
      throw common::RuntimeFailure(csv.strErrorMessage());
    return 0;
  });
}

}  // namespace qvclient
