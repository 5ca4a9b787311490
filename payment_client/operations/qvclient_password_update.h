// QVClientPasswordUpdate: changes the switch password of a till (merchant id
// and client id). It needs a started client but no login, so that a till
// whose password has expired can change it before logging in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVPASSUPDATE_RETURNCODE : int32_t {
  QVPASSUPDATE_RC_ERROR = 0,
  QVPASSUPDATE_RC_ACCEPTED = 1,
  QVPASSUPDATE_RC_REJECTSAMEASOLD = 2,
  QVPASSUPDATE_RC_CURRENTPASSINVALID = 3,
};

class QVClientPasswordUpdate {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientPasswordUpdate", "UpdatePassword"),
      .failure_class = "QVClientPassword",
      .failure_method = "UpdatePassword",
      .failure_value = QVPASSUPDATE_RC_ERROR,
      .login = LoginRule::kNotRequired,
      .ids = HeaderIds::kCaller,
  };

  static constexpr int32_t kUnknownResponseCode = 30042;
  static constexpr std::string_view kUnknownResponseText =
      "Unknown Password response code value in password response payload packet";
  static constexpr int32_t kUnsendablePasswordCode = 30000;
  static constexpr std::string_view kUnsendablePasswordText =
      "QVClientPassword.UpdatePassword() Failed - Password holds a character that cannot be sent";
  static constexpr std::string_view kLocalAnswerWarning =
      "Warning: password change answered locally ([LOCAL RESPONSES] ChangePassword); nothing "
      "was sent";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientPasswordUpdate>& Members();

  QVPASSUPDATE_RETURNCODE UpdatePassword(const std::string& strMerchantID,
                                         const std::string& strClientID,
                                         const std::string& strCurrentPassword,
                                         const std::string& strNewPassword);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
