/*
 * Turns the public inputs of a DCC enquiry into a comma-separated request record, sends it through
 * RunRequestFrame and reads the answer record into the private outputs. DccEnquiry fills
 * FrameSteps with BuildPayload, BreakOutPayload, an offline answer and a failure mapping, and the
 * frame calls them and reports errors through lErrorCode_ and strErrorMessage_. Both payload
 * methods run inside common::Guard with 1 as their failure result. BreakOutPayload writes no
 * output until the answer has passed its checks. bDccAllowed is always derived from the exchange
 * rate just read, or set false by the offline answer. Members lists the methods and properties for
 * callers that reach them by name.
 */
#include "payment_client/operations/qvclient_dcc_enquiry.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/operations/payload_fields.h"

namespace qvclient {
namespace {

// The eight request fields built in BuildPayload, passed to BuildPacket as the record's field
// count.
constexpr int16_t kRequestFields = 8;
// The minimum field count of an answer. A twelfth field, the display options, is optional.
constexpr int16_t kAnswerFields = 11;

// Indexed by lTransactionType, so QVDCCENQUIRY_TT_NONE (0) sends an empty field, SALE (1) sends
// "A" and FINALREFUND (9) sends "O". The request tests show that values outside the table, such as
// 10, also send an empty field.
constexpr const char* kTransactionLetters[] = {"", "A", "B", "C", "D", "E", "F", "G", "N", "O"};
// In QVDCCENQUIRY_DATAENTRY order: keyed K, swiped S, dipped D, tapped C.
constexpr const char* kDataEntryLetters[] = {"K", "S", "D", "C"};

// The reverse of kDataEntryLetters. Any letter other than S, D or C, including K, an empty field
// or an unknown letter such as X, reads as keyed.
QVDCCENQUIRY_DATAENTRY DataEntryOfLetter(const std::string& letter) {
  if (letter == "S") return QVDCCENQUIRY_DE_SWIPED;
  if (letter == "D") return QVDCCENQUIRY_DE_DIPPED;
  if (letter == "C") return QVDCCENQUIRY_DE_TAPPED;
  return QVDCCENQUIRY_DE_KEYED;
}

}  // namespace

bool QVClientDccEnquiry::RateAllowsConversion(std::string_view rate) {
  const double value = common::MervascoString::SafeCDbl(rate);
  // The comparison with 1.0 is exact on the parsed value, so "1", "1.0" and "1.0000" all refuse
  // conversion, as do zero, negative rates and text that parses to 0.
  return value > 0 && value != 1.0;
}

int32_t QVClientDccEnquiry::BuildPayload(std::string& payload) {
  return common::Guard("QVClientDccEnquiry", "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields = {
        strTrackData,
        strCardNumber,
        Letter(kDataEntryLetters, lDataEntry),
        strDccCurrencyCode,
        strDccAmount,
        Letter(kTransactionLetters, lTransactionType),
        strEmvApplCurrencyCode,
        std::to_string(lCardSchemeId),
    };
    common::CSVRecord record;
    // A failure from BuildPacket is reported with this class's fixed code 30028 and its text, not
    // with the record's own message.
    if (record.BuildPacket(fields, kRequestFields, payload) != 0) {
      lErrorCode_ = kBuildCode;
      strErrorMessage_.assign(kBuildText);
      return 1;
    }
    return 0;
  });
}

int32_t QVClientDccEnquiry::BreakOutPayload(const std::string& payload) {
  return common::Guard("QVClientDccEnquiry", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1,
                       [&] {
                         std::vector<std::string> f;
                         int16_t count = 0;
                         common::CSVRecord record;
                         // Per the tests, an empty answer fails here with 30029.
                         if (record.BreakOutFields(f, count, payload) != 0) {
                           lErrorCode_ = kSplitCode;
                           strErrorMessage_.assign(kSplitText);
                           return 1;
                         }
                         // Both checks return before any output is assigned, so a short or
                         // unsplittable answer leaves every output from the last good answer in
                         // place.
                         if (count < kAnswerFields) {
                           lErrorCode_ = kFieldCountCode;
                           strErrorMessage_.assign(kFieldCountText);
                           return 1;
                         }
                         strCurrencyCode_ = f[0];
                         lCurrencyExponent_ = common::MervascoString::SafeCLng(f[1]);
                         strExchangeRate_ = f[2];
                         strAmount_ = f[3];
                         // The answer overrides the lDataEntry input, so the next request sends
                         // the letter the switch returned.
                         lDataEntry = DataEntryOfLetter(f[4]);
                         // An empty track field keeps the track that was sent, while a non-empty
                         // one replaces strTrackData for later calls.
                         if (!f[5].empty()) strTrackData = f[5];
                         strReceiptDisclaimer_ = f[6];
                         strCurrencyName_ = f[7];
                         strTransactionID_ = f[8];
                         strDccNarrative_ = f[9];
                         strExtraDccInformation_ = f[10];
                         // f[11] is read only when the answer has more than eleven fields.
                         // Otherwise the display options are cleared rather than kept from an
                         // earlier answer.
                         strDccDisplayOptions_ = count > kAnswerFields ? f[11] : std::string();
                         bDccAllowed_ = RateAllowsConversion(strExchangeRate_);
                         return 0;
                       });
}

int32_t QVClientDccEnquiry::DccEnquiry() {
  FrameSteps steps;
  // The offline answer only clears bDccAllowed and returns success, leaving the other outputs and
  // the error code untouched. kFrame applies it both before sending and when the exchange ends
  // with the client offline.
  steps.offline_answer = [this] {
    bDccAllowed_ = false;
    return 0;
  };
  steps.build_payload = [this](std::string& payload) { return BuildPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  // Switch error 12100 becomes result 2 and 16800 becomes result 4. Every other failure keeps the
  // result the frame gave.
  steps.map_failure = [this](int32_t result) {
    if (lErrorCode_ == kSwipeOnTillError) return kSwipeOnTill;
    if (lErrorCode_ == kInsertInPinPadError) return kInsertInPinPad;
    return result;
  };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientDccEnquiry>& QVClientDccEnquiry::Members() {
  using namespace platform::automation;
  using C = QVClientDccEnquiry;
  // Built once on first use. Inputs are Property entries and outputs are ReadOnly, with
  // strEmvApplCurrencyCode and lCardSchemeId placed among the outputs, so new members must not
  // shift the existing positions.
  static const MemberTable<C> table = {
      Method<&C::DccEnquiry>("DccEnquiry"),
      Property<&C::strCardNumber>("strCardNumber"),
      Property<&C::strTrackData>("strTrackData"),
      Property<&C::lDataEntry>("lDataEntry"),
      Property<&C::strDccCurrencyCode>("strDccCurrencyCode"),
      Property<&C::strDccAmount>("strDccAmount"),
      Property<&C::lTransactionType>("lTransactionType"),
      ReadOnly<&C::strCurrencyCode>("strCurrencyCode"),
      ReadOnly<&C::lCurrencyExponent>("lCurrencyExponent"),
      ReadOnly<&C::strExchangeRate>("strExchangeRate"),
      ReadOnly<&C::strAmount>("strAmount"),
      ReadOnly<&C::bDccAllowed>("bDccAllowed"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strReceiptDisclaimer>("strReceiptDisclaimer"),
      Property<&C::strEmvApplCurrencyCode>("strEmvApplCurrencyCode"),
      ReadOnly<&C::strCurrencyName>("strCurrencyName"),
      ReadOnly<&C::strTransactionID>("strTransactionID"),
      ReadOnly<&C::strDccNarrative>("strDccNarrative"),
      ReadOnly<&C::strExtraDccInformation>("strExtraDccInformation"),
      Property<&C::lCardSchemeId>("lCardSchemeId"),
      ReadOnly<&C::strDccDisplayOptions>("strDccDisplayOptions"),
  };
  return table;
}

}  // namespace qvclient
