// QvClientDccPrompt: offers dynamic currency conversion to the cardholder on
// the PIN entry device, which shows both amounts with the rate, its source
// and the margin; the cardholder accepts or declines. The class name keeps
// its lower-case "v".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVDCCPROMPT_TRANSACTIONTYPE : int32_t {
  QVDCCPROMPT_TT_SALE = 0,
  QVDCCPROMPT_TT_PREAUTHSALE = 1,
  QVDCCPROMPT_TT_REFUND = 2,
  QVDCCPROMOT_TT_PREAUTHFEFUND = 3,
};

enum QVDCCPROMPT_RESPONSECODE : int32_t {
  QVDCCPROMPT_RC_AUTHORISED = 0,
  QVDCCPROMPT_RC_DECLINED = 1,
};

class QvClientDccPrompt {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QvClientDccPrompt", "DccPrompt"),
      .failure_class = "QVClientDccPrompt",
      .failure_method = "DccPrompt",
      .offline = OfflineRule::kNoTest,
      .pinpad = PinPadRule::kTrueInTcpMode,
      .log_catch_all = true,
  };

  static constexpr int32_t kNoFieldCode = 30269;
  static constexpr std::string_view kNoFieldText = "Error breaking dcc prompt packet";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QvClientDccPrompt>& Members();

  // 0 (lResponseCode says what the cardholder chose) or 1. Every call
  // starts with lResponseCode declined, so a failure never reads as
  // accepted.
  int32_t DccPrompt();

  // The request record of the inputs: 0, or 1 on a runtime failure.
  int32_t BuildPayload(std::string& payload);
  // Reads the cardholder's choice from an answer: 0, or 1 with the error
  // set.
  int32_t BreakOutPayload(const std::string& payload);

  // The rate as sent: at most 15 significant digits, no trailing zeros and
  // "." as the separator, whatever the machine's regional settings.
  static std::string RateText(double rate);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVDCCPROMPT_RESPONSECODE lResponseCode() const { return lResponseCode_; }

  QVDCCPROMPT_TRANSACTIONTYPE lTransactionType = QVDCCPROMPT_TT_SALE;
  std::string strBaseCurrencyCode;
  std::string strForeignCurrencyCode;
  double dExchangeRate = 0;
  std::string strBaseAmount;
  std::string strForeignAmount;
  std::string strRateSource;
  std::string strMargin;

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVDCCPROMPT_RESPONSECODE lResponseCode_ = QVDCCPROMPT_RC_AUTHORISED;
};

}  // namespace qvclient
