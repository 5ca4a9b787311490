/*
 * Drives the card enquiry of TQvFuelcardChecks against fuel configuration files that are written
 * again into a temporary folder for each case, with the clock fixed on one day. Config holds the
 * card type 10 fields that the cases vary. Write turns it into "cr.csv", "ct.csv", "petct.csv",
 * "sc.csv" and "cs.csv", beside fixed records of types 11 to 15. Run builds a fresh transaction
 * record and checks object before each enquiry. The table tests cover recognition, the standard
 * checks with their codes and texts, the swiped-track write-back and the data-field bitmap; one
 * test covers what survives a failing call, and the last covers TQVCardChecks' six-character
 * expiry dates.
 */
#include "payment_client/cards/fuelcard_checks.h"

#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payment_client/cards/card_checks.h"
#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::Bits;
using testing::Line;
using testing::WithCheckDigit;
using testing::WriteFuelFiles;

// 15 June 2026, noon.
std::time_t Today() {
  // timegm reads the fields as UTC rather than local time; tm_mon counts from 0, so 5 is the sixth
  // month.
  struct tm t {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  return ::timegm(&t);
}

// The fuel configuration of the card type under test (10, scheme 5,
// "FUELCARD") beside a few fixed others.
struct Config {
  std::string card_checks = "3";  // Luhn digit and expiry date
  int32_t fuel_checks = 0;        // -1: "petct.csv" field 20 empty
  int32_t swipe_check_offset = 0;
  int32_t pin_offset = 0;
  std::string restricted_groups = "0";
  std::string mail_order = "1";
  std::string keyed = "1";
  std::vector<std::string> swipe_checks;  // "sc.csv" records beside type 11's
};

// Card numbers of the ranges: 700012... type 10 (six-digit start, no end),
// 7001-7009 type 11 (16 digits) and then type 12 (16 or 17 digits), 6000
// type 13 (no card type), 6100 type 14 (no fuel card type), 6200 type 15
// (no scheme).
const std::string kCard = WithCheckDigit("700012345678901");
// Adds one to the last digit of kCard, wrapping 9 to 0 (a final 7 becomes 8), so the number keeps
// its length and range but fails the Luhn test.
const std::string kBadCheckDigit = kCard.substr(0, 15) + char('0' + (kCard[15] - '0' + 1) % 10);

class FuelcardChecksTest : public ::testing::Test {
 protected:
  void Write(const Config& c) {
    // A negative value writes "petct.csv" field 20 empty, so cases can test how the enquiry
    // handles empty fuel check flags.
    const std::string fuel_checks = c.fuel_checks >= 0 ? std::to_string(c.fuel_checks) : "";
    // Type 11's swipe-check record is always written, so card type 10 has one only when a case
    // adds it through swipe_checks.
    std::vector<std::string> swipe_checks = {"# type, columns for digits 0-9",
                                             "11,1,1,1,1,1,1,1,1,1,1"};
    swipe_checks.insert(swipe_checks.end(), c.swipe_checks.begin(), c.swipe_checks.end());
    WriteFuelFiles(
        dir_.path(),
        {{"cr.csv",
          {"# card ranges", "10,700012,,16,19", "11,7001,7009,16,16", "12,7001,7009,16,17",
           "13,6000,6000,16,19", "14,6100,6100,16,19", "15,6200,6200,16,19"}},
         {"ct.csv",
          {Line(8, {{0, "10"}, {7, c.card_checks}}), Line(8, {{0, "11"}, {7, "0"}}),
           Line(8, {{0, "12"}, {7, "0"}}), Line(8, {{0, "14"}, {7, "0"}}),
           Line(8, {{0, "15"}, {7, "0"}})}},
         {"petct.csv",
          {Line(22, {{0, "10"},
                     {2, "5"},
                     {8, c.restricted_groups},
                     {16, std::to_string(c.swipe_check_offset)},
                     {20, fuel_checks},
                     {21, std::to_string(c.pin_offset)}}),
           Line(22, {{0, "11"}, {2, "1"}}), Line(22, {{0, "12"}, {2, "2"}}),
           Line(22, {{0, "15"}, {2, "99"}})}},
         {"sc.csv", swipe_checks},
         {"cs.csv",
          {Line(11, {{0, "1"}, {2, "FIRST"}, {5, "1"}, {6, "1"}}),
           Line(11, {{0, "2"}, {2, "SECOND"}, {5, "1"}, {6, "1"}}),
           Line(11, {{0, "5"}, {2, "FUELCARD"}, {5, c.mail_order}, {6, c.keyed}})}}});
  }

  // A swiped track: the discretionary data after the service code holds
  // the digits 0 to 9, so digit d stands at offset 24 + d of the parsed
  // track of a 16-digit card.
  static std::string Track(const std::string& card, const std::string& expiry = "2812") {
    return ";" + card + "=" + expiry + "101" + "0123456789?";
  }

  int32_t Run(QVTRANSINFO_DATAENTRY entry, const std::string& card_or_track,
              const std::string& folder) {
    // A default record and a new checks object for every call keep fields and properties of an
    // earlier case out of this one.
    tx_ = QVClientTransInfo();
    tx_.lDataEntry = entry;
    tx_.lTransactionMode = mode_;
    if (entry == QVTRANSINFO_DE_SWIPED) {
      tx_.strTrack2Data = card_or_track;
    } else {
      tx_.strPAN = card_or_track;
    }
    checks_ = TQvFuelcardChecks();
    // Starting from -1 and true lets the expectations show that the enquiry writes each
    // out-parameter itself.
    bitmap_ = -1;
    bunker_ = international_ = true;
    return checks_.CardCheckCardEnquiryStage(folder, tx_, bitmap_, bunker_, international_);
  }

  // Declared first so the clock is fixed before the other members are built and before any call
  // runs.
  testsupport::FixedLocalTime time_{Today()};
  testsupport::TempFolder dir_;
  QVTRANSINFO_TRANSMODE mode_ = QVTRANSINFO_TM_CUSTPRESENT;
  QVClientTransInfo tx_;
  TQvFuelcardChecks checks_;
  int32_t bitmap_ = 0;
  bool bunker_ = false;
  bool international_ = false;
};

constexpr auto kKeyed = QVTRANSINFO_DE_KEYED;
constexpr auto kSwiped = QVTRANSINFO_DE_SWIPED;
constexpr auto kTapped = QVTRANSINFO_DE_TAPPED;
constexpr auto kNone = QVTRANSINFO_DE_NONE;

TEST_F(FuelcardChecksTest, FailuresBeforeAnyFileOrWithoutAFolder) {
  // No files in the folder: a file opened would fail with 30218.
  EXPECT_EQ(Run(kSwiped, "", dir_.path()), 1);
  // An empty swiped track is refused with 2800 before any file is opened, since 30218 does not
  // appear.
  EXPECT_EQ(checks_.lErrorCode(), 2800);
  EXPECT_EQ(checks_.strErrorMessage(), "Card number is invalid");

  EXPECT_EQ(Run(kKeyed, kCard, dir_.path()), 1);
  // A keyed card reaches the missing card range file, and the reader's error code comes back
  // unchanged.
  EXPECT_EQ(checks_.lErrorCode(), 30218) << "the reader's failure is copied";

  EXPECT_EQ(Run(kKeyed, kCard, ""), 1);
  // An empty folder path ends in the catch-all 30000, written under kClassName with the step name
  // as it stands.
  EXPECT_EQ(checks_.lErrorCode(), 30000);
  EXPECT_TRUE(checks_.strErrorMessage().starts_with(
      "TQvFuelcardChecks.CardCheckCardEnquiryState() Failed - "))
      << checks_.strErrorMessage();
}

TEST_F(FuelcardChecksTest, RecognitionAndStandardChecks) {
  // 7005 lies inside both 7001-7009 ranges: type 11 (16 digits only) and type 12 (16 or 17).
  // WithCheckDigit appends one digit, so WithCheckDigit(type11) is 17 long and only type 12 takes
  // it; one digit more makes 18, which no range takes.
  const std::string type11 = WithCheckDigit("700512345678901");
  const struct {
    const char* why;
    QVTRANSINFO_DATAENTRY entry;
    std::string card;
    std::function<void(Config&, QVTRANSINFO_TRANSMODE&)> setup;
    int32_t code;
    std::string text;  // the scheme name on success, the message on failure
  } cases[] = {
      {"six-digit start, empty end: its own prefix matches", kKeyed, kCard, nullptr, 0, "FUELCARD"},
      {"six-digit start, empty end: another prefix misses", kKeyed,
       WithCheckDigit("700013345678901"), nullptr, 11900, "CARD NOT SUPPORTED"},
      {"of two matching ranges the first wins", kKeyed, type11, nullptr, 0, "FIRST"},
      {"too long for the first range, the second takes it", kKeyed, WithCheckDigit(type11), nullptr,
       0, "SECOND"},
      {"one digit longer than the longest", kKeyed, WithCheckDigit(WithCheckDigit(type11)), nullptr,
       11900, "CARD NOT SUPPORTED"},
      {"no card type record", kKeyed, WithCheckDigit("600012345678901"), nullptr, 11900,
       "CARD NOT SUPPORTED"},
      {"no fuel card type record", kKeyed, WithCheckDigit("610012345678901"), nullptr, 11900,
       "CARD NOT SUPPORTED"},
      {"no scheme record", kKeyed, WithCheckDigit("620012345678901"), nullptr, 11900,
       "CARD NOT SUPPORTED"},
      {"swiped without a swipe-check record", kSwiped, Track(kCard), nullptr, 0, "FUELCARD"},
      {"keyed entry refused before the check digit", kKeyed, kBadCheckDigit,
       [](Config& c, auto&) { c.keyed = "0"; }, 14400, "KEYED ENTRY NOT SUPPORTED ON THIS CARD"},
      {"keyed entry refused: swiped passes", kSwiped, Track(kCard),
       [](Config& c, auto&) { c.keyed = "0"; }, 0, "FUELCARD"},
      {"mail order refused", kKeyed, kCard,
       [](Config& c, auto& mode) {
         // A mail-order field of 0 in the scheme refuses a mail-order transaction with 14700; the
         // next case keeps the default 1 and passes.
         c.mail_order = "0";
         mode = QVTRANSINFO_TM_MAILORDER;
       },
       14700, "MAILORDER TRANSACTIONS NOT SUPPORTED ON THIS CARD"},
      {"mail order allowed by the scheme", kKeyed, kCard,
       [](Config&, auto& mode) { mode = QVTRANSINFO_TM_MAILORDER; }, 0, "FUELCARD"},
      {"wrong check digit", kKeyed, kBadCheckDigit, nullptr, 2800,
       "Card number is invalid '" + kBadCheckDigit + "'"},
      {"no check-digit test for the card type", kKeyed, kBadCheckDigit,
       [](Config& c, auto&) { c.card_checks = "2"; }, 0, "FUELCARD"},
      {"a letter in the card number", kKeyed, "700012345678901A", nullptr, 30000,
       "TQvFuelCardChecks.Luhn() Failed - Type mismatch"},
      {"expiry of the current month", kSwiped, Track(kCard, "2606"), nullptr, 0, "FUELCARD"},
      {"expiry of the previous month", kSwiped, Track(kCard, "2605"), nullptr, 2900,
       "Expiry date invalid"},
      {"61 is 1961", kSwiped, Track(kCard, "6112"), nullptr, 2900, "Expiry date invalid"},
      {"60 is 2060", kSwiped, Track(kCard, "6012"), nullptr, 0, "FUELCARD"},
      {"month 13", kSwiped, Track(kCard, "2613"), nullptr, 2900, "Expiry date invalid"},
      {"expiry too short", kSwiped, ";" + kCard + "=26?", nullptr, 2900, "Expiry date invalid"},
      {"keyed: no expiry test", kKeyed, kCard, nullptr, 0, "FUELCARD"},
      {"month first, rewritten year first", kSwiped, Track(kCard, "0626"),
       [](Config& c, auto&) { c.fuel_checks = Bits({20}); }, 0, "FUELCARD"},
      {"month first without the flag", kSwiped, Track(kCard, "0626"), nullptr, 2900,
       "Expiry date invalid"},
      {"the swipe check column does not make it month first", kSwiped, Track(kCard, "0626"),
       [](Config& c, auto&) {
         // 1048576 is 1 << 20, the bit that as a fuel check flag turns a month-first expiry
         // year-first; set in every swipe-check column, it still leaves 0626 refused with 2900.
         c.swipe_checks = {
             "10,1048576,1048576,1048576,1048576,1048576,1048576,1048576,1048576,"
             "1048576,1048576"};
       },
       2900, "Expiry date invalid"},
      {"empty fuel check flags with a swipe-check record", kSwiped, Track(kCard),
       [](Config& c, auto&) {
         // With field 20 empty, adding the swipe-check flags fails with 30000 and a catch-all text
         // under kStepClassName. The next two cases, with no swipe-check record or with keyed
         // entry, never reach that step and pass.
         c.fuel_checks = -1;
         c.swipe_checks = {"10,0,0,0,0,0,0,0,0,0,0"};
       },
       30000, "TQvFuelCardChecks.AppendSwipechecksToFuelChecks() Failed - Type mismatch"},
      {"empty fuel check flags without a swipe-check record", kSwiped, Track(kCard),
       [](Config& c, auto&) { c.fuel_checks = -1; }, 0, "FUELCARD"},
      {"empty fuel check flags, keyed", kKeyed, kCard,
       [](Config& c, auto&) {
         c.fuel_checks = -1;
         c.swipe_checks = {"10,0,0,0,0,0,0,0,0,0,0"};
       },
       0, "FUELCARD"},
      {"a track without a separator", kSwiped, ";" + kCard + "?", nullptr, 4200,
       "Failed retrieving Pan ans Expiry date from swiped data"},
  };
  // Each case starts from a default Config and customer-present mode, which its setup may change,
  // and rewrites every file before the enquiry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Config config;
    mode_ = QVTRANSINFO_TM_CUSTPRESENT;
    if (c.setup) c.setup(config, mode_);
    Write(config);
    const int32_t status = Run(c.entry, c.card, dir_.path());
    // One row covers both outcomes: 0 and the scheme name on success, the error code and message
    // on failure.
    EXPECT_EQ(status == 0 ? 0 : checks_.lErrorCode(), c.code) << checks_.strErrorMessage();
    EXPECT_EQ(status == 0 ? checks_.strCardSchemeName() : checks_.strErrorMessage(), c.text);
    // Run set international_ true and no case expects it set, so every call, refused ones
    // included, must write it false.
    EXPECT_FALSE(international_);
  }
}

TEST_F(FuelcardChecksTest, SwipedCardIsWrittenBackIntoTheRecord) {
  Config config;
  config.fuel_checks = Bits({20});
  Write(config);
  // Blanks surround the track and its discretionary part is short; flag 20, set above, makes the
  // month-first 0626 acceptable.
  ASSERT_EQ(Run(kSwiped, "  ;" + kCard + "=0626101987?  ", dir_.path()), 0)
      << checks_.strErrorMessage();
  EXPECT_EQ(tx_.strPAN, kCard);
  // The stored track has lost its blanks and the ';' and '?' sentinels, and the card number is the
  // part before '='.
  EXPECT_EQ(tx_.strTrack2Data, kCard + "=0626101987");
  EXPECT_EQ(tx_.strExpiryDate, "2606") << "month first, rewritten year first";
}

TEST_F(FuelcardChecksTest, DataFieldRequirementsAndFlags) {
  // Bits 9 and 29 appear in every bitmap of this table, whatever the entry or flags.
  constexpr int kAlways9 = 9, kAlways29 = 29;
  const struct {
    const char* why;
    QVTRANSINFO_DATAENTRY entry;
    std::function<void(Config&)> setup;
    int32_t bitmap;
  } cases[] = {
      {"keyed, no flags: expiry required", kKeyed, nullptr, Bits({1, kAlways9, kAlways29})},
      {"keyed, no expiry test", kKeyed, [](Config& c) { c.card_checks = "1"; },
       Bits({kAlways9, kAlways29})},
      {"swiped, no flags", kSwiped, nullptr, Bits({kAlways9, kAlways29})},
      {"tapped, no flags", kTapped, nullptr, Bits({kAlways9, kAlways29})},
      {"keyed flags: registration, odometer, restriction code, international", kKeyed,
       [](Config& c) {
         // Keyed fuel check flags 10, 9, 11 and 15 give bits 4, 6, 12 and 14; bit 1 comes from the
         // expiry test of card checks "3".
         c.fuel_checks = Bits({10, 9, 11, 15});
       },
       Bits({1, 4, 6, 12, 14, kAlways9, kAlways29})},
      {"keyed: restricted product groups offer the restriction code", kKeyed,
       [](Config& c) { c.restricted_groups = "3"; }, Bits({1, 12, kAlways9, kAlways29})},
      {"swiped: the keyed flags count for nothing", kSwiped,
       [](Config& c) {
         // On a swiped card neither the keyed flags nor the restricted groups add anything, and
         // bit 1 is left out.
         c.fuel_checks = Bits({10, 9, 11, 15});
         c.restricted_groups = "3";
       },
       Bits({kAlways9, kAlways29})},
      {"swiped flags: registration and odometer", kSwiped,
       [](Config& c) {
         // Flags 0 and 1 give bits 4 and 6 only on a swiped card, as the next case shows for keyed
         // entry.
         c.fuel_checks = Bits({1, 0});
       },
       Bits({4, 6, kAlways9, kAlways29})},
      {"keyed: the swiped flags count for nothing", kKeyed,
       [](Config& c) {
         c.fuel_checks = Bits({1, 0});
       },
       Bits({1, kAlways9, kAlways29})},
      {"card identity entry", kNone, [](Config& c) { c.fuel_checks = Bits({2}); },
       Bits({18, kAlways9, kAlways29})},
      {"swipe-check column of track digit 4 adds card identity", kSwiped,
       [](Config& c) {
         // Offset 28 is track digit 4 (24 + 4). Its "sc.csv" column, the fifth after the type,
         // holds 4, which as fuel check flags is bit 2: the card-identity flag of the kNone case,
         // so bit 18 appears.
         c.swipe_check_offset = 24 + 4;
         c.swipe_checks = {"10,0,0,0,0,4,0,0,0,0,0"};
       },
       Bits({18, kAlways9, kAlways29})},
      {"swipe-check column of another digit", kSwiped,
       [](Config& c) {
         // Offset 27 reads digit 3, whose column holds 0, so nothing is added.
         c.swipe_check_offset = 24 + 3;
         c.swipe_checks = {"10,0,0,0,0,4,0,0,0,0,0"};
       },
       Bits({kAlways9, kAlways29})},
      {"swiped PIN digit above 0: PIN by till required", kSwiped,
       [](Config& c) { c.pin_offset = 24 + 3; }, Bits({11, kAlways9, kAlways29})},
      {"swiped PIN digit above 0 with bypass: optional", kSwiped,
       [](Config& c) {
         // Digit 3 at the PIN offset is above 0, which alone gives bit 11 (PIN required); flag 22,
         // the bypass, gives bit 10 instead.
         c.pin_offset = 24 + 3;
         c.fuel_checks = Bits({22});
       },
       Bits({10, kAlways9, kAlways29})},
      {"swiped PIN digit 0", kSwiped, [](Config& c) { c.pin_offset = 24; },
       Bits({kAlways9, kAlways29})},
      {"swiped: flags 19 and 21 need no PIN", kSwiped,
       [](Config& c) {
         // On a swiped card flags 19 and 21 ask for no PIN, while keyed flag 19 and tapped flag 21
         // do.
         c.fuel_checks = Bits({19, 21});
       },
       Bits({kAlways9, kAlways29})},
      {"keyed flag 19", kKeyed, [](Config& c) { c.fuel_checks = Bits({19}); },
       Bits({1, 11, kAlways9, kAlways29})},
      {"tapped flag 21 with bypass", kTapped,
       [](Config& c) {
         c.fuel_checks = Bits({21, 22});
       },
       Bits({10, kAlways9, kAlways29})},
      {"keyed: a PIN digit on the track does not count", kKeyed,
       [](Config& c) { c.pin_offset = 24 + 3; }, Bits({1, kAlways9, kAlways29})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Config config;
    if (c.setup) c.setup(config);
    Write(config);
    const std::string card = c.entry == kSwiped ? Track(kCard) : kCard;
    ASSERT_EQ(Run(c.entry, card, dir_.path()), 0) << checks_.strErrorMessage();
    EXPECT_EQ(bitmap_, c.bitmap);
    // The property ORs in bits 0 and 1, while the out-parameter carries bit 1 only when the keyed
    // expiry test asks for it.
    EXPECT_EQ(checks_.lDataFieldRequirements(), c.bitmap | 3);
    EXPECT_FALSE(bunker_);
    EXPECT_FALSE(checks_.bPrintBunkerTotal());
  }

  Config config;
  // With flags 17 and 24 set together, both the bunker out-parameter and bPrintBunkerTotal() come
  // back true.
  config.fuel_checks = Bits({17, 24});
  Write(config);
  ASSERT_EQ(Run(kKeyed, kCard, dir_.path()), 0);
  EXPECT_TRUE(bunker_);
  EXPECT_TRUE(checks_.bPrintBunkerTotal());
  EXPECT_FALSE(international_);
  EXPECT_EQ(checks_.strCardSchemeName(), "FUELCARD");
}

TEST_F(FuelcardChecksTest, FailureKeepsTheLastSuccessfulProperties) {
  Config config;
  config.fuel_checks = Bits({24});
  Write(config);
  // A default record fails here; the same object then serves two more calls without being rebuilt.
  ASSERT_EQ(checks_.CardCheckCardEnquiryStage(dir_.path(), tx_, bitmap_, bunker_, international_),
            1)
      << "the default record is a swiped card without a track";
  tx_ = QVClientTransInfo();
  tx_.lDataEntry = kKeyed;
  tx_.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  tx_.strPAN = kCard;
  ASSERT_EQ(checks_.CardCheckCardEnquiryStage(dir_.path(), tx_, bitmap_, bunker_, international_),
            0);
  // A wrong check digit fails in the standard checks, after the range and records were found.
  tx_.strPAN = kBadCheckDigit;
  EXPECT_EQ(checks_.CardCheckCardEnquiryStage(dir_.path(), tx_, bitmap_, bunker_, international_),
            1);
  // Bits 0, 1, 9 and 29 are the successful keyed call's value, kept through the failing one; flag
  // 24 also kept bPrintBunkerTotal() true.
  EXPECT_EQ(checks_.lDataFieldRequirements(), Bits({0, 1, 9, 29}));
  EXPECT_TRUE(checks_.bPrintBunkerTotal());
  EXPECT_EQ(checks_.strCardSchemeName(), "") << "cleared at the start of every enquiry";
}

TEST(FuelcardExpiryDateTest, SixCharactersAreValidThroughTheirDay) {
  testsupport::FixedLocalTime time(Today());
  const struct {
    const char* date;
    int32_t result;
  } cases[] = {{"260615", 0}, {"260614", 1}, {"260616", 0}, {"261315", 1}, {"26061", 1}};
  for (const auto& c : cases) {
    // A fresh TQVCardChecks for each date keeps an earlier date's lErrorCode() out of the check
    // below.
    TQVCardChecks checks;
    EXPECT_EQ(checks.ExpiryDate(c.date), c.result) << c.date;
    if (c.result) {
      EXPECT_EQ(checks.lErrorCode(), 2900) << c.date;
    }
  }
}

}  // namespace
}  // namespace qvclient
