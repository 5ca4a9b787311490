// QVClientGratuity: adds a gratuity to a transaction that the switch has
// already authorised; the switch authorises, refers or declines it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVGRATUITY_RESPONSECODE : int32_t {
  QVGRATUITY_RC_NONE = 0,
  QVGRATUITY_RC_AUTHORISED = 1,
  QVGRATUITY_RC_REFERRED = 2,
  QVGRATUITY_RC_DECLINED = 3,
};

class QVClientGratuity {
 public:
  // A gratuity moves value: once the request may have reached the switch,
  // it is never sent a second time.
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientGratuity", "Gratuity"),
      .failure_class = "QVClientGratuity",
      .failure_method = "Gratuity",
      .may_resend = false,
  };

  static constexpr int32_t kBuildCode = 30034;
  static constexpr std::string_view kBuildText = "Error building Quorvane Gratuity Payload Packet";
  static constexpr int32_t kSplitCode = 30035;
  static constexpr std::string_view kSplitText =
      "Error breaking out Quorvane Gratuity Payload Packet";
  static constexpr int32_t kFieldCountCode = 30036;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in Quorvane Gratuity Payload Packet";

  static const platform::automation::MemberTable<QVClientGratuity>& Members();

  // 0 when the switch answered (read lResponseCode), 1 failure.
  int32_t Gratuity();

  int32_t BuildPayload(std::string& payload);
  int32_t BreakOutPayload(const std::string& payload);

  std::string strTransactionClientID;
  int32_t lTransactionRefNo = 0;
  std::string strGratuityAmount;
  std::string strTransactionAmount;
  std::string strAuthCode;

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strAuthMessage() const { return strAuthMessage_; }
  QVGRATUITY_RESPONSECODE lResponseCode() const { return lResponseCode_; }

 private:
  std::string strAuthMessage_;
  QVGRATUITY_RESPONSECODE lResponseCode_ = QVGRATUITY_RC_NONE;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
