#include "payment_client/cards/fuelcard_checks.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "payment_client/cards/allstar_validation.h"
#include "payment_client/cards/card_checks.h"
#include "payment_client/cards/card_dates.h"
#include "payment_client/cards/chip_fuel_requirement.h"
#include "payment_client/cards/fuel_cfg_reader.h"
#include "payment_client/cards/fuel_pin.h"
#include "payment_client/cards/fuel_product_lists.h"
#include "payment_client/cards/petrol_product_info.h"
#include "payment_client/cards/swipe_data.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/strict_number.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCInt;
using common::MervascoString::SafeCLng;
using Reader = TQvFuelCfgReader;

// "cr.csv"
constexpr int32_t kRangeCardType = 0;
// Columns of a card range record, counted from 0. ReangeCard compares the low and high bounds as
// numbers against the PAN's leading digits, and uses the shortest and longest columns as bounds on
// the PAN's length.
constexpr int32_t kRangeLow = 1;
constexpr int32_t kRangeHigh = 2;
constexpr int32_t kRangeShortest = 3;
constexpr int32_t kRangeLongest = 4;
// "ct.csv"
constexpr int32_t kCardTypeChecks = 7;
// Bits of the card type's checks column, tested with & rather than Has: 1 asks for the Luhn check
// digit, 2 for the expiry date.
constexpr int32_t kCheckLuhn = 1;
constexpr int32_t kCheckExpiry = 2;
// "petct.csv"
constexpr int32_t kFuelScheme = 2;
// Columns of a fuel card type record. The offsets are 0-based positions read from the PAN or from
// track 2. For the country, interchange, account code and PIN indicator offsets, a value of 0 or
// less turns that use off.
constexpr int32_t kFuelCountryCodeOffset = 3;
constexpr int32_t kFuelInterchangeOffset = 4;
constexpr int32_t kFuelSwipedGroups = 5;
constexpr int32_t kFuelSwipedRestrictedGroups = 6;
constexpr int32_t kFuelKeyedGroups = 7;
constexpr int32_t kFuelKeyedRestrictedGroups = 8;
constexpr int32_t kFuelRestrictionLength = 9;
constexpr int32_t kFuelRestrictionOffset = 10;
constexpr int32_t kFuelRestrictionIndicatorOffset = 11;
constexpr int32_t kFuelNoDefaultGroups = 12;
constexpr int32_t kFuelZeroRestrictionUsable = 13;
constexpr int32_t kFuelSwipeCheckOffset = 16;
constexpr int32_t kFuelAccountCodeOffset = 17;
constexpr int32_t kFuelReleaseOffset = 18;
// A string of digits indexed by the release digit on the card; a 0 at that place refuses the card.
constexpr int32_t kFuelReleaseTable = 19;
constexpr int32_t kFuelChecks = 20;
constexpr int32_t kFuelPinIndicatorOffset = 21;
// "pc.csv"
constexpr int32_t kProductCode = 0;
constexpr int32_t kProductDescription = 1;
// Product group mask, matched with & against group masks from the fuel card type, which keep only
// their low six bits.
constexpr int32_t kProductGroups = 2;
constexpr int32_t kProductPriceLookup = 3;
constexpr int32_t kProductUnit = 4;
constexpr int32_t kProductTolerance = 5;
constexpr int32_t kProductAllstarCode = 6;
// "prod.csv"
constexpr int32_t kProdCardType = 0;
// Columns of a product restriction record: a card type; the 0-based place of one digit in the
// five-character restriction code; whether that digit matches by shared bits or by equality; the
// value to match; and, from column 4 onward, product codes up to the first empty column.
constexpr int32_t kProdDigitOffset = 1;
constexpr int32_t kProdMatchByBits = 2;
constexpr int32_t kProdDigitValue = 3;
constexpr int32_t kProdFirstProduct = 4;
// "cc.csv"
constexpr int32_t kCountryStrict = 1;

// The low six bits of a product group mask.
constexpr int32_t kProductGroupBits = 0x3F;
// Keyed restriction codes are cut or padded with '0' to this length, e.g. "12" becomes "12000".
constexpr std::size_t kRestrictionCodeLength = 5;
// A swiped restriction code equal to this counts as no restriction unless the fuel card type's
// zero-restriction column is above 0.
constexpr std::string_view kZeroRestrictionCode = "00000";
// "cs.csv"
constexpr int32_t kSchemeName = 2;
// Card scheme columns. A 0 in the mail order or keyed column makes DoStandardCardChecks refuse
// that kind of transaction.
constexpr int32_t kSchemeMailOrder = 5;
constexpr int32_t kSchemeKeyed = 6;

// A swiped expiry must be exactly four characters; kMonthFirstExpiry swaps its two halves before
// the date check.
constexpr std::size_t kExpiryLength = 4;

// The fuel check flags (bit numbers).
enum FuelCheck : int32_t {
  // Bit numbers within the fuel checks value, read with Has. For a swiped card with a swipe check
  // record, the value also holds the bits that record adds.
  kSwipedOdometer = 0,
  kSwipedRegistration = 1,
  kCardIdentity = 2,
  kCountryCodeCheck = 5,
  kReleaseCodeCheck = 6,
  kAccountCodeCheck = 7,
  kRegistrationNotEnforced = 8,
  kKeyedOdometer = 9,
  kKeyedRegistration = 10,
  kTillRestrictionCode = 11,
  kBPCardCheck = 14,
  kInternational = 15,
  kBunkerCard = 17,
  // Either this bit or kPinNeededToo makes a card that is not swiped need a PIN; a swiped card
  // ignores both and reads its track instead.
  kPinNeeded = 19,
  kMonthFirstExpiry = 20,
  kPinNeededToo = 21,
  // Lets the till skip the PIN. At enquiry it turns the PIN field from required to optional, and
  // at authorisation it sets pin_bypass_allowed_.
  kPinBypass = 22,
  kNoSigIfPinVerified = 23,
  kPrintBunkerTotal = 24,
  kPinBypassKeyed = 25,
};

// The bits of the data-field requirements bitmap.
enum DataField : int32_t {
  // Bits of the bitmap the enquiry stage hands back to tell the till which fields to collect.
  // kSupplementaryId is bit 31, so setting it makes the int32_t negative.
  kExpiryOptional = 0,
  kExpiryRequired = 1,
  kRegistrationOptional = 4,
  kRegistrationRequired = 5,
  kOdometerOptional = 6,
  kCardVerification = 9,
  kPinByTillOptional = 10,
  kPinByTillRequired = 11,
  kRestrictionOptional = 12,
  kInternationalOptional = 14,
  kCardIdentityOptional = 18,
  kProductValidationRequired = 29,
  kSupplementaryId = 31,
};

// Tests one bit. The value goes through uint32_t so that bit 31 of a negative value reads as set,
// with no sign shifted in.
bool Has(int32_t flags, int32_t bit) {
  return (static_cast<uint32_t>(flags) >> bit) & 1u;
}

// Turns a bit number into its mask; shifting 1u keeps bit 31 well formed, and for bit 31 the cast
// gives the sign bit.
int32_t Bit(int32_t bit) {
  return static_cast<int32_t>(1u << bit);
}

// The character at 0-based `offset`; empty beyond the end.
std::string CharAt(const std::string& text, int32_t offset) {
  // Config offsets can be 0 or negative, and a card may be shorter than the offset; both cases
  // give an empty string rather than an out-of-range read.
  if (offset < 0 || static_cast<std::size_t>(offset) >= text.size()) return std::string();
  return std::string(1, text[static_cast<std::size_t>(offset)]);
}

// Up to `length` characters from 1-based `position`; fewer near the end.
std::string Mid(const std::string& text, int32_t position, int32_t length) {
  // A position before 1 or a negative length is a caller mistake and throws; the fixed positions
  // in BPcardChecks are the only callers.
  if (position < 1 || length < 0) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
  const auto from = static_cast<std::size_t>(position - 1);
  if (from >= text.size()) return std::string();
  // substr clamps the length to the end, so Mid("12345", 4, 6) gives "45".
  return text.substr(from, static_cast<std::size_t>(length));
}

// The `length` characters of `text` from 0-based `offset` (fewer near its
// end), as a fuel file places a field on the card; nullopt when the offset
// lies outside the text or the length is negative.
std::optional<std::string> FieldOnCard(const std::string& text, int32_t offset, int32_t length) {
  // Unlike Mid, bad input yields nullopt rather than a throw, so each caller decides: the account
  // and country checks fail the card, and the swiped product path throws.
  if (offset < 0 || length < 0 || static_cast<std::size_t>(offset) >= text.size())
    return std::nullopt;
  return text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// The PIN rule: a swiped card says on its track whether it needs a PIN;
// any other card needs one when its flags say so.
bool PinNeeded(const Reader& oFuelCardType, int32_t lFuelChecks, const QVClientTransInfo& oTxInfo) {
  if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
    const int32_t offset = SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelPinIndicatorOffset));
    // The indicator is the digit at that 0-based place on track 2, and any value above 0 means a
    // PIN is needed, e.g. offset 20 with '1' at track[20].
    return offset > 0 && SafeCLng(CharAt(oTxInfo.strTrack2Data, offset)) > 0;
  }
  return Has(lFuelChecks, kPinNeeded) || Has(lFuelChecks, kPinNeededToo);
}

// Builds odometer:kind:results for strExtraFuelInfo, e.g. odometer 12345, kind "S" and results
// "00" give "12345:S:00".
std::string ExtraFuelInfo(const QVClientTransInfo& oTxInfo, std::string_view kind,
                          const std::string& results) {
  return std::to_string(oTxInfo.lOdometerReading) + ":" + std::string(kind) + ":" + results;
}

}  // namespace

// The four records one card is matched to; each reader is left on its found record so later steps
// can read its fields. swipe_check_found stays false unless the card was swiped and a swipe check
// record exists for its card type.
struct TQvFuelcardChecks::CardRecords {
  Reader card_type, fuel_card_type, swipe_check, card_scheme;
  bool swipe_check_found = false;
};

// Records a failure with fixed text and returns 1, so a step can end with return Fail(...).
int32_t TQvFuelcardChecks::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = std::string(text);
  return 1;
}

// Passes on the code and text of a helper object's failure, returning 1.
int32_t TQvFuelcardChecks::CopyError(int32_t code, const std::string& text) {
  error_code_ = code;
  error_message_ = text;
  return 1;
}

int32_t TQvFuelcardChecks::CardCheckCardEnquiryStage(const std::string& strConfigFilePath,
                                                     QVClientTransInfo& oTxInfo,
                                                     int32_t& lDataFieldRequirements,
                                                     bool& bBunkerCard, bool& bInternationalCard) {
  return common::Guard(
      kClassName, "CardCheckCardEnquiryState", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        // Every file the later steps open comes from this folder, so it must be set before
        // RecogniseCard.
        folder_ = QVClient::gAddTrailingBackslash(strConfigFilePath);
        // The outputs are reset first, so a failing return leaves them cleared.
        lDataFieldRequirements = 0;
        bInternationalCard = false;
        bBunkerCard = false;
        card_scheme_name_.clear();

        const QVTRANSINFO_DATAENTRY entry = oTxInfo.lDataEntry;
        const bool keyed = entry == QVTRANSINFO_DE_KEYED;
        const bool swiped = entry == QVTRANSINFO_DE_SWIPED;
        CardRecords records;
        // Recognition runs for every entry mode, dipped included, since card_type_ and the card
        // scheme record come from it.
        if (RecogniseCard(oTxInfo, records) != 0) return 1;
        Reader& card_type = records.card_type;
        Reader& fuel_card_type = records.fuel_card_type;
        Reader& card_scheme = records.card_scheme;

        int32_t bitmap = 0;
        const int32_t card_checks = SafeCLng(card_type.GetCardTypeField(kCardTypeChecks));
        // DoStandardCardChecks checks the expiry only from a swipe, so for a keyed card whose card
        // type asks for that check, the till is told to collect the expiry instead.
        if (keyed && (card_checks & kCheckExpiry)) bitmap |= Bit(kExpiryRequired);

        if (entry == QVTRANSINFO_DE_DIPPED) {
          return ProcessAllstarCardEnquiryStage(oTxInfo, card_scheme, lDataFieldRequirements,
                                                bBunkerCard);
        }

        // Applies the mail order, keyed, Luhn and swiped expiry rules; a failure stops the enquiry
        // before any bitmap is returned.
        if (DoStandardCardChecks(card_type, fuel_card_type, card_scheme, oTxInfo) != 0) return 1;

        int32_t flags = 0;
        if (FuelCheckFlags(records, oTxInfo, flags) != 0) return 1;
        const bool pin_needed = PinNeeded(fuel_card_type, flags, oTxInfo);

        // Registration and odometer are asked for only when the flag for this entry mode is set:
        // bits 10 and 9 for keyed, bits 1 and 0 for swiped.
        if ((keyed && Has(flags, kKeyedRegistration)) ||
            (swiped && Has(flags, kSwipedRegistration)))
          bitmap |= Bit(kRegistrationOptional);
        if ((keyed && Has(flags, kKeyedOdometer)) || (swiped && Has(flags, kSwipedOdometer)))
          bitmap |= Bit(kOdometerOptional);
        // Card verification and product validation are requested for every card on this path.
        bitmap |= Bit(kCardVerification);
        // A needed PIN is required unless kPinBypass lets the till mark it optional.
        if (pin_needed)
          bitmap |= Bit(Has(flags, kPinBypass) ? kPinByTillOptional : kPinByTillRequired);
        // A keyed card may be given a restriction code at the till when its fuel card type has
        // keyed restricted groups or carries the till restriction flag.
        if (keyed &&
            (SafeCLng(fuel_card_type.GetFuelCardTypeField(kFuelKeyedRestrictedGroups)) > 0 ||
             Has(flags, kTillRestrictionCode)))
          bitmap |= Bit(kRestrictionOptional);
        if (keyed && Has(flags, kInternational)) bitmap |= Bit(kInternationalOptional);
        if (Has(flags, kCardIdentity)) bitmap |= Bit(kCardIdentityOptional);
        bitmap |= Bit(kProductValidationRequired);

        // Only a full success writes the outputs and the cached fields below.
        lDataFieldRequirements = bitmap;
        bBunkerCard = Has(flags, kBunkerCard);
        // The stored copy always carries both expiry bits, whatever the returned bitmap holds.
        data_field_requirements_ = bitmap | Bit(kExpiryOptional) | Bit(kExpiryRequired);
        card_scheme_name_ = card_scheme.GetCardSchemeField(kSchemeName);
        print_bunker_total_ = Has(flags, kPrintBunkerTotal);
        return 0;
      });
}

// Order matters. A swiped card's track is parsed first so that strPAN exists before the range
// match, and the range match sets card_type_ before the records are looked up by it. Other entry
// modes use the PAN already in oTxInfo.
int32_t TQvFuelcardChecks::RecogniseCard(QVClientTransInfo& oTxInfo, CardRecords& records) {
  if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED && CheckCard(oTxInfo) != 0) return 1;
  if (ReangeCard(oTxInfo) != 0) return 1;
  return FindCardTypeAnsChemeRecords(oTxInfo, records.card_type, records.fuel_card_type,
                                     records.swipe_check, records.card_scheme,
                                     records.swipe_check_found);
}

// For a swiped card with a swipe check record, the swipe check bits are OR'd onto the fuel card
// type's checks; otherwise only the fuel card type's checks column is used.
int32_t TQvFuelcardChecks::FuelCheckFlags(CardRecords& records, const QVClientTransInfo& oTxInfo,
                                          int32_t& lFuelChecks) {
  if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED && records.swipe_check_found)
    return AppendSwipechecksToFuelChecks(records.fuel_card_type, records.swipe_check, oTxInfo,
                                         lFuelChecks);
  lFuelChecks = SafeCLng(records.fuel_card_type.GetFuelCardTypeField(kFuelChecks));
  return 0;
}

int32_t TQvFuelcardChecks::CheckCard(QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "CheckCard", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // An empty track is reported as a bad card number before any parsing.
        if (oTxInfo.strTrack2Data.empty())
          return Fail(kInvalidCardNumberCode, kInvalidCardNumberText);
        TQVSwipeData swipe;
        // The track is trimmed of spaces before parsing. On success, the parsed track, PAN and
        // expiry replace what the transaction held.
        if (swipe.GetTrack2Data(std::string(common::TrimSpaces(oTxInfo.strTrack2Data))) != 0)
          return CopyError(swipe.lErrorCode(), swipe.strErrorMessage());
        oTxInfo.strTrack2Data = swipe.strTrack2Data();
        oTxInfo.strPAN = swipe.strCardNumber();
        oTxInfo.strExpiryDate = swipe.strExpiryDate();
        return 0;
      });
}

int32_t TQvFuelcardChecks::ReangeCard(QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "ReangeCard", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        Reader ranges;
        if (ranges.OpenFile(folder_, Reader::kCardRanges) != 0)
          return CopyError(ranges.lErrorCode(), ranges.strErrorMessage());
        const std::string& pan = oTxInfo.strPAN;
        // The PAN length, as int64_t, is compared with each range's shortest and longest length.
        const auto length = static_cast<int64_t>(pan.size());
        for (;;) {
          // GetNextRecord gives 0 for a record, -1 at the end of the file and any other value on a
          // read error; running off the end means no range matched.
          const int32_t status = ranges.GetNextRecord();
          if (status == -1) return Fail(kCardNotSupportedCode, kCardNotSupportedText);
          if (status != 0) return CopyError(ranges.lErrorCode(), ranges.strErrorMessage());
          const std::string low_text = ranges.GetCardRangeField(kRangeLow);
          // The prefix has as many digits as the low bound's text. E.g. low "4000" and PAN
          // "4123456789012" give prefix 4123, which lies inside 4000..4999, and the length 13 must
          // also lie within the record's shortest and longest.
          const int32_t prefix = SafeCLng(pan.substr(0, low_text.size()));
          const int32_t low = SafeCLng(low_text);
          const int32_t high = SafeCLng(ranges.GetCardRangeField(kRangeHigh));
          // The prefix == low test also accepts a record whose high bound is below its low bound,
          // when the prefix equals the low bound.
          const bool in_range = (low <= prefix && prefix <= high) || prefix == low;
          if (in_range && SafeCLng(ranges.GetCardRangeField(kRangeShortest)) <= length &&
              length <= SafeCLng(ranges.GetCardRangeField(kRangeLongest))) {
            // The first matching record wins, so a narrower range must come before a wider one
            // that covers it.
            card_type_ = SafeCLng(ranges.GetCardRangeField(kRangeCardType));
            ranges.CloseFile();
            return 0;
          }
        }
      });
}

// Scans a file of type lFileType for the first record whose column 0 equals lKey as a number.
// Returns 0 with the file closed and the reader on that record, -1 when the file ends without a
// match, or 1 with the reader's error copied.
int32_t TQvFuelcardChecks::FindRecord(Reader& oReader, int32_t lFileType, int32_t lKey) {
  if (oReader.OpenFile(folder_, lFileType) != 0)
    return CopyError(oReader.lErrorCode(), oReader.strErrorMessage());
  for (;;) {
    const int32_t status = oReader.GetNextRecord();
    if (status == -1) return -1;
    if (status != 0) {
      oReader.CloseFile();
      return CopyError(oReader.lErrorCode(), oReader.strErrorMessage());
    }
    if (SafeCLng(oReader.GetCardTypeField(0)) == lKey) {
      oReader.CloseFile();
      return 0;
    }
  }
}

int32_t TQvFuelcardChecks::FindCardTypeAnsChemeRecords(const QVClientTransInfo& oTxInfo,
                                                       Reader& oCardType, Reader& oFuelCardType,
                                                       Reader& oSwipeCheck, Reader& oCardScheme,
                                                       bool& bSwipeCheckFound) {
  return common::Guard(
      kStepClassName, "FindCardTypeAnsChemeRecords", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        bSwipeCheckFound = false;
        // 0 found, 1 missing or failed.
        const auto find = [&](Reader& reader, int32_t type, int32_t key) -> int32_t {
          const int32_t status = FindRecord(reader, type, key);
          if (status == -1) return Fail(kCardNotSupportedCode, kCardNotSupportedText);
          return status;
        };
        if (find(oCardType, Reader::kCardTypes, card_type_) != 0) return 1;
        if (find(oFuelCardType, Reader::kFuelCardTypes, card_type_) != 0) return 1;
        // A swipe check record is looked up only for swiped cards and is optional: -1 leaves
        // bSwipeCheckFound false, while a read error still fails.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
          const int32_t status = FindRecord(oSwipeCheck, Reader::kSwipeChecks, card_type_);
          if (status == 1) return 1;
          bSwipeCheckFound = status == 0;
        }
        // The scheme record is keyed by the fuel card type's scheme column, not by card_type_, so
        // the fuel card type must be found first.
        return find(oCardScheme, Reader::kCardSchemes,
                    SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelScheme)));
      });
}

int32_t TQvFuelcardChecks::DoStandardCardChecks(Reader& oCardType, Reader& oFuelCardType,
                                                Reader& oCardScheme, QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "DoStandardCardChecks", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        // The mode checks come before the card number checks, so a refused mode is reported even
        // for a card that would fail Luhn.
        if (SafeCLng(oCardScheme.GetCardSchemeField(kSchemeMailOrder)) == 0 &&
            oTxInfo.lTransactionMode == QVTRANSINFO_TM_MAILORDER)
          return Fail(kMailOrderNotSupportedCode, kMailOrderNotSupportedText);
        if (SafeCLng(oCardScheme.GetCardSchemeField(kSchemeKeyed)) == 0 &&
            oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED)
          return Fail(kKeyedNotSupportedCode, kKeyedNotSupportedText);
        const int32_t checks = SafeCLng(oCardType.GetCardTypeField(kCardTypeChecks));
        if ((checks & kCheckLuhn) && Luhn(oTxInfo.strPAN) != 0) return 1;
        // The expiry is checked here only for swiped cards; for keyed cards, the enquiry stage
        // instead asks the till for the expiry field.
        if ((checks & kCheckExpiry) && oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
          std::string& expiry = oTxInfo.strExpiryDate;
          if (expiry.size() != kExpiryLength)
            return Fail(kInvalidExpiryDateCode, kInvalidExpiryDateText);
          // Only the fuel card type's own flags say the card writes MMYY.
          if (Has(SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelChecks)), kMonthFirstExpiry))
            expiry = expiry.substr(2, 2) + expiry.substr(0, 2);
          return ExpiryDate(expiry);
        }
        return 0;
      });
}

int32_t TQvFuelcardChecks::AppendSwipechecksToFuelChecks(Reader& oFuelCardType, Reader& oSwipeCheck,
                                                         const QVClientTransInfo& oTxInfo,
                                                         int32_t& lFuelChecks) {
  return common::Guard(
      kStepClassName, "AppendSwipechecksToFuelChecks", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        int32_t flags = StrictCLng(oFuelCardType.GetFuelCardTypeField(kFuelChecks));
        const int32_t offset = SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelSwipeCheckOffset));
        // The digit at the swipe check offset on track 2 picks a column of the swipe check record.
        // Column 0 holds the card type key, hence digit + 1, e.g. digit 3 reads column 4.
        const int32_t digit = SafeCLng(CharAt(oTxInfo.strTrack2Data, offset));
        flags |= SafeCLng(oSwipeCheck.GetSwipeCheckField(digit + 1));
        lFuelChecks = flags;
        return 0;
      });
}

int32_t TQvFuelcardChecks::Luhn(const std::string& strDigits) {
  return common::Guard(kStepClassName, "Luhn", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // An empty or non-digit string throws rather than failing with the
                         // invalid card number text.
                         if (strDigits.empty())
                           throw common::RuntimeFailure(common::kRuntimeInvalidCall);
                         for (const char c : strDigits) {
                           if (c < '0' || c > '9')
                             throw common::RuntimeFailure(common::kRuntimeTypeMismatch);
                         }
                         if (TQVCardChecks::CheckDigitValid(strDigits)) return 0;
                         // The failing digits are added to the message in quotes.
                         return Fail(kInvalidCardNumberCode,
                                     std::string(kInvalidCardNumberText) + " '" + strDigits + "'");
                       });
}

int32_t TQvFuelcardChecks::ExpiryDate(const std::string& strExpiryDate) {
  // The offline card checks' own rule, failures and catch-all text.
  TQVCardChecks checks;
  if (checks.ExpiryDate(strExpiryDate) == 0) return 0;
  return CopyError(checks.lErrorCode(), checks.strErrorMessage());
}

int32_t TQvFuelcardChecks::CardCheckAuthorisationStage(const std::string& strConfigFilePath,
                                                       QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "CardCheckAuthorisationStage", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        folder_ = QVClient::gAddTrailingBackslash(strConfigFilePath);
        // The PIN outputs are reset before recognition, so any failure leaves them false.
        pin_required_ = false;
        pin_bypass_allowed_ = false;
        CardRecords records;
        if (RecogniseCard(oTxInfo, records) != 0) return 1;
        // Dipped cards are recognised like the others but are then checked against the stored chip
        // requirements.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED)
          return ProcessAllstarAuthorisationStage(oTxInfo);
        Reader& fuel_card_type = records.fuel_card_type;
        // The standard checks run before the flags are read, so a refused mode or a bad check
        // digit ends the stage before any of the output flags below is set.
        if (DoStandardCardChecks(records.card_type, fuel_card_type, records.card_scheme, oTxInfo) !=
            0)
          return 1;
        int32_t flags = 0;
        if (FuelCheckFlags(records, oTxInfo, flags) != 0) return 1;

        const bool keyed = oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED;
        const bool swiped = oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED;
        // Missing means an empty registration or an odometer reading of 0.
        const bool no_registration = oTxInfo.strRegistrationNo.empty();
        const bool no_odometer = oTxInfo.lOdometerReading == 0;
        // Each check runs only while every one before it passed.
        const int32_t failed = [&]() -> int32_t {
          // The first check rebuilds strPAN, so the account, country and release checks after it
          // read the rebuilt PAN.
          if (Has(flags, kBPCardCheck) && BPcardChecks(oTxInfo) != 0) return 1;
          if (Has(flags, kAccountCodeCheck) && CheckAccountCode(fuel_card_type, oTxInfo) != 0)
            return 1;
          if (Has(flags, kCountryCodeCheck) && CheckCountryCode(fuel_card_type, oTxInfo) != 0)
            return 1;
          if (Has(flags, kInternational) &&
              CheckInterChangeDesignator(fuel_card_type, oTxInfo) != 0)
            return 1;
          // A swiped card's missing registration is allowed when kRegistrationNotEnforced is set;
          // keyed cards have no such exception.
          if (swiped && Has(flags, kSwipedRegistration) && !Has(flags, kRegistrationNotEnforced) &&
              no_registration)
            return Fail(kInvalidRegistrationCode, kInvalidRegistrationText);
          if (keyed && Has(flags, kKeyedOdometer) && no_odometer)
            return Fail(kInvalidMilageCode, kInvalidMilageText);
          if (keyed && Has(flags, kKeyedRegistration) && no_registration)
            return Fail(kInvalidRegistrationCode, kInvalidRegistrationText);
          if (swiped && Has(flags, kSwipedOdometer) && no_odometer)
            return Fail(kInvalidMilageCode, kInvalidMilageText);
          if (Has(flags, kReleaseCodeCheck) && CheckReleaseCode(fuel_card_type, oTxInfo) != 0)
            return 1;
          // The PIN is taken last, only when every check has passed; GetPin decides for itself
          // whether one is needed.
          return GetPin(fuel_card_type, flags, oTxInfo);
        }();

        // Set whether or not a check failed.
        no_sig_if_pin_verified_ = Has(flags, kNoSigIfPinVerified);
        allow_pin_bypass_keyed_ = Has(flags, kPinBypassKeyed);
        print_bunker_total_ = Has(flags, kPrintBunkerTotal);
        card_scheme_name_ = records.card_scheme.GetCardSchemeField(kSchemeName);
        // On this path the kind is always "S" and the results "00", and strExtraFuelInfo is
        // written even when a check failed.
        oTxInfo.strExtraFuelInfo = ExtraFuelInfo(oTxInfo, "S", "00");
        return failed;
      });
}

int32_t TQvFuelcardChecks::BPcardChecks(QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "BPcardChecks", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        const std::string& pan = oTxInfo.strPAN;
        if (pan.empty()) return Fail(kInvalidCardNumberCode, kInvalidCardNumberText);
        const bool swiped = oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED;
        // Mid counts from 1: the 25th character of track 2 becomes the last digit of a swiped
        // card's check string.
        const std::string track_digit = Mid(oTxInfo.strTrack2Data, 25, 1);
        // The Luhn check covers eleven digits: for a swiped card, PAN digits 1-4 and 7-12 plus
        // that track digit; for a keyed card, PAN digits 1-11.
        const std::string digits =
            swiped ? Mid(pan, 1, 4) + Mid(pan, 7, 6) + track_digit : Mid(pan, 1, 11);
        // Luhn's own message, which quotes the digits, is replaced by the plain invalid card
        // number text.
        if (Luhn(digits) != 0) return Fail(kInvalidCardNumberCode, kInvalidCardNumberText);
        // The PAN is rebuilt with "00" after its first four digits. A keyed PAN
        // "12345678901234567" gives "1234" + "00" + "567890" + "4567" + "1" = "12340056789045671";
        // a swiped one instead ends with its digits 13-16 and the track digit.
        oTxInfo.strPAN =
            swiped ? Mid(pan, 1, 4) + "00" + Mid(pan, 7, 6) + Mid(pan, 13, 4) + track_digit
                   : Mid(pan, 1, 4) + "00" + Mid(pan, 5, 6) + Mid(pan, 14, 4) + Mid(pan, 11, 1);
        return 0;
      });
}

int32_t TQvFuelcardChecks::CheckAccountCode(Reader& oFuelCardType,
                                            const QVClientTransInfo& oTxInfo) {
  return common::Guard(kStepClassName, "CheckAccountCode", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         const int32_t offset =
                             SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelAccountCodeOffset));
                         // An offset of 0 or less means the fuel card type places no account code,
                         // and the check passes.
                         if (offset <= 0) return 0;
                         Reader codes;
                         if (codes.OpenFile(folder_, Reader::kAccountCodes) != 0)
                           return CopyError(codes.lErrorCode(), codes.strErrorMessage());
                         for (;;) {
                           const int32_t status = codes.GetNextRecord();
                           // Reaching the end of the file without a match refuses the card.
                           if (status == -1)
                             return Fail(kInvalidAccountCodeCode, kInvalidAccountCodeText);
                           if (status != 0) {
                             codes.CloseFile();
                             return CopyError(codes.lErrorCode(), codes.strErrorMessage());
                           }
                           const std::string code = codes.GetAccountCodeField(0);
                           // An empty code in the file stops the scan with a failure instead of
                           // matching anything.
                           if (code.empty()) {
                             codes.CloseFile();
                             return Fail(kInvalidAccountCodeCode, kInvalidAccountCodeText);
                           }
                           // Digits the card does not have match no code.
                           const std::optional<std::string> digits = FieldOnCard(
                               oTxInfo.strPAN, offset, static_cast<int32_t>(code.size()));
                           if (!digits) {
                             codes.CloseFile();
                             return Fail(kInvalidAccountCodeCode, kInvalidAccountCodeText);
                           }
                           // Codes compare as numbers over as many PAN digits as the code has;
                           // e.g. code "042" at offset 6 reads PAN indexes 6 to 8 and passes when
                           // they parse to 42.
                           if (SafeCInt(*digits) == SafeCInt(code)) {
                             codes.CloseFile();
                             return 0;
                           }
                         }
                       });
}

int32_t TQvFuelcardChecks::CheckCountryCode(Reader& oFuelCardType,
                                            const QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kCountryCodeClassName, "CheckCountryCode", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        const int32_t offset = SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelCountryCodeOffset));
        const int32_t designator =
            SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelInterchangeOffset));
        // The check needs both the country code offset and the interchange offset; if either is 0
        // or less, the card passes.
        if (offset <= 0 || designator <= 0) return 0;
        // Two PAN digits at the offset, read as a number, are looked up in the country file; a
        // code not listed there refuses the card.
        const std::optional<std::string> digits = FieldOnCard(oTxInfo.strPAN, offset, 2);
        if (!digits) return Fail(kInvalidCountryCodeCode, kInvalidCountryCodeText);
        const int16_t country = SafeCInt(*digits);
        Reader countries;
        if (countries.OpenFile(folder_, Reader::kCountryCodes) != 0)
          return CopyError(countries.lErrorCode(), countries.strErrorMessage());
        bool strict = false;
        for (;;) {
          const int32_t status = countries.GetNextRecord();
          if (status == -1) return Fail(kInvalidCountryCodeCode, kInvalidCountryCodeText);
          if (status != 0) {
            countries.CloseFile();
            return CopyError(countries.lErrorCode(), countries.strErrorMessage());
          }
          if (SafeCInt(countries.GetCountryCodeField(0)) == country) {
            // Column 1 equal to 1 marks the country strict.
            strict = SafeCLng(countries.GetCountryCodeField(kCountryStrict)) == 1;
            countries.CloseFile();
            break;
          }
        }
        bool passes;
        // A swiped card passes with interchange digit '1' on track 2, or with '5' for a non-strict
        // country. Any other entry mode passes for a non-strict country, or when the till marked
        // the card international.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
          const std::string c = CharAt(oTxInfo.strTrack2Data, designator);
          passes = c == "1" || (!strict && c == "5");
        } else {
          passes = !strict || oTxInfo.lInternationalCard == QVTRANSINFO_IC_INTERNATIONAL;
        }
        return passes ? 0 : Fail(kInvalidCountryCodeCode, kInvalidCountryCodeText);
      });
}

int32_t TQvFuelcardChecks::CheckInterChangeDesignator(Reader& oFuelCardType,
                                                      const QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "CheckInterChangeDesignator", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        const int32_t offset = SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelInterchangeOffset));
        if (offset <= 0) return 0;
        // The same rule as the strict case of the country check: a track digit of '1' when swiped,
        // otherwise the till's international mark. A failure reuses the country code error.
        const bool passes = oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED
                                ? CharAt(oTxInfo.strTrack2Data, offset) == "1"
                                : oTxInfo.lInternationalCard == QVTRANSINFO_IC_INTERNATIONAL;
        return passes ? 0 : Fail(kInvalidCountryCodeCode, kInvalidCountryCodeText);
      });
}

int32_t TQvFuelcardChecks::CheckReleaseCode(Reader& oFuelCardType,
                                            const QVClientTransInfo& oTxInfo) {
  const int32_t offset = SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelReleaseOffset));
  const int32_t digit = SafeCLng(CharAt(oTxInfo.strPAN, offset));
  // The digit is a position in the release table, counted from 1: 0 names
  // no release code.
  if (digit <= 0) return Fail(kInvalidReleaseCodeCode, kInvalidReleaseCodeText);
  const std::string table = oFuelCardType.GetFuelCardTypeField(kFuelReleaseTable);
  // E.g. digit 3 on the card reads the third table character, and the card passes unless that
  // reads as 0.
  if (SafeCLng(CharAt(table, digit - 1)) == 0)
    return Fail(kInvalidReleaseCodeCode, kInvalidReleaseCodeText);
  return 0;
}

int32_t TQvFuelcardChecks::GetPin(Reader& oFuelCardType, int32_t lFuelChecks,
                                  QVClientTransInfo& oTxInfo) {
  return common::Guard(kStepClassName, "GetPin", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // The same rule as the enquiry stage's PIN field, so both stages agree on
                         // which cards need a PIN.
                         if (!PinNeeded(oFuelCardType, lFuelChecks, oTxInfo)) return 0;
                         TQvFuelPin pin;
                         if (pin.GetPin(oTxInfo, TQvFuelPin::kMaxolAlgorithm) != 0)
                           return CopyError(pin.lErrorCode(), pin.strErrorMessage());
                         // pin_required_ and pin_bypass_allowed_ are set only after a PIN is
                         // taken; the authorisation stage cleared both beforehand.
                         pin_required_ = true;
                         pin_bypass_allowed_ = Has(lFuelChecks, kPinBypass);
                         return 0;
                       });
}

int32_t TQvFuelcardChecks::GetAllowedProductsForFuelCard(const std::string& strConfigFilePath,
                                                         QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "GetAllowedProductsForFuelCard", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        folder_ = QVClient::gAddTrailingBackslash(strConfigFilePath);
        // Dipped cards take their list from the stored chip validation and skip the tables.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED)
          return GetAllowedProductsForAllstarCard(oTxInfo);
        // The outputs and products_ are cleared before recognition, so a failure leaves an empty
        // list.
        allowed_product_count_ = 0;
        allowed_product_info_.clear();
        products_.clear();
        CardRecords records;
        if (RecogniseCard(oTxInfo, records) != 0) return 1;
        const Reader& fuel = records.fuel_card_type;
        const auto field = [&](int32_t f) { return SafeCLng(fuel.GetFuelCardTypeField(f)); };

        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
          // Only the low six group bits count. Products in the base groups are always allowed, and
          // the restricted groups exclude them, e.g. base 0x03 and restricted 0x0F leave 0x0C.
          const int32_t groups = field(kFuelSwipedGroups) & kProductGroupBits;
          if (groups != 0 && GetProductCodesFromConfigurationMask(groups) != 0) return 1;
          const int32_t restricted =
              field(kFuelSwipedRestrictedGroups) & kProductGroupBits & ~groups;
          const std::string& track = oTxInfo.strTrack2Data;
          // The restriction code sits on track 2 at the configured 0-based offset and length; an
          // offset past the end of the track throws.
          const std::optional<std::string> on_card =
              FieldOnCard(track, field(kFuelRestrictionOffset), field(kFuelRestrictionLength));
          if (!on_card) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
          const std::string& code = *on_card;
          const int32_t indicator = field(kFuelRestrictionIndicatorOffset);
          // An indicator offset of 0 means the code is always present; above 0, the digit there
          // must be above 0; a negative offset means the code is absent.
          const bool present =
              indicator == 0 || (indicator > 0 && SafeCLng(CharAt(track, indicator)) > 0);
          // An all-zero code counts as no restriction unless the fuel card type says zero is
          // usable.
          const bool usable = code != kZeroRestrictionCode || field(kFuelZeroRestrictionUsable) > 0;
          // A present, usable code narrows the restricted groups to the products the card's code
          // allows. Without one, all restricted-group products are added unless the no-default
          // column is above 0.
          if (present && usable) {
            if (restricted != 0 && GetAllowedProductsFromCard(card_type_, restricted, code) != 0)
              return 1;
          } else if (field(kFuelNoDefaultGroups) <= 0) {
            if (GetProductCodesFromConfigurationMask(restricted) != 0) return 1;
          }
        } else {
          const int32_t groups = field(kFuelKeyedGroups) & kProductGroupBits;
          if (groups != 0 && GetProductCodesFromConfigurationMask(groups) != 0) return 1;
          // Keyed cards use the till's restriction code only when the fuel card type's checks
          // column carries the till restriction flag.
          if (Has(field(kFuelChecks), kTillRestrictionCode)) {
            const int32_t restricted =
                field(kFuelKeyedRestrictedGroups) & kProductGroupBits & ~groups;
            // The till's code is cut to five characters and padded with '0', e.g. "12" becomes
            // "12000", so every digit place of the code can be read.
            std::string code = oTxInfo.strProductRestriction.substr(
                0, std::min(oTxInfo.strProductRestriction.size(), kRestrictionCodeLength));
            code.resize(kRestrictionCodeLength, '0');
            if (restricted != 0 && GetAllowedProductsFromCard(card_type_, restricted, code) != 0)
              return 1;
          }
        }

        // Whatever was gathered is checked for separators and turned into the info string.
        return SetAllowedProducts(products_);
      });
}

// Copies one product code record: the code and the group mask are parsed as numbers, and the rest
// is kept as text.
TQvFuelcardChecks::ProductEntry TQvFuelcardChecks::ReadProductEntry(const Reader& oReader) {
  ProductEntry entry;
  entry.code = SafeCLng(oReader.GetProductCodeField(kProductCode));
  entry.description = oReader.GetProductCodeField(kProductDescription);
  entry.group_mask = SafeCLng(oReader.GetProductCodeField(kProductGroups));
  entry.price_lookup = oReader.GetProductCodeField(kProductPriceLookup);
  entry.unit = oReader.GetProductCodeField(kProductUnit);
  entry.tolerance = oReader.GetProductCodeField(kProductTolerance);
  entry.allstar_code = oReader.GetProductCodeField(kProductAllstarCode);
  return entry;
}

// Reads every product code record and appends the ones keep accepts to entries, without clearing
// it first; reaching the end of the file counts as success.
template <typename Keep>
int32_t TQvFuelcardChecks::ReadProductCodes(std::vector<ProductEntry>& entries, Keep&& keep) {
  Reader codes;
  if (codes.OpenFile(folder_, Reader::kProductCodes) != 0)
    return CopyError(codes.lErrorCode(), codes.strErrorMessage());
  for (;;) {
    const int32_t status = codes.GetNextRecord();
    if (status == -1) return 0;
    if (status != 0) {
      codes.CloseFile();
      return CopyError(codes.lErrorCode(), codes.strErrorMessage());
    }
    if (keep(codes)) entries.push_back(ReadProductEntry(codes));
  }
}

// Adds to products_ each product whose group mask shares a bit with lMask, e.g. mask 0x04 takes a
// product with groups 0x06 but not one with 0x03.
int32_t TQvFuelcardChecks::GetProductCodesFromConfigurationMask(int32_t lMask) {
  return common::Guard(kStepClassName, "GetProductCodesFromConfigurationMask", error_code_,
                       error_message_, int32_t{1}, [&]() -> int32_t {
                         return ReadProductCodes(products_, [&](const Reader& codes) {
                           return (SafeCLng(codes.GetProductCodeField(kProductGroups)) & lMask) !=
                                  0;
                         });
                       });
}

// Adds to products_ the products that the product restriction records for lCardType allow under
// restriction code strCode, limited to products in lGroups and skipping codes already listed.
int32_t TQvFuelcardChecks::GetAllowedProductsFromCard(int32_t lCardType, int32_t lGroups,
                                                      const std::string& strCode) {
  return common::Guard(
      kStepClassName, "GetAllowedProductsFromCard", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        Reader products, codes;
        if (products.OpenFile(folder_, Reader::kProducts) != 0)
          return CopyError(products.lErrorCode(), products.strErrorMessage());
        for (;;) {
          const int32_t status = products.GetNextRecord();
          if (status == -1) return 0;
          if (status != 0) {
            products.CloseFile();
            return CopyError(products.lErrorCode(), products.strErrorMessage());
          }
          const auto field = [&](int32_t f) { return products.GetProductsField(f); };
          if (SafeCLng(field(kProdCardType)) != lCardType) continue;
          // The record names a 0-based digit of the code. E.g. code "12000" with offset 1 gives
          // digit 2, which matches value 3 when matching by bits (2 & 3 is 2) but not when
          // matching by equality.
          const int32_t digit = SafeCLng(CharAt(strCode, SafeCLng(field(kProdDigitOffset))));
          const int32_t value = SafeCLng(field(kProdDigitValue));
          const bool applies =
              SafeCLng(field(kProdMatchByBits)) >= 1 ? (digit & value) != 0 : digit == value;
          if (!applies) continue;
          // Product codes run from column 4 up to the first empty column.
          for (int32_t f = kProdFirstProduct; !field(f).empty(); ++f) {
            // Each code is looked up afresh in the product code file. A read error stops
            // everything; a missing code, or one outside lGroups, is skipped.
            const int32_t found = FindProductCodeRecord(codes, field(f));
            if (found == 1) {
              products.CloseFile();
              return 1;
            }
            if (found != 0 || (SafeCLng(codes.GetProductCodeField(kProductGroups)) & lGroups) == 0)
              continue;
            ProductEntry entry = ReadProductEntry(codes);
            // Products already in products_, whether from the group masks or from an earlier
            // record, are not added twice.
            const bool listed =
                std::any_of(products_.begin(), products_.end(),
                            [&](const ProductEntry& e) { return e.code == entry.code; });
            if (!listed) products_.push_back(std::move(entry));
          }
        }
      });
}

// Finds the product code record whose code column equals strCode as text, unlike the numeric code
// kept in ProductEntry. Returns 0 on a match, -1 when the code is absent, or 1 on error.
int32_t TQvFuelcardChecks::FindProductCodeRecord(Reader& oReader, const std::string& strCode) {
  return common::Guard(kStepClassName, "FindProductCodeRecord", error_code_, error_message_,
                       int32_t{1}, [&]() -> int32_t {
                         if (oReader.OpenFile(folder_, Reader::kProductCodes) != 0)
                           return CopyError(oReader.lErrorCode(), oReader.strErrorMessage());
                         for (;;) {
                           const int32_t status = oReader.GetNextRecord();
                           if (status == -1) return -1;
                           if (status != 0) {
                             oReader.CloseFile();
                             return CopyError(oReader.lErrorCode(), oReader.strErrorMessage());
                           }
                           if (oReader.GetProductCodeField(kProductCode) == strCode) {
                             oReader.CloseFile();
                             return 0;
                           }
                         }
                       });
}

// Any description, price lookup or tolerance that holds the fuel separator would split the info
// string, so the whole list is refused and the previous outputs stay.
int32_t TQvFuelcardChecks::SetAllowedProducts(const std::vector<ProductEntry>& entries) {
  std::string info;
  for (const ProductEntry& entry : entries) {
    for (const std::string* field : {&entry.description, &entry.price_lookup, &entry.tolerance})
      if (HoldsFuelSeparator(*field)) return Fail(kInvalidProductInfoCode, kInvalidProductInfoText);
    info += BuildProductInfoEntry(entry);
  }
  allowed_product_info_ = std::move(info);
  allowed_product_count_ = static_cast<int32_t>(entries.size());
  return 0;
}

std::string TQvFuelcardChecks::BuildProductInfoEntry(const ProductEntry& entry) {
  std::string code = std::to_string(entry.code);
  // Codes shorter than three digits are zero-padded, e.g. 7 becomes "007"; longer codes stay as
  // they are.
  if (code.size() < 3) code.insert(0, 3 - code.size(), '0');
  // What the till must enter: 4 the value, 2 the quantity, 1 the litres.
  const char* data_fields = entry.unit == "3" ? "6" : entry.unit == "4" ? "5" : "4";
  std::string out;
  // Fields go in the order code, description, price lookup, data fields, tolerance, joined by
  // kFuelFieldEnd, with kFuelRecordEnd after the last.
  for (const std::string& field :
       {code, entry.description, entry.price_lookup, std::string(data_fields), entry.tolerance}) {
    if (!out.empty()) out += kFuelFieldEnd;
    out += field;
  }
  return out + kFuelRecordEnd;
}

// Fetches the chip validation object stored by the enquiry stage, together with the digest of the
// card it was built for. It succeeds only when that digest is non-empty and equals this card's;
// otherwise it logs which case applied, drops a mismatched object from the local pointer and fails
// with processing failed.
int32_t TQvFuelcardChecks::StoredValidation(const QVClientTransInfo& oTxInfo,
                                            std::shared_ptr<allstarValidation>& validation) {
  std::string digest;
  // Without a connection control nothing is fetched, which is treated like a missing object.
  if (const auto control = QVClient::State().oConnectionControl)
    control->GetAllstarValidationObject(validation, digest);
  std::string_view line;
  if (!validation) {
    line = kNoValidationObjectLogText;
  } else if (digest.empty() || digest != AllstarCardDigest(oTxInfo)) {
    validation.reset();
    line = kOtherCardLogText;
  } else {
    return 0;
  }
  QVClient::gLog().Logit(std::string(line), true);
  return Fail(kProcessingFailedCode, kProcessingFailedText);
}

int32_t TQvFuelcardChecks::ProcessAllstarCardEnquiryStage(QVClientTransInfo& oTxInfo,
                                                          Reader& oCardScheme,
                                                          int32_t& lDataFieldRequirements,
                                                          bool& bBunkerCard) {
  return common::Guard(
      kStepClassName, "ProcessAllstarCardEnquiryStage", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        const std::shared_ptr<TQVConnectionControl> control = QVClient::State().oConnectionControl;
        // Whatever this enquiry gives, the restrictions of an earlier card
        // are gone.
        if (control) control->StoreAllstarValidationObject(nullptr, std::string());
        TQVCLientChipFuelRequirement requirement;
        // The chip's fuel requirement is read first. A failure here leaves nothing stored, so the
        // later stages for this card fail in StoredValidation.
        if (requirement.FuelRequirement() != 0)
          return CopyError(requirement.lErrorCode(), requirement.strErrorMessage());

        auto validation = std::make_shared<allstarValidation>();
        int32_t bitmap = 0;
        // Both are cleared first, so they hold values only when the chip asks to validate those
        // fields.
        registration_.clear();
        supplementary_id_.clear();
        if (validation->InitialiseRequirements(
                requirement.strValidationData(), requirement.bCommercialFuel(),
                requirement.strRegistration(), requirement.strSupplementaryId(),
                requirement.strDateTimeRestriction(), requirement.strAllowedProducts(),
                requirement.lMaxFillVolume()) != 0)
          return CopyError(validation->lErrorCode(), validation->strErrorMessage());

        bBunkerCard = requirement.bCommercialFuel();
        // print_bunker_total_ is the opposite of the commercial fuel flag on this path, while the
        // table path takes it from kPrintBunkerTotal.
        print_bunker_total_ = !requirement.bCommercialFuel();
        using V = allstarValidation;
        // Unlike the table path, card verification is requested only when the chip asks for the
        // odometer.
        if (validation->PromptForField(V::kOdometerField))
          bitmap |= Bit(kOdometerOptional) | Bit(kCardVerification);
        if (validation->PromptForField(V::kRegistrationField)) {
          const bool validate = validation->ValidateField(V::kRegistrationField);
          // A registration the chip validates is required and kept in registration_; one the chip
          // only prompts for is optional.
          bitmap |= Bit(validate ? kRegistrationRequired : kRegistrationOptional);
          if (validate) registration_ = requirement.strRegistration();
        }
        if (validation->PromptForField(V::kSupplementaryIdField)) {
          // Bit 31 makes lDataFieldRequirements negative whenever the supplementary id is
          // prompted.
          bitmap |= Bit(kSupplementaryId);
          if (validation->ValidateField(V::kSupplementaryIdField))
            supplementary_id_ = requirement.strSupplementaryId();
        }
        lDataFieldRequirements = bitmap;
        card_scheme_name_ = oCardScheme.GetCardSchemeField(kSchemeName);
        // The object is stored under this card's digest only after every step has succeeded; the
        // authorisation and product stages look it up there.
        if (control) control->StoreAllstarValidationObject(validation, AllstarCardDigest(oTxInfo));
        return 0;
      });
}

int32_t TQvFuelcardChecks::ProcessAllstarAuthorisationStage(QVClientTransInfo& oTxInfo) {
  std::shared_ptr<allstarValidation> validation;
  const int32_t result = common::Guard(
      kStepClassName, "ProcessAllstarAuthorisationStage", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        // Fails unless the enquiry stage stored an object for this same card.
        if (StoredValidation(oTxInfo, validation) != 0) return 1;
        std::vector<ProductEntry> table;
        // The whole product code table is read to map each sold product's code to its chip product
        // code.
        if (ReadProductCodes(table, [](const Reader&) { return true; }) != 0) return 1;

        QVClientPetrolProductInfo sold;
        sold.BreakoutProducts(oTxInfo.strPetrolProductInfo, true);
        common::TQVClientLog& log = QVClient::gLog();
        log.Logit(std::string(kSoldProductCountLogText) + std::to_string(sold.lProductCount()));
        std::vector<std::string> codes;
        int32_t wet_stock_litres = 0;
        // Sold products are numbered from 1. Products missing from the table are skipped, but a
        // known product with no chip code fails the sale.
        for (int32_t i = 1; i <= sold.lProductCount(); ++i) {
          sold.GetProductInfo(i);
          const int32_t code = SafeCLng(sold.strProductCode());
          const auto entry = std::find_if(table.begin(), table.end(),
                                          [&](const ProductEntry& e) { return e.code == code; });
          if (entry == table.end()) continue;
          if (entry->allstar_code.empty())
            return Fail(kInvalidProductInfoCode, kInvalidProductInfoText);
          codes.push_back(entry->allstar_code);
          // Litres of wet stock products are summed for the fill volume check; an overflow of the
          // int32_t sum throws rather than wrapping.
          if (allstarValidation::IsWetStockProduct(entry->allstar_code) &&
              __builtin_add_overflow(wet_stock_litres, sold.lLitres(), &wet_stock_litres))
            throw common::RuntimeFailure(common::kRuntimeOverflow);
        }

        using V = allstarValidation;
        // The Validate calls record their outcome in the object's results string, not in a return
        // code, so this stage returns 0 whatever they find.
        validation->ValidateProductCodes(codes, static_cast<int32_t>(codes.size()));
        if (validation->PromptForField(V::kRegistrationField) &&
            validation->ValidateField(V::kRegistrationField))
          validation->ValidateRegistration(oTxInfo.strRegistrationNo);
        if (validation->PromptForField(V::kSupplementaryIdField) &&
            validation->ValidateField(V::kSupplementaryIdField))
          validation->ValidateSupplementaryId(oTxInfo.strSupplementaryId);
        validation->ValidateCountryCode(std::string());
        validation->ValidateDateTime(CardDates::LocalNow());
        validation->ValidateMaxFillVolume(wet_stock_litres);

        const std::string results = validation->strValidationResults();
        oTxInfo.strFuelValidationResults = results;
        // The kind is "C" for commercial fuel and "S" otherwise, followed by the validation
        // results.
        oTxInfo.strExtraFuelInfo =
            ExtraFuelInfo(oTxInfo, validation->bCommercialFuel() ? "C" : "S", results);
        return 0;
      });
  // The restrictions served this sale, or belong to another card: either
  // way they are not kept for a later one.
  if (const auto control = QVClient::State().oConnectionControl)
    control->StoreAllstarValidationObject(nullptr, std::string());
  return result;
}

// Lists the products the stored chip validation allows, judged by each product code record's chip
// code. The object is left stored, so the authorisation stage can still use it.
int32_t TQvFuelcardChecks::GetAllowedProductsForAllstarCard(const QVClientTransInfo& oTxInfo) {
  allowed_product_count_ = 0;
  allowed_product_info_.clear();
  std::shared_ptr<allstarValidation> validation;
  // Fails, with the count and the info already cleared, unless the enquiry stage stored an object
  // for this card.
  if (StoredValidation(oTxInfo, validation) != 0) return 1;
  std::vector<ProductEntry> allowed;
  if (ReadProductCodes(allowed, [&](const Reader& codes) {
        return validation->IsProductAllowed(codes.GetProductCodeField(kProductAllstarCode));
      }) != 0)
    return 1;
  return SetAllowedProducts(allowed);
}

}  // namespace qvclient
