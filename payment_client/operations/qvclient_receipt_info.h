// QVClientReceiptInfo: fetches from the switch the receipt data of a
// transaction already made, named by the client that made it and its
// transaction reference, into a transaction record, so that its receipt can
// be printed again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/trans_info.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVRECEIPTINFO_CARDCLASS : int32_t {
  QVRECEIPTINFO_CC_CREDITDEBIT = 0,
  QVRECEIPTINFO_CC_FUELTRANSACTIONS = 1,
};

class QVClientReceiptInfo {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientReceiptInfo", "ReceiptInfo"),
      .failure_class = "QVClientReceiptInfo",
      .failure_method = "ReceiptInfo",
  };

  // The answer is the payload module's receipt information response.
  static constexpr int32_t kReceiptInfoPayloadType = 3;
  static constexpr int32_t kUnsendableNameCode = 30000;
  static constexpr std::string_view kUnsendableNameText =
      "QVClientReceiptInfo.ReceiptInfo() Failed - Client name holds a character that cannot be "
      "sent";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientReceiptInfo>& Members();

  // Fills `oTxInfo` with the receipt data of transaction `lTransRefNo` of
  // client `strClientName`: 0, or 1 with the error set. An error that the
  // switch sent instead of the receipt data is a success: the record's
  // lResponseCode says so, with the (filtered) code in strAuthCode and its
  // text in strMessage.
  int32_t ReceiptInfo(const std::string& strClientName, int32_t lTransRefNo,
                      QVClientTransInfo& oTxInfo);

  // The request payload: name, reference, and "P" for a fuel-card
  // transaction, joined with commas as they are.
  std::string BuildReceiptInfoPayload(const std::string& strClientName, int32_t lTransRefNo) const;

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  void SetErrorMessage(const std::string& text) { strErrorMessage_ = text; }
  int32_t lErrorCode() const { return lErrorCode_; }
  void SetErrorCode(int32_t code) { lErrorCode_ = code; }

  QVRECEIPTINFO_CARDCLASS lCardClass = QVRECEIPTINFO_CC_CREDITDEBIT;

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
