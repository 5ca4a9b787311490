// QVClientLogin: logs a till (merchant id and client id) into the switch and
// out again, and answers which privileges the login granted. The login
// state itself lives in the connection controller, so any object can log
// out a login that another made. A login may also be answered locally from
// the configuration, or offline from the offline card configuration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVLOGIN_CLIENTTYPE : int32_t {
  QVSESSION_CT_PAYTERMINAL = 0,
  QVSESSION_CT_COMINTEGRATED = 1,
  QVSESSION_CT_REPORTONLY = 2,
};

enum QVLOGIN_LOGINRESPONSE : int32_t {
  QVLOGIN_LR_ERROR = 0,
  QVLOGIN_LR_LOGGEDIN = 1,
  QVLOGIN_LR_INVALIDDATETIME = 2,
  QVLOGIN_LR_PASSWORDINVALID = 3,
  QVLOGIN_LR_PASSWORDEXPIRED = 4,
  QVLOGIN_LR_ALREADYLOGGEDIN = 5,
};

// The value is the bit of lPrivileges, except for the last three.
enum QVLOGIN_PRIVILEGES : int32_t {
  QVLOGIN_PRIV_MAILORDER = 0,
  QVLOGIN_PRIV_CUSTOMERPRESENT = 1,
  QVLOGIN_PRIV_ECOMMERCE = 2,
  QVLOGIN_PRIV_CONTINUOUSORDER = 3,
  QVLOGIN_PRIV_KEYENTRY = 4,
  QVLOGIN_PRIV_SWIPEENTRY = 5,
  QVLOGIN_PRIV_DIPPEDENTRY = 6,
  QVLOGIN_PRIV_GRATUITYCLIENTONLY = 7,
  QVLOGIN_PRIV_GRATUOTYALL = 8,
  QVLOGIN_PRIV_REPORTCLIENTONLY = 9,
  QVLOGIN_PRIV_REPORTALL = 10,
  QVLOGIN_PRIV_ARCHIVEDATABASE = 11,
  QVLOGIN_PRIV_BATCHUPLOAD = 12,
  QVLOGIN_PRIV_BATCHENQUIRYCLIENTONLY = 13,
  QVLOGIN_PRIV_BATCHENQQUIRYALL = 14,
  QVLOGIN_PRIV_CLIENTCONFIGURATION = 15,
  QVLOGIN_PRIV_SEARCHTRANSCLIENTONLY = 16,
  QVLOGIN_PRIV_SEARCHTRANSALL = 17,
  QVLOGIN_PRIV_CONFIRMTRANSCLIENTONLY = 18,
  QVLOGIN_PRIV_CONFIRMTRANSALL = 19,
  QVLOGIN_PRIV_ENDSESSIONCLIENTONLY = 20,
  QVLOGIN_PRIV_ENDSESSIONALL = 21,
  QVLOGIN_PRIV_RECEIPTINFOCLIENTONLY = 22,
  QVLOGIN_PRIV_RECEIPTINFOALL = 23,
  QVLOGIN_PRIV_DCC = 24,
  QVLOGIN_PRIV_GIFTCARD = 25,
  QVLOGIN_PRIV_NODATAENTRY = 26,
  QVLOGIN_PRIV_TOPUP = 27,
  QVLOGIN_PRIV_ACTIVATECLIENT = 28,  // bit 30
  QVLOGIN_PRIV_TFREFUND = 29,        // bit 31
  QVLOGIN_PRIV_CLOUDPAYMENT = 30,    // bit 0 of the extended privileges
};

class QVClientLogin {
 public:
  static constexpr FrameDescriptor kLoginFrame{
      .row = &RequestClass("QVClientLogin", "Login"),
      .failure_class = "TQVClientLogin",
      .failure_method = "Login",
      .failure_value = QVLOGIN_LR_ERROR,
      .login = LoginRule::kRefusedAfterLocalAnswer,
      .ids = HeaderIds::kCaller,
      .offline = OfflineRule::kOwnAnswer,
  };
  static constexpr FrameDescriptor kLogoutFrame{
      .row = &RequestClass("QVClientLogin", "Logout"),
      .failure_class = "QVClientLogin",
      .failure_method = "Logout",
      .failure_value = 1,
      .login = LoginRule::kRequiredAfterLocalAnswer,
      .offline = OfflineRule::kOwnAnswer,
  };

  // Codes and texts of this class.
  static constexpr int32_t kDigestFailedCode = 30037;
  static constexpr int32_t kBreakOutFailedCode = 30038;
  // After the payload and " - ".
  static constexpr std::string_view kBreakOutFailedText =
      "Error breaking out login response payload packet";
  static constexpr int32_t kFieldCountCode = 30039;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in login response payload packet";
  static constexpr int32_t kUnknownResponseCode = 30040;
  static constexpr std::string_view kUnknownResponseText =
      "Unknown login response code value in login response payload packet";
  static constexpr int32_t kGmtFailedCode = 30041;
  static constexpr std::string_view kGmtFailedText = "Error getting GMT date and time";
  // The code of the lines that record a refused login.
  static constexpr int32_t kRefusalCode = 100;
  static constexpr std::string_view kInvalidDateTimeText = "Invalid Client Date/Time";
  static constexpr std::string_view kInvalidPasswordText = "Invalid Password";
  static constexpr std::string_view kPasswordExpiredText = "Password Expired";
  static constexpr std::string_view kAlreadyLoggedInText = "Client Already Logged In";
  static constexpr std::string_view kLocalLoginWarning =
      "Warning: login answered locally ([LOCAL RESPONSES] Login); no password was checked";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientLogin>& Members();

  QVLOGIN_LOGINRESPONSE Login(const std::string& strMerchantID, const std::string& strClientID,
                              const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType);
  // 0 success, 1 failure.
  int32_t Logout();
  bool ClientPrivilege(QVLOGIN_PRIVILEGES lPrivilege) const;
  // Parses a login answer's payload into this object.
  QVLOGIN_LOGINRESPONSE BreakOutPayLoad(const std::string& strPayLoad);
  // The login request's payload; the ids do not enter it. 0 or 1.
  int32_t GetPayload(const std::string& strMerchantID, const std::string& strClientID,
                     const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType,
                     std::string& strOutPayload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strGmtDate() const { return strGmtDate_; }
  const std::string& strGmtTime() const { return strGmtTime_; }
  int32_t lPrivileges() const { return lPrivileges_; }
  int32_t lPosFeatures() const { return lPosFeatures_; }

  // Selects the switch address and the last field of the payload; Login
  // sets it.
  bool bNoRetry = false;
  // The switch address (1 to 3) the payload names while bNoRetry is set.
  int16_t iRetryIndex = 0;

 private:
  int32_t LoginSteps(const std::string& strMerchantID, const std::string& strClientID,
                     const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType);
  int32_t BuildPayload(const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType,
                       std::string& payload);
  int32_t Fail(int32_t code, std::string_view text);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  std::string strGmtDate_, strGmtTime_;
  int32_t lPrivileges_ = 0;
  int32_t lPosFeatures_ = 0;
  int32_t lExtendedPrivileges_ = 0;
};

// The privileges of a login answered locally, from the shared configuration.
int32_t LocalPrivileges();

}  // namespace qvclient
