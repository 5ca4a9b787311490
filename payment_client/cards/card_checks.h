// TQVCardChecks: the checks a card must pass before the payment client
// authorises a transaction by itself: the card number's check digit, the
// expiry and start dates, the issue number and the magnetic-stripe service
// code. Which of them run is set per card type by the offline card
// configuration (a bit set of checks and the expected issue-number length).
// The service-code check can also force the transaction online and mark a
// swiped card as a chip card, which the caller takes as its cue to offer a
// magnetic-stripe fallback.
//
// One object serves one call. A failure leaves its code and message on the
// object; success leaves both as they were.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class QVClientTransInfo;
class TQVCardConfiguration;

class TQVCardChecks {
 public:
  static constexpr std::string_view kClassName = "TQVCardChecks";

  // The check bits of the card type.
  static constexpr int32_t kCheckLuhn = 1;
  static constexpr int32_t kCheckExpiryDate = 2;
  static constexpr int32_t kCheckIssueNumber = 4;
  static constexpr int32_t kCheckStartDate = 16;
  static constexpr int32_t kCheckServiceCode = 32;

  static constexpr int32_t kInvalidCardNumberCode = 2800;
  // For a number of digits alone, followed by it in quotes: Card number is
  // invalid '<number>'; for any other text, alone.
  static constexpr std::string_view kInvalidCardNumberText = "Card number is invalid";
  static constexpr int32_t kInvalidExpiryDateCode = 2900;
  static constexpr std::string_view kInvalidExpiryDateText = "Expiry date invalid";
  static constexpr int32_t kInvalidStartDateCode = 3100;
  static constexpr std::string_view kInvalidStartDateText = "Start date invalid";
  static constexpr int32_t kInvalidIssueNumberCode = 4100;
  static constexpr std::string_view kInvalidIssueNumberText = "Failed reading issue number";
  static constexpr int32_t kInvalidServiceCodeCode = 3300;
  static constexpr std::string_view kInvalidServiceCodeText = "Invalid service code";
  static constexpr int32_t kCashbackNotAllowedCode = 3500;
  static constexpr std::string_view kCashbackNotAllowedText = "Cashback not allowed";
  static constexpr int32_t kCashAdvanceOnlyCode = 3600;
  static constexpr std::string_view kCashAdvanceOnlyText =
      "Cash advance only allowed with this card";

  // Runs, in this order and up to the first failure, the checks whose bits
  // the card type of `oCardConfig` (after a card lookup) sets: the check
  // digit of strPAN (and nothing more when bLuhnCheckOnly), the expiry date
  // (not for a dipped card), the start date, the issue number, and, for a
  // swiped card, strServiceCode, which may change lDataEntry and
  // lForceOnline of `oTxInfo`. 0 when every check that ran passed (or none
  // ran), 1 with lErrorCode() and strErrorMessage() set.
  int32_t CardChecks(bool bLuhnCheckOnly, QVClientTransInfo& oTxInfo,
                     TQVCardConfiguration& oCardConfig, const std::string& strServiceCode);

  // YYMM valid to the month's last day, YYMMDD to that day: 0, or 1 with
  // 2900 (wrong length, a month outside 1-12, expired) or the catch-all set.
  int32_t ExpiryDate(const std::string& strExpiryDate);

  // The mod-10 check digit (the last one) of a text of digits only is right.
  static bool CheckDigitValid(std::string_view digits);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

 private:
  friend class TQVCardChecksTestPeer;

  // Each returns 0 (passed) or 1 (failed, with code and message set).
  // Every character a digit, and the mod-10 check digit right. A refused
  // number of digits alone is named in the message; other text is not.
  int32_t Luhn(const std::string& strCardNumber);
  // YYMM valid from the month's first day, YYMMDD from that day.
  int32_t StartDate(const std::string& strStartDate);
  int32_t IssueNumber(const std::string& strIssueNo, int32_t lExpectedLength);
  int32_t ServiceCode(QVClientTransInfo& oTxInfo, const std::string& strServiceCode);

  // A YYMM or YYMMDD date of the record: false when its length or its month
  // is wrong; a pair that is not a number throws.
  static bool ReadCardDate(const std::string& strDate, std::chrono::sys_days& date);
  int32_t Fail(int32_t code, std::string_view text);

  std::string error_message_;
  int32_t error_code_ = 0;
};

}  // namespace qvclient
