/*
 * Builds and reads the payloads of the card-token request and runs it through the shared request
 * frame. TokenAction passes BuildPayload and BreakOutPayload to RunRequestFrame as its steps, and
 * each step runs inside Guard. The answer is taken whole as the token, with no splitting into
 * fields.
 */
#include "payment_client/operations/qvclient_card_token.h"

#include "common/failure.h"
#include "payment_client/operations/payload_fields.h"

namespace qvclient {
namespace {

// Indexed by the action value; Letter sends a value outside these three entries as an empty field.
constexpr const char* kActionLetters[] = {"A", "D", "L"};

}  // namespace

int32_t QVClientCardToken::BuildPayload(const std::string& strCardNumber,
                                        const std::string& strExpiryDate,
                                        QVCARDTOKEN_ACTION lAction, std::string& payload) {
  return common::Guard("QVClientCardToken", "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    // Cleared first so that a failed build leaves no earlier text in the payload.
    payload.clear();
    // The card number and expiry date are not checked with JoinableUnquoted; BuildRecord quotes
    // them as the CSV record needs.
    return BuildRecord({strCardNumber, strExpiryDate, Letter(kActionLetters, lAction)}, kBuildCode,
                       kBuildText, payload, lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientCardToken::BreakOutPayload(const std::string& payload) {
  return common::Guard("QVClientCardToken", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1,
                       [&] {
                         // Only an empty answer is refused; any other text, commas included, is
                         // accepted as the token.
                         if (payload.empty()) {
                           lErrorCode_ = kEmptyCode;
                           strErrorMessage_.assign(kEmptyText);
                           return 1;
                         }
                         // strToken_ is replaced only on success, so a refused answer keeps the
                         // previous token.
                         strToken_ = payload;
                         return 0;
                       });
}

int32_t QVClientCardToken::TokenAction(const std::string& strCardNumber,
                                       const std::string& strExpiryDate,
                                       QVCARDTOKEN_ACTION lAction) {
  FrameSteps steps;
  // Captures the arguments by reference, which holds only while this call runs.
  steps.build_payload = [&](std::string& payload) {
    return BuildPayload(strCardNumber, strExpiryDate, lAction, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientCardToken>& QVClientCardToken::Members() {
  using namespace platform::automation;
  using C = QVClientCardToken;
  // Built on the first call; the entries are listed in the order the members are reached by.
  static const MemberTable<C> table = {
      Method<&C::TokenAction>("TokenAction"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strToken>("strToken"),
  };
  return table;
}

}  // namespace qvclient
