// TQVOfflineTransaction: the offline card checks, the card-enquiry answer,
// the transaction checks and the limits enquiry.
#include <optional>
#include <string>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/card_checks.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/cards/swipe_data.h"
#include "payment_client/link/strict_number.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "payment_client/record/payload/payload_fields.h"

namespace qvclient {

namespace {

using common::MervascoString::SafeCLng;
using offline_module::HasBits;

// These lengths also split the LocalDateTimeNow text: its first 8 characters fill a missing date
// and the next 6 a missing time.
constexpr size_t kDateLength = 8;  // YYYYMMDD
constexpr size_t kTimeLength = 6;  // HHMMSS
constexpr size_t kCurrencyCodeLength = 3;

// Empty text fails, so a provided CVV must hold at least one digit; signs, spaces and points all
// fail.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An amount text as a whole number, a fraction rounded half to even;
// nothing when the text is not a number. A number beyond 32 bits throws.
std::optional<int32_t> AmountOf(const std::string& text) {
  try {
    return StrictCLng(text);
  } catch (const common::RuntimeFailure& failure) {
    // Only a type mismatch, matched by its message, means not a number; every other failure,
    // overflow included, is rethrown to the caller's Guard.
    if (std::string_view(failure.what()) == common::kRuntimeTypeMismatch) return std::nullopt;
    throw;
  }
}

// Used on sums formed in 64 bits: 2,000,000,000 plus an earlier 500,000,000 gives 2,500,000,000,
// above INT32_MAX, and throws an overflow failure instead of wrapping negative and so falling
// under every floor limit.
int32_t Checked32(int64_t value) {
  if (value > INT32_MAX || value < INT32_MIN)
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  return static_cast<int32_t>(value);
}

}  // namespace

// Finds the limits record that applies to the scheme and entry bit, has exactly the transaction's
// currency code and has the type bit in its type mask. Returns index plus one, or 0 for none; both
// callers refuse with kind 4 on 0.
int32_t TQVOfflineTransaction::FindLimitsRecord(TQVCardConfiguration& config,
                                                const QVClientTransInfo& t) {
  int32_t entry = 0;
  int32_t type = 0;
  GetDataEntryBit(t.lDataEntry, entry);
  GetTransactionTypeBit(t.lTransactionType, type);
  return offline_module::FindRecord(config, CARDCFG_TBL_LIMITS, [&](int32_t i) {
    const auto field = [&](CARDCFG_FIELD f) {
      return config.GetFieldValue(CARDCFG_TBL_LIMITS, f, i);
    };
    return offline_module::LimitsApply(config, i, t.strScheme, entry) &&
           field(CARDCFG_FLD_CURRENCYCODE) == t.strISOCode &&
           HasBits(SafeCLng(field(CARDCFG_FLD_TRANSTYPES)), type);
  });
}

// Identifies the card before any transaction check. It loads the card's configuration, sets scheme
// and card class, takes PAN, expiry and further fields from track 2 for swipes and chip refunds,
// then runs TQVCardChecks. Cheque authorisations take their own path. Returns 0 when the card
// passes, else 1 with the error of whichever object failed.
int32_t TQVOfflineTransaction::DoCardChecks(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                            TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "DoCardChecks", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        const TQVConnectionControl& control = offline_module::Control();
        TQVCardConfiguration& config = CardConfig();
        const std::string& folder = parms.strOfflineConfigFileLocation;
        const std::string merchant = control.GetCurrentMerchantID();
        const std::string client = control.GetCurrentClientID();
        // Copies the failed object's code and text into this transaction's error and returns 1;
        // the generic parameter lets the configuration, swipe data and card checks all use it.
        const auto fail_with = [&](const auto& failed) {
          SetError(failed.lErrorCode(), failed.strErrorMessage());
          return 1;
        };
        const auto range_field = [&](CARDCFG_FIELD field) {
          return config.GetFieldValue(CARDCFG_TBL_CARDRANGE, field, 0);
        };
        const auto has = [&](CARDCFG_TABLE table) { return config.GetRecordCount(table) > 0; };

        if (oTxInfo.lTransactionType == QVTRANSINFO_TT_CHEQUEAUTH) {
          // The configuration supplies the cheque's own card range.
          if (config.GetCardInfo(folder, merchant, client, "", "", false, true) != 0)
            return fail_with(config);
          // Without scheme rules or a card type, the cheque gets the kind 2 refusal.
          if (!has(CARDCFG_TBL_SCHEMERULES) || !has(CARDCFG_TBL_CARDTYPE)) {
            SetNotSupportedError(2, oTxInfo);
            return 1;
          }
          oTxInfo.strScheme = range_field(CARDCFG_FLD_SCHEMENAME);
          oExtraInfo.strCardClass = range_field(CARDCFG_FLD_CARDCLASS);
          if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
            // A cheque card's track that does not split leaves the card
            // checks to refuse it.
            TQVSwipeData swipe;
            swipe.GetTrack2Data(oTxInfo.strTrack2Data);
            oTxInfo.strPAN = swipe.strCardNumber();
            oTxInfo.strExpiryDate = swipe.strExpiryDate();
          }
          if (oTxInfo.lDataEntry != QVTRANSINFO_DE_NONE) {
            TQVCardChecks checks;
            if (checks.CardChecks(false, oTxInfo, config, "") != 0) return fail_with(checks);
          }
          return 0;
        }

        // Entry and type give three paths: swipes and chip refunds read track 2, chip sales look
        // the card up by EMV application identifier, and keyed, tapped and no-entry transactions
        // use the PAN already in oTxInfo.
        const bool dipped = oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED;
        const bool refund = offline_module::IsRefund(oTxInfo.lTransactionType);
        // A chip refund is taken from the card's stripe.
        const bool chip_refund = dipped && refund;
        const bool from_track = oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED || chip_refund;
        const bool by_application = dipped && !refund;

        TQVSwipeData swipe;
        if (from_track) {
          // Unlike the cheque path, a track that fails to split refuses at once, before the lookup
          // that needs its PAN.
          if (swipe.GetTrack2Data(oTxInfo.strTrack2Data) != 0) return fail_with(swipe);
          oTxInfo.strPAN = swipe.strCardNumber();
          oTxInfo.strExpiryDate = swipe.strExpiryDate();
        }
        const int32_t found =
            by_application
                ? config.GetCardInfo(folder, merchant, client, oTxInfo.strEmvApplicationIdentifier,
                                     oTxInfo.strPAN, true, false)
                : config.GetCardInfo(folder, merchant, client, oTxInfo.strPAN, oTxInfo.strPAN,
                                     false, false);
        if (found != 0) return fail_with(config);

        std::string service_code;
        if (by_application) {
          // A chip sale needs EMV AID records, and its scheme comes from the configuration's
          // scheme name rather than the card range.
          if (!has(CARDCFG_TBL_EMVAIDS)) {
            SetError(kCardNotSupported, kCardNotSupportedText);
            return 1;
          }
          if (!has(CARDCFG_TBL_SCHEMERULES)) {
            SetNotSupportedError(2, oTxInfo);
            return 1;
          }
          oTxInfo.strScheme = config.strSchemeName();
          oExtraInfo.strCardClass = range_field(CARDCFG_FLD_CARDCLASS);
        } else {
          if (!has(CARDCFG_TBL_CARDRANGE)) {
            SetError(kCardNotSupported, kCardNotSupportedText);
            return 1;
          }
          if (!has(CARDCFG_TBL_SCHEMERULES) || !has(CARDCFG_TBL_CARDTYPE)) {
            SetNotSupportedError(2, oTxInfo);
            return 1;
          }
          oTxInfo.strScheme = range_field(CARDCFG_FLD_SCHEMENAME);
          oExtraInfo.strCardClass = range_field(CARDCFG_FLD_CARDCLASS);
          if (from_track) {
            // The second split reads the track against the loaded configuration for issue number,
            // start date and service code; only this path hands CardChecks a service code.
            if (swipe.GetTrack2Fields(swipe.strTrack2Data(), config, swipe.strExpiryDate()) != 0)
              return fail_with(swipe);
            oTxInfo.strIssueNo = swipe.strIssueNo();
            oTxInfo.strStartDate = swipe.strStartDate();
            service_code = swipe.strServiceCode();
          }
        }

        const bool asks_pin_pad = lRequestType == kCardEnquiry || lRequestType == kAuthorisation;
        TQVCardChecks checks;
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED) {
          // Keyed card enquiries, kCardEnquiry or kOnlineCardEnquiry, pass true as the first
          // argument of CardChecks; other keyed requests pass false.
          const bool luhn_only = lRequestType == kCardEnquiry || lRequestType == kOnlineCardEnquiry;
          if (checks.CardChecks(luhn_only, oTxInfo, config, "") != 0) return fail_with(checks);
        } else if (from_track) {
          // On a failed track check, the fallback request goes out with its last argument true and
          // its result ignored. fail_with runs afterwards, so the card-check error is the one
          // left.
          if (checks.CardChecks(false, oTxInfo, config, service_code) != 0) {
            if (asks_pin_pad) {
              bool unused = false;
              ProcessFallbackRequest(lRequestType, oTxInfo, unused, true);
            }
            return fail_with(checks);
          }
          if (asks_pin_pad) {
            // A chip refund is reported to the PIN pad as swiped and stays swiped in oTxInfo; if
            // the pad allows it, the transaction is forced online as a fallback to the stripe.
            if (chip_refund) oTxInfo.lDataEntry = QVTRANSINFO_DE_SWIPED;
            bool allowed = false;
            if (ProcessFallbackRequest(lRequestType, oTxInfo, allowed, false) != 0) return 1;
            if (chip_refund && allowed) oTxInfo.lForceOnline = QVTRANSINFO_FO_FALLBACKTOMAGSTRIPE;
          }
        }
        // A chip sale, a tap or no entry reaches this point without CardChecks having run.
        return 0;
      });
}

// Fills the card-enquiry answer in order: types, data fields, currencies. All three are cleared
// first, so a refusal at any step leaves the later parts zero or empty.
int32_t TQVOfflineTransaction::GetCardEnquiryResponseData(QVClientTransInfo& oTxInfo,
                                                          TQVExtraPacketData& oExtraInfo) {
  return common::Guard(offline_module::kClass, "GetCardEnquiryResponseData", lErrorCode_,
                       strErrorMessage_, int32_t{1}, [&]() -> int32_t {
                         TQVCardConfiguration& config = CardConfig();
                         oExtraInfo.lDataFieldsBitmap = 0;
                         oExtraInfo.lAllowedTransactionsBitmap = 0;
                         oExtraInfo.strAllowedCurrencies.clear();
                         int32_t types = 0;
                         if (GetAllowedTransactionTypesBitmap(oTxInfo, config, types) != 0)
                           return 1;
                         oExtraInfo.lAllowedTransactionsBitmap = types;
                         int32_t fields = 0;
                         if (GetDataFieldRequirementsBitmap(oTxInfo, config, fields) != 0) return 1;
                         oExtraInfo.lDataFieldsBitmap = fields;
                         std::string currencies;
                         if (GetAllowedCurrencies(oTxInfo, config, currencies) != 0) return 1;
                         oExtraInfo.strAllowedCurrencies = currencies;
                         return 0;
                       });
}

// Returns 0 when RunTransactionChecks passes. On a refusal it notifies the PIN pad for swiped
// enquiries and authorisations, logs the error text and returns 1.
int32_t TQVOfflineTransaction::DoTransactionChecks(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                                   TQVExtraPacketData& oExtraInfo) {
  return common::Guard(offline_module::kClass, "DoTransactionChecks", lErrorCode_, strErrorMessage_,
                       int32_t{1}, [&]() -> int32_t {
                         if (RunTransactionChecks(lRequestType, oTxInfo, oExtraInfo) == 0) return 0;
                         if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED &&
                             (lRequestType == kCardEnquiry || lRequestType == kAuthorisation)) {
                           // The PIN pad forgets the stripe it offered; its answer cannot
                           // replace the refusal.
                           const int32_t code = lErrorCode_;
                           const std::string text = strErrorMessage_;
                           bool unused = false;
                           ProcessFallbackRequest(lRequestType, oTxInfo, unused, true);
                           SetError(code, text);
                         }
                         // The log may be unset, and then nothing is written.
                         if (auto& log = QVClient::State().oLog) log->Logit(strErrorMessage_, true);
                         return 1;
                       });
}

// Checks in a fixed order: scheme rules with type, limits record, acquirer record, field formats,
// the limits themselves and, for authorisations, the card's earlier offline spending. The first
// failure sets the error and returns 1; exceptions go to the caller's Guard. On success oExtraInfo
// holds both record ids and the under-floor flag.
int32_t TQVOfflineTransaction::RunTransactionChecks(int32_t lRequestType,
                                                    QVClientTransInfo& oTxInfo,
                                                    TQVExtraPacketData& oExtraInfo) {
  TQVCardConfiguration& config = CardConfig();
  const auto refuse = [&](int32_t code, std::string_view text) {
    SetError(code, text);
    return 1;
  };
  // A number without sign or fraction.
  const auto valid_amount = [](const std::string& text) {
    const std::optional<int32_t> amount = AmountOf(text);
    return amount && IsValidAmount(*amount);
  };
  // Reset first so a refusal leaves no ids or floor values from an earlier call.
  oExtraInfo.lLimitRecID = 0;
  oExtraInfo.lAcquirerRecID = 0;
  oExtraInfo.bUnderFloorLimit = false;
  oExtraInfo.lFloorLimit = 0;

  // The scheme's rules allow the entry, the mode and the type.
  if (SchemeAllows(oTxInfo, config, true) != 0) return 1;
  int32_t mode = 0;
  GetTransactionModeBit(oTxInfo.lTransactionMode, mode);

  // Stored as index plus one; the limits read later use lLimitRecID - 1.
  oExtraInfo.lLimitRecID = FindLimitsRecord(config, oTxInfo);
  if (oExtraInfo.lLimitRecID == 0) {
    SetNotSupportedError(4, oTxInfo);
    return 1;
  }
  // The acquirer must match scheme, currency and mode bit; without one the refusal is a
  // configuration fault and lAcquirerRecID stays 0.
  oExtraInfo.lAcquirerRecID =
      offline_module::FindRecord(config, CARDCFG_TBL_ACQUIRER, [&](int32_t i) {
        const auto field = [&](CARDCFG_FIELD f) {
          return config.GetFieldValue(CARDCFG_TBL_ACQUIRER, f, i);
        };
        return offline_module::SchemeMatches(field(CARDCFG_FLD_SCHEMENAME), oTxInfo.strScheme) &&
               field(CARDCFG_FLD_CURRENCYCODE) == oTxInfo.strISOCode &&
               HasBits(SafeCLng(field(CARDCFG_FLD_TRANSMODES)), mode);
      });
  if (oExtraInfo.lAcquirerRecID == 0) return refuse(kConfigurationFault, kConfigurationFaultText);

  // The fields of the record.
  std::string& date = oTxInfo.strTransactionDate;
  std::string& time = oTxInfo.strTransactionTime;
  // One reading of the clock fills both.
  const std::string now =
      date.empty() || time.empty() ? PayloadFields::LocalDateTimeNow() : std::string();
  // A given date must be exactly 8 digits, with no calendar check. Only a missing part comes from
  // the clock, so a given date is kept beside the current time.
  if (!date.empty() && (date.size() != kDateLength || !AllDigits(date)))
    return refuse(kInvalidDate, kInvalidDateText);
  if (date.empty()) date = now.substr(0, kDateLength);
  if (!time.empty() && (time.size() != kTimeLength || !AllDigits(time)))
    return refuse(kInvalidTime, kInvalidTimeText);
  if (time.empty()) time = now.substr(kDateLength, kTimeLength);
  const int32_t tt = oTxInfo.lTransactionType;
  if (tt < QVTRANSINFO_TT_SALE || tt > QVTRANSINFO_TT_PAYMENT)
    return refuse(kInvalidType, kInvalidTypeText);
  if (oTxInfo.lDataEntry < QVTRANSINFO_DE_KEYED || oTxInfo.lDataEntry > QVTRANSINFO_DE_NONE)
    return refuse(kInvalidEntry, kInvalidEntryText);
  if (oTxInfo.lTransactionMode < QVTRANSINFO_TM_MAILORDER ||
      oTxInfo.lTransactionMode > QVTRANSINFO_TM_CAUTHORITY) {
    return refuse(kInvalidMode, kInvalidModeText);
  }
  if (oTxInfo.lForceOnline < QVTRANSINFO_FO_QVDECIDE ||
      oTxInfo.lForceOnline > QVTRANSINFO_FO_CADRANDOM) {
    return refuse(kInvalidForceOnline, kInvalidForceOnlineText);
  }
  // Only the code's length is checked here; its content was already matched against the limits and
  // acquirer records.
  if (oTxInfo.strISOCode.size() != kCurrencyCodeLength)
    return refuse(kInvalidCurrency, kInvalidCurrencyText);
  // Sale with cash needs both amounts valid. A cash advance needs a valid cash amount and a sale
  // amount that reads below 1. Every other type needs only a valid sale amount and leaves the cash
  // amount unchecked.
  if (tt == QVTRANSINFO_TT_SWC) {
    if (!valid_amount(oTxInfo.strSaleAmount)) return refuse(kInvalidAmount, kInvalidAmountText);
    if (!valid_amount(oTxInfo.strCashAmount)) return refuse(kInvalidCash, kInvalidCashText);
  } else if (tt == QVTRANSINFO_TT_CASHADV) {
    if (SafeCLng(oTxInfo.strSaleAmount) >= 1) return refuse(kInvalidAmount, kInvalidAmountText);
    if (!valid_amount(oTxInfo.strCashAmount)) return refuse(kInvalidCash, kInvalidCashText);
  } else if (!valid_amount(oTxInfo.strSaleAmount)) {
    return refuse(kInvalidAmount, kInvalidAmountText);
  }
  if (oTxInfo.lCV2Status < QVTRANSINFO_CV2STATUS_NOTREQUIRED ||
      oTxInfo.lCV2Status > QVTRANSINFO_CV2STATUS_BYPASS) {
    return refuse(kInvalidCv2Status, kInvalidCv2StatusText);
  }
  // The CVV is checked only when provided, and only for digits, not length.
  if (oTxInfo.lCV2Status == QVTRANSINFO_CV2STATUS_PROVIDED && !AllDigits(oTxInfo.strCVV))
    return refuse(kInvalidCv2, kInvalidCv2Text);

  // The limits of the matching record.
  const int32_t record = oExtraInfo.lLimitRecID - 1;
  const auto limit = [&](CARDCFG_FIELD field) {
    return SafeCLng(config.GetFieldValue(CARDCFG_TBL_LIMITS, field, record));
  };
  const int32_t floor = limit(CARDCFG_FLD_STANDINFLOORLIMIT);
  const int32_t max_amount = limit(CARDCFG_FLD_MAXTRANSAMOUNT);
  const int32_t cash_floor = limit(CARDCFG_FLD_STANDINCASHFLOORLIMIT);
  const int32_t max_cash = limit(CARDCFG_FLD_MAXCASHAMOUNT);
  if (lRequestType == kAuthorisation && (oTxInfo.lDataEntry == QVTRANSINFO_DE_TAPPED ||
                                         oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED)) {
    oExtraInfo.lFloorLimit = floor;
  }
  const int32_t sale = SafeCLng(oTxInfo.strSaleAmount);
  const int32_t cash = SafeCLng(oTxInfo.strCashAmount);
  bool under = false;
  // Example: sale with cash of 5000 and 2000 against maximums 10000 and 5000 passes, but with
  // floors 3000 and 2500 it is not under, since 5000 exceeds 3000. Refunds and other types take
  // the last branch and use the sale amount.
  if (tt == QVTRANSINFO_TT_SWC) {
    if (sale > max_amount) return refuse(kAmountOverLimit, kOverLimitText);
    if (cash > max_cash) return refuse(kCashOverLimit, kOverLimitText);
    under = sale <= floor && cash <= cash_floor;
  } else if (tt == QVTRANSINFO_TT_CASHADV) {
    if (cash > max_cash) return refuse(kCashOverLimit, kOverLimitText);
    under = cash <= cash_floor;
  } else {
    if (sale > max_amount) return refuse(kAmountOverLimit, kOverLimitText);
    under = sale <= floor;
  }

  // What the card already spent offline counts towards the floor limits.
  if (lRequestType == kAuthorisation && under) {
    int32_t sale_total = 0;
    int32_t cash_total = 0;
    if (GetCumulativeOfflineAmount(oTxInfo.strPAN, sale_total, cash_total) != 0) return 1;
    const int32_t all_sale = Checked32(int64_t{sale} + sale_total);
    const int32_t all_cash = Checked32(int64_t{cash} + cash_total);
    if (tt == QVTRANSINFO_TT_SWC) {
      under = all_sale <= floor && all_cash <= cash_floor;
    } else if (tt == QVTRANSINFO_TT_CASHADV) {
      under = all_cash <= cash_floor;
    } else {
      under = all_sale <= floor;
    }
  }
  oExtraInfo.bUnderFloorLimit = under;
  return 0;
}

int32_t TQVOfflineTransaction::getLimitValues(QVClientTransInfo& oTxInfo,
                                              TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "getLimitValues", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        const TQVConnectionControl& control = offline_module::Control();
        TQVCardConfiguration& config = CardConfig();
        // A file without records answers that no record matches.
        config.GetLimitsRecord2(oTxInfo.strScheme, parms.strOfflineConfigFileLocation,
                                control.GetCurrentMerchantID(), control.GetCurrentClientID());
        oExtraInfo.lLimitRecID = 0;
        oExtraInfo.lFloorLimit = 0;
        oExtraInfo.lStandInFloorLimit = 0;
        oExtraInfo.lCashFloorLimit = 0;
        oExtraInfo.lStandInCashFloorLimit = 0;
        oExtraInfo.lMaxTransactionAmount = 0;
        oExtraInfo.lMaxCashAmount = 0;
        oExtraInfo.lLimitRecID = FindLimitsRecord(config, oTxInfo);
        if (oExtraInfo.lLimitRecID == 0) {
          SetNotSupportedError(4, oTxInfo);
          return 1;
        }
        const int32_t record = oExtraInfo.lLimitRecID - 1;
        const auto limit = [&](CARDCFG_FIELD field) {
          return SafeCLng(config.GetFieldValue(CARDCFG_TBL_LIMITS, field, record));
        };
        oExtraInfo.lFloorLimit = limit(CARDCFG_FLD_FLOORLIMIT);
        oExtraInfo.lStandInFloorLimit = limit(CARDCFG_FLD_STANDINFLOORLIMIT);
        oExtraInfo.lCashFloorLimit = limit(CARDCFG_FLD_CASHFLOORLIMIT);
        oExtraInfo.lStandInCashFloorLimit = limit(CARDCFG_FLD_STANDINCASHFLOORLIMIT);
        oExtraInfo.lMaxTransactionAmount = limit(CARDCFG_FLD_MAXTRANSAMOUNT);
        oExtraInfo.lMaxCashAmount = limit(CARDCFG_FLD_MAXCASHAMOUNT);
        return 0;
      });
}

}  // namespace qvclient
