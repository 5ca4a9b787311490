// TQVOfflineTransaction: the card rules of the offline card configuration,
// the answer of an offline card enquiry and the texts of refusals.
#include <algorithm>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/strict_number.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "platform/format.h"

namespace qvclient {

namespace {

using common::MervascoString::SafeCLng;
using offline_module::HasBits;

// The transaction types an answer may name: sale to cheque authorisation,
// and payment.
constexpr int32_t kAnswerTypes = 511 | 65536;

// Extra-field flags and the data-field requirement bits they give; in each
// group the first flag present wins.
struct FlagBit {
  // A card-configuration flag and the requirement bit it adds to the data-field bitmap when that
  // flag is set.
  int32_t flag, bit;
};
// Built once as a function-local static and shared by every call. Only the order inside a group
// matters, since it decides which flag wins. Example: DATAFIELDS flags 2|4|256 give 512 from the
// first group, 1024 from the second and 16384 from the postcode group, 17920 in all.
const std::vector<std::vector<FlagBit>>& ExtraFieldGroups() {
  static const std::vector<std::vector<FlagBit>> groups = {
      {{1, 256}, {2, 512}},                            // CV2 optional, required
      {{4, 1024}, {8, 2048}, {16, 4096}, {32, 8192}},  // CV2 of 3 to 6 digits
      {{256, 16384}, {512, 32768}},                    // postcode
      {{1024, 65536}, {2048, 131072}},                 // address number
      {{4096, 262144}, {8192, 524288}},                // reference text 1
      {{32768, 2097152}, {65536, 4194304}},            // reference text 2
  };
  return groups;
}

// Keyed-entry flags of the card type and the bits they give.
constexpr FlagBit kKeyedFlags[] = {{2, 2}, {4, 32}, {16, 8}};
// Added only for keyed entry, when the card type's issue-number length is exactly 1 or 2; any
// other length adds neither bit.
constexpr int32_t kIssueNoOneDigit = 64;
constexpr int32_t kIssueNoTwoDigits = 128;

// Word for the refusal texts of kinds 3 and 4 in SetNotSupportedError. Each word ends in a space
// so it runs into the next one, and tapped, none and unknown entries give an empty word.
std::string EntryWord(int32_t lDataEntry) {
  switch (lDataEntry) {
    case QVTRANSINFO_DE_KEYED:
      return "KEYED ";
    case QVTRANSINFO_DE_SWIPED:
      return "SWIPED ";
    case QVTRANSINFO_DE_DIPPED:
      return "CHIPPED ";
    default:
      return "";
  }
}

// Type word for the kind 4 refusal text, with the same trailing space; payment and unknown types
// give an empty word.
std::string TypeWord(int32_t lTransactionType) {
  switch (lTransactionType) {
    case QVTRANSINFO_TT_SALE:
      return "SALE ";
    case QVTRANSINFO_TT_SWC:
      return "SALE WITH CASH ";
    case QVTRANSINFO_TT_CASHADV:
      return "CASH ADVANCE ";
    case QVTRANSINFO_TT_PREAUTHSALE:
      return "PREAUTH SALE ";
    case QVTRANSINFO_TT_FINALSALE:
      return "FINAL SALE ";
    case QVTRANSINFO_TT_REFUND:
      return "REFUND ";
    case QVTRANSINFO_TT_CHEQUEAUTH:
      return "CHEQUE AUTH ";
    case QVTRANSINFO_TT_PREAUTHREFUND:
      return "PREAUTH REFUND ";
    case QVTRANSINFO_TT_FINALREFUND:
      return "FINAL REFUND ";
    default:
      return "";
  }
}

}  // namespace

// Maps the entry method to the single bit that the DATAENTRYMODES masks are tested against and
// that LimitsApply receives, so an unknown entry is judged as a swipe.
void TQVOfflineTransaction::GetDataEntryBit(int32_t lDataEntry, int32_t& lBit) {
  switch (lDataEntry) {
    case QVTRANSINFO_DE_KEYED:
      lBit = 1;
      break;
    case QVTRANSINFO_DE_DIPPED:
      lBit = 4;
      break;
    case QVTRANSINFO_DE_NONE:
      lBit = 8;
      break;
    case QVTRANSINFO_DE_TAPPED:
      lBit = 16;
      break;
    default:  // swiped, and anything unknown
      lBit = 2;
      break;
  }
}

// Mode bit tested against the TRANSMODES masks of the scheme-rules, extra-fields and acquirer
// records.
void TQVOfflineTransaction::GetTransactionModeBit(int32_t lTransactionMode, int32_t& lBit) {
  switch (lTransactionMode) {
    case QVTRANSINFO_TM_CUSTPRESENT:
      lBit = 1;
      break;
    case QVTRANSINFO_TM_MAILORDER:
      lBit = 2;
      break;
    case QVTRANSINFO_TM_ELECTRONIC:
      lBit = 4;
      break;
    default:  // continuous authority, and anything unknown
      lBit = 8;
      break;
  }
}

// Type bit tested against TRANSTYPES masks. Sale to cheque authorisation fill bits 1 to 256 and
// payment stands apart at 65536, which is why kAnswerTypes is 511 | 65536; an unlisted type gives
// 0.
void TQVOfflineTransaction::GetTransactionTypeBit(int32_t lTransactionType, int32_t& lBit) {
  switch (lTransactionType) {
    case QVTRANSINFO_TT_SALE:
      lBit = 1;
      break;
    case QVTRANSINFO_TT_SWC:
      lBit = 2;
      break;
    case QVTRANSINFO_TT_CASHADV:
      lBit = 4;
      break;
    case QVTRANSINFO_TT_PREAUTHSALE:
      lBit = 8;
      break;
    case QVTRANSINFO_TT_FINALSALE:
      lBit = 16;
      break;
    case QVTRANSINFO_TT_REFUND:
      lBit = 32;
      break;
    case QVTRANSINFO_TT_PREAUTHREFUND:
      lBit = 64;
      break;
    case QVTRANSINFO_TT_FINALREFUND:
      lBit = 128;
      break;
    case QVTRANSINFO_TT_CHEQUEAUTH:
      lBit = 256;
      break;
    case QVTRANSINFO_TT_PAYMENT:
      lBit = 65536;
      break;
    default:
      lBit = 0;
      break;
  }
}

// Sets the refusal chosen by lKind: 0 entry method, 1 transaction mode, 2 transaction type, 3
// entry not permitted for the scheme, 4 no limits record for the entry, type, currency and scheme.
// An unlisted kind, or kind 0 with entry none or an unknown entry, leaves the error as it was.
void TQVOfflineTransaction::SetNotSupportedError(int32_t lKind, const QVClientTransInfo& oTxInfo) {
  switch (lKind) {
    case 0:
      switch (oTxInfo.lDataEntry) {
        case QVTRANSINFO_DE_KEYED:
          SetError(kKeyedNotSupported, kKeyedNotSupportedText);
          break;
        case QVTRANSINFO_DE_SWIPED:
          SetError(kStripeNotSupported, kSwipedNotSupportedText);
          break;
        case QVTRANSINFO_DE_DIPPED:
          SetError(kChipNotSupported, kChipNotSupportedText);
          break;
        // A tap shares the stripe refusal code but has its own text.
        case QVTRANSINFO_DE_TAPPED:
          SetError(kStripeNotSupported, kTappedNotSupportedText);
          break;
        default:
          break;
      }
      break;
    case 1:
      // Only mail order gets its own refusal; any other failing mode gets the general transaction
      // refusal.
      if (oTxInfo.lTransactionMode == QVTRANSINFO_TM_MAILORDER) {
        SetError(kMailOrderNotSupported, kMailOrderNotSupportedText);
      } else {
        SetError(kTransactionNotSupported, kTransactionNotSupportedText);
      }
      break;
    case 2:
      SetError(kTransactionNotSupported, kTransactionNotSupportedText);
      break;
    case 3:
      SetError(kEntryNotPermitted,
               platform::FormatText(kEntryNotPermittedFormat, EntryWord(oTxInfo.lDataEntry),
                                    offline_module::Upper(oTxInfo.strScheme)));
      break;
    case 4:
      // Names entry, type, currency code and upper-cased scheme, the four keys FindLimitsRecord
      // matches on.
      SetError(kNotPermitted,
               platform::FormatText(kNotPermittedFormat, EntryWord(oTxInfo.lDataEntry),
                                    TypeWord(oTxInfo.lTransactionType), oTxInfo.strISOCode,
                                    offline_module::Upper(oTxInfo.strScheme)));
      break;
    default:
      break;
  }
}

bool TQVOfflineTransaction::IsValidAmount(int32_t lAmount) {
  // The decimal text of a whole number holds neither "." nor "+"; a "-" is
  // the one way to fail.
  return lAmount >= 0;
}

// Reads record 0 of the scheme-rules table and checks entry, then mode, then type when bType is
// set. The first failure sets the kind 0, 1 or 2 refusal and returns 1, and success returns 0.
// GetAllowedTransactionTypesBitmap passes false because it builds the type mask itself.
int32_t TQVOfflineTransaction::SchemeAllows(const QVClientTransInfo& oTxInfo,
                                            TQVCardConfiguration& oCardConfig, bool bType) {
  int32_t entry = 0;
  int32_t mode = 0;
  int32_t type = 0;
  GetDataEntryBit(oTxInfo.lDataEntry, entry);
  GetTransactionModeBit(oTxInfo.lTransactionMode, mode);
  GetTransactionTypeBit(oTxInfo.lTransactionType, type);
  const auto rule = [&](CARDCFG_FIELD field) {
    return SafeCLng(oCardConfig.GetFieldValue(CARDCFG_TBL_SCHEMERULES, field, 0));
  };
  if (!HasBits(rule(CARDCFG_FLD_DATAENTRYMODES), entry)) {
    SetNotSupportedError(0, oTxInfo);
    return 1;
  }
  if (!HasBits(rule(CARDCFG_FLD_TRANSMODES), mode)) {
    SetNotSupportedError(1, oTxInfo);
    return 1;
  }
  if (bType && !HasBits(rule(CARDCFG_FLD_TRANSTYPES), type)) {
    SetNotSupportedError(2, oTxInfo);
    return 1;
  }
  return 0;
}

// Builds the data-field requirement bitmap in two parts. Keyed entry adds the card-type check bits
// and the issue-number bits. Then an extra-fields record matching the scheme, entry bit and mode
// bit adds at most one bit per flag group. A missing record is not a failure, so for non-keyed
// entry the bitmap can be 0.
int32_t TQVOfflineTransaction::GetDataFieldRequirementsBitmap(const QVClientTransInfo& oTxInfo,
                                                              TQVCardConfiguration& oCardConfig,
                                                              int32_t& lDataFieldsBitmap) {
  // The work runs inside common::Guard, which is given the method name, the error fields and 1 as
  // its failure result.
  return common::Guard(
      offline_module::kClass, "GetDataFieldRequirementsBitmap", lErrorCode_, strErrorMessage_,
      int32_t{1}, [&]() -> int32_t {
        int32_t bitmap = 0;
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED) {
          // StrictCLng throws on non-numeric text, as AmountOf in the checks file relies on, so
          // malformed card-check flags leave the lambda by exception. Example: flags 2|16 add bits
          // 2 and 8, giving 10.
          const int32_t flags = StrictCLng(
              oCardConfig.GetFieldValue(CARDCFG_TBL_CARDTYPE, CARDCFG_FLD_CARDCHECKS, 0));
          for (const FlagBit& f : kKeyedFlags) {
            if (HasBits(flags, f.flag)) bitmap |= f.bit;
          }
          const int32_t issue_length = SafeCLng(
              oCardConfig.GetFieldValue(CARDCFG_TBL_CARDTYPE, CARDCFG_FLD_ISSUENOLENGTH, 0));
          if (issue_length == 1) bitmap |= kIssueNoOneDigit;
          if (issue_length == 2) bitmap |= kIssueNoTwoDigits;
        }
        int32_t entry = 0;
        int32_t mode = 0;
        GetDataEntryBit(oTxInfo.lDataEntry, entry);
        GetTransactionModeBit(oTxInfo.lTransactionMode, mode);
        // FindRecord gives 0 for no match and otherwise the record's index plus one, hence record
        // - 1 below.
        const int32_t record =
            offline_module::FindRecord(oCardConfig, CARDCFG_TBL_EXTRAFIELDS, [&](int32_t i) {
              return offline_module::SchemeMatches(
                         oCardConfig.GetFieldValue(CARDCFG_TBL_EXTRAFIELDS, CARDCFG_FLD_SCHEMENAME,
                                                   i),
                         oTxInfo.strScheme) &&
                     HasBits(SafeCLng(oCardConfig.GetFieldValue(CARDCFG_TBL_EXTRAFIELDS,
                                                                CARDCFG_FLD_DATAENTRYMODES, i)),
                             entry) &&
                     HasBits(SafeCLng(oCardConfig.GetFieldValue(CARDCFG_TBL_EXTRAFIELDS,
                                                                CARDCFG_FLD_TRANSMODES, i)),
                             mode);
            });
        if (record > 0) {
          const int32_t flags = StrictCLng(oCardConfig.GetFieldValue(
              CARDCFG_TBL_EXTRAFIELDS, CARDCFG_FLD_DATAFIELDS, record - 1));
          // The inner loop stops at the first flag present, so a record with both flags 1 and 2
          // gets only 256.
          for (const std::vector<FlagBit>& group : ExtraFieldGroups()) {
            for (const FlagBit& f : group) {
              if (HasBits(flags, f.flag)) {
                bitmap |= f.bit;
                break;
              }
            }
          }
        }
        // Written only on success; a throw leaves the caller's value untouched.
        lDataFieldsBitmap = bitmap;
        return 0;
      });
}

// Only entry and mode are checked against the scheme rules here. The type masks of every limits
// record that applies to the scheme and entry are then ORed and cut down by the scheme's type mask
// and kAnswerTypes. Example: limits masks 1|32 and 2 with scheme mask 1|2|4 give 35 & 7 = 3, sale
// and sale with cash.
int32_t TQVOfflineTransaction::GetAllowedTransactionTypesBitmap(
    const QVClientTransInfo& oTxInfo, TQVCardConfiguration& oCardConfig,
    int32_t& lAllowedTransactionsBitmap) {
  return common::Guard(
      offline_module::kClass, "GetAllowedTransactionTypesBitmap", lErrorCode_, strErrorMessage_,
      int32_t{1}, [&]() -> int32_t {
        // Cleared first so that every refusal reports 0 types.
        lAllowedTransactionsBitmap = 0;
        if (SchemeAllows(oTxInfo, oCardConfig, false) != 0) return 1;
        int32_t entry = 0;
        GetDataEntryBit(oTxInfo.lDataEntry, entry);
        int32_t limits = 0;
        for (int32_t i = 0; i < oCardConfig.GetRecordCount(CARDCFG_TBL_LIMITS); ++i) {
          if (offline_module::LimitsApply(oCardConfig, i, oTxInfo.strScheme, entry)) {
            limits |=
                SafeCLng(oCardConfig.GetFieldValue(CARDCFG_TBL_LIMITS, CARDCFG_FLD_TRANSTYPES, i));
          }
        }
        const int32_t allowed = limits &
                                SafeCLng(oCardConfig.GetFieldValue(CARDCFG_TBL_SCHEMERULES,
                                                                   CARDCFG_FLD_TRANSTYPES, 0)) &
                                kAnswerTypes;
        // No allowed type at all gives the general transaction refusal, kind 2.
        if (allowed == 0) {
          SetNotSupportedError(2, oTxInfo);
          return 1;
        }
        lAllowedTransactionsBitmap = allowed;
        return 0;
      });
}

// Lists the currencies of the limits records that apply to the scheme and entry, each followed by
// its exponent from the currency table, with no separators: codes ABC with exponent 2 and DEF with
// 0 give "ABC2DEF0". A code with no currency record is dropped. If none remain, the no-currencies
// refusal is set and the output is left as it was.
int32_t TQVOfflineTransaction::GetAllowedCurrencies(const QVClientTransInfo& oTxInfo,
                                                    TQVCardConfiguration& oCardConfig,
                                                    std::string& strAllowedCurrencies) {
  return common::Guard(
      offline_module::kClass, "GetAllowedCurrencies", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        int32_t entry = 0;
        GetDataEntryBit(oTxInfo.lDataEntry, entry);
        // Each currency once, in the order of the first record naming it.
        std::vector<std::string> codes;
        for (int32_t i = 0; i < oCardConfig.GetRecordCount(CARDCFG_TBL_LIMITS); ++i) {
          if (!offline_module::LimitsApply(oCardConfig, i, oTxInfo.strScheme, entry)) continue;
          std::string code =
              oCardConfig.GetFieldValue(CARDCFG_TBL_LIMITS, CARDCFG_FLD_CURRENCYCODE, i);
          if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(std::move(code));
        }
        std::string answer;
        for (const std::string& code : codes) {
          const int32_t record =
              offline_module::FindRecord(oCardConfig, CARDCFG_TBL_CURRENCY, [&](int32_t i) {
                return oCardConfig.GetFieldValue(CARDCFG_TBL_CURRENCY, CARDCFG_FLD_CURRENCYCODE,
                                                 i) == code;
              });
          if (record == 0) continue;
          answer += code + oCardConfig.GetFieldValue(CARDCFG_TBL_CURRENCY,
                                                     CARDCFG_FLD_CURRENCYEXPONENT, record - 1);
        }
        if (answer.empty()) {
          SetError(kNoCurrencies, kNoCurrenciesText);
          return 1;
        }
        strAllowedCurrencies = answer;
        return 0;
      });
}

}  // namespace qvclient
