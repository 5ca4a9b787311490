/*
 * Builds and runs the request and answer exchange that the key requests share. BuildRequest puts a
 * request header in front of a payload, and Exchange sends the packet through the process-wide
 * connection controller and checks the answer header's type. Both return 0 on success, or 1 with
 * the failure's code and text in the out-parameters, so a caller can run them in turn and pass the
 * same code and text on.
 */
#include "payment_client/link/key_exchange.h"

#include <memory>

#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient::key_exchange {

namespace {

// Sets both out-parameters and returns 1, so each failure path is a single return statement.
int32_t Fail(int32_t with_code, std::string_view with_text, int32_t& code, std::string& text) {
  code = with_code;
  text = with_text;
  return 1;
}

}  // namespace

int32_t BuildRequest(int32_t packet_type, const std::string& client_id,
                     const std::string& merchant_id, const std::string& payload,
                     std::string& packet, int32_t& code, std::string& text) {
  TQVHeaderPkt header;
  header.lPacketType = packet_type;
  header.lPacketDirection = 0;
  header.lAttempt = 1;
  header.lPktErrorCode = 0;
  header.strClientID = client_id;
  header.strMerchantID = merchant_id;
  header.lPayLoadLength = static_cast<int32_t>(payload.size());
  std::string head;
  if (header.BuildPacket(head) != 0)
    return Fail(header.lErrorCode, header.strErrorMessage(), code, text);
  packet = head + payload;
  return 0;
}

int32_t Exchange(int32_t send_type, int32_t timeout_kind, const std::string& packet, bool tallomax,
                 int32_t answer_type, std::string& answer_payload, int32_t& code, std::string& text,
                 int32_t other_answer_type) {
  // Copying the shared_ptr keeps the controller alive for the whole exchange, even if the state's
  // member is reset meanwhile.
  const std::shared_ptr<TQVConnectionControl> control = QVClient::State().oConnectionControl;
  if (!control) return Fail(kNoControllerCode, kNoControllerText, code, text);
  std::string in_header, in_payload;
  if (control->SendAndReceive(send_type, timeout_kind, packet, in_header, in_payload, tallomax,
                              nullptr) != 0)
    return Fail(control->lErrorCode(), control->strErrorMessage(), code, text);

  TQVHeaderPkt header;
  if (header.BreakOutPacket(in_header) != 0)
    return Fail(header.lErrorCode, header.strErrorMessage(), code, text);
  // other_answer_type defaults to -1, and the >= 0 test means no second type is accepted unless
  // one is given.
  if (header.lPacketType == answer_type ||
      (other_answer_type >= 0 && header.lPacketType == other_answer_type)) {
    answer_payload = in_payload;
    return 0;
  }
  switch (header.lPacketType) {
    case kErrorPacketType:
      code = header.lPktErrorCode;
      text = in_payload;
      // The error packet's code and payload text go through gFilterError, which writes its result
      // back into the same variables.
      QVClient::gFilterError(code, text, code, text);
      return 1;
    case kClosedPacketType:
      return Fail(kClosedCode, kClosedText, code, text);
    default:
      return Fail(kUnexpectedCode, kUnexpectedText, code, text);
  }
}

}  // namespace qvclient::key_exchange
