// QVClientPreAuthInfo: asks the switch what it holds in pre-authorisations
// for a card: the total and the largest amount, the authorisation code,
// whether the chip made it, and its currency-conversion state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVPREAUTHINFO_DCCSTATUS : int32_t {
  QVPREAUTHINFO_DS_NODECISIONNORATE = 0,
  QVPREAUTHINFO_DS_NODECISIONHAVERATE = 1,
  QVPREAUTHINFO_DS_RATEREJECTED = 2,
  QVPREAUTHINFO_DS_RATEACCEPTED = 3,
};

class QVClientPreAuthInfo {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientPreAuthInfo", "PreAuthInfo"),
      .failure_class = "QVClientPreAuthInfo",
      .failure_method = "PreAuthInfo",
  };

  static constexpr int32_t kSplitCode = 30085;
  static constexpr std::string_view kSplitText =
      "Error breaking out preauth info response payload packet";
  static constexpr int32_t kFieldCountCode = 30086;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in preauth info response payload packet";

  static const platform::automation::MemberTable<QVClientPreAuthInfo>& Members();

  // 0 success, 1 failure (the outputs keep the last success).
  int32_t PreAuthInfo(const std::string& strCardNumber, const std::string& strISOCurrencyCode,
                      int32_t lCardSchemeId);

  // Reads an answer into the outputs: 0, or 1 with the error set.
  int32_t BreakOutPayLoad(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strTotalPreAuthAmount() const { return strTotalPreAuthAmount_; }
  const std::string& strLargestPreAuthAmount() const { return strLargestPreAuthAmount_; }
  const std::string& strAuthCode() const { return strAuthCode_; }
  bool bEmvPreAuth() const { return bEmvPreAuth_; }
  const std::string& strExchangeRate() const { return strExchangeRate_; }
  // The number received, also outside the enumeration.
  QVPREAUTHINFO_DCCSTATUS lDccStatus() const { return lDccStatus_; }
  const std::string& strCurrencyCode() const { return strCurrencyCode_; }
  const std::string& strEmvCryptogramAmount() const { return strEmvCryptogramAmount_; }

 private:
  std::string strTotalPreAuthAmount_;
  std::string strLargestPreAuthAmount_;
  std::string strAuthCode_;
  bool bEmvPreAuth_ = false;
  std::string strExchangeRate_;
  QVPREAUTHINFO_DCCSTATUS lDccStatus_ = QVPREAUTHINFO_DS_NODECISIONNORATE;
  std::string strCurrencyCode_;
  std::string strEmvCryptogramAmount_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
