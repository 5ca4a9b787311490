/*
 * Sends a card number, currency code and scheme id to the switch as one comma-joined payload, then
 * reads its answer into the pre-authorisation outputs. PreAuthInfo gives RunRequestFrame two
 * steps: build_payload, which refuses arguments before anything is sent, and parse_answer, which
 * is BreakOutPayLoad. Outputs are written only once the answer splits into enough fields. Members
 * exposes the method and outputs by name.
 */
#include "payment_client/operations/qvclient_preauth_info.h"

#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/operations/payload_fields.h"

namespace qvclient {

int32_t QVClientPreAuthInfo::BreakOutPayLoad(const std::string& payload) {
  return common::Guard(
      "QVClientPreAuthInfo", "BreakOutPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // Fewer than eight fields fail with kFieldCountCode, and an answer that will not split
        // fails with kSplitCode. Extra fields, as in "...,15000,extra", are ignored.
        if (SplitAnswer(payload, 8, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                        lErrorCode_, strErrorMessage_) != 0)
          return 1;
        strTotalPreAuthAmount_ = f[0];
        strLargestPreAuthAmount_ = f[1];
        strAuthCode_ = f[2];
        // Only exactly "1" sets the flag. "0", "Y" and an empty field all give false.
        bEmvPreAuth_ = f[3] == "1";
        strExchangeRate_ = f[4];
        // A non-number such as "x" or "" becomes 0. A number such as 7 is kept, though no
        // enumerator has that value.
        lDccStatus_ = static_cast<QVPREAUTHINFO_DCCSTATUS>(common::MervascoString::SafeCLng(f[5]));
        strCurrencyCode_ = f[6];
        strEmvCryptogramAmount_ = f[7];
        return 0;
      });
}

int32_t QVClientPreAuthInfo::PreAuthInfo(const std::string& strCardNumber,
                                         const std::string& strISOCurrencyCode,
                                         int32_t lCardSchemeId) {
  FrameSteps steps;
  // The fields are joined without quoting: one that holds a separator would
  // shift the switch's fields, so it is refused.
  steps.build_payload = [&](std::string& payload) {
    // The card number is checked first, so when both arguments are bad the error names the card
    // number.
    if (!JoinableUnquoted(strCardNumber))
      return RefuseUnquoted("QVClientPreAuthInfo", "PreAuthInfo", "Card number", lErrorCode_,
                            strErrorMessage_);
    if (!JoinableUnquoted(strISOCurrencyCode))
      return RefuseUnquoted("QVClientPreAuthInfo", "PreAuthInfo", "Currency code", lErrorCode_,
                            strErrorMessage_);
    // An empty card number is allowed: "", "GBP", 0 is sent as ",GBP,0".
    payload = strCardNumber + "," + strISOCurrencyCode + "," + std::to_string(lCardSchemeId);
    return 0;
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayLoad(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientPreAuthInfo>& QVClientPreAuthInfo::Members() {
  using namespace platform::automation;
  using C = QVClientPreAuthInfo;
  // The table is built on the first call and shared afterwards. ReadOnly binds only the getter, so
  // late-bound callers can read the outputs but not set them.
  static const MemberTable<C> table = {
      Method<&C::PreAuthInfo>("PreAuthInfo"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strTotalPreAuthAmount>("strTotalPreAuthAmount"),
      ReadOnly<&C::strLargestPreAuthAmount>("strLargestPreAuthAmount"),
      ReadOnly<&C::strAuthCode>("strAuthCode"),
      ReadOnly<&C::bEmvPreAuth>("bEmvPreAuth"),
      ReadOnly<&C::strExchangeRate>("strExchangeRate"),
      ReadOnly<&C::lDccStatus>("lDccStatus"),
      ReadOnly<&C::strCurrencyCode>("strCurrencyCode"),
      ReadOnly<&C::strEmvCryptogramAmount>("strEmvCryptogramAmount"),
  };
  return table;
}

}  // namespace qvclient
