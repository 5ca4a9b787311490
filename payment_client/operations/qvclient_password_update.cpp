/*
 * Changes a till's switch password through the shared request frame. UpdatePassword fills a
 * FrameSteps with three hooks and hands them to RunRequestFrame: a local-answer hook, a payload
 * builder and an answer parser. When local responses for password change are configured, the hook
 * answers accepted and logs a warning, and nothing is sent. Otherwise the payload carries the new
 * password and then the current one. The switch's one-letter answer becomes a
 * QVPASSUPDATE_RETURNCODE. Errors go to lErrorCode_ and strErrorMessage_, which the frame fills as
 * well.
 */
#include "payment_client/operations/qvclient_password_update.h"

#include <algorithm>

#include "common/qvclient_log.h"
#include "common/trim_spaces.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/request_frame.h"

namespace qvclient {
namespace {

// The payload is two unquoted comma-separated fields: a comma or a quote
// would change its fields, and a control character its framing.
bool Sendable(const std::string& password) {
  // An empty password passes, because none_of over an empty range is true.
  return std::none_of(password.begin(), password.end(), [](char c) {
    // The unsigned cast keeps bytes of 0x80 and above from reading as negative and so counting as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    return c == ',' || c == '"' || byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

QVPASSUPDATE_RETURNCODE QVClientPasswordUpdate::UpdatePassword(
    const std::string& strMerchantID, const std::string& strClientID,
    const std::string& strCurrentPassword, const std::string& strNewPassword) {
  FrameSteps steps;
  steps.merchant_id = strMerchantID;
  steps.client_id = strClientID;
  // A returned value answers the call with no link check or send; nullopt lets the frame go on.
  steps.local_answer = []() -> std::optional<int32_t> {
    if (!QVClient::gAutoResponseChangePassword()) return std::nullopt;
    QVClient::gLog().Logit(std::string(kLocalAnswerWarning));
    return QVPASSUPDATE_RC_ACCEPTED;
  };
  steps.build_payload = [&](std::string& payload) {
    // Both passwords are checked before either is put in the payload. A refusal returns nonzero,
    // so the call yields QVPASSUPDATE_RC_ERROR with code 30000.
    if (!Sendable(strCurrentPassword) || !Sendable(strNewPassword)) {
      lErrorCode_ = kUnsendablePasswordCode;
      strErrorMessage_.assign(kUnsendablePasswordText);
      return 1;
    }
    // The new password comes first: current "old" and new "new" give "new,old".
    payload = strNewPassword + "," + strCurrentPassword;
    return 0;
  };
  steps.parse_answer = [&](const std::string& payload) -> int32_t {
    // Trimming lets " R " match, but the match is case-sensitive, so "a" falls through to the
    // unknown-answer error.
    const std::string_view answer = common::TrimSpaces(payload);
    if (answer == "A") return QVPASSUPDATE_RC_ACCEPTED;
    if (answer == "R") return QVPASSUPDATE_RC_REJECTSAMEASOLD;
    if (answer == "D") return QVPASSUPDATE_RC_CURRENTPASSINVALID;
    lErrorCode_ = kUnknownResponseCode;
    strErrorMessage_.assign(kUnknownResponseText);
    return QVPASSUPDATE_RC_ERROR;
  };
  return static_cast<QVPASSUPDATE_RETURNCODE>(
      RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_));
}

const platform::automation::MemberTable<QVClientPasswordUpdate>& QVClientPasswordUpdate::Members() {
  using namespace platform::automation;
  using C = QVClientPasswordUpdate;
  // The order of entries gives each member's late-bound position. Both error members are read-only
  // to late-bound callers.
  static const MemberTable<C> table = {
      Method<&C::UpdatePassword>("UpdatePassword"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

}  // namespace qvclient
