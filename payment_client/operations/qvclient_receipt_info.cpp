/*
 * Fetches the receipt data of an earlier transaction from the switch into a QVClientTransInfo that
 * the caller passes. ReceiptInfo builds the payload from client name, reference and card class,
 * and refuses an unsendable name before sending. The answer goes to the payload module's packet
 * parser. When the record comes back as a receipt-info error, its code and text go through the
 * module's error filter and are written back, and the call still returns 0.
 */
#include "payment_client/operations/qvclient_receipt_info.h"

#include <algorithm>

#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

// The name is joined without quoting: a comma or a quote would shift the
// fields, a line end would cut the record.
bool Sendable(const std::string& name) {
  // An empty name passes. Any one of the four characters anywhere in the name fails it.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

}  // namespace

std::string QVClientReceiptInfo::BuildReceiptInfoPayload(const std::string& strClientName,
                                                         int32_t lTransRefNo) const {
  // The third field is empty for any class but fuel, so the payload always has two commas:
  // "C100,57," or "C100,57,P".
  return strClientName + "," + std::to_string(lTransRefNo) + "," +
         (lCardClass == QVRECEIPTINFO_CC_FUELTRANSACTIONS ? "P" : "");
}

int32_t QVClientReceiptInfo::ReceiptInfo(const std::string& strClientName, int32_t lTransRefNo,
                                         QVClientTransInfo& oTxInfo) {
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    if (!Sendable(strClientName)) {
      lErrorCode_ = kUnsendableNameCode;
      strErrorMessage_.assign(kUnsendableNameText);
      return 1;
    }
    payload = BuildReceiptInfoPayload(strClientName, lTransRefNo);
    return 0;
  };
  steps.parse_answer = [&](const std::string& payload) -> int32_t {
    TQVPayLoadPacket packet;
    // On a parse failure the packet's own code and text are copied, for example 30094 for an
    // answer one field short.
    if (packet.BreakOutPacket(kReceiptInfoPayloadType, oTxInfo, payload) != 0) {
      lErrorCode_ = packet.lErrorCode();
      strErrorMessage_ = packet.strErrorMessage();
      return 1;
    }
    if (oTxInfo.lResponseCode == QVTRANSINFO_RC_RECEIPTINFOERROR) {
      // The switch's error, as every request reports one.
      const int32_t received = common::MervascoString::SafeCLng(oTxInfo.strAuthCode);
      // The text is copied first because strMessage is also the output that the filter may
      // overwrite.
      const std::string text = oTxInfo.strMessage;
      int32_t code = received;
      QVClient::gFilterError(received, text, code, oTxInfo.strMessage);
      // The code is written back as plain decimal, so "00555" becomes "555".
      oTxInfo.strAuthCode = std::to_string(code);
    }
    return 0;
  };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientReceiptInfo>& QVClientReceiptInfo::Members() {
  // The record has a property table of its own: the automation's is named.
  namespace automation = platform::automation;
  using C = QVClientReceiptInfo;
  // Here the error fields have setters, so late-bound callers can write them. lCardClass is a
  // public field bound as a property.
  static const automation::MemberTable<C> table = {
      automation::Method<&C::ReceiptInfo>("ReceiptInfo"),
      automation::Property<&C::strErrorMessage, &C::SetErrorMessage>("strErrorMessage"),
      automation::Property<&C::lErrorCode, &C::SetErrorCode>("lErrorCode"),
      automation::Property<&C::lCardClass>("lCardClass"),
  };
  return table;
}

}  // namespace qvclient
