// QVClientActivation: a logged-in till with the activation privilege sets
// the activation code of a client (merchant id and client id) on the switch;
// the till being enrolled later obtains the switch's key file with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVCLIENTACTIVATION_RESPONSECODE : int32_t {
  QVCLIENTACTIVATION_RC_SUCCESSFULLYACTIVATED = 0,
  QVCLIENTACTIVATION_RC_INSUFFICIENTPRIVILEGE = 1,
  QVCLIENTACTIVATION_RC_CLIENTDOESNOTEXIST = 2,
};

class QVClientActivation {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientActivation", "SetClientActivationCode"),
      .failure_class = "QVClientActivation",
      .failure_method = "SetClientActivationCode",
  };

  static constexpr int32_t kBuildFailedCode = 30213;
  static constexpr std::string_view kBuildFailedText =
      "Failed building activation request payload packet";
  static constexpr int32_t kAnswerCode = 30214;
  static constexpr std::string_view kEmptyAnswerText =
      "Failed breaking out activation response payload packet";
  static constexpr std::string_view kUnknownAnswerText =
      "Unknown response code in activation response payload packet";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientActivation>& Members();

  // 0 when the switch answered with a known code (read lResponseCode), 1 on
  // failure. The ids being activated travel in the payload; the header
  // carries the current login's.
  int32_t SetClientActivationCode(const std::string& strMerchantID, const std::string& strClientID,
                                  const std::string& strActivationCode);

  // The request record: 0, or 1 with the error set.
  int32_t BuildPayload(const std::string& strMerchantID, const std::string& strClientID,
                       const std::string& strActivationCode, std::string& payload);
  // Reads the switch's answer letter: 0, or 1 with the error set.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVCLIENTACTIVATION_RESPONSECODE lResponseCode() const { return lResponseCode_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVCLIENTACTIVATION_RESPONSECODE lResponseCode_ = QVCLIENTACTIVATION_RC_SUCCESSFULLYACTIVATED;
};

}  // namespace qvclient
