/*
 * Runs one request-and-answer over a TQVConnectionControl and classifies the result. It builds the
 * header, sends it with the payload, and parses the answer's header back into oHdr. It then turns
 * error and closing packets into failures through QVClient::gFilterError. An offline controller,
 * whether found before sending or after a failed send, yields 1 rather than -1.
 */
#include "payment_client/link/exchange_once.h"

#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

// Packet types that the parsed answer header is matched against.
constexpr int32_t kErrorPacket = 7;
constexpr int32_t kClosedPacket = 18;
// The code and text reported when a closing packet carries no error code of its own.
constexpr int32_t kClosedCode = 30001;
constexpr const char* kClosedText = "Connection to Quorvane closed";

}  // namespace

int32_t ExchangeOnce(TQVConnectionControl& control, TQVHeaderPkt& oHdr, int32_t lPacketType,
                     int32_t lPacketTimeoutType, const std::string& strOutPayload,
                     std::string& strInHeader, std::string& strInPayload, bool bTallomaxPacket,
                     QVClientTransInfo* oTxInfo, int32_t& lErrorCode,
                     std::string& strErrorMessage) {
  // Nothing is built or sent while offline, and the error outputs stay untouched.
  if (control.InOfflineMode()) return 1;
  std::string header;
  // A header that cannot be built fails with the header object's own code and text.
  if (oHdr.BuildPacket(header) != 0) {
    lErrorCode = oHdr.lErrorCode;
    strErrorMessage = oHdr.strErrorMessage();
    return -1;
  }
  oHdr.lPacketType = lPacketType;
  if (control.SendAndReceive(lPacketType, lPacketTimeoutType, header + strOutPayload, strInHeader,
                             strInPayload, bTallomaxPacket, oTxInfo) != 0) {
    lErrorCode = control.lErrorCode();
    strErrorMessage = control.strErrorMessage();
    // The controller's error is copied either way, but a send that left the controller offline
    // reports 1, so the caller can treat it as offline.
    return control.InOfflineMode() ? 1 : -1;
  }
  if (oHdr.BreakOutPacket(strInHeader) != 0) {
    lErrorCode = oHdr.lErrorCode;
    strErrorMessage = oHdr.strErrorMessage();
    return -1;
  }
  // An error packet fails with its packet error code, and the answer payload is used as the text
  // passed to the filter.
  if (oHdr.lPacketType == kErrorPacket) {
    QVClient::gFilterError(oHdr.lPktErrorCode, strInPayload, lErrorCode, strErrorMessage);
    return -1;
  }
  if (oHdr.lPacketType == kClosedPacket) {
    // A closing packet without a code of its own reports the closed link.
    if (oHdr.lPktErrorCode == 0)
      QVClient::gFilterError(kClosedCode, kClosedText, lErrorCode, strErrorMessage);
    else
      QVClient::gFilterError(oHdr.lPktErrorCode, strInPayload, lErrorCode, strErrorMessage);
    // Both closing cases fail after the filter has set the error outputs.
    return -1;
  }
  // Any other packet type counts as an answer.
  return 0;
}

}  // namespace qvclient
