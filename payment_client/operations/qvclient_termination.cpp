/*
 * Holds three switch requests. TerminateClient hashes the password, joins the digest with the id
 * of the client to log out, and reads a one-letter answer into lResponseType. When
 * gAutoResponseEndSession is set, its local_answer step logs a warning and supplies 0.
 * TerminateServer sends "0" for a reboot and "1" for any other type, and gives no parse step.
 * StartQuorvane ignores its arguments and returns 0. Each class exposes its method and outputs by
 * name through a table built on first use.
 */
#include "payment_client/operations/qvclient_termination.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "common/encryption.h"
#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/format.h"

namespace qvclient {
namespace {

// This value is passed to GenerateHash as the algorithm number.
constexpr int32_t kSha1 = 0;

// The id is joined unquoted after the digest: a comma or a quote would
// change the request's fields, and a line end its framing.
bool Sendable(const std::string& id) {
  // An empty id passes.
  return std::none_of(id.begin(), id.end(),
                      [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

}  // namespace

int32_t QVClientTerminateClient::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientTerminateClient", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> fields;
        // The split's failure names the payload.
        if (const auto failure =
                SplitPayload(payload, 2, {kSplitFailedCode, {}}, kTooFewFields, fields)) {
          lErrorCode_ = failure->code;
          strErrorMessage_ = failure->code == kSplitFailedCode
                                 ? platform::FormatText(kSplitFailedFormat, payload)
                                 : std::string(failure->text);
          return 1;
        }
        // Only the first field decides, by exact match. Anything other than "A", "D" or "O", lower
        // case included, fails with kUnknownResponseCode.
        if (fields[0] == "A") {
          lResponseType_ = QVTERMINATECLIENT_RT_SUCCEEDED;
        } else if (fields[0] == "D") {
          lResponseType_ = QVTERMINATECLIENT_RT_FAILED;
        } else if (fields[0] == "O") {
          lResponseType_ = QVTERMINATECLIENT_RT_OTHERQUORVANE;
        } else {
          lErrorCode_ = kUnknownResponseCode;
          strErrorMessage_.assign(kUnknownResponseText);
          return 1;
        }
        // lResponseType_ is set only on a match, so every failure path keeps its previous value.
        return 0;
      });
}

int32_t QVClientTerminateClient::TerminateClient(const std::string& strMerchantID,
                                                 const std::string& strClientID,
                                                 const std::string& strPassword,
                                                 const std::string& strClientIDToLogout) {
  FrameSteps steps;
  // The merchant and client ids are handed to the frame. The payload itself carries neither.
  steps.merchant_id = strMerchantID;
  steps.client_id = strClientID;
  steps.local_answer = []() -> std::optional<int32_t> {
    // With the setting off, returning nullopt lets the request go ahead normally.
    if (!QVClient::gAutoResponseEndSession()) return std::nullopt;
    QVClient::gLog().Logit(std::string(kLocalAnswerWarning));
    return 0;
  };
  steps.build_payload = [&](std::string& payload) {
    common::TEncryption encryption;
    std::string digest;
    // The password is hashed before the id is checked. The local digest is wiped on the refusal
    // path and again after joining.
    if (encryption.GenerateHash(kSha1, strPassword, digest) != 0) {
      lErrorCode_ = kDigestFailedCode;
      strErrorMessage_ = encryption.strErrorMessage();
      return 1;
    }
    if (!Sendable(strClientIDToLogout)) {
      ::explicit_bzero(digest.data(), digest.size());
      lErrorCode_ = kUnsendableIdCode;
      strErrorMessage_.assign(kUnsendableIdText);
      return 1;
    }
    payload = digest + "," + strClientIDToLogout;
    ::explicit_bzero(digest.data(), digest.size());
    return 0;
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTerminateClient>&
QVClientTerminateClient::Members() {
  using namespace platform::automation;
  using C = QVClientTerminateClient;
  static const MemberTable<C> table = {
      Method<&C::TerminateClient>("TerminateClient"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strQuorvaneHostName>("strQuorvaneHostName"),
      ReadOnly<&C::lResponseType>("lResponseType"),
  };
  return table;
}

int32_t QVClientTerminateServer::TerminateServer(QVTERMINATESERVER_TERMINATETYPE lTerminateType) {
  FrameSteps steps;
  steps.build_payload = [lTerminateType](std::string& payload) {
    // Only the reboot type sends "0". Every other value, including one outside the enumeration,
    // sends "1".
    payload = lTerminateType == QVTERMINATESERVER_TT_REBOOT ? "0" : "1";
    return 0;
  };
  // No parse_answer step is given, so nothing from the answer is read into this class.
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTerminateServer>&
QVClientTerminateServer::Members() {
  using namespace platform::automation;
  using C = QVClientTerminateServer;
  // ReadOnly binds only getters, so late-bound callers can read the error fields but not set them.
  static const MemberTable<C> table = {
      Method<&C::TerminateServer>("TerminateServer"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

int32_t QVClientStartQuorvane::StartQuorvane(const QVClientParms&, const std::string&,
                                             const std::string&, const std::string&,
                                             const std::string&, const std::string&,
                                             const std::string&) {
  // Always returns 0 without touching the error fields.
  return 0;
}

const platform::automation::MemberTable<QVClientStartQuorvane>& QVClientStartQuorvane::Members() {
  using namespace platform::automation;
  using C = QVClientStartQuorvane;
  static const MemberTable<C> table = {
      Method<&C::StartQuorvane>("StartQuorvane"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lResponseType>("lResponseType"),
  };
  return table;
}

}  // namespace qvclient
