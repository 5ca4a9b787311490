#include "payment_client/cards/fuelcard_checks.h"

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "payment_client/cards/card_checks.h"
#include "payment_client/cards/fuel_cfg_reader.h"
#include "payment_client/cards/swipe_data.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/strict_number.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCLng;
using Reader = TQvFuelCfgReader;

// "cr.csv"
constexpr int32_t kRangeCardType = 0;
constexpr int32_t kRangeLow = 1;
constexpr int32_t kRangeHigh = 2;
constexpr int32_t kRangeShortest = 3;
constexpr int32_t kRangeLongest = 4;
// "ct.csv"
constexpr int32_t kCardTypeChecks = 7;
constexpr int32_t kCheckLuhn = 1;
constexpr int32_t kCheckExpiry = 2;
// "petct.csv"
constexpr int32_t kFuelScheme = 2;
constexpr int32_t kFuelKeyedRestrictedGroups = 8;
constexpr int32_t kFuelSwipeCheckOffset = 16;
constexpr int32_t kFuelChecks = 20;
constexpr int32_t kFuelPinIndicatorOffset = 21;
// "cs.csv"
constexpr int32_t kSchemeName = 2;
constexpr int32_t kSchemeMailOrder = 5;
constexpr int32_t kSchemeKeyed = 6;

constexpr std::size_t kExpiryLength = 4;

// The fuel check flags (bit numbers).
enum FuelCheck : int32_t {
  kSwipedOdometer = 0,
  kSwipedRegistration = 1,
  kCardIdentity = 2,
  kKeyedOdometer = 9,
  kKeyedRegistration = 10,
  kTillRestrictionCode = 11,
  kInternational = 15,
  kBunkerCard = 17,
  kPinNeeded = 19,
  kMonthFirstExpiry = 20,
  kPinNeededToo = 21,
  kPinBypass = 22,
  kPrintBunkerTotal = 24,
};

// The bits of the data-field requirements bitmap.
enum DataField : int32_t {
  kExpiryOptional = 0,
  kExpiryRequired = 1,
  kRegistrationOptional = 4,
  kOdometerOptional = 6,
  kCardVerification = 9,
  kPinByTillOptional = 10,
  kPinByTillRequired = 11,
  kRestrictionOptional = 12,
  kInternationalOptional = 14,
  kCardIdentityOptional = 18,
  kProductValidationRequired = 29,
};

bool Has(int32_t flags, int32_t bit) {
  return (static_cast<uint32_t>(flags) >> bit) & 1u;
}

int32_t Bit(int32_t bit) {
  return static_cast<int32_t>(1u << bit);
}

// The character at 0-based `offset`; empty beyond the end.
std::string CharAt(const std::string& text, int32_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= text.size()) return std::string();
  return std::string(1, text[static_cast<std::size_t>(offset)]);
}

}  // namespace

int32_t TQvFuelcardChecks::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = std::string(text);
  return 1;
}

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
        folder_ = QVClient::gAddTrailingBackslash(strConfigFilePath);
        lDataFieldRequirements = 0;
        bInternationalCard = false;
        bBunkerCard = false;
        card_scheme_name_.clear();

        const QVTRANSINFO_DATAENTRY entry = oTxInfo.lDataEntry;
        const bool keyed = entry == QVTRANSINFO_DE_KEYED;
        const bool swiped = entry == QVTRANSINFO_DE_SWIPED;
        if (swiped && CheckCard(oTxInfo) != 0) return 1;
        if (ReangeCard(oTxInfo) != 0) return 1;
        Reader card_type, fuel_card_type, swipe_check, card_scheme;
        bool swipe_check_found = false;
        if (FindCardTypeAnsChemeRecords(oTxInfo, card_type, fuel_card_type, swipe_check,
                                        card_scheme, swipe_check_found) != 0)
          return 1;

        int32_t bitmap = 0;
        const int32_t card_checks = SafeCLng(card_type.GetCardTypeField(kCardTypeChecks));
        if (keyed && (card_checks & kCheckExpiry)) bitmap |= Bit(kExpiryRequired);

        if (entry == QVTRANSINFO_DE_DIPPED) {
          return ProcessAllstarCardEnquiryStage(lDataFieldRequirements, bBunkerCard);
        }

        if (DoStandardCardChecks(card_type, fuel_card_type, card_scheme, oTxInfo) != 0) return 1;

        int32_t flags = 0;
        if (swiped && swipe_check_found) {
          if (AppendSwipechecksToFuelChecks(fuel_card_type, swipe_check, oTxInfo, flags) != 0)
            return 1;
        } else {
          flags = SafeCLng(fuel_card_type.GetFuelCardTypeField(kFuelChecks));
        }

        // A swiped card says on its track whether it needs a PIN.
        bool pin_needed;
        if (swiped) {
          const int32_t offset =
              SafeCLng(fuel_card_type.GetFuelCardTypeField(kFuelPinIndicatorOffset));
          pin_needed = offset > 0 && SafeCLng(CharAt(oTxInfo.strTrack2Data, offset)) > 0;
        } else {
          pin_needed = Has(flags, kPinNeeded) || Has(flags, kPinNeededToo);
        }

        if ((keyed && Has(flags, kKeyedRegistration)) ||
            (swiped && Has(flags, kSwipedRegistration)))
          bitmap |= Bit(kRegistrationOptional);
        if ((keyed && Has(flags, kKeyedOdometer)) || (swiped && Has(flags, kSwipedOdometer)))
          bitmap |= Bit(kOdometerOptional);
        bitmap |= Bit(kCardVerification);
        if (pin_needed)
          bitmap |= Bit(Has(flags, kPinBypass) ? kPinByTillOptional : kPinByTillRequired);
        if (keyed &&
            (SafeCLng(fuel_card_type.GetFuelCardTypeField(kFuelKeyedRestrictedGroups)) > 0 ||
             Has(flags, kTillRestrictionCode)))
          bitmap |= Bit(kRestrictionOptional);
        if (keyed && Has(flags, kInternational)) bitmap |= Bit(kInternationalOptional);
        if (Has(flags, kCardIdentity)) bitmap |= Bit(kCardIdentityOptional);
        bitmap |= Bit(kProductValidationRequired);

        lDataFieldRequirements = bitmap;
        bBunkerCard = Has(flags, kBunkerCard);
        data_field_requirements_ = bitmap | Bit(kExpiryOptional) | Bit(kExpiryRequired);
        card_scheme_name_ = card_scheme.GetCardSchemeField(kSchemeName);
        print_bunker_total_ = Has(flags, kPrintBunkerTotal);
        return 0;
      });
}

int32_t TQvFuelcardChecks::CheckCard(QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "CheckCard", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        if (oTxInfo.strTrack2Data.empty())
          return Fail(kInvalidCardNumberCode, kInvalidCardNumberText);
        TQVSwipeData swipe;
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
        const auto length = static_cast<int64_t>(pan.size());
        for (;;) {
          const int32_t status = ranges.GetNextRecord();
          if (status == -1) return Fail(kCardNotSupportedCode, kCardNotSupportedText);
          if (status != 0) return CopyError(ranges.lErrorCode(), ranges.strErrorMessage());
          const std::string low_text = ranges.GetCardRangeField(kRangeLow);
          const int32_t prefix = SafeCLng(pan.substr(0, low_text.size()));
          const int32_t low = SafeCLng(low_text);
          const int32_t high = SafeCLng(ranges.GetCardRangeField(kRangeHigh));
          const bool in_range = (low <= prefix && prefix <= high) || prefix == low;
          if (in_range && SafeCLng(ranges.GetCardRangeField(kRangeShortest)) <= length &&
              length <= SafeCLng(ranges.GetCardRangeField(kRangeLongest))) {
            card_type_ = SafeCLng(ranges.GetCardRangeField(kRangeCardType));
            ranges.CloseFile();
            return 0;
          }
        }
      });
}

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
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
          const int32_t status = FindRecord(oSwipeCheck, Reader::kSwipeChecks, card_type_);
          if (status == 1) return 1;
          bSwipeCheckFound = status == 0;
        }
        return find(oCardScheme, Reader::kCardSchemes,
                    SafeCLng(oFuelCardType.GetFuelCardTypeField(kFuelScheme)));
      });
}

int32_t TQvFuelcardChecks::DoStandardCardChecks(Reader& oCardType, Reader& oFuelCardType,
                                                Reader& oCardScheme, QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kStepClassName, "DoStandardCardChecks", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        if (SafeCLng(oCardScheme.GetCardSchemeField(kSchemeMailOrder)) == 0 &&
            oTxInfo.lTransactionMode == QVTRANSINFO_TM_MAILORDER)
          return Fail(kMailOrderNotSupportedCode, kMailOrderNotSupportedText);
        if (SafeCLng(oCardScheme.GetCardSchemeField(kSchemeKeyed)) == 0 &&
            oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED)
          return Fail(kKeyedNotSupportedCode, kKeyedNotSupportedText);
        const int32_t checks = SafeCLng(oCardType.GetCardTypeField(kCardTypeChecks));
        if ((checks & kCheckLuhn) && Luhn(oTxInfo.strPAN) != 0) return 1;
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
        const int32_t digit = SafeCLng(CharAt(oTxInfo.strTrack2Data, offset));
        flags |= SafeCLng(oSwipeCheck.GetSwipeCheckField(digit + 1));
        lFuelChecks = flags;
        return 0;
      });
}

int32_t TQvFuelcardChecks::Luhn(const std::string& strDigits) {
  return common::Guard(kStepClassName, "Luhn", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         if (strDigits.empty())
                           throw common::RuntimeFailure(common::kRuntimeInvalidCall);
                         for (const char c : strDigits) {
                           if (c < '0' || c > '9')
                             throw common::RuntimeFailure(common::kRuntimeTypeMismatch);
                         }
                         if (TQVCardChecks::CheckDigitValid(strDigits)) return 0;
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

int32_t TQvFuelcardChecks::ProcessAllstarCardEnquiryStage(int32_t& lDataFieldRequirements,
                                                          bool& bBunkerCard) {
  return common::Guard(kStepClassName, "ProcessAllstarCardEnquiryStage", error_code_,
                       error_message_, int32_t{1}, [&]() -> int32_t {
                         // The chip card's fuel requirements are not read here yet.
                         lDataFieldRequirements = 0;
                         bBunkerCard = false;
                         throw common::RuntimeFailure("Chip fuel cards are not supported");
                       });
}

}  // namespace qvclient
