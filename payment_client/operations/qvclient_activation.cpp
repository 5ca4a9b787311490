/*
 * Builds and reads the payloads of the activation request and runs it through the shared request
 * frame. SetClientActivationCode hands BuildPayload and BreakOutPayload to RunRequestFrame as its
 * two steps; both steps run inside Guard and write the same error fields. Only a recognised answer
 * letter changes lResponseCode_, so any failure leaves the previous code in place.
 */
#include "payment_client/operations/qvclient_activation.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"

namespace qvclient {
namespace {

constexpr const char* kClassName = "QVClientActivation";
// Must match the three entries of the field vector below.
constexpr int16_t kRequestFields = 3;

}  // namespace

int32_t QVClientActivation::BuildPayload(const std::string& strMerchantID,
                                         const std::string& strClientID,
                                         const std::string& strActivationCode,
                                         std::string& payload) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields = {strMerchantID, strClientID, strActivationCode};
    common::CSVRecord record;
    // BuildPacket quotes any field that holds a comma; the tests expect the activation code
    // "7Q4K,92MX" to be sent as a quoted field.
    if (record.BuildPacket(fields, kRequestFields, payload) != 0) {
      lErrorCode_ = kBuildFailedCode;
      strErrorMessage_.assign(kBuildFailedText);
      return 1;
    }
    return 0;
  });
}

int32_t QVClientActivation::BreakOutPayload(const std::string& payload) {
  return common::Guard(kClassName, "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    // Empty is checked first so that it gets its own message rather than the unknown-letter one.
    if (payload.empty()) {
      lErrorCode_ = kAnswerCode;
      strErrorMessage_.assign(kEmptyAnswerText);
      return 1;
    }
    // Only the first character counts; a blank trims to nothing.
    switch (payload[0]) {
      case 'A':
        lResponseCode_ = QVCLIENTACTIVATION_RC_SUCCESSFULLYACTIVATED;
        return 0;
      case 'D':
        lResponseCode_ = QVCLIENTACTIVATION_RC_INSUFFICIENTPRIVILEGE;
        return 0;
      case 'U':
        lResponseCode_ = QVCLIENTACTIVATION_RC_CLIENTDOESNOTEXIST;
        return 0;
      // A leading blank or an unknown letter lands here, and lResponseCode_ keeps whatever the
      // last successful call set.
      default:
        lErrorCode_ = kAnswerCode;
        strErrorMessage_.assign(kUnknownAnswerText);
        return 1;
    }
  });
}

int32_t QVClientActivation::SetClientActivationCode(const std::string& strMerchantID,
                                                    const std::string& strClientID,
                                                    const std::string& strActivationCode) {
  // The lambdas capture the arguments by reference, which only holds because the steps are used
  // within this call.
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    return BuildPayload(strMerchantID, strClientID, strActivationCode, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientActivation>& QVClientActivation::Members() {
  using namespace platform::automation;
  using C = QVClientActivation;
  // Built once, on the first call; the order of the entries is the order the members are reached
  // by.
  static const MemberTable<C> table = {
      Method<&C::SetClientActivationCode>("SetClientActivationCode"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
  };
  return table;
}

}  // namespace qvclient
