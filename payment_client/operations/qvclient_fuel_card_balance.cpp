/*
 * Sends a fuel card balance enquiry through the shared request frame and reads the switch's answer
 * into a response code, balance and transaction reference. FuelCardBalance sets the result to
 * declined, then gives RunRequestFrame three steps. BuildPayload makes the request record,
 * BreakOutPayload parses the answer, and the failure step turns the listed switch errors into a
 * "card not supported" result.
 */
#include "payment_client/operations/qvclient_fuel_card_balance.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_failure.h"
#include "payment_client/record/payload/payload_fields.h"

namespace qvclient {
namespace {

constexpr const char* kBalanceFunction = "Q";
constexpr const char* kRequestFlag = "0";
// The answer's result letter and balance are required; its reference is the
// sixth field, when there is one.
constexpr int16_t kLeastAnswerFields = 2;
// Index 5 is the sixth field; an answer of two to five fields leaves the reference 0.
constexpr size_t kReferenceField = 5;

// Upper-cases ASCII letters only, then compares the whole field, so "a" reads as authorised while
// "AA" or an empty field falls through to declined.
QVFUELCARD_RESPONSECODE ResponseOfLetter(const std::string& field) {
  std::string letter = field;
  for (char& c : letter)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (letter == "A") return QVFUELCARD_RC_AUTHORISED;
  if (letter == "E") return QVFUELCARD_RC_CARDEXPIRED;
  if (letter == "C") return QVFUELCARD_RC_INVALIDCURRENCY;
  if (letter == "Z") return QVFUELCARD_RC_INSUFFICIENTFUNDS;
  if (letter == "I") return QVFUELCARD_RC_CARDNOTFOUND;
  return QVFUELCARD_RC_DECLINED;
}

}  // namespace

int32_t QVClientFuelCardBalance::BuildPayload(const std::string& strCardDetails,
                                              const std::string& strCurrency,
                                              std::string& payload) {
  return common::Guard("QVClientFuelCardBalance", "BuildPayload", lErrorCode_, strErrorMessage_, 1,
                       [&] {
                         // Six fields, the second and last empty; with card 1234 and currency 826
                         // the tests see the record "1234,,Q,826,0,".
                         std::vector<std::string> fields = {
                             strCardDetails, "", kBalanceFunction, strCurrency, kRequestFlag, "",
                         };
                         if (PayloadFields::JoinRecord(fields, payload)) return 0;
                         lErrorCode_ = kBuildCode;
                         strErrorMessage_.assign(kBuildText);
                         return 1;
                       });
}

int32_t QVClientFuelCardBalance::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientFuelCardBalance", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // A record that can't be split, or has fewer than two fields, returns before any output is
        // assigned, so the balance and reference keep their last values.
        if (const std::optional<PayloadFailure> failure =
                SplitPayload(payload, kLeastAnswerFields, {kSplitCode, kSplitText},
                             {kTooFewFieldsCode, kTooFewFieldsText}, f)) {
          lErrorCode_ = failure->code;
          strErrorMessage_.assign(failure->text);
          return 1;
        }
        lResponseCode_ = ResponseOfLetter(f[0]);
        // The tests show SafeCLng reading "12.5" as 12 and "x" as 0.
        lCardBalance_ = common::MervascoString::SafeCLng(f[1]);
        lTransactionReference_ =
            f.size() > kReferenceField ? common::MervascoString::SafeCLng(f[kReferenceField]) : 0;
        return 0;
      });
}

int32_t QVClientFuelCardBalance::FuelCardBalance(const std::string& strCardDetails,
                                                 const std::string& strCurrency) {
  // A failed call never reads as a result the switch gave.
  lResponseCode_ = QVFUELCARD_RC_DECLINED;
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    return BuildPayload(strCardDetails, strCurrency, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  // Runs on a failed frame. A listed switch error is logged, becomes card not supported and turns
  // into success, with the error code and message left set. Any other error passes through
  // unchanged.
  steps.map_failure = [this](int32_t result) {
    if (std::ranges::find(kNotSupportedErrors, lErrorCode_) == std::end(kNotSupportedErrors))
      return result;
    QVClient::gLog().Logit(std::string(kNotSupportedLogText));
    lResponseCode_ = QVFUELCARD_RC_CARDNOTSUPPORTED;
    return 0;
  };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientFuelCardBalance>&
QVClientFuelCardBalance::Members() {
  using namespace platform::automation;
  using C = QVClientFuelCardBalance;
  static const MemberTable<C> table = {
      Method<&C::FuelCardBalance>("FuelCardBalance"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
      ReadOnly<&C::lCardBalance>("lCardBalance"),
      ReadOnly<&C::lTransactionReference>("lTransactionReference"),
  };
  return table;
}

}  // namespace qvclient
