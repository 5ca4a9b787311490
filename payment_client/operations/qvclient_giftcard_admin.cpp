/*
 * Runs one gift-card administration function per call through the shared request frame.
 * GiftcardAdmin first sets the result to other decline. RunRequestFrame then calls BuildPayload
 * for the request record and BreakOutPayload for the answer, which sets the response code and
 * balance. BuildRecord and SplitAnswer are passed this class's error codes and texts, so their
 * failures land in its error fields. Unlike the fuel card balance, no step remaps the switch's
 * errors.
 */
#include "payment_client/operations/qvclient_giftcard_admin.h"

#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/operations/payload_fields.h"

namespace qvclient {
namespace {

constexpr const char* kClassName = "QVClientGiftcardAdmin";

// The letter sent for each administration function.
constexpr const char* kFunctionLetters[] = {"N", "B", "X", "S", "Q", "T", "R", "D"};

// The answer letter of each result, the other decline excepted.
constexpr struct {
  char letter;
  QVGIFTCARD_RESPONSECODE code;
} kResultLetters[] = {
    {'A', QVGIFTCARD_RC_AUTHORISED},        {'I', QVGIFTCARD_RC_INVALIDCARDNUMBER},
    {'E', QVGIFTCARD_RC_CARDEXPIRED},       {'C', QVGIFTCARD_RC_INVALIDCURRENCY},
    {'X', QVGIFTCARD_RC_CARDCANCELLED},     {'Z', QVGIFTCARD_RC_INSUFFICIENTFUNDS},
    {'L', QVGIFTCARD_RC_CARDALREADYISSUED}, {'N', QVGIFTCARD_RC_CARDNOTISSUED},
};

constexpr int16_t kLeastAnswerFields = 2;

QVGIFTCARD_RESPONSECODE ResultOfLetter(const std::string& field) {
  // Only a one-character field can match, and an empty or longer field is other decline. A
  // lower-case ASCII letter is upper-cased first, so "x" reads as cancelled.
  if (field.size() != 1) return QVGIFTCARD_RC_OTHERDECLINE;
  char letter = field[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const auto& r : kResultLetters)
    if (r.letter == letter) return r.code;
  return QVGIFTCARD_RC_OTHERDECLINE;
}

}  // namespace

int32_t QVClientGiftCardAdmin::BuildPayload(QVGIFTCARD_ADMINFUNCTION lAdminFunction,
                                            const std::string& strCardDetails1,
                                            const std::string& strCardDetails2,
                                            const std::string& strCurrency, int32_t lAmount,
                                            const std::string& strReferenceText,
                                            std::string& payload) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    // Only a balance transfer names a second card.
    const bool transfer = lAdminFunction == QVGIFTCARD_AF_BALANCETRANSFER;
    // The amount is sent in decimal by std::to_string, so -40 goes as "-40".
    return BuildRecord(
        {strCardDetails1, transfer ? strCardDetails2 : "", Letter(kFunctionLetters, lAdminFunction),
         strCurrency, std::to_string(lAmount), strReferenceText},
        kBuildCode, kBuildText, payload, lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientGiftCardAdmin::BreakOutPayload(const std::string& payload) {
  return common::Guard(kClassName, "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> f;
    // A split failure or fewer than two fields leaves the error set by SplitAnswer and returns
    // before the balance is assigned, so it keeps its last value.
    if (SplitAnswer(payload, kLeastAnswerFields,
                    {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f, lErrorCode_,
                    strErrorMessage_) != 0)
      return 1;
    lResponseCode_ = ResultOfLetter(f[0]);
    lCardBalance_ = common::MervascoString::SafeCLng(f[1]);
    return 0;
  });
}

int32_t QVClientGiftCardAdmin::GiftcardAdmin(QVGIFTCARD_ADMINFUNCTION lAdminFunction,
                                             const std::string& strCardDetails1,
                                             const std::string& strCardDetails2,
                                             const std::string& strCurrency, int32_t lAmount,
                                             const std::string& strReferenceText) {
  lResponseCode_ = QVGIFTCARD_RC_OTHERDECLINE;
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    return BuildPayload(lAdminFunction, strCardDetails1, strCardDetails2, strCurrency, lAmount,
                        strReferenceText, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientGiftCardAdmin>& QVClientGiftCardAdmin::Members() {
  using namespace platform::automation;
  using C = QVClientGiftCardAdmin;
  static const MemberTable<C> table = {
      Method<&C::GiftcardAdmin>("GiftcardAdmin"), ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),     ReadOnly<&C::lResponseCode>("lResponseCode"),
      ReadOnly<&C::lCardBalance>("lCardBalance"),
  };
  return table;
}

}  // namespace qvclient
