/*
 * Asks the switch, over the process's logged-in connection, whether it is answering in standin for
 * one card, and turns the answer into 0, 1 or 2. DoStandInCheck runs CheckSteps under
 * common::Guard. CheckSteps checks that the connection controller exists, is logged in and is
 * intact. It then takes the card data from the transaction (swiped or keyed) or from the PIN pad
 * through DoTallomaxAddAmount. It sends track 2 and the card number as a two-field CSV payload and
 * maps the answer packet's type. Every failure leaves its code and text in lErrorCode_ and
 * strErrorMessage_, set by Fail or copied from the failing component by TakeError.
 */
#include "payment_client/offline/standin_check.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

// The failure texts of this class's three catch-alls, as the class names them.
constexpr const char* kCheckClass = "TQvClientStandInCheck";
constexpr const char* kCheckMethod = "SoStandinCheck";
constexpr const char* kPayloadClass = "TQvClientStandinChec1k";
constexpr const char* kPayloadMethod = "BuildPayload";
constexpr const char* kAddAmountClass = "TQVClientStandinCheck";
constexpr const char* kAddAmountMethod = "DoTallomaxAddAmount";

// Codes and texts that CheckSteps sets itself, for states it finds before sending and for answer
// packets of the wrong type; the controller's own errors are copied instead.
constexpr int32_t kNotStartedCode = 30003;
constexpr const char* kNotStartedText = "Communications object not created. Must start client";
constexpr int32_t kNotLoggedInCode = 30006;
constexpr const char* kNotLoggedInText = "Client not currently logged into Quorvane";
constexpr int32_t kClosedCode = 30001;
constexpr const char* kClosedText = "Connection to Quorvane closed";
constexpr int32_t kUnexpectedCode = 30002;
constexpr const char* kUnexpectedText = "Got unexpected packet from Quorvane";

// Answer types that are not the request's own: the error packet, whose code and payload go through
// gFilterError, and the closed notice.
constexpr int32_t kErrorPacket = 7;
constexpr int32_t kClosedPacket = 18;
// PIN-pad add-amount request and response.
constexpr int32_t kAddAmountRequestPayload = 10;
constexpr int32_t kAddAmountResponsePayload = 11;
// The exponent when the currency lookup gives none.
constexpr int32_t kDefaultExponent = 2;

// The request header of the process's current login.
int32_t BuildHeader(TQVConnectionControl& control, int32_t type, const std::string& payload,
                    TQVHeaderPkt& header, std::string& text) {
  // Direction and attempt are fixed at 0 and 1, and the length is the payload's byte count. The
  // ids are read from the controller's current login, so the caller must already have checked that
  // it is logged in. The result is BuildPacket's, where 0 means the header text was built.
  header.lPacketType = type;
  header.lPayLoadLength = static_cast<int32_t>(payload.size());
  header.lPacketDirection = 0;
  header.lAttempt = 1;
  header.lPktErrorCode = 0;
  header.strClientID = control.GetCurrentClientID();
  header.strMerchantID = control.GetCurrentMerchantID();
  return header.BuildPacket(text);
}

}  // namespace

// The clear card number and track are passed to WipeText so they do not stay in the object's
// strings after it is gone.
TQvClientStandinCheck::~TQvClientStandinCheck() {
  QVClient::WipeText(strPAN_);
  QVClient::WipeText(strTrackData_);
}

// Returns 1 so the add-amount path can return it directly; CheckSteps discards it with the comma
// operator and returns kCheckFailed instead.
int32_t TQvClientStandinCheck::Fail(int32_t code, const std::string& text) {
  lErrorCode_ = code;
  strErrorMessage_ = text;
  return 1;
}

// Components expose their error code either as an accessor or as a field; the requires-expression
// chooses the right form at compile time. Like Fail, it returns 1.
template <typename Source>
int32_t TQvClientStandinCheck::TakeError(const Source& source) {
  if constexpr (requires { source.lErrorCode(); })
    return Fail(source.lErrorCode(), source.strErrorMessage());
  else
    return Fail(source.lErrorCode, source.strErrorMessage());
}

// The old values are wiped before the new ones are copied in, so a repeated check on the same
// object never keeps the previous card's data.
void TQvClientStandinCheck::SetCardData(const std::string& pan, const std::string& track) {
  QVClient::WipeText(strPAN_);
  QVClient::WipeText(strTrackData_);
  strPAN_ = pan;
  strTrackData_ = track;
}

// Guard is given kCheckFailed as its failure value, so a throw inside CheckSteps also ends as
// result 2 with the error fields set by Guard.
int32_t TQvClientStandinCheck::DoStandInCheck(QVClientTransInfo& oTxInfo) {
  return common::Guard(kCheckClass, kCheckMethod, lErrorCode_, strErrorMessage_, kCheckFailed,
                       [&] { return CheckSteps(oTxInfo); });
}

int32_t TQvClientStandinCheck::CheckSteps(QVClientTransInfo& oTxInfo) {
  TQVHeaderPkt header;
  const auto& held = QVClient::State().oConnectionControl;
  // The order of the three checks decides the code: no controller gives 30003, a controller that
  // is not logged in gives 30006, and a broken link gives the controller's own error.
  if (!held) return Fail(kNotStartedCode, kNotStartedText), kCheckFailed;
  TQVConnectionControl& control = *held;
  if (!control.IsClientLoggedIn()) return Fail(kNotLoggedInCode, kNotLoggedInText), kCheckFailed;
  if (control.IsConnectionIntact("") != 0) return TakeError(control), kCheckFailed;

  // For any other data entry (for example dipped or tapped) the transaction holds no card data to
  // send, so the PIN pad is read first. Its failure has already set and logged the error.
  if (oTxInfo.lDataEntry != QVTRANSINFO_DE_SWIPED && oTxInfo.lDataEntry != QVTRANSINFO_DE_KEYED) {
    if (DoTallomaxAddAmount(oTxInfo) != 0) return kCheckFailed;
  } else {
    // Taken from the transaction anew on each check, so a repeated check sends this transaction's
    // card data.
    SetCardData(oTxInfo.strPAN, oTxInfo.strTrack2Data);
  }
  std::string payload;
  // Failure has already stored the CSV error text with code and message.
  if (BuildPayload(payload) != 0) return kCheckFailed;
  std::string header_text;
  if (BuildHeader(control, kStandinPacket, payload, header, header_text) != 0)
    return TakeError(header), kCheckFailed;

  // One exchange: no reconnect, no new login.
  std::string in_header, in_payload;
  // The false argument keeps this exchange on the switch link rather than the PIN pad.
  const int32_t sent =
      control.SendAndReceive(kStandinPacket, kStandinTimeout, header_text + payload, in_header,
                             in_payload, false, nullptr);
  // Wiped straight after the send and before the result is looked at, so the clear card data is
  // also wiped on a failed send.
  QVClient::WipeText(payload);
  if (sent != 0) return TakeError(control), kCheckFailed;
  if (header.BreakOutPacket(in_header) != 0) return TakeError(header), kCheckFailed;
  // Only the switch's standin answer counts as one.
  if (header.lPacketType == kErrorPacket) {
    // The filter fills both error fields from the packet's error code and payload; for example,
    // the test expects text "Switch busy" for code 51201.
    QVClient::gFilterError(header.lPktErrorCode, in_payload, lErrorCode_, strErrorMessage_);
    return kCheckFailed;
  }
  if (header.lPacketType == kClosedPacket) return Fail(kClosedCode, kClosedText), kCheckFailed;
  if (header.lPacketType != kStandinPacket)
    return Fail(kUnexpectedCode, kUnexpectedText), kCheckFailed;
  // Example: an answer of "A" gives 0; "a", "D" or an empty payload give 1.
  return BreakOutStandInPayload(in_payload) ? kInStandin : kNotInStandin;
}

int32_t TQvClientStandinCheck::BuildPayload(std::string& strPayload) {
  // Track 2 comes first, then the card number. A field holding a comma is quoted, so track "41,11"
  // gives "\"41,11\"," followed by the number. The copies in `fields` are wiped whether or not the
  // build worked. A build failure is thrown so that Guard records the CSV text and returns 1.
  return common::Guard(kPayloadClass, kPayloadMethod, lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields{strTrackData_, strPAN_};
    common::CSVRecord csv;
    const int32_t built = csv.BuildPacket(fields, 2, strPayload);
    for (std::string& field : fields) QVClient::WipeText(field);
    if (built != 0) throw common::RuntimeFailure(csv.strErrorMessage());
    return 0;
  });
}

// Exact, case-sensitive comparison with the whole payload.
bool TQvClientStandinCheck::BreakOutStandInPayload(const std::string& strAnswer) const {
  return strAnswer != kNotInStandinAnswer;
}

// Unlike CheckSteps, every nonzero result here is logged, including a throw, which Guard turns
// into 1.
int32_t TQvClientStandinCheck::DoTallomaxAddAmount(const QVClientTransInfo& oTxInfo) {
  const int32_t result =
      common::Guard(kAddAmountClass, kAddAmountMethod, lErrorCode_, strErrorMessage_, 1,
                    [&] { return AddAmountSteps(oTxInfo); });
  if (result != 0) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

int32_t TQvClientStandinCheck::AddAmountSteps(const QVClientTransInfo& oTxInfo) {
  TQVConnectionControl& control = QVClient::RequireConnectionControl();
  const QVClientParms& parms = QVClient::RequireParms();

  // A record of its own for the device: the transaction's stays as it is.
  QVClientTransInfo request;
  request.strSaleAmount = oTxInfo.strSaleAmount;
  request.strCashAmount = oTxInfo.strCashAmount;
  request.strISOCode = oTxInfo.strISOCode;
  request.lDataEntry = oTxInfo.lDataEntry;
  request.lTransactionType = oTxInfo.lTransactionType;
  TQVExtraPacketData extra;
  int32_t exponent = kDefaultExponent;
  // A currency the configuration lacks goes without its numeric code.
  TQVCardConfiguration config;
  // The lookup is keyed by the offline configuration folder, the current merchant and client, and
  // the ISO code. On failure the exponent goes back to 2 because the call may have changed it.
  // Example: with "JPY,0,392" configured, the payload carries JPY, 392 and exponent 0.
  if (config.GetIsoCurrencyCodeNumericAndExponent(parms.strOfflineConfigFileLocation,
                                                  control.GetCurrentMerchantID(),
                                                  control.GetCurrentClientID(), oTxInfo.strISOCode,
                                                  extra.strIsoCurrCodeNumeric, exponent) != 0)
    exponent = kDefaultExponent;
  request.lCurrencyExponent = exponent;

  TQVPayLoadPacket payload_packet;
  std::string payload;
  // Payload type 10 is built from the request record plus the numeric currency code in `extra`.
  if (payload_packet.BuildPacket(kAddAmountRequestPayload, request, payload, &extra) != 0)
    return TakeError(payload_packet);
  TQVHeaderPkt header;
  std::string header_text;
  if (BuildHeader(control, kAddAmountPacket, payload, header, header_text) != 0)
    return TakeError(header);
  std::string in_header, in_payload;
  // The true argument sends this exchange to the PIN pad link rather than the switch.
  if (control.SendAndReceive(kAddAmountPacket, kAddAmountTimeout, header_text + payload, in_header,
                             in_payload, true, nullptr) != 0)
    return TakeError(control);
  if (header.BreakOutPacket(in_header) != 0) return TakeError(header);
  if (header.lPacketType == kErrorPacket) {
    QVClient::gFilterError(header.lPktErrorCode, in_payload, lErrorCode_, strErrorMessage_);
    return 1;
  }
  if (header.lPacketType == kClosedPacket) return Fail(kClosedCode, kClosedText);
  // Read as payload type 11, this fills the request copy with the pad's card number and track 2.
  // The raw answer is wiped before the result is checked.
  const int32_t read =
      payload_packet.BreakOutPacket(kAddAmountResponsePayload, request, in_payload, &extra);
  QVClient::WipeText(in_payload);
  if (read != 0) return TakeError(payload_packet);
  // Moved into the members, then the request's copies are wiped.
  SetCardData(request.strPAN, request.strTrack2Data);
  QVClient::WipeText(request.strPAN);
  QVClient::WipeText(request.strTrack2Data);
  return 0;
}

}  // namespace qvclient
