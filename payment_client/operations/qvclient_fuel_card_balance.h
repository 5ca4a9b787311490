// QVClientFuelCardBalance: asks the switch for the balance of a fuel card,
// as the balance enquiry of the gift-card administration request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVFUELCARD_RESPONSECODE : int32_t {
  QVFUELCARD_RC_AUTHORISED = 0,
  QVFUELCARD_RC_CARDNOTSUPPORTED = 1,
  QVFUELCARD_RC_CARDEXPIRED = 2,
  QVFUELCARD_RC_INVALIDCURRENCY = 3,
  QVFUELCARD_RC_INSUFFICIENTFUNDS = 4,
  QVFUELCARD_RC_DECLINED = 5,
  QVFUELCARD_RC_CARDNOTFOUND = 6,
};

class QVClientFuelCardBalance {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientFuelCardBalance", "FuelCardBalance"),
      .failure_class = "QVClientFuelCardBalance",
      .failure_method = "FuelCardBalance",
  };

  static constexpr int32_t kBuildCode = 30251;
  static constexpr std::string_view kBuildText = "Failed building fuel card balance payload";
  static constexpr int32_t kSplitCode = 30252;
  static constexpr std::string_view kSplitText = "Failed breaking out fuel card balance payload";
  static constexpr int32_t kTooFewFieldsCode = 30253;
  static constexpr std::string_view kTooFewFieldsText =
      "Too few fields in fuel card balacse response payload";
  // The switch's errors that answer "card not supported" instead.
  static constexpr int32_t kNotSupportedErrors[] = {11900, 16000, 18400};
  static constexpr std::string_view kNotSupportedLogText =
      "Converting error response to response of 'CARD NOT SUPPORTED'";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientFuelCardBalance>& Members();

  // 0: the switch answered (read lResponseCode(), lCardBalance() and
  // lTransactionReference()), or refused the card as not supported; 1
  // failure with the error set. Every call starts as declined.
  int32_t FuelCardBalance(const std::string& strCardDetails, const std::string& strCurrency);

  // The request record: 0, or 1 with the error set.
  int32_t BuildPayload(const std::string& strCardDetails, const std::string& strCurrency,
                       std::string& payload);
  // Reads an answer into the outputs: 0, or 1 with the error set and the
  // outputs as they were.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVFUELCARD_RESPONSECODE lResponseCode() const { return lResponseCode_; }
  int32_t lCardBalance() const { return lCardBalance_; }
  int32_t lTransactionReference() const { return lTransactionReference_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVFUELCARD_RESPONSECODE lResponseCode_ = QVFUELCARD_RC_AUTHORISED;
  int32_t lCardBalance_ = 0;
  int32_t lTransactionReference_ = 0;
};

}  // namespace qvclient
