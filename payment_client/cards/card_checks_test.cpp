/*
 * Drives TQVCardChecks through a fixture that writes a one-range VISA configuration file into a
 * temporary folder, loads it with TQVCardConfiguration::GetCardInfo, and runs the checks against a
 * QVClientTransInfo whose fields each test sets. The card type record's sixth field carries the
 * check bits and its third the expected issue-number length, so each test picks which checks run
 * by rewriting the file. Date cases pin the clock with FixedLocalTime before the checks run. The
 * tables pin the error codes and messages, the order of the checks, the stop at the first failure,
 * and the changes the service-code check makes to the transaction's entry mode and force-online
 * flag.
 */
#include "payment_client/cards/card_checks.h"

#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <string>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::CfgText;
using testing::Numbered;

// Short names for the check bits that CardType writes into the card type record; they are ORed
// together to run several checks at once.
constexpr int32_t kLuhn = TQVCardChecks::kCheckLuhn;
constexpr int32_t kExpiry = TQVCardChecks::kCheckExpiryDate;
constexpr int32_t kIssue = TQVCardChecks::kCheckIssueNumber;
constexpr int32_t kStart = TQVCardChecks::kCheckStartDate;
constexpr int32_t kService = TQVCardChecks::kCheckServiceCode;

// Local noon of a day.
std::time_t Noon(int year, int month, int day) {
  // timegm reads these fields as UTC, so the result is noon UTC; the twelve-hour margin keeps the
  // same calendar date in zones less than twelve hours from UTC.
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  return ::timegm(&t);
}

class CardChecksTest : public ::testing::Test {
 protected:
  // The VISA card type with these check bits and issue-number length.
  void CardType(int32_t checks, int32_t issue_length = 0) {
    // The range record maps numbers that start with 4 and are 13 to 19 digits long to scheme and
    // card type VISA. M100.cfg is the name the configuration builds when files are not kept per
    // client.
    testsupport::WriteText(
        dir_ / "M100.cfg",
        CfgText({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})},
                 {"CARDTYPE", Numbered({"VISA,0," + std::to_string(issue_length) + ",0,0," +
                                        std::to_string(checks)})}}));
    // The card id is also the number matched against the ranges here, so 4111111111111111 (16
    // digits, prefix 4) must fall in the range above and load with status 0.
    ASSERT_EQ(cfg_.GetCardInfo(dir_.path(), "M100", "C7", "4111111111111111", "", false, false), 0);
  }
  int32_t Run(bool luhn_only = false, const std::string& service_code = "") {
    // A fresh object for each run, so an error code or message from an earlier run cannot show
    // through a passing one.
    checks_ = TQVCardChecks();
    return checks_.CardChecks(luhn_only, tx_, cfg_, service_code);
  }
  // The code of the failure, 0 when the checks passed.
  int32_t Code(bool luhn_only = false, const std::string& service_code = "") {
    // A failing run returns 1 whatever its cause, so the failure is told apart by lErrorCode.
    return Run(luhn_only, service_code) == 0 ? 0 : checks_.lErrorCode();
  }

  testsupport::TempFolder dir_;
  TQVCardConfiguration cfg_;
  QVClientTransInfo tx_;
  TQVCardChecks checks_;
};

// A refused number of digits alone is named (the logs mask it there); text
// written any other way is refused without it, since the logs could not
// tell a card number in it.
TEST_F(CardChecksTest, LuhnTable) {
  // Only the Luhn bit is set, so the table isolates the check digit.
  CardType(kLuhn);
  const std::string bare = "Card number is invalid";
  // Worked case: in 4111111111111111 the eight undoubled 1s give 8, the seven doubled 1s give 14
  // and the doubled leading 4 gives 8, 30 in all, a multiple of 10; ending in 2 makes the sum 31,
  // so 4111111111111112 fails. A lone 0 sums to 0 and passes; a lone 5 fails.
  const struct {
    const char* pan;
    int32_t code;
    std::string message;
  } cases[] = {
      {"79927398713", 0, ""},
      {"4111111111111111", 0, ""},
      {"0", 0, ""},
      {"4111111111111112", 2800, "Card number is invalid '4111111111111112'"},
      {"5", 2800, "Card number is invalid '5'"},
      {"4111 1111 1111 1111", 2800, bare},
      {"4111 1111 1111 1112", 2800, bare},
      {"4111-1111-1111-1111", 2800, bare},
      {"3782 822463 10005", 2800, bare},
      {"4111x111", 2800, bare},
      {"VISA4111111111111111", 2800, bare},
      {" 4111111111111111", 2800, bare},
      {"4111111111111111 ", 2800, bare},
      {"+4111111111111111", 2800, bare},
      {"4.1", 2800, bare},
      {"", 2800, bare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pan);
    tx_.strPAN = c.pan;
    // Run(true) asks for the Luhn check alone; any failure returns 1.
    EXPECT_EQ(Run(true), c.code == 0 ? 0 : 1);
    EXPECT_EQ(checks_.lErrorCode(), c.code);
    EXPECT_EQ(checks_.strErrorMessage(), c.message);
  }
}

TEST_F(CardChecksTest, LuhnOnlyStopsAfterTheCheckDigit) {
  tx_.strPAN = "4111111111111111";
  tx_.strExpiryDate = "0001";
  // Expiry 0001 is January 2000, long past, so the expiry check fails whenever it runs.
  CardType(kExpiry);
  EXPECT_EQ(Code(true), 0) << "bit 1 clear: no check at all";
  CardType(kLuhn | kExpiry);
  // Luhn-only passes the good number and never reaches the expiry date.
  EXPECT_EQ(Code(true), 0);
  EXPECT_EQ(Code(false), 2900);
  tx_.strPAN = "4111111111111112";
  EXPECT_EQ(Code(false), 2800) << "the first failure ends the checks";
}

TEST_F(CardChecksTest, DatesAgainstToday) {
  // Expiry dates pass through their last day: YYMM through the end of the month, YYMMDD through
  // that day; start dates pass from their first day. Two-digit years up to 60 read as 20xx and
  // from 61 as 19xx. Months 00 and 13 and lengths other than 4 or 6 fail with the date's own code,
  // and a non-digit gives 30000 with a type-mismatch message.
  const struct {
    bool start;  // a start date, else an expiry date
    const char* date;
    std::time_t today;
    int32_t code;
  } cases[] = {
      {false, "2512", Noon(2025, 12, 1), 0},
      {false, "2512", Noon(2025, 12, 15), 0},
      {false, "2512", Noon(2025, 12, 31), 0},
      {false, "2512", Noon(2026, 1, 1), 2900},
      {false, "2511", Noon(2025, 12, 1), 2900},
      {false, "251215", Noon(2025, 12, 15), 0},
      {false, "251215", Noon(2025, 12, 16), 2900},
      {false, "251200", Noon(2025, 12, 15), 2900},  // day 0: 30 November
      {false, "251232", Noon(2025, 12, 31), 0},     // 1 January
      {false, "6101", Noon(2025, 12, 15), 2900},    // January 1961
      {false, "6001", Noon(2025, 12, 15), 0},       // January 2060
      {false, "2513", Noon(2025, 12, 15), 2900},
      {false, "2500", Noon(2025, 12, 15), 2900},
      {false, "251300", Noon(2025, 12, 15), 2900},
      {false, "25121", Noon(2025, 12, 15), 2900},
      {false, "251", Noon(2025, 12, 15), 2900},
      {false, "", Noon(2025, 12, 15), 2900},
      {false, "2 12", Noon(2025, 12, 15), 2900},  // year 2: 2002
      {false, "25a2", Noon(2025, 12, 15), 30000},
      {false, "2512x1", Noon(2025, 12, 15), 30000},
      {true, "2601", Noon(2025, 12, 31), 3100},
      {true, "2601", Noon(2026, 1, 1), 0},
      {true, "260102", Noon(2026, 1, 1), 3100},
      {true, "260102", Noon(2026, 1, 2), 0},
      {true, "6112", Noon(2025, 12, 15), 0},  // December 1961
      {true, "2613", Noon(2027, 6, 1), 3100},
      {true, "2600", Noon(2027, 6, 1), 3100},
      {true, "26011", Noon(2027, 6, 1), 3100},
      {true, "", Noon(2027, 6, 1), 3100},
      {true, "x601", Noon(2027, 6, 1), 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start ? "start " : "expiry ") + c.date + " on " +
                 std::to_string(c.today));
    // Pins the clock the checks read, held for this pass of the loop.
    testsupport::FixedLocalTime now(c.today);
    CardType(c.start ? kStart : kExpiry);
    // Both dates are emptied each pass, since tx_ is not rebuilt and the date not under test would
    // otherwise keep an earlier case's value.
    tx_.strExpiryDate = tx_.strStartDate = "";
    (c.start ? tx_.strStartDate : tx_.strExpiryDate) = c.date;
    EXPECT_EQ(Code(), c.code);
    // The message depends only on the code, and for 30000 also on which date was read.
    const std::map<int32_t, std::string> texts = {
        {0, ""},
        {2900, "Expiry date invalid"},
        {3100, "Start date invalid"},
        {30000, c.start ? "TQVCardChecks.StartDate() Failed - Type mismatch"
                        : "TQVCardChecks.ExpiryDate() Failed - Type mismatch"}};
    EXPECT_EQ(checks_.strErrorMessage(), texts.at(c.code));
  }
}

TEST_F(CardChecksTest, DippedCardSkipsTheExpiryDate) {
  testsupport::FixedLocalTime now(Noon(2025, 12, 15));
  CardType(kExpiry | kStart);
  tx_.strExpiryDate = "2001";
  tx_.strStartDate = "2001";
  // A dipped card skips the expiry check, so January 2020 passes.
  tx_.lDataEntry = QVTRANSINFO_DE_DIPPED;
  EXPECT_EQ(Code(), 0);
  tx_.strStartDate = "2601";
  EXPECT_EQ(Code(), 3100) << "the start date still counts";
  tx_.lDataEntry = QVTRANSINFO_DE_SWIPED;
  // Swiped again, the same expired date fails.
  EXPECT_EQ(Code(), 2900);
}

TEST_F(CardChecksTest, IssueNumberLength) {
  // The issue number must have the card type's expected length and read as a number: ' 1' and
  // '1e2' pass at lengths 2 and 3, while 'ab', '1e' and '- ' fail. An expected length of 0 refuses
  // every issue number, the empty one included.
  const struct {
    int32_t expected_length;
    const char* issue;
    int32_t code;
  } cases[] = {
      {0, "", 4100}, {0, "1", 4100},  {2, "1", 4100}, {2, "", 4100},
      {2, "01", 0},  {2, "ab", 4100}, {1, "1", 0},    {3, "001", 0},
      {2, " 1", 0},  {2, "1e", 4100}, {3, "1e2", 0},  {2, "- ", 4100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.expected_length) + " '" + c.issue + "'");
    // Rewritten for each case, since the expected length lives in the card type record.
    CardType(kIssue, c.expected_length);
    tx_.strIssueNo = c.issue;
    EXPECT_EQ(Code(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(checks_.strErrorMessage(), "Failed reading issue number");
    }
  }
}

TEST_F(CardChecksTest, ServiceCodesOfASwipedCard) {
  CardType(kService);
  const struct {
    // Codes starting with 2 or 6 turn the swiped entry into dipped, and some codes force the
    // transaction online; these changes stay even when the code then fails, as with 120 and 225.
    // 102 refuses cashback and 107 a cash advance with 3500, while 104 allows only a cash advance.
    // A non-digit or a length other than three fails with 3300; an empty code passes and changes
    // nothing.
    const char* code;
    QVTRANSINFO_TRANSTYPES type;
    int32_t result;
    QVTRANSINFO_DATAENTRY entry;
    QVTRANSINFO_FORCEONLINE force;
  } cases[] = {
      {"201", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_FO_QVDECIDE},
      {"601", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_FO_QVDECIDE},
      {"101", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"501", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_FORCE},
      {"111", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_FORCE},
      {"108", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_FORCE},
      {"120", QVTRANSINFO_TT_SALE, 3300, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_FORCE},
      {"225", QVTRANSINFO_TT_SALE, 3300, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_FO_FORCE},
      {"102", QVTRANSINFO_TT_SWC, 3500, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"107", QVTRANSINFO_TT_CASHADV, 3500, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"102", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"104", QVTRANSINFO_TT_SALE, 3600, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"104", QVTRANSINFO_TT_CASHADV, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"104", QVTRANSINFO_TT_NONE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"1a1", QVTRANSINFO_TT_SALE, 3300, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"1011", QVTRANSINFO_TT_SALE, 3300, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"10", QVTRANSINFO_TT_SALE, 3300, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
      {"", QVTRANSINFO_TT_SALE, 0, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_FO_QVDECIDE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.code + "' type " + std::to_string(c.type));
    // A fresh transaction each case, so flags an earlier case set do not carry over.
    tx_ = QVClientTransInfo();
    tx_.lDataEntry = QVTRANSINFO_DE_SWIPED;
    tx_.lTransactionType = c.type;
    EXPECT_EQ(Code(false, c.code), c.result);
    EXPECT_EQ(tx_.lDataEntry, c.entry);
    EXPECT_EQ(tx_.lForceOnline, c.force);
  }
  // These run on the transaction the last case left, a swiped sale, to pin the message texts.
  EXPECT_EQ(Code(false, "103"), 3300);
  EXPECT_EQ(checks_.strErrorMessage(), "Invalid service code");
  tx_.lTransactionType = QVTRANSINFO_TT_SWC;
  EXPECT_EQ(Code(false, "102"), 3500);
  EXPECT_EQ(checks_.strErrorMessage(), "Cashback not allowed");
  tx_.lTransactionType = QVTRANSINFO_TT_SALE;
  EXPECT_EQ(Code(false, "104"), 3600);
  EXPECT_EQ(checks_.strErrorMessage(), "Cash advance only allowed with this card");
}

TEST_F(CardChecksTest, OnlySwipedCardsRunTheServiceCode) {
  CardType(kService);
  for (const auto entry :
       {QVTRANSINFO_DE_KEYED, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_DE_TAPPED, QVTRANSINFO_DE_NONE}) {
    SCOPED_TRACE(entry);
    tx_ = QVClientTransInfo();
    tx_.lDataEntry = entry;
    // On any entry mode but swiped the service code is not looked at: no error, and the entry mode
    // and force flag stay as they were set.
    EXPECT_EQ(Code(false, "520"), 0);
    EXPECT_EQ(tx_.lDataEntry, entry);
    EXPECT_EQ(tx_.lForceOnline, QVTRANSINFO_FO_QVDECIDE);
  }
}

TEST_F(CardChecksTest, ChecksRunInOrderAndStopAtTheFirstFailure) {
  testsupport::FixedLocalTime now(Noon(2025, 12, 15));
  // Every check is on with an issue length of 2; each later step fixes the field that failed, so
  // the codes show the order expiry date, start date, issue number, service code.
  CardType(kLuhn | kExpiry | kStart | kIssue | kService, 2);
  tx_.lDataEntry = QVTRANSINFO_DE_SWIPED;
  tx_.strPAN = "4111111111111111";
  tx_.strExpiryDate = "2001";
  tx_.strStartDate = "2601";
  tx_.strIssueNo = "1";
  EXPECT_EQ(Code(false, "120"), 2900);
  tx_.strExpiryDate = "2612";
  EXPECT_EQ(Code(false, "120"), 3100);
  tx_.strStartDate = "2501";
  EXPECT_EQ(Code(false, "120"), 4100);
  tx_.strIssueNo = "01";
  EXPECT_EQ(tx_.lForceOnline, QVTRANSINFO_FO_QVDECIDE) << "the service code did not run yet";
  EXPECT_EQ(Code(false, "120"), 3300);
  // 201 passes and turns the swiped entry into dipped.
  EXPECT_EQ(Code(false, "201"), 0);
  EXPECT_EQ(tx_.lDataEntry, QVTRANSINFO_DE_DIPPED);
}

TEST_F(CardChecksTest, NoCardTypeRunsNoCheck) {
  TQVCardChecks checks;
  tx_.strPAN = "4111111111111112";
  // No card has been loaded into cfg_, so no check bit is set and even a bad check digit and
  // service code pass.
  EXPECT_EQ(checks.CardChecks(false, tx_, cfg_, "000"), 0);
  EXPECT_EQ(checks.lErrorCode(), 0);
}

}  // namespace
}  // namespace qvclient
