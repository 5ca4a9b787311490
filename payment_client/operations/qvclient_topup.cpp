/*
 * Builds and reads the switch records for the two top-up requests. Each request method gives
 * RunRequestFrame its class's kFrame and two steps. The build step turns the arguments into record
 * fields for BuildRecord; the parse step splits the answer with SplitAnswer and copies its fields
 * into the properties. Each step's work runs inside common::Guard with the class and method names,
 * the error fields and a failure result of 1, and the helpers here signal faults by throwing
 * RuntimeFailure. The enquiry also turns its answer's option lists into Option entries that
 * GetOptionDetail reads by index.
 */
#include "payment_client/operations/qvclient_topup.h"

#include <algorithm>
#include <optional>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/operations/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCLng;

// Class names passed to common::Guard together with each step's method name.
constexpr const char* kEnquiryClass = "QVClientTopupEnquiry";
constexpr const char* kAuthClass = "QVClientTopupAuthorisation";

// The least field counts of the answers. The enquiry reads fields 0 to 12 and the authorisation
// fields 0 to 20, so SplitAnswer's count check keeps every read index in range.
constexpr int16_t kLeastEnquiryFields = 13;
constexpr int16_t kLeastAuthFields = 21;

// The two bits of the allowed transactions, and of the data fields.
constexpr int32_t kSaleBit = 1;
constexpr int32_t kRefundBit = 32;
// DataFieldRequirement tests the optional bit first, so a value with both bits set, 3, reads as
// optional.
constexpr int32_t kExpiryOptionalBit = 1;
constexpr int32_t kExpiryRequiredBit = 2;

// The enquiry sends the e-top-up letter for any provider it does not know;
// the authorisation sends an empty field.
constexpr const char* kEnquiryProviders[] = {"P", "Z"};
constexpr const char* kEnquiryOtherProvider = "E";
constexpr const char* kAuthProviders[] = {"P", "Z", "E"};
// Cash, EFT and cheque; any other method goes as a cheque.
constexpr const char* kPaymentMethods[] = {"00", "01"};
constexpr const char* kOtherPaymentMethod = "02";

// Swiped entry sends S; keyed entry and any other value send K.
const char* EntryLetter(QVTOPUP_DATAENTRY lDataEntryType) {
  return lDataEntryType == QVTOPUP_DE_SWIPED ? "S" : "K";
}

// The value's element `index`, with the runtime's error for one that is
// missing.
const std::string& At(const std::vector<std::string>& items, size_t index) {
  if (index >= items.size()) throw common::RuntimeFailure(common::kRuntimeSubscriptOutOfRange);
  return items[index];
}

// An option value: a whole number, or the runtime's error.
int32_t OptionValue(const std::string& text) {
  // The ids are read with SafeCLng, but a value that CheckedCLng cannot read fails the whole
  // options build.
  const std::optional<int32_t> value = common::MervascoString::CheckedCLng(text);
  if (!value) throw common::RuntimeFailure(common::kRuntimeTypeMismatch);
  return *value;
}

}  // namespace

// ---------------------------------------------------------------------------
// QVClientTopUpEnquiry

int32_t QVClientTopUpEnquiry::BuildPayLoad(const std::string& strCardNumber,
                                           const std::string& strTrackData,
                                           QVTOPUP_DATAENTRY lDataEntryType,
                                           QVTOPUPENQUIRY_TOPUPPROVIDER lProvider,
                                           std::string& payload) {
  // The enquiry record is the entry letter, card number, track data and provider, in that order; E
  // stands in for any provider outside the table.
  return common::Guard(kEnquiryClass, "BuildPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    std::string provider = Letter(kEnquiryProviders, lProvider);
    if (provider.empty()) provider = kEnquiryOtherProvider;
    return BuildRecord({EntryLetter(lDataEntryType), strCardNumber, strTrackData, provider},
                       kBuildCode, kBuildText, payload, lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientTopUpEnquiry::BreakOutPayLoad(const std::string& payload) {
  return common::Guard(kEnquiryClass, "BreakOutPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> f;
    // An answer that cannot be split, or holds fewer than 13 fields, fails here before any
    // property changes.
    if (SplitAnswer(payload, kLeastEnquiryFields,
                    {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f, lErrorCode_,
                    strErrorMessage_) != 0)
      return 1;
    // The properties are written before the options are built, so a failure in the options leaves
    // the new properties beside the options of the last answer.
    lAllowedTransactions_ = SafeCLng(f[0]);
    lDataFields_ = SafeCLng(f[1]);
    strCardNumber_ = f[2];
    strTrackData_ = f[3];
    strExpiryDate_ = f[4];
    strPhoneCompany_ = f[5];
    strSchemeName_ = f[6];
    strBalanceInfo1_ = f[7];
    strBalanceInfo2_ = f[8];
    // Field 10 holds the currencies; the option values are in field 9, the ids in field 11 and the
    // texts in field 12.
    strCurrencies_ = f[10];
    // The options' result becomes the result of the whole read.
    return PopulateOptionsStructure(f[9], f[11], f[12]);
  });
}

int32_t QVClientTopUpEnquiry::PopulateOptionsStructure(const std::string& strValues,
                                                       const std::string& strIds,
                                                       const std::string& strTexts) {
  return common::Guard(
      kEnquiryClass, "PopulateOptionsStructure", lErrorCode_, strErrorMessage_, 1, [&] {
        // Any dash, even a minus sign, selects the range reading: "5-20,5" gives 5, 10, 15 and 20,
        // while "5:10:20" is read as a list.
        const std::vector<std::string> values = strValues.find('-') != std::string::npos
                                                    ? ExpandOptionRange(strValues)
                                                    : SplitOptionList(strValues);
        const std::vector<std::string> ids = SplitOptionList(strIds);
        const std::vector<std::string> texts = SplitOptionList(strTexts);
        const size_t v = values.size();
        const size_t i = ids.size();
        const size_t t = texts.size();
        // One id or text given once serves every option; lists must match
        // the values one to one.
        const bool consistent =
            v >= 1 && v <= kMaxOptions && i >= 1 && (t <= 1 || (t == v && t == i));
        // Three values with one id and no text pass, but three values with three ids and two texts
        // fail. Also failing: no values, no ids, or more than kMaxOptions values.
        if (!consistent) {
          lErrorCode_ = kSplitCode;
          strErrorMessage_.assign(kSplitText);
          return 1;
        }
        // Built apart, so that a failure keeps the options of the last
        // answer.
        std::vector<Option> built(v);
        for (size_t n = 0; n < v; ++n) {
          Option& option = built[n];
          if (t >= 1) {
            // With one text and several ids, the ids are read by index through At, so fewer ids
            // than values fail with the runtime's subscript error.
            option.id = SafeCLng(i == 1 ? ids[0] : At(ids, n));
            option.text = t == 1 ? texts[0] : texts[n];
          } else {
            // With no texts, only the first id is read, whatever the number of ids.
            option.id = SafeCLng(ids[0]);
          }
          // A value that is no whole number throws here, before options_ is touched.
          option.value = OptionValue(values[n]);
        }
        options_ = std::move(built);
        // The count is set together with the options, so lOptionCount matches the list that
        // GetOptionDetail reads.
        lOptionCount_ = static_cast<int32_t>(v);
        return 0;
      });
}

std::vector<std::string> QVClientTopUpEnquiry::ExpandOptionRange(const std::string& strRange) {
  const size_t comma = strRange.find(',');
  const size_t dash = strRange.find('-');
  // The dash must come before the comma: "5,1-3" gives no values.
  if (comma == std::string::npos || dash == std::string::npos || dash > comma) return {};
  const int64_t start = SafeCLng(std::string_view(strRange).substr(0, dash));
  const int64_t end = SafeCLng(std::string_view(strRange).substr(dash + 1, comma - dash - 1));
  const int64_t step = SafeCLng(std::string_view(strRange).substr(comma + 1));
  // A step of 0 never reaches the end: no values.
  if (step == 0) return {};
  std::vector<std::string> values;
  // In 64 bits a value past the 32-bit range is past the end too: the
  // expansion ends there with the values found. One value more than the
  // most options tells the caller the range is too long.
  for (int64_t value = start; step > 0 ? value <= end : value >= end; value += step) {
    values.push_back(std::to_string(value));
    if (values.size() > kMaxOptions) break;
  }
  return values;
}

std::vector<std::string> QVClientTopUpEnquiry::SplitOptionList(const std::string& strList) {
  if (strList.empty()) return {};
  std::string record = strList;
  // Colons become commas so that CSVRecord splits the list; a comma already in the text separates
  // items too.
  std::replace(record.begin(), record.end(), ':', ',');
  std::vector<std::string> items;
  int16_t count = 0;
  // A failed split keeps the items read before it.
  common::CSVRecord().BreakOutFields(items, count, record);
  // Resizing to the reported count drops or pads items, so the list matches what BreakOutFields
  // counted.
  items.resize(static_cast<size_t>(count));
  return items;
}

bool QVClientTopUpEnquiry::IsTransactionTypeAllowed(
    QVTOPUP_ALLOWEDTRANSACTIONS lTransactionType) const {
  switch (lTransactionType) {
    case QVTOPUP_AT_SALE:
      return (lAllowedTransactions_ & kSaleBit) != 0;
    case QVTOPUP_AT_REFUND:
      return (lAllowedTransactions_ & kRefundBit) != 0;
  }
  // Reached for any value outside the enum, such as a cast -1.
  return false;
}

QVTOPUPENQUIRY_REQUIREMENTTYPE QVClientTopUpEnquiry::DataFieldRequirement(
    QVTOPUPENQUIRY_DATAFIELDS lDataField) const {
  // Only the expiry date is known; any other field is not required.
  if (lDataField != QVTOPUPENQUIRY_DF_EXIPRYDATE) return QVTOPUPENQUIRY_RT_NOTREQUIRED;
  if ((lDataFields_ & kExpiryOptionalBit) != 0) return QVTOPUPENQUIRY_RT_OPTIONAL;
  if ((lDataFields_ & kExpiryRequiredBit) != 0) return QVTOPUPENQUIRY_RT_REQUIRED;
  return QVTOPUPENQUIRY_RT_NOTREQUIRED;
}

void QVClientTopUpEnquiry::GetOptionDetail(int32_t& lOptionIndex, int32_t& lOptionId,
                                           std::string& strOptionText,
                                           int32_t& lOptionValue) const {
  // The index is only read, never changed, although it is passed by reference.
  if (lOptionIndex < 0 || static_cast<size_t>(lOptionIndex) >= options_.size()) return;
  const Option& option = options_[static_cast<size_t>(lOptionIndex)];
  lOptionId = option.id;
  strOptionText = option.text;
  lOptionValue = option.value;
}

int32_t QVClientTopUpEnquiry::TopupEnquiry(const std::string& strCardNumber,
                                           const std::string& strTrackData,
                                           QVTOPUP_DATAENTRY lDataEntryType,
                                           QVTOPUPENQUIRY_TOPUPPROVIDER lProvider) {
  FrameSteps steps;
  // The build step captures the arguments by reference, so the steps must not outlive this call.
  steps.build_payload = [&](std::string& payload) {
    return BuildPayLoad(strCardNumber, strTrackData, lDataEntryType, lProvider, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayLoad(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTopUpEnquiry>& QVClientTopUpEnquiry::Members() {
  using namespace platform::automation;
  using C = QVClientTopUpEnquiry;
  // Built once, on the first call, and shared by every object. The entries follow the type-library
  // order, not the order in which the members are declared.
  static const MemberTable<C> table = {
      Method<&C::TopupEnquiry>("TopupEnquiry"),
      Method<&C::IsTransactionTypeAllowed>("IsTransactionTypeAllowed"),
      Method<&C::DataFieldRequirement>("DataFieldRequirement"),
      Method<&C::GetOptionDetail>("GetOptionDetail"),
      ReadOnly<&C::lAllowedTransactions>("lAllowedTransactions"),
      ReadOnly<&C::lDataFields>("lDataFields"),
      ReadOnly<&C::strCardNumber>("strCardNumber"),
      ReadOnly<&C::strExpiryDate>("strExpiryDate"),
      ReadOnly<&C::strPhoneCompany>("strPhoneCompany"),
      ReadOnly<&C::strSchemeName>("strSchemeName"),
      ReadOnly<&C::strBalanceInfo1>("strBalanceInfo1"),
      ReadOnly<&C::strBalanceInfo2>("strBalanceInfo2"),
      ReadOnly<&C::strCurrencies>("strCurrencies"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lOptionCount>("lOptionCount"),
      ReadOnly<&C::strTrackData>("strTrackData"),
  };
  return table;
}

// ---------------------------------------------------------------------------
// QVClientTopupAuthorisation

int32_t QVClientTopupAuthorisation::BuildPayLoad(
    const std::string& strCardNumber, const std::string& strTrackData,
    const std::string& strExpiryDate, QVTOPUP_DATAENTRY lDataEntryType,
    QVTOPUP_ALLOWEDTRANSACTIONS lTransType, const std::string& strCurrCode, int32_t lAmount,
    int32_t lOptionId, QVTOPUPAUTH_TOPUPPROVIDER lProvider,
    QVTOPUPAUTH_PAYMENTMETHOD lPaymentMethod, const std::string& strAcquirerTransRefNo,
    std::string& payload) {
  return common::Guard(kAuthClass, "BuildPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    // Cash sends 00, EFT sends 01, and cheque or any other method sends 02.
    std::string method = Letter(kPaymentMethods, lPaymentMethod);
    if (method.empty()) method = kOtherPaymentMethod;
    // The expiry date goes before the track data here, unlike the enquiry.
    return BuildRecord({EntryLetter(lDataEntryType), lTransType == QVTOPUP_AT_REFUND ? "F" : "A",
                        strCardNumber, strExpiryDate, strTrackData, strCurrCode,
                        std::to_string(lAmount), std::to_string(lOptionId),
                        Letter(kAuthProviders, lProvider), method, strAcquirerTransRefNo},
                       kBuildCode, kBuildText, payload, lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientTopupAuthorisation::BreakOutPayLoad(const std::string& payload) {
  return common::Guard(kAuthClass, "BreakOutPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> f;
    // An answer with fewer than 21 fields fails before anything is read, since f[20] is the last
    // field read.
    if (SplitAnswer(payload, kLeastAuthFields,
                    {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f, lErrorCode_,
                    strErrorMessage_) != 0)
      return 1;
    // The provider's reference is sent one higher than it is; the one
    // value that cannot be lowered fails before anything changes.
    const int32_t paypoint = SafeCLng(f[20]);
    if (paypoint == INT32_MIN) throw common::RuntimeFailure(common::kRuntimeOverflow);
    // From here the properties are written in field order; the reference from field 20 is written
    // last, already lowered.
    lQVTransReferenceNo_ = SafeCLng(f[0]);
    strAcquirerTransRefNo_ = f[1];
    strCardNumber_ = f[2];
    strExpiryDate_ = f[3];
    strAuthCode_ = f[4];
    strAuthMessage1_ = f[5];
    strAuthMessage2_ = f[6];
    // The auth source and response code letters are mapped to enum values by TQVPayLoadPacket.
    lAuthSource_ = TQVPayLoadPacket::GetAuthSourceTypeID(f[7]);
    lResponseCode_ = TQVPayLoadPacket::GetResponseCodeTypeID(f[8]);
    strPhoneNumber_ = f[9];
    strMerchantNo_ = f[10];
    strTerminalID_ = f[11];
    strPhoneCompany_ = f[12];
    strSchemeName_ = f[13];
    strOption_ = f[14];
    strOptionDescription_ = f[15];
    strSuccessTrailer_ = f[16];
    strPANPrintingInfo_ = f[17];
    lBalance1_ = SafeCLng(f[18]);
    lBalance2_ = SafeCLng(f[19]);
    lPayPointRefNo_ = paypoint - 1;
    return 0;
  });
}

int32_t QVClientTopupAuthorisation::TopupAuth(
    const std::string& strCardNumber, const std::string& strTrackData,
    const std::string& strExpiryDate, QVTOPUP_DATAENTRY lDataEntryType,
    QVTOPUP_ALLOWEDTRANSACTIONS lTransType, const std::string& strCurrCode, int32_t lAmount,
    int32_t lOptionId, QVTOPUPAUTH_TOPUPPROVIDER lProvider,
    QVTOPUPAUTH_PAYMENTMETHOD lPaymentMethod, const std::string& strAcquirerTransRefNo) {
  FrameSteps steps;
  // As in the enquiry, the build step holds references to the arguments.
  steps.build_payload = [&](std::string& payload) {
    return BuildPayLoad(strCardNumber, strTrackData, strExpiryDate, lDataEntryType, lTransType,
                        strCurrCode, lAmount, lOptionId, lProvider, lPaymentMethod,
                        strAcquirerTransRefNo, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayLoad(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTopupAuthorisation>&
QVClientTopupAuthorisation::Members() {
  using namespace platform::automation;
  using C = QVClientTopupAuthorisation;
  // Built once, on the first call. lPayPointRefNo comes last, after the error fields, as the type
  // library orders the members.
  static const MemberTable<C> table = {
      Method<&C::TopupAuth>("TopupAuth"),
      ReadOnly<&C::lQVTransReferenceNo>("lQVTransReferenceNo"),
      ReadOnly<&C::strAcquirerTransRefNo>("strAcquirerTransRefNo"),
      ReadOnly<&C::strCardNumber>("strCardNumber"),
      ReadOnly<&C::strExpiryDate>("strExpiryDate"),
      ReadOnly<&C::strAuthCode>("strAuthCode"),
      ReadOnly<&C::strAuthMessage1>("strAuthMessage1"),
      ReadOnly<&C::strAuthMessage2>("strAuthMessage2"),
      ReadOnly<&C::lAuthSource>("lAuthSource"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
      ReadOnly<&C::strPhoneNumber>("strPhoneNumber"),
      ReadOnly<&C::strMerchantNo>("strMerchantNo"),
      ReadOnly<&C::strTerminalID>("strTerminalID"),
      ReadOnly<&C::strPhoneCompany>("strPhoneCompany"),
      ReadOnly<&C::strSchemeName>("strSchemeName"),
      ReadOnly<&C::strOption>("strOption"),
      ReadOnly<&C::strOptionDescription>("strOptionDescription"),
      ReadOnly<&C::strSuccessTrailer>("strSuccessTrailer"),
      ReadOnly<&C::strPANPrintingInfo>("strPANPrintingInfo"),
      ReadOnly<&C::lBalance1>("lBalance1"),
      ReadOnly<&C::lBalance2>("lBalance2"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lPayPointRefNo>("lPayPointRefNo"),
  };
  return table;
}

}  // namespace qvclient
