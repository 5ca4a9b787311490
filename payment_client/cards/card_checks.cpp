/*
 * Implements the TQVCardChecks checks. CardChecks reads the card type's check bits from the
 * offline configuration and calls Luhn, ExpiryDate, StartDate, IssueNumber and ServiceCode in that
 * order, returning at the first failure. Each check runs its body inside common::Guard with the
 * class and method names, the object's error fields and 1 as the fallback result, and reports a
 * refusal through Fail. Two local helpers test digits and numeric text for the issue number and
 * service code.
 */
#include "payment_client/cards/card_checks.h"

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/cards/card_dates.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCLng;

constexpr std::size_t kShortDateLength = 4;  // YYMM
constexpr std::size_t kLongDateLength = 6;   // YYMMDD
constexpr std::size_t kServiceCodeLength = 3;
// The digits of a service code and what they mean here.
constexpr std::string_view kChipCard = "26";
constexpr std::string_view kInterchangeOnline = "0345789";
constexpr std::string_view kAuthorisationOnline = "123456789";
constexpr std::string_view kNoServices = "035";
constexpr std::string_view kGoodsAndServicesOnly = "27";
constexpr char kCashOnly = '4';
constexpr std::string_view kServicesOnline = "89";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Text that reads as a number: blanks around it, an optional sign, digits
// with at most one decimal point, and an optional exponent. Not the empty
// text.
bool IsNumericText(std::string_view text) {
  // Blanks are spaces only. An empty or all-space text has no first non-space and is refused;
  // otherwise the text is trimmed from the first to the last non-space.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::size_t i = 0;
  const auto sign = [&] {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  };
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - from;
  };
  // Digits before and after the point both count toward the mantissa, so "5.", ".5" and "1.5e3"
  // pass while ".", "+" and "1e" fail; any character left over, as in "12a", fails the final test.
  sign();
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    sign();
    if (digits() == 0) return false;
  }
  return i == text.size();
}

}  // namespace

// Returns 1 so that a check can end with return Fail(...).
int32_t TQVCardChecks::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = std::string(text);
  return 1;
}

int32_t TQVCardChecks::CardChecks(bool bLuhnCheckOnly, QVClientTransInfo& oTxInfo,
                                  TQVCardConfiguration& oCardConfig,
                                  const std::string& strServiceCode) {
  return common::Guard(
      kClassName, "CardChecks", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        const int32_t flags =
            SafeCLng(oCardConfig.GetFieldValue(CARDCFG_TBL_CARDTYPE, CARDCFG_FLD_CARDCHECKS, 0));
        int32_t result = 0;
        if (flags & kCheckLuhn) result = Luhn(oTxInfo.strPAN);
        // With bLuhnCheckOnly the method stops here even when the Luhn bit is clear, returning 0.
        if (bLuhnCheckOnly || result != 0) return result;
        // The expiry check is skipped for a dipped record; the start date and issue number run for
        // every entry mode.
        if (oTxInfo.lDataEntry != QVTRANSINFO_DE_DIPPED && (flags & kCheckExpiryDate)) {
          if (ExpiryDate(oTxInfo.strExpiryDate) != 0) return 1;
        }
        if ((flags & kCheckStartDate) && StartDate(oTxInfo.strStartDate) != 0) return 1;
        if (flags & kCheckIssueNumber) {
          const int32_t length = SafeCLng(
              oCardConfig.GetFieldValue(CARDCFG_TBL_CARDTYPE, CARDCFG_FLD_ISSUENOLENGTH, 0));
          if (IssueNumber(oTxInfo.strIssueNo, length) != 0) return 1;
        }
        // Only a swiped record reaches the service code, and that check may then mark it dipped or
        // forced online.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED && (flags & kCheckServiceCode)) {
          return ServiceCode(oTxInfo, strServiceCode);
        }
        return 0;
      });
}

int32_t TQVCardChecks::Luhn(const std::string& strCardNumber) {
  return common::Guard(
      kClassName, "Luhn", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // An empty number is refused as not digits, since CheckDigitValid would pass it with a sum
        // of 0.
        bool digits_only = !strCardNumber.empty();
        for (const char c : strCardNumber) digits_only = digits_only && IsDigit(c);
        // Only a number of digits alone is named: the logs mask it there,
        // while text written any other way could carry a card number past
        // them.
        if (!digits_only) return Fail(kInvalidCardNumberCode, kInvalidCardNumberText);
        if (CheckDigitValid(strCardNumber)) return 0;
        return Fail(kInvalidCardNumberCode,
                    std::string(kInvalidCardNumberText) + " '" + strCardNumber + "'");
      });
}

bool TQVCardChecks::CheckDigitValid(std::string_view digits) {
  // From the right: the check digit, then weights 2, 1, 2, ...
  int32_t sum = 0;
  bool twice = false;
  // Example "18": the 8 counts once, the 1 doubles to 2, sum 10, valid. A doubled 7 gives 14, less
  // 9 is 5, the sum of its digits.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int32_t digit = *it - '0';
    if (twice && (digit *= 2) > 9) digit -= 9;
    sum += digit;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool TQVCardChecks::ReadCardDate(const std::string& strDate, std::chrono::sys_days& date) {
  // "2812" reads as year 28, month 12, day 1, and "281231" adds day 31; a month of 0 or 13 returns
  // false with `date` untouched.
  if (strDate.size() != kShortDateLength && strDate.size() != kLongDateLength) return false;
  const int32_t year = CardDates::ReadPair(strDate, 0);
  const int32_t month = CardDates::ReadPair(strDate, 2);
  const int32_t day = strDate.size() == kLongDateLength ? CardDates::ReadPair(strDate, 4) : 1;
  if (month < 1 || month > 12) return false;
  date = CardDates::DayOf(year, month, day);
  return true;
}

int32_t TQVCardChecks::ExpiryDate(const std::string& strExpiryDate) {
  return common::Guard(
      kClassName, "ExpiryDate", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        std::chrono::sys_days expiry;
        if (!ReadCardDate(strExpiryDate, expiry))
          return Fail(kInvalidExpiryDateCode, kInvalidExpiryDateText);
        const std::chrono::sys_days today = CardDates::LocalToday();
        // A card is valid to the last day of its expiry month, or to the
        // day itself when the date names one.
        const std::chrono::year_month_day e{expiry}, t{today};
        // The year-month test keeps any date in the current month valid for YYMM; for YYMMDD the
        // second term also refuses a day before today, while today itself passes.
        const bool expired = e.year() / e.month() < t.year() / t.month() ||
                             (strExpiryDate.size() == kLongDateLength && expiry < today);
        return expired ? Fail(kInvalidExpiryDateCode, kInvalidExpiryDateText) : 0;
      });
}

int32_t TQVCardChecks::StartDate(const std::string& strStartDate) {
  return common::Guard(kClassName, "StartDate", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         std::chrono::sys_days start;
                         // A start date after today fails; today passes, and a YYMM start counts
                         // from the first of its month.
                         if (!ReadCardDate(strStartDate, start) || start > CardDates::LocalToday())
                           return Fail(kInvalidStartDateCode, kInvalidStartDateText);
                         return 0;
                       });
}

int32_t TQVCardChecks::IssueNumber(const std::string& strIssueNo, int32_t lExpectedLength) {
  return common::Guard(kClassName, "IssueNumber", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // The text must read as a number and its length equal the configured one.
                         // Widening the size to int64 compares it with the signed length without
                         // converting either, so a negative configured length never matches.
                         if (!IsNumericText(strIssueNo) ||
                             static_cast<int64_t>(strIssueNo.size()) != lExpectedLength)
                           return Fail(kInvalidIssueNumberCode, kInvalidIssueNumberText);
                         return 0;
                       });
}

int32_t TQVCardChecks::ServiceCode(QVClientTransInfo& oTxInfo, const std::string& strServiceCode) {
  return common::Guard(
      kClassName, "ServiceCode", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // An empty code is not checked and passes.
        if (strServiceCode.empty()) return 0;
        if (strServiceCode.size() != kServiceCodeLength || !IsNumericText(strServiceCode))
          return Fail(kInvalidServiceCodeCode, kInvalidServiceCodeText);

        const auto any_of = [](std::string_view set, char c) {
          return set.find(c) != std::string_view::npos;
        };
        // Example "201": '2' marks the record dipped, '0' needs no online, '1' is in no refusing
        // set, so 0. Example "126": '1' is in neither interchange set, '2' forces online, '6'
        // refuses nothing, so 0.
        const char interchange = strServiceCode[0];
        const char authorisation = strServiceCode[1];
        const char services = strServiceCode[2];
        // A chip card, or one that must go online.
        if (any_of(kChipCard, interchange)) {
          oTxInfo.lDataEntry = QVTRANSINFO_DE_DIPPED;
        } else if (any_of(kInterchangeOnline, interchange)) {
          oTxInfo.lForceOnline = QVTRANSINFO_FO_FORCE;
        }
        // Anything but normal authorisation goes online.
        if (any_of(kAuthorisationOnline, authorisation))
          oTxInfo.lForceOnline = QVTRANSINFO_FO_FORCE;
        // The services allowed; the changes above stay when this fails.
        const QVTRANSINFO_TRANSTYPES type = oTxInfo.lTransactionType;
        if (any_of(kNoServices, services))
          return Fail(kInvalidServiceCodeCode, kInvalidServiceCodeText);
        // Services '2' or '7' refuse QVTRANSINFO_TT_SWC and cash advance with the cashback code.
        if (any_of(kGoodsAndServicesOnly, services) &&
            (type == QVTRANSINFO_TT_SWC || type == QVTRANSINFO_TT_CASHADV))
          return Fail(kCashbackNotAllowedCode, kCashbackNotAllowedText);
        // Services '4' allow only a cash advance or type QVTRANSINFO_TT_NONE; any other type gets
        // the cash-advance-only code.
        if (services == kCashOnly && type != QVTRANSINFO_TT_CASHADV && type != QVTRANSINFO_TT_NONE)
          return Fail(kCashAdvanceOnlyCode, kCashAdvanceOnlyText);
        if (any_of(kServicesOnline, services)) oTxInfo.lForceOnline = QVTRANSINFO_FO_FORCE;
        return 0;
      });
}

}  // namespace qvclient
