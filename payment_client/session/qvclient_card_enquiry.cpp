/*
 * Runs a card enquiry and keeps its answer for later reads. CardEnquiry first clears saved card
 * data and logs a masked request line. It then hands RunRequestFrame a set of steps: a token check
 * when offline, a local answer from the offline card configuration, the offline answer,
 * BuildPayLoad to encode the request, BreakOutPayLoad to decode the answer, and a mapping of
 * switch errors to results 2 and 4. When the answer names a petrol card and fuel processing is on,
 * FuelCardEnquiry replaces the field bitmap, flags and scheme name with the fuel checks' results.
 * The const readers decode lDataFields_ and lCardFlags_ through bit tables, and Members exposes
 * the public methods and properties for late-bound callers.
 */
#include "payment_client/session/qvclient_card_enquiry.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/fuelcard_checks.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/payload_fields.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCLng;

// Fields 0 to 20 are read without a size check, so SplitAnswer must reject answers with fewer than
// 21 fields.
constexpr int16_t kLeastAnswerFields = 21;
// The product restriction and card flags fields are read only as a pair, once the answer has at
// least 23 fields.
constexpr size_t kRestrictionField = 21;
constexpr size_t kCardFlagsField = 22;

// The request's letters by the enquiry's codes; a value outside a table
// goes as its default.
constexpr const char* kModeLetters[] = {"P", "M", "E", "C"};
constexpr const char* kDefaultModeLetter = "M";
constexpr const char* kEntryLetters[] = {"K", "S", "D", "C"};
constexpr const char* kDefaultEntryLetter = "K";
// Single purpose and gift cards go as an empty field.
constexpr const char* kClassLetters[] = {"", "C", "D", "A", "P", "L", "", "T"};

// An empty lookup result becomes the fallback, so the mode and entry fields always carry a letter.
// The class field has no fallback and may go out empty.
std::string LetterOr(std::string letter, const char* fallback) {
  return letter.empty() ? fallback : letter;
}

// Any other letter, including an empty one, maps to single purpose. "G" is read back as gift card
// even though gift cards are sent as an empty field.
QVCARDENQUIRY_CARDCLASS ClassOfLetter(const std::string& letter) {
  if (letter == "C") return QVCARDENQUIRY_CC_CREDIT;
  if (letter == "D") return QVCARDENQUIRY_CC_DEBIT;
  if (letter == "A") return QVCARDENQUIRY_CC_ATM;
  if (letter == "P") return QVCARDENQUIRY_CC_PETROL;
  if (letter == "L") return QVCARDENQUIRY_CC_LOYALTY;
  if (letter == "G") return QVCARDENQUIRY_CC_GIFTCARD;
  if (letter == "T") return QVCARDENQUIRY_CC_TOPUP;
  return QVCARDENQUIRY_CC_SINGLEPURPOSE;
}

// A missing or unknown letter means no last transaction.
QVCARDENQUIRY_LASTTRANSACTIONRESPONSE ResponseOfLetter(const std::string& letter) {
  if (letter == "A") return QVCARDENQUIRY_LTR_AUTHORISED;
  if (letter == "R") return QVCARDENQUIRY_LTR_REFERRED;
  if (letter == "D") return QVCARDENQUIRY_LTR_DECLINED;
  return QVCARDENQUIRY_LTR_NONE;
}

// Anything other than K, S or C reads as dipped, including an empty field.
QVCARDENQUIRY_DATAENTRY EntryOfLetter(const std::string& letter) {
  if (letter == "K") return QVCARDENQUIRY_DE_KEYED;
  if (letter == "S") return QVCARDENQUIRY_DE_SWIPED;
  if (letter == "C") return QVCARDENQUIRY_DE_TAPPED;
  return QVCARDENQUIRY_DE_DIPPED;
}

// A field's "optional" bit; its "required" bit is the next one up.
struct FieldBits {
  int32_t optional;
  int32_t required;
};

// The data-field bitmap of a payment card, by QVCARDENQUIRY_DATAFIELDS.
constexpr FieldBits kPaymentFields[] = {
    {1, 2},                  // expiry date
    {4, 8},                  // start date
    {16, 32},                // issue number
    {256, 512},              // CV2
    {16384, 32768},          // postcode
    {65536, 131072},         // address number
    {262144, 524288},        // reference text 1
    {2097152, 4194304},      // reference text 2
    {16777216, 33554432},    // reference text 3
    {134217728, 268435456},  // reference text 4
};

// The data-field bitmap of a fuel card, by QVCARDENQUIRY_PETROLDATAFIELDS;
// the supplementary id has no bits.
constexpr FieldBits kFuelFields[] = {
    {1, 2},                  // expiry date
    {4, 8},                  // start date
    {16, 32},                // registration number
    {64, 128},               // odometer reading
    {1024, 2048},            // PIN entry by till
    {268435456, 536870912},  // product validation
    {4096, 8192},            // product restriction
    {16384, 32768},          // international card
    {65536, 131072},         // card identity
    {262144, 524288},        // card identity entry
    {1048576, 2097152},      // reference text 1
    {8388608, 16777216},     // reference text 2
    {67108864, 134217728},   // hours engine run
};

// Returns the requirement for one field: the optional bit wins over the required bit. For field 0
// (bits 1 and 2), a bitmap of 3 gives OPTIONAL, 2 gives REQUIRED and 0 gives NOTREQUIRED.
template <size_t N>
QVCARDENQUIRY_REQUIREMENTTYPE Requirement(const FieldBits (&table)[N], int32_t bitmap,
                                          int32_t field) {
  // Any index outside the table is NOTREQUIRED instead of an out-of-bounds read. This covers the
  // petrol supplementary id, index 13, past the 13 fuel entries.
  if (field < 0 || static_cast<size_t>(field) >= N) return QVCARDENQUIRY_RT_NOTREQUIRED;
  const FieldBits& bits = table[field];
  if (bitmap & bits.optional) return QVCARDENQUIRY_RT_OPTIONAL;
  if (bitmap & bits.required) return QVCARDENQUIRY_RT_REQUIRED;
  return QVCARDENQUIRY_RT_NOTREQUIRED;
}

// The value of the first bit of `bits` set in `map`, else `none`.
template <typename Value, size_t N>
Value FirstSet(int32_t map, const std::pair<int32_t, Value> (&bits)[N], Value none) {
  // The table order sets the priority, so when several bits are set the earliest entry wins.
  for (const auto& [bit, value] : bits)
    if (map & bit) return value;
  return none;
}

// Each payment reference text's numeric bit is the bit just above its required bit. For example,
// text 1 is required at 524288 and numeric at 1048576.
constexpr int32_t kPaymentNumericBits[] = {1048576, 8388608, 67108864, 536870912};
// In the fuel layout, text 1's numeric bit sits above its required bit 2097152. Texts 2 to 4 share
// one bit, which sits above text 2's required bit 16777216.
constexpr int32_t kFuelText1NumericBit = 4194304;
constexpr int32_t kFuelOtherTextsNumericBit = 33554432;
// Read whatever the card class, so a bitmap without this bit, including 0, gives kilometres.
constexpr int32_t kMilesBit = 256;

// These are distinct single bits, so FuelCardEnquiry can add them together and the sum equals
// OR-ing them.
constexpr int32_t kInternationalFlag = 1;
constexpr int32_t kBunkerFlag = 2;
constexpr int32_t kPrintBunkerTotalFlag = 4;

const char* TrueFalse(bool value) {
  return value ? "True" : "False";
}

std::string MaskedTrack(const std::string& track) {
  std::string masked;
  TObscureTrackData().ObscureTrackData(track, masked);
  return masked;
}

// Only ASCII capitals change; other bytes pass through unchanged.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Builds the log text only, never the packet. An unlisted mode adds no TransactionMode text, and
// an unlisted entry type adds no DataEntry text.
std::string QVClientCardEnquiry::RequestLine(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                             const std::string& strCardNumber,
                                             const std::string& strTrackData,
                                             QVCARDENQUIRY_DATAENTRY lDataEntryType) {
  std::string line(kRequestLinePrefix);
  switch (lTransactionMode) {
    case QVCARDENQUIRY_TM_CUSTOMERPRESENT:
      line += "TransactionMode=Customer Present";
      break;
    case QVCARDENQUIRY_TM_MAILORDER:
      line += "TransactionMode=Customer Not Present";
      break;
    case QVCARDENQUIRY_TM_ECOMMERCE:
      line += "TransactionMode=Ecommerce";
      break;
    case QVCARDENQUIRY_TM_CONTINUOUSORDER:
      line += "TransactionMode=Continuous Order";
      break;
    default:
      break;
  }
  switch (lDataEntryType) {
    case QVCARDENQUIRY_DE_KEYED:
      // An empty card number means the card is still to be keyed on the PED. Otherwise the
      // till-keyed number is logged through gObscureString, never in plain text.
      if (strCardNumber.empty())
        line += ", DataEntry=Card will be keyed on PED";
      else
        line += ", DataEntry=Card was keyed on till. Card=" +
                QVClient::gObscureString(strCardNumber, 6, 4);
      break;
    case QVCARDENQUIRY_DE_SWIPED:
      // Likewise, empty track data means a swipe on the PED is still to come; till-swiped track
      // data is logged only after TObscureTrackData masks it.
      if (strTrackData.empty())
        line += ", DataEntry=Card will be swiped on PED";
      else
        line += ", DataEntry=Card was swiped on till. Track=" + MaskedTrack(strTrackData);
      break;
    case QVCARDENQUIRY_DE_DIPPED:
      line += ", DataEntry=Card will be inserted on PED";
      break;
    case QVCARDENQUIRY_DE_TAPPED:
      line += ", DataEntry=Card will be tapped on PED";
      break;
    default:
      break;
  }
  return line;
}

// Any exception from building or writing the line is swallowed, so a logging fault cannot fail the
// enquiry inside CardEnquiry's Guard.
void QVClientCardEnquiry::LogCardEnquiryRequest(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                                const std::string& strCardNumber,
                                                const std::string& strTrackData,
                                                QVCARDENQUIRY_DATAENTRY lDataEntryType) {
  try {
    QVClient::gLog().Logit(
        RequestLine(lTransactionMode, strCardNumber, strTrackData, lDataEntryType));
  } catch (...) {
    // The line is left out; the enquiry goes on.
  }
}

// The record's field order is mode letter, entry letter, card number, track data, class letter.
// The card number and track data go as given.
int32_t QVClientCardEnquiry::BuildPayLoad(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                          const std::string& strCardNumber,
                                          const std::string& strTrackData,
                                          QVCARDENQUIRY_DATAENTRY lDataEntryType,
                                          QVCARDENQUIRY_CARDCLASS lCardClass,
                                          std::string& strPayLoad) {
  // Any error code and message go into lErrorCode_ and strErrorMessage_, which the lErrorCode and
  // strErrorMessage properties expose.
  return common::Guard(kClassName, "BuildPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields = {
        LetterOr(Letter(kModeLetters, lTransactionMode), kDefaultModeLetter),
        LetterOr(Letter(kEntryLetters, lDataEntryType), kDefaultEntryLetter),
        strCardNumber,
        strTrackData,
        Letter(kClassLetters, lCardClass),
    };
    return BuildRecord(std::move(fields), kBuildCode, kBuildText, strPayLoad, lErrorCode_,
                       strErrorMessage_);
  });
}

// All properties are assigned only after SplitAnswer succeeds. A short or unsplittable answer
// therefore returns 1 with the last enquiry's values untouched.
int32_t QVClientCardEnquiry::BreakOutPayLoad(const std::string& strPayLoad) {
  return common::Guard(kClassName, "BreakOutPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> f;
    if (SplitAnswer(strPayLoad, kLeastAnswerFields,
                    {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f, lErrorCode_,
                    strErrorMessage_) != 0)
      return 1;
    lAllowedTransactions_ = SafeCLng(f[0]);
    lDataFields_ = SafeCLng(f[1]);
    strCardNumber_ = f[2];
    strExpiryDate_ = f[3];
    strStartDate_ = f[4];
    strIssueNo_ = f[5];
    lCardClass_ = ClassOfLetter(f[6]);
    strSchemeName_ = f[7];
    strCardHolderName_ = f[8];
    strCurrencies_ = f[9];
    strDCCCurrencies_ = f[10];
    lLastTransactionRefNo_ = SafeCLng(f[11]);
    strLastTransactionDate_ = f[12];
    strLastTransactionTime_ = f[13];
    lLastTransactionResponse_ = ResponseOfLetter(f[14]);
    strLastDateOfCardUse_ = f[15];
    lDataEntry_ = EntryOfLetter(f[16]);
    strTrackData_ = f[17];
    strEmvApplicationLabel_ = f[18];
    strEmvPreferredApplicationLabel_ = f[19];
    strEmvApplicationIdentifier_ = f[20];
    // Answers with 21 or 22 fields leave strPetrolProductRestriction_ and lCardFlags_ as an
    // earlier enquiry set them.
    if (f.size() > kCardFlagsField) {
      strPetrolProductRestriction_ = f[kRestrictionField];
      lCardFlags_ = SafeCLng(f[kCardFlagsField]);
    }
    return 0;
  });
}

// The fuel step uses the answered card number, track and entry type rather than the arguments, and
// its result replaces the frame's result.
int32_t QVClientCardEnquiry::CardEnquiry(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                         const std::string& strCardNumber,
                                         const std::string& strTrackData,
                                         QVCARDENQUIRY_DATAENTRY lDataEntryType,
                                         QVCARDENQUIRY_CARDCLASS lCardClass) {
  return common::Guard(kClassName, "CardEnquiry", lErrorCode_, strErrorMessage_, 1, [&] {
    QVClient::gClearSavedCardData();
    LogCardEnquiryRequest(lTransactionMode, strCardNumber, strTrackData, lDataEntryType);

    FrameSteps steps;
    // Offline, a card number that gQVClient::gIsTokenCardNumber accepts fails with
    // kTokenOfflineCode. Online, or with a non-token number, the check passes.
    steps.entry_check = [&] {
      const bool keyed = lDataEntryType == QVCARDENQUIRY_DE_KEYED;
      if (!QVClient::RequireConnectionControl().InOfflineMode() ||
          !QVClient::gIsTokenCardNumber(strCardNumber, keyed))
        return 0;
      lErrorCode_ = kTokenOfflineCode;
      strErrorMessage_.assign(kTokenOfflineText);
      return 1;
    };
    // Online, keyed and swiped cards may be answered by the offline card
    // configuration first; whatever it cannot answer goes to the switch.
    steps.local_answer = [&]() -> std::optional<int32_t> {
      const QVClientParms& parms = QVClient::RequireParms();
      if (QVClient::RequireConnectionControl().InOfflineMode() ||
          parms.lOperatingMode != QVPARMS_OM_TCPIPCOMMS || !parms.bOfflineCardEnquiry ||
          lDataEntryType == QVCARDENQUIRY_DE_DIPPED || lDataEntryType == QVCARDENQUIRY_DE_TAPPED ||
          (strCardNumber.empty() && strTrackData.empty()))
        return std::nullopt;
      const int32_t result = OfflineCardEnquiry(lTransactionMode, strCardNumber, strTrackData,
                                                lDataEntryType, lCardClass);
      // Only a clean local answer, result 0, ends the enquiry here. A result of 1 is logged and
      // then retried with the switch, as is any other result, which is not logged.
      if (result == 0) return 0;
      if (result == 1) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
      return std::nullopt;
    };
    steps.offline_answer = [&] {
      return OfflineCardEnquiry(lTransactionMode, strCardNumber, strTrackData, lDataEntryType,
                                lCardClass);
    };
    steps.build_payload = [&](std::string& payload) {
      return BuildPayLoad(lTransactionMode, strCardNumber, strTrackData, lDataEntryType, lCardClass,
                          payload);
    };
    steps.parse_answer = [this](const std::string& payload) { return BreakOutPayLoad(payload); };
    // Swipe-on-till is tested first. Error 12100 always maps to it, while 15000 maps to it only
    // without an external swipe. 16800 maps to insert-on-PED, and any other error keeps the
    // frame's result.
    steps.map_failure = [this](int32_t result) {
      const bool swipe =
          lErrorCode_ == kSwipeOnTillError ||
          (lErrorCode_ == kSmartCardSilentError && !QVClient::RequireParms().bExternalSwipe);
      if (swipe) {
        QVClient::gLog().Logit(std::string(kSwipeOnTillLine));
        return kSwipeOnTill;
      }
      if (lErrorCode_ == kInsertOnPinPadError) {
        QVClient::gLog().Logit(std::string(kInsertOnPinPadLine));
        return kInsertOnPinPad;
      }
      return result;
    };
    int32_t result = RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);

    // Failures skip the fuel checks, but results 0, 2, 4 and any offline result still run them
    // when the decoded class is petrol.
    if (result != 1) {
      const QVClientParms& parms = QVClient::RequireParms();
      if (parms.bFuelProcessingEnabled && !parms.bIgnoreFuelChecks &&
          lCardClass_ == QVCARDENQUIRY_CC_PETROL)
        result = FuelCardEnquiry(strCardNumber_, strTrackData_, lDataEntry_);
    }
    // The closing log line is written only for 0 and 1. Results 2 and 4 already logged their own
    // lines in map_failure.
    if (result == 1) QVClient::gLog().Logit(std::string(kFailedLine));
    if (result == 0) QVClient::gLog().Logit(std::string(kSucceededLinePrefix) + strSchemeName_);
    return result;
  });
}

// On success, lDataFields_ holds the fuel bitmap, so callers must read it with
// PetrolDataFieldRequirement rather than DataFieldRequirement.
int32_t QVClientCardEnquiry::FuelCardEnquiry(const std::string& strCardNumber,
                                             const std::string& strTrackData,
                                             QVCARDENQUIRY_DATAENTRY lDataEntryType) {
  return common::Guard(kClassName, "FuelCardEnquiry", lErrorCode_, strErrorMessage_, 1, [&] {
    const bool keyed = lDataEntryType == QVCARDENQUIRY_DE_KEYED;
    // A keyed card is logged as its obscured number; every other entry type is logged as masked
    // track data.
    QVClient::gLog().Logit(
        "[FUEL CARD ENQUIRY REQ : " +
        (keyed ? QVClient::gObscureString(strCardNumber, 6, 4) : MaskedTrack(strTrackData)) + "]");
    QVClientTransInfo record;
    const QVClient::WipeOnExit wipe(record.strPAN, record.strTrack2Data, record.strPin);
    // Keyed sends only the PAN and swiped sends only track 2. Dipped, tapped or any other entry
    // type is recorded as dipped with both.
    if (keyed) {
      record.lDataEntry = QVTRANSINFO_DE_KEYED;
      record.strPAN = strCardNumber;
    } else if (lDataEntryType == QVCARDENQUIRY_DE_SWIPED) {
      record.lDataEntry = QVTRANSINFO_DE_SWIPED;
      record.strTrack2Data = strTrackData;
    } else {
      record.lDataEntry = QVTRANSINFO_DE_DIPPED;
      record.strTrack2Data = strTrackData;
      record.strPAN = strCardNumber;
    }
    TQvFuelcardChecks checks;
    int32_t bitmap = 0;
    bool bunker = false;
    bool international = false;
    // A failure copies the checks' error code and message, logs them and returns 1. The bitmap,
    // flags and scheme name stay as the switch's answer left them.
    if (checks.CardCheckCardEnquiryStage(QVClient::RequireParms().strFuelConfigFileLocation, record,
                                         bitmap, bunker, international) != 0) {
      lErrorCode_ = checks.lErrorCode();
      strErrorMessage_ = checks.strErrorMessage();
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
      return 1;
    }
    lDataFields_ = bitmap;
    // The flags are rebuilt from these three answers alone, so only the bits 1, 2 and 4 can be set
    // after a fuel answer.
    lCardFlags_ = (bunker ? kBunkerFlag : 0) + (international ? kInternationalFlag : 0) +
                  (checks.bPrintBunkerTotal() ? kPrintBunkerTotalFlag : 0);
    // An empty scheme name from the checks keeps the switch's name; a non-empty one replaces it,
    // lower-cased.
    if (!checks.strCardSchemeName().empty()) strSchemeName_ = LowerCase(checks.strCardSchemeName());
    strRegistration_ = checks.strRegistration();
    strSupplementaryId_ = checks.strSupplementaryId();

    // Both lookups read the bitmap just stored above, so the log lines describe the fuel answer.
    const QVCARDENQUIRY_REQUIREMENTTYPE registration =
        PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_REGNUMBER);
    const QVCARDENQUIRY_REQUIREMENTTYPE mileage =
        PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_ODOMETERREADING);
    const auto required_or_optional = [](QVCARDENQUIRY_REQUIREMENTTYPE r) {
      return r == QVCARDENQUIRY_RT_REQUIRED ? "required" : "optional";
    };
    const auto asked = [](QVCARDENQUIRY_REQUIREMENTTYPE r) {
      return r != QVCARDENQUIRY_RT_NOTREQUIRED ? "Required" : "Not Required";
    };
    // These short lines print "optional" for a not-required field too. The closing line uses
    // "Required" or "Not Required" instead.
    QVClient::gLog().Logit(std::string("Reg=") + required_or_optional(registration));
    QVClient::gLog().Logit(std::string("Mil=") + required_or_optional(mileage));
    QVClient::gLog().Logit(
        "[FUEL CARD ENQUIRY RSP : SchemeName=" + strSchemeName_ +
        ", DataFieldRequirements=" + std::to_string(lDataFields_) +
        ", BunkerCard=" + TrueFalse(bunker) + ", InternationalCard=" + TrueFalse(international) +
        ", PrintBunkerTotal=" + TrueFalse(checks.bPrintBunkerTotal()) +
        ", RegistrationNo=" + asked(registration) + ", Mileage=" + asked(mileage) + "]");
    return 0;
  });
}

// Payment is tested on bit 65536; the other types on the bit at their own value. For example, an
// allowed set of 33 (bits 0 and 5) allows sale and refund only.
bool QVClientCardEnquiry::IsTransactionTypeAllowed(
    QVCARDENQUIRY_ALLOWEDTRANSACTIONS lTransactionType) const {
  constexpr int32_t kPaymentBit = 65536;
  if (lTransactionType == QVCARDENQUIRY_AT_PAYMENT) return (lAllowedTransactions_ & kPaymentBit);
  // Anything below sale or above cheque authorisation is refused rather than shifted.
  if (lTransactionType < QVCARDENQUIRY_AT_SALE || lTransactionType > QVCARDENQUIRY_AT_CHEQUEAUTH)
    return false;
  return (lAllowedTransactions_ >> lTransactionType) & 1;
}

QVCARDENQUIRY_REQUIREMENTTYPE QVClientCardEnquiry::DataFieldRequirement(
    QVCARDENQUIRY_DATAFIELDS lDataField) const {
  return Requirement(kPaymentFields, lDataFields_, lDataField);
}

QVCARDENQUIRY_REQUIREMENTTYPE QVClientCardEnquiry::PetrolDataFieldRequirement(
    QVCARDENQUIRY_PETROLDATAFIELDS lDataField) const {
  return Requirement(kFuelFields, lDataFields_, lDataField);
}

// Returns 1 if bit 64 is set, 2 if only bit 128 is set, and 0 if neither is set. Bit 64 wins when
// both are present.
int32_t QVClientCardEnquiry::IssueNumberLength() const {
  static constexpr std::pair<int32_t, int32_t> kBits[] = {{64, 1}, {128, 2}};
  return FirstSet(lDataFields_, kBits, 0);
}

// The lowest matching bit wins: a bitmap of 1024|4096 gives 3, not 5.
int32_t QVClientCardEnquiry::CV2NumberLength() const {
  static constexpr std::pair<int32_t, int32_t> kBits[] = {
      {1024, 3}, {2048, 4}, {4096, 5}, {8192, 6}};
  return FirstSet(lDataFields_, kBits, 0);
}

// Which bit means numeric depends on the decoded card class, because payment and fuel answers lay
// out lDataFields_ differently.
bool QVClientCardEnquiry::ReferenceText1Numeric() const {
  return lDataFields_ &
         (lCardClass_ == QVCARDENQUIRY_CC_PETROL ? kFuelText1NumericBit : kPaymentNumericBits[0]);
}

bool QVClientCardEnquiry::ReferenceText2Numeric() const {
  return lDataFields_ & (lCardClass_ == QVCARDENQUIRY_CC_PETROL ? kFuelOtherTextsNumericBit
                                                                : kPaymentNumericBits[1]);
}

bool QVClientCardEnquiry::ReferenceText3Numeric() const {
  return lDataFields_ & (lCardClass_ == QVCARDENQUIRY_CC_PETROL ? kFuelOtherTextsNumericBit
                                                                : kPaymentNumericBits[2]);
}

bool QVClientCardEnquiry::ReferenceText4Numeric() const {
  return lDataFields_ & (lCardClass_ == QVCARDENQUIRY_CC_PETROL ? kFuelOtherTextsNumericBit
                                                                : kPaymentNumericBits[3]);
}

QVCARDENQUIRY_ODOMETERREADING QVClientCardEnquiry::OdometerReadingUnit() const {
  return (lDataFields_ & kMilesBit) ? QVCARDENQUIRY_ODMR_MILES : QVCARDENQUIRY_ODMR_KILOMETERS;
}

// Reads the flags, not the field bitmap. Among bits 4 to 64 the lowest set one decides, so 4|32
// gives METHOD1; with none set the result is NONE.
QVCARDENQUIRY_PINENCRYPTIONMETHOD QVClientCardEnquiry::PinEncryptionMethod() const {
  static constexpr std::pair<int32_t, QVCARDENQUIRY_PINENCRYPTIONMETHOD> kBits[] = {
      {4, QVCARDENQUIRY_PIN_METHOD1},  {8, QVCARDENQUIRY_PIN_METHOD2},
      {16, QVCARDENQUIRY_PIN_METHOD3}, {32, QVCARDENQUIRY_PIN_METHOD4},
      {64, QVCARDENQUIRY_PIN_OTHER},
  };
  return FirstSet(lCardFlags_, kBits, QVCARDENQUIRY_PIN_NONE);
}

// The argument is only read; any value outside the three listed properties gives false.
bool QVClientCardEnquiry::CardProperty(QVCARDENQUIRY_CARDPROPERTIES& lProperty) const {
  switch (lProperty) {
    case QVCARDENQUIRY_CP_INTERNATIONALCARD:
      return lCardFlags_ & kInternationalFlag;
    case QVCARDENQUIRY_CP_BUNKERCARD:
      return lCardFlags_ & kBunkerFlag;
    case QVCARDENQUIRY_CP_PRINTBUNKERTOTAL:
      return lCardFlags_ & kPrintBunkerTotalFlag;
  }
  // Reached for a property value that no case handles.
  return false;
}

// Built once, on the first call. Entries follow type-library order, as the header says, which is
// why ReferenceText3 and 4 come before ReferenceText2. Each ReadOnly names a public accessor, so
// callers cannot set the properties.
const platform::automation::MemberTable<QVClientCardEnquiry>& QVClientCardEnquiry::Members() {
  using namespace platform::automation;
  using C = QVClientCardEnquiry;
  static const MemberTable<C> table = {
      Method<&C::CardEnquiry>("CardEnquiry"),
      Method<&C::IsTransactionTypeAllowed>("IsTransactionTypeAllowed"),
      Method<&C::DataFieldRequirement>("DataFieldRequirement"),
      Method<&C::PetrolDataFieldRequirement>("PetrolDataFieldRequirement"),
      Method<&C::IssueNumberLength>("IssueNumberLength"),
      Method<&C::CV2NumberLength>("CV2NumberLength"),
      Method<&C::ReferenceText1Numeric>("ReferenceText1Numeric"),
      Method<&C::ReferenceText3Numeric>("ReferenceText3Numeric"),
      Method<&C::ReferenceText4Numeric>("ReferenceText4Numeric"),
      Method<&C::ReferenceText2Numeric>("ReferenceText2Numeric"),
      Method<&C::OdometerReadingUnit>("OdometerReadingUnit"),
      Method<&C::PinEncryptionMethod>("PinEncryptionMethod"),
      Method<&C::CardProperty>("CardProperty"),
      ReadOnly<&C::lAllowedTransactions>("lAllowedTransactions"),
      ReadOnly<&C::lDataFields>("lDataFields"),
      ReadOnly<&C::strCardNumber>("strCardNumber"),
      ReadOnly<&C::strExpiryDate>("strExpiryDate"),
      ReadOnly<&C::strStartDate>("strStartDate"),
      ReadOnly<&C::lCardClass>("lCardClass"),
      ReadOnly<&C::strIssueNo>("strIssueNo"),
      ReadOnly<&C::strSchemeName>("strSchemeName"),
      ReadOnly<&C::strCardHolderName>("strCardHolderName"),
      ReadOnly<&C::strCurrencies>("strCurrencies"),
      ReadOnly<&C::strDCCCurrencies>("strDCCCurrencies"),
      ReadOnly<&C::lLastTransactionRefNo>("lLastTransactionRefNo"),
      ReadOnly<&C::strLastTransactionDate>("strLastTransactionDate"),
      ReadOnly<&C::strLastTransactionTime>("strLastTransactionTime"),
      ReadOnly<&C::lLastTransactionResponse>("lLastTransactionResponse"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strLastDateOfCardUse>("strLastDateOfCardUse"),
      ReadOnly<&C::strEmvApplicationIdentifier>("strEmvApplicationIdentifier"),
      ReadOnly<&C::strEmvApplicationLabel>("strEmvApplicationLabel"),
      ReadOnly<&C::strEmvPreferredApplicationLabel>("strEmvPreferredApplicationLabel"),
      ReadOnly<&C::lDataEntry>("lDataEntry"),
      ReadOnly<&C::strTrackData>("strTrackData"),
      ReadOnly<&C::strPetrolProductRestriction>("strPetrolProductRestriction"),
      ReadOnly<&C::strSupplementaryId>("strSupplementaryId"),
      ReadOnly<&C::strRegistration>("strRegistration"),
  };
  return table;
}

}  // namespace qvclient
