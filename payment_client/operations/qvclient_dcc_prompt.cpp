/*
 * Sends the terms of a currency conversion to the PIN pad through RunRequestFrame and reads back
 * the cardholder's choice. DccPrompt first sets lResponseCode_ to declined, so only a successful
 * BreakOutPayload of an answer whose first field is exactly "A" leaves it authorised. BuildPayload
 * formats the double rate with std::to_chars, which ignores the locale. The payload methods run
 * inside common::Guard, where a thrown RuntimeFailure becomes result 1.
 */
#include "payment_client/operations/qvclient_dcc_prompt.h"

#include <charconv>
#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"

namespace qvclient {
namespace {

constexpr int16_t kRequestFields = 8;
// Used as the class name in Guard. It matches kFrame.failure_class, with a capital V, rather than
// the C++ class name.
constexpr const char* kClassName = "QVClientDccPrompt";

// Pre-auth sale gives D, refund F and QVDCCPROMOT_TT_PREAUTHFEFUND N. Sale and any other value,
// such as 7 or -1, give A.
const char* TransactionLetter(int32_t type) {
  switch (type) {
    case QVDCCPROMPT_TT_PREAUTHSALE:
      return "D";
    case QVDCCPROMPT_TT_REFUND:
      return "F";
    case QVDCCPROMOT_TT_PREAUTHFEFUND:
      return "N";
    default:
      return "A";
  }
}

}  // namespace

std::string QvClientDccPrompt::RateText(double rate) {
  char text[64];
  // General format with precision 15 gives, for example, 1 as "1", 1.5 as "1.5" and 1.0/3 as
  // "0.333333333333333", always with a point.
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, rate, std::chars_format::general, 15);
  // Only a buffer too small for the text fails here. The throw is caught by BuildPayload's Guard
  // and becomes result 1.
  if (ec != std::errc()) throw common::RuntimeFailure(common::kRuntimeOverflow);
  return std::string(text, end);
}

int32_t QvClientDccPrompt::BuildPayload(std::string& payload) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields = {
        TransactionLetter(lTransactionType),
        strBaseCurrencyCode,
        strForeignCurrencyCode,
        RateText(dExchangeRate),
        strBaseAmount,
        strForeignAmount,
        strRateSource,
        strMargin,
    };
    common::CSVRecord record;
    // Unlike the enquiry, a build failure carries the record's own message through a thrown
    // RuntimeFailure rather than a fixed code.
    if (record.BuildPacket(fields, kRequestFields, payload) != 0)
      throw common::RuntimeFailure(record.strErrorMessage());
    return 0;
  });
}

int32_t QvClientDccPrompt::BreakOutPayload(const std::string& payload) {
  return common::Guard(kClassName, "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields;
    int16_t count = 0;
    common::CSVRecord record;
    // The count check keeps fields[0] from being read when nothing was split.
    if (record.BreakOutFields(fields, count, payload) != 0 || count < 1) {
      lErrorCode_ = kNoFieldCode;
      strErrorMessage_.assign(kNoFieldText);
      return 1;
    }
    // Only an exact "A" is accepted, so "a", "D" or an empty first field decline, and fields after
    // the first are ignored.
    lResponseCode_ = fields[0] == "A" ? QVDCCPROMPT_RC_AUTHORISED : QVDCCPROMPT_RC_DECLINED;
    return 0;
  });
}

int32_t QvClientDccPrompt::DccPrompt() {
  lResponseCode_ = QVDCCPROMPT_RC_DECLINED;
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QvClientDccPrompt>& QvClientDccPrompt::Members() {
  using namespace platform::automation;
  using C = QvClientDccPrompt;
  static const MemberTable<C> table = {
      Method<&C::DccPrompt>("DccPrompt"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
      Property<&C::lTransactionType>("lTransactionType"),
      Property<&C::strBaseCurrencyCode>("strBaseCurrencyCode"),
      Property<&C::strForeignCurrencyCode>("strForeignCurrencyCode"),
      Property<&C::dExchangeRate>("dExchangeRate"),
      Property<&C::strBaseAmount>("strBaseAmount"),
      Property<&C::strForeignAmount>("strForeignAmount"),
      Property<&C::strRateSource>("strRateSource"),
      Property<&C::strMargin>("strMargin"),
  };
  return table;
}

}  // namespace qvclient
