// Ending sessions and the switch's service:
// - QVClientTerminateClient asks the switch to end the login session of a
//   client id, authenticated by its caller's ids and password digest;
// - QVClientTerminateServer asks the switch to reboot or to end the session;
// - QVClientStartQuorvane keeps its place in the type library and does
//   nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/payload/payload_failure.h"
#include "platform/automation/member_table.h"

namespace qvclient {

class QVClientParms;

enum QVTERMINATECLIENT_RESPONSETYPE : int32_t {
  QVTERMINATECLIENT_RT_SUCCEEDED = 0,
  QVTERMINATECLIENT_RT_FAILED = 1,
  QVTERMINATECLIENT_RT_OTHERQUORVANE = 2,
};

enum QVTERMINATESERVER_TERMINATETYPE : int32_t {
  QVTERMINATESERVER_TT_REBOOT = 0,
  QVTERMINATESERVER_TT_SESSION = 1,
};

enum QVSTARTQUORVANE_RESPONSETYPE : int32_t {
  QVSTARTQUORVANE_RT_SUCCEEDED = 0,
  QVSTARTQUORVANE_RT_DBCONNECTIONFAILED = 1,
  QVSTARTQUORVANE_RT_PASSWORDEXPIRED = 2,
  QVSTARTQUORVANE_RT_ALREADYLOGGEDIN = 3,
};

class QVClientTerminateClient {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTerminateClient", "TerminateClient"),
      .failure_class = "QVClientTerminateClient",
      .failure_method = "TerminateClient",
      .local_answer_before_link = true,
      .ids = HeaderIds::kCaller,
  };

  static constexpr int32_t kDigestFailedCode = 30037;
  static constexpr int32_t kSplitFailedCode = 30075;
  // The answer payload, then this.
  static constexpr std::string_view kSplitFailedFormat =
      "{} - Error breaking out Quorvane End Session Payload Packet";
  static constexpr PayloadFailure kTooFewFields{
      30076, "Too few fields in Quorvane End Session Payload Packet"};
  static constexpr int32_t kUnknownResponseCode = 30077;
  static constexpr std::string_view kUnknownResponseText =
      "Unknown Quorvane End Session Response Type";
  static constexpr int32_t kUnsendableIdCode = 30000;
  static constexpr std::string_view kUnsendableIdText =
      "QVClientTerminateClient.TerminateClient() Failed - Client id holds a character that cannot "
      "be sent";
  static constexpr std::string_view kLocalAnswerWarning =
      "Warning: end session answered locally ([LOCAL RESPONSES] EndSession); nothing was sent";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientTerminateClient>& Members();

  // 0 when the switch answered (read lResponseType), 1 on failure. Needs a
  // current login; the request carries the caller's own ids and the digest
  // of the password.
  int32_t TerminateClient(const std::string& strMerchantID, const std::string& strClientID,
                          const std::string& strPassword, const std::string& strClientIDToLogout);

  // Reads the switch's answer: 0, or 1 with the error set.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  // Never filled.
  std::string strQuorvaneHostName() const { return {}; }
  QVTERMINATECLIENT_RESPONSETYPE lResponseType() const { return lResponseType_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVTERMINATECLIENT_RESPONSETYPE lResponseType_ = QVTERMINATECLIENT_RT_SUCCEEDED;
};

class QVClientTerminateServer {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTerminateServer", "TerminateServer"),
      .failure_class = "QVClientTerminaetServer",
      .failure_method = "TerminateServer",
      .login = LoginRule::kNotRequired,
  };

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientTerminateServer>& Members();

  // 0 when the switch answered, 1 on failure. The request is sent once.
  int32_t TerminateServer(QVTERMINATESERVER_TERMINATETYPE lTerminateType);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

class QVClientStartQuorvane {
 public:
  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientStartQuorvane>& Members();

  // Takes its arguments and returns 0; it sends nothing and changes nothing.
  int32_t StartQuorvane(const QVClientParms& oParms, const std::string& strMerchantID,
                        const std::string& strClientID, const std::string& strPassword,
                        const std::string& strDbUserID, const std::string& strDbPassword,
                        const std::string& strPassPhrase);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVSTARTQUORVANE_RESPONSETYPE lResponseType() const { return lResponseType_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVSTARTQUORVANE_RESPONSETYPE lResponseType_ = QVSTARTQUORVANE_RT_SUCCEEDED;
};

}  // namespace qvclient
