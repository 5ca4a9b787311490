/*
 * Sends a gratuity request over the shared request frame and reads the switch's answer. Gratuity
 * gives RunRequestFrame two steps. BuildPayload turns the five public input fields into a
 * comma-separated record. BreakOutPayload reads the two-field answer into strAuthMessage_ and
 * lResponseCode_. Both steps run inside common::Guard with this class's names and a failure value
 * of 1. Members lists the members reached late bound.
 */
#include "payment_client/operations/qvclient_gratuity.h"

#include <vector>

#include "common/failure.h"
#include "payment_client/operations/payload_fields.h"

namespace qvclient {
namespace {

// The match is exact and case-sensitive, so "a", any other text or an empty field gives
// QVGRATUITY_RC_NONE rather than a failure.
QVGRATUITY_RESPONSECODE ResponseOfLetter(const std::string& letter) {
  if (letter == "A") return QVGRATUITY_RC_AUTHORISED;
  if (letter == "R") return QVGRATUITY_RC_REFERRED;
  if (letter == "D") return QVGRATUITY_RC_DECLINED;
  return QVGRATUITY_RC_NONE;
}

}  // namespace

int32_t QVClientGratuity::BuildPayload(std::string& payload) {
  return common::Guard("QVClientGratuity", "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    // The fields go in this order: client id, reference number in decimal, gratuity amount,
    // transaction amount, auth code. A field holding a comma comes out quoted, for example "A,1".
    return BuildRecord({strTransactionClientID, std::to_string(lTransactionRefNo),
                        strGratuityAmount, strTransactionAmount, strAuthCode},
                       kBuildCode, kBuildText, payload, lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientGratuity::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientGratuity", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // At least two fields are needed. A split failure gives kSplitCode and too few fields
        // gives kFieldCountCode. The output fields are assigned only after this check, so on
        // failure they keep the previous answer.
        if (SplitAnswer(payload, 2, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                        lErrorCode_, strErrorMessage_) != 0)
          return 1;
        strAuthMessage_ = f[0];
        lResponseCode_ = ResponseOfLetter(f[1]);
        return 0;
      });
}

// Returns 0 whenever the answer parsed, whatever the response letter, so callers must read
// lResponseCode. kFrame forbids a resend.
int32_t QVClientGratuity::Gratuity() {
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientGratuity>& QVClientGratuity::Members() {
  using namespace platform::automation;
  using C = QVClientGratuity;
  // Built once on first use and shared by every instance.
  static const MemberTable<C> table = {
      Method<&C::Gratuity>("Gratuity"),
      Property<&C::strTransactionClientID>("strTransactionClientID"),
      Property<&C::lTransactionRefNo>("lTransactionRefNo"),
      Property<&C::strGratuityAmount>("strGratuityAmount"),
      Property<&C::strTransactionAmount>("strTransactionAmount"),
      Property<&C::strAuthCode>("strAuthCode"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strAuthMessage>("strAuthMessage"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
  };
  return table;
}

}  // namespace qvclient
