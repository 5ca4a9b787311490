// QVClientGiftCardAdmin: the switch's gift-card functions (issue, top up,
// cancel, set the balance, ask for it, transfer it, revive, de-issue), each
// one request that reads back the switch's result and the card's balance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVGIFTCARD_ADMINFUNCTION : int32_t {
  QVGIFTCARD_AF_ISSUENEWCARD = 0,
  QVGIFTCARD_AF_TOPUPCARD = 1,
  QVGIFTCARD_AF_CANCELCARD = 2,
  QVGIFTCARD_AF_SETCARDBALANCE = 3,
  QVGIFTCARD_AF_BALANCEENQUIRY = 4,
  QVGIFTCARD_AF_BALANCETRANSFER = 5,
  QVGIFTCARD_AF_CARDREVIVAL = 6,
  QVGIFTCARD_AF_DEISSUECARD = 7,
};

// Authorised is 0 here, unlike the transaction record's response codes.
enum QVGIFTCARD_RESPONSECODE : int32_t {
  QVGIFTCARD_RC_AUTHORISED = 0,
  QVGIFTCARD_RC_INVALIDCARDNUMBER = 1,
  QVGIFTCARD_RC_CARDEXPIRED = 2,
  QVGIFTCARD_RC_INVALIDCURRENCY = 3,
  QVGIFTCARD_RC_CARDCANCELLED = 4,
  QVGIFTCARD_RC_INSUFFICIENTFUNDS = 5,
  QVGIFTCARD_RC_CARDALREADYISSUED = 6,
  QVGIFTCARD_RC_CARDNOTISSUED = 7,
  QVGIFTCARD_RC_OTHERDECLINE = 8,
};

class QVClientGiftCardAdmin {
 public:
  // Every function may move value: a request that may have reached the
  // switch is never sent a second time.
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientGiftCardAdmin", "GiftcardAdmin"),
      .failure_class = "QVClientGiftcardAdmin",
      .failure_method = "GiftcardAdmin",
      .may_resend = false,
  };

  static constexpr int32_t kBuildCode = 30174;
  static constexpr std::string_view kBuildText = "Error building giftcard admin payload packet";
  static constexpr int32_t kSplitCode = 30175;
  static constexpr std::string_view kSplitText =
      "Error breaking out giftcard admin response payload packet";
  static constexpr int32_t kFieldCountCode = 30176;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in giftcard admin response payload packet";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientGiftCardAdmin>& Members();

  // 0: the switch answered and the answer was understood (whether the
  // function was carried out is lResponseCode()); 1 failure. Every call
  // starts as "other decline", so a failed call never reads as authorised.
  int32_t GiftcardAdmin(QVGIFTCARD_ADMINFUNCTION lAdminFunction, const std::string& strCardDetails1,
                        const std::string& strCardDetails2, const std::string& strCurrency,
                        int32_t lAmount, const std::string& strReferenceText);

  // The request record: 0, or 1 with the error set.
  int32_t BuildPayload(QVGIFTCARD_ADMINFUNCTION lAdminFunction, const std::string& strCardDetails1,
                       const std::string& strCardDetails2, const std::string& strCurrency,
                       int32_t lAmount, const std::string& strReferenceText, std::string& payload);
  // Reads an answer: 0, or 1 with the error set and the results as they were.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVGIFTCARD_RESPONSECODE lResponseCode() const { return lResponseCode_; }
  int32_t lCardBalance() const { return lCardBalance_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVGIFTCARD_RESPONSECODE lResponseCode_ = QVGIFTCARD_RC_AUTHORISED;
  int32_t lCardBalance_ = 0;
};

}  // namespace qvclient
