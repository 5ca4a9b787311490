// The fuel-card checks at authorisation, the allowed products, and the chip
// (Allstar) card's enquiry, authorisation and product list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "payment_client/cards/allstar_validation.h"
#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/cards/fuelcard_checks.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::Bits;
using testing::FuelFiles;
using testing::Line;
using testing::PinPadAnswer;
using testing::WithCheckDigit;
using FuelFields = std::map<std::size_t, std::string>;

// ASCII 28 and 30, the file and record separators that split a product list's fields and records.
const std::string FS(1, 28), RS(1, 30);

// Card type 10 covers 7000...; digits 1, 2 and 0 stand at offsets 4, 5 and 1.
const std::string kCard = "7000120345678901";
// Differs from kCard only in its last digit, so a chip validation stored for kCard must be refused
// for it.
const std::string kOtherCard = "7000120345678902";

// A parsed track's discretionary data starts at offset 24 of a 16-digit card.
std::string Track(const std::string& card, const std::string& discretionary = "0123456789") {
  // The seven fixed digits after "=" put the discretionary data right after them, with "?" closing
  // the track.
  return ";" + card + "=2812101" + discretionary + "?";
}

std::string Flags(std::initializer_list<int> bits) {
  // The value from Bits is written as decimal text, the form a petct.csv field holds.
  return std::to_string(Bits(bits));
}

std::string Entry(const std::string& code, const std::string& description, const std::string& plu,
                  const std::string& fields, const std::string& tol) {
  // Every field, the last one included, is followed by FS, and RS ends the record; the expected
  // product lists are built from these exact strings.
  return code + FS + description + FS + plu + FS + fields + FS + tol + RS;
}
// The codes are padded to three digits, unlike the pc.csv codes 7, 8 and 9, while the four-digit
// 1234 keeps its form in kWash.
const std::string kDiesel = Entry("007", "DIESEL", "P7", "5", "5");
const std::string kOil = Entry("008", "OIL", "P8", "6", "");
const std::string kAdBlue = Entry("009", "ADBLUE", "P9", "4", "");
const std::string kWash = Entry("1234", "WASH", "P12", "4", "");

std::string Sold(const std::string& code, const std::string& litres) {
  // A sold-product record for strPetrolProductInfo: code, a fixed 1000, litres and 0, separated
  // the same way as the list records.
  return code + FS + "1000" + FS + litres + FS + "0" + RS;
}

class FuelAuthorisationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The checks reach the parameters, log and connection control through the module state, so
    // each test installs fresh ones: the configuration folder, a log inside logs_, and the
    // scripted control.
    auto& state = QVClient::State();
    state.oParms = std::make_unique<QVClientParms>();
    state.oParms->strConfigFileLocation = dir_.path() + "/";
    state.oLog = std::make_shared<common::TQVClientLog>();
    state.oLog->InitialiseLogging(logs_.path(), "QvClient.log", true, false, false, false);
    state.oConnectionControl = control_;
  }
  // Resets the whole module state so that no parameters, log or stored validation carry over into
  // the next test.
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }

  // The configuration of card type 10 with the given "petct.csv" fields;
  // `files` replace or add whole files.
  void Write(const FuelFields& fuel, const FuelFiles& files = {}) {
    // Field 0 names card type 10. Field 2 holds 5, the value in field 0 of the only cs.csv row,
    // which carries the FUELCARD name the checks are expected to report.
    FuelFields fields = {{0, "10"}, {2, "5"}};
    for (const auto& [i, v] : fuel) fields[i] = v;
    FuelFiles all = {
        {"cr.csv", {"10,7000,7000,16,19"}},
        {"ct.csv", {Line(8, {{0, "10"}, {7, "0"}})}},
        {"petct.csv", {Line(22, fields)}},
        {"sc.csv", {"11,0,0,0,0,0,0,0,0,0,0"}},
        {"cs.csv", {Line(11, {{0, "5"}, {2, "FUELCARD"}, {5, "1"}, {6, "1"}})}},
        {"pc.csv",
         {"7,DIESEL,1,P7,4,5,105", "8,OIL,2,P8,3,,257", "9,ADBLUE,4,P9,1,,",
          "1234,WASH,8,P12,1,,311"}},
    };
    for (const auto& [name, lines] : files) all[name] = lines;
    // Removed before every write because cases share one folder, so one case's ac.csv, cc.csv or
    // prod.csv cannot reach the next case unless it is named again.
    for (const char* name : {"ac.csv", "cc.csv", "prod.csv"})
      std::filesystem::remove(dir_.path() + "/" + name);
    testing::WriteFuelFiles(dir_.path(), all);
  }
  void WritePinScheme() {
    const std::string path = dir_.path() + "/FuelPinScheme.ini";
    // The scheme file is written and then limited to owner read and write (0600).
    testsupport::WriteText(path, testing::PinScheme());
    ::chmod(path.c_str(), 0600);
  }

  static QVClientTransInfo Record(QVTRANSINFO_DATAENTRY entry, const std::string& card) {
    QVClientTransInfo tx;
    tx.lDataEntry = entry;
    tx.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
    // Swiped records carry the whole track in strTrack2Data. Keyed and dipped records carry the
    // bare PAN, and dipped ones also get a short track ending in the fixed digits.
    if (entry == QVTRANSINFO_DE_SWIPED) {
      tx.strTrack2Data = card;
    } else {
      tx.strPAN = card;
    }
    if (entry == QVTRANSINFO_DE_DIPPED) tx.strTrack2Data = card + "=2812101";
    return tx;
  }
  // The chip enquiry of `tx` with the PIN pad's answer `payload`.
  int32_t ChipEnquiry(QVClientTransInfo& tx, const std::string& payload) {
    // Queued before the call, because the enquiry takes its answer from the scripted control.
    control_->answers.push_back(PinPadAnswer(68, payload));
    // The outputs are preset to the opposite of what the cases expect, so each expectation shows
    // the enquiry wrote that value.
    bunker_ = international_ = true;
    bitmap_ = -1;
    return checks_.CardCheckCardEnquiryStage(dir_.path(), tx, bitmap_, bunker_, international_);
  }

  testsupport::FixedLocalTime time_{1781265600};  // Friday 12 June 2026, 12:00 UTC
  testsupport::TempFolder dir_;
  testsupport::TempFolder logs_;
  testsupport::LogFileCapture capture_{logs_.path()};
  std::shared_ptr<testing::ScriptedConnectionControl> control_ =
      std::make_shared<testing::ScriptedConnectionControl>();
  // Used by tests that need one checker across several calls; loop cases build a fresh checker
  // instead.
  TQvFuelcardChecks checks_;
  int32_t bitmap_ = 0;
  bool bunker_ = false, international_ = false;
};

constexpr auto kKeyed = QVTRANSINFO_DE_KEYED;
constexpr auto kSwiped = QVTRANSINFO_DE_SWIPED;
constexpr auto kDipped = QVTRANSINFO_DE_DIPPED;

// Runs each authorisation-stage case against the same folder, rewriting the configuration before
// each one.
TEST_F(FuelAuthorisationTest, ChecksInOrder) {
  // The check digit from WithCheckDigit sits at index 10, followed by six more digits, which makes
  // 17 digits.
  const std::string bp17 = WithCheckDigit("7000123456") + "789012";
  // Raises the digit at index 10 by one modulo 10 (7 becomes 8, 9 becomes 0), so only the check
  // digit is wrong.
  const std::string bp17_bad =
      bp17.substr(0, 10) + char('0' + (bp17[10] - '0' + 1) % 10) + bp17.substr(11);
  const std::string bp_swiped = "7000123456789012";
  // Placed as the first discretionary character of the swiped track, where the rewrite takes the
  // check digit from.
  const char track_check = WithCheckDigit("7000345678").back();
  using Check = std::function<void(const QVClientTransInfo&, const TQvFuelcardChecks&)>;
  // Each case gives the entry mode, the card, the petct.csv fields to override, any extra files,
  // an optional edit of the record, the expected error code and message, and an optional check of
  // the record and checker after the call.
  const struct {
    const char* why;
    QVTRANSINFO_DATAENTRY entry;
    std::string card;
    // Field 20 is a bit set built by Flags. Fields 3 and 17 are offsets into the card, so offset 4
    // of kCard starts at the digits 12 that the passing ac.csv and cc.csv rows hold. An empty
    // first ac.csv row stops the scan before it reaches 12.
    FuelFields fuel;
    // Offsets 16 and 2147483647 both lie past the 16-digit card, and each must end in the plain
    // account or country error (30226 or 30227), not some other failure.
    FuelFiles files;
    std::function<void(QVClientTransInfo&)> record;
    // Compared with lErrorCode only when the call fails, so a success is written as 0 whatever
    // lErrorCode then holds.
    int32_t code;
    std::string text;
    Check check;
  } cases[] = {
      {"BP keyed 17 digits rewritten",
       kKeyed,
       bp17,
       {{20, Flags({14})}},
       {},
       nullptr,
       0,
       "",
       [&](const QVClientTransInfo& tx, const auto&) {
         // For digits d0 to d16 of bp17: d0 to d3, then 00, then d4 to d9, then d13 to d16, and
         // finally the check digit d10. The digits d11 and d12 are dropped, so the result still
         // has 17 digits.
         EXPECT_EQ(tx.strPAN, bp17.substr(0, 4) + "00" + bp17.substr(4, 6) + bp17.substr(13, 4) +
                                  bp17.substr(10, 1));
       }},
      {"BP keyed with a wrong check digit",
       kKeyed,
       bp17_bad,
       {{20, Flags({14})}},
       {},
       nullptr,
       2800,
       "Card number is invalid",
       nullptr},
      {"BP swiped: track character 25 is the check digit",
       kSwiped,
       Track(bp_swiped, std::string(1, track_check) + "123456789"),
       {{20, Flags({14})}},
       {},
       nullptr,
       0,
       "",
       [&](const QVClientTransInfo& tx, const auto&) {
         // From 7000123456789012: the prefix 7000, then 00 in place of 12, then 345678, the last
         // four digits 9012, and the track's check digit at the end.
         EXPECT_EQ(tx.strPAN,
                   "7000"
                   "00"
                   "345678"
                   "9012" +
                       std::string(1, track_check));
       }},
      {"account code matches",
       kKeyed,
       kCard,
       {{17, "4"}, {20, Flags({7})}},
       {{"ac.csv", {"99", "12"}}},
       nullptr,
       0,
       "",
       nullptr},
      {"account code missing",
       kKeyed,
       kCard,
       {{17, "4"}, {20, Flags({7})}},
       {{"ac.csv", {"99", "13"}}},
       nullptr,
       30226,
       "Invalid account code",
       nullptr},
      {"an empty account code ends the scan",
       kKeyed,
       kCard,
       {{17, "4"}, {20, Flags({7})}},
       {{"ac.csv", {",", "12"}}},
       nullptr,
       30226,
       "Invalid account code",
       nullptr},
      {"account code offset near 2^31",
       kKeyed,
       kCard,
       {{17, "2147483647"}, {20, Flags({7})}},
       {{"ac.csv", {"0"}}},
       nullptr,
       30226,
       "Invalid account code",
       nullptr},
      {"account code offset past the card number",
       kKeyed,
       kCard,
       {{17, "16"}, {20, Flags({7})}},
       {{"ac.csv", {"0"}}},
       nullptr,
       30226,
       "Invalid account code",
       nullptr},
      {"country code offset near 2^31",
       kKeyed,
       kCard,
       {{3, "2147483647"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"0,0"}}},
       nullptr,
       30227,
       "Invalid country code",
       nullptr},
      {"country code offset past the card number",
       kKeyed,
       kCard,
       {{3, "16"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"0,0"}}},
       nullptr,
       30227,
       "Invalid country code",
       nullptr},
      {"country rule not strict, swiped designator 5",
       kSwiped,
       Track(kCard),
       {{3, "4"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"12,0"}}},
       nullptr,
       0,
       "",
       nullptr},
      {"strict country rule, swiped designator 5",
       kSwiped,
       Track(kCard),
       {{3, "4"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"12,1"}}},
       nullptr,
       30227,
       "Invalid country code",
       nullptr},
      {"strict country rule, keyed international card",
       kKeyed,
       kCard,
       {{3, "4"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"12,1"}}},
       [](QVClientTransInfo& tx) { tx.lInternationalCard = QVTRANSINFO_IC_INTERNATIONAL; },
       0,
       "",
       nullptr},
      {"strict country rule, keyed national card",
       kKeyed,
       kCard,
       {{3, "4"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"12,1"}}},
       nullptr,
       30227,
       "Invalid country code",
       nullptr},
      {"country not configured",
       kKeyed,
       kCard,
       {{3, "4"}, {4, "29"}, {20, Flags({5})}},
       {{"cc.csv", {"44,0"}}},
       nullptr,
       30227,
       "Invalid country code",
       nullptr},
      {"interchange designator 1 on the track",
       kSwiped,
       Track(kCard),
       {{4, "25"}, {20, Flags({15})}},
       {},
       nullptr,
       0,
       "",
       nullptr},
      {"interchange designator not 1",
       kSwiped,
       Track(kCard),
       {{4, "26"}, {20, Flags({15})}},
       {},
       nullptr,
       30227,
       "Invalid country code",
       nullptr},
      {"swiped without registration or odometer flags",
       kSwiped,
       Track(kCard),
       {},
       {},
       nullptr,
       0,
       "",
       nullptr},
      {"swiped registration needed",
       kSwiped,
       Track(kCard),
       {{20, Flags({1})}},
       {},
       nullptr,
       30228,
       "Invalid registration",
       nullptr},
      {"swiped registration not enforced",
       kSwiped,
       Track(kCard),
       {{20, Flags({1, 8})}},
       {},
       nullptr,
       0,
       "",
       nullptr},
      {"keyed odometer needed",
       kKeyed,
       kCard,
       {{20, Flags({9, 10})}},
       {},
       nullptr,
       30229,
       "Invalid milage",
       nullptr},
      {"keyed registration needed",
       kKeyed,
       kCard,
       {{20, Flags({10})}},
       {},
       [](QVClientTransInfo& tx) { tx.lOdometerReading = 5; },
       30228,
       "Invalid registration",
       nullptr},
      {"keyed registration and odometer given",
       kKeyed,
       kCard,
       {{20, Flags({9, 10})}},
       {},
       [](QVClientTransInfo& tx) {
         tx.lOdometerReading = 5;
         tx.strRegistrationNo = "AB12";
       },
       0,
       "",
       nullptr},
      {"swiped odometer needed",
       kSwiped,
       Track(kCard),
       {{20, Flags({0})}},
       {},
       nullptr,
       30229,
       "Invalid milage",
       nullptr},
      {"release digit 1 names code 0",
       kKeyed,
       kCard,
       {{18, "4"}, {19, "01"}, {20, Flags({6})}},
       {},
       nullptr,
       30230,
       "Invalid release code",
       nullptr},
      {"release digit 2 names code 1",
       kKeyed,
       kCard,
       {{18, "5"}, {19, "01"}, {20, Flags({6})}},
       {},
       nullptr,
       0,
       "",
       nullptr},
      {"release digit 0 names no code",
       kKeyed,
       kCard,
       {{18, "1"}, {19, "01"}, {20, Flags({6})}},
       {},
       nullptr,
       30230,
       "Invalid release code",
       nullptr},
      {"PIN needed, no bypass",
       kKeyed,
       kCard,
       {{20, Flags({19})}},
       {},
       nullptr,
       0,
       "",
       [](const QVClientTransInfo& tx, const TQvFuelcardChecks& c) {
         // Only the length of the PIN written into the record is checked, not its value.
         EXPECT_TRUE(c.bPinRequired());
         EXPECT_FALSE(c.bPinBypassAllowed());
         EXPECT_EQ(tx.strPin.size(), 4u);
       }},
      {"PIN needed with bypass",
       kKeyed,
       kCard,
       {{20, Flags({21, 22})}},
       {},
       nullptr,
       0,
       "",
       [](const QVClientTransInfo&, const TQvFuelcardChecks& c) {
         // Flags 21 and 22 together give both a required PIN and a bypass, while flag 22 alone
         // gives neither, as the next case shows.
         EXPECT_TRUE(c.bPinRequired());
         EXPECT_TRUE(c.bPinBypassAllowed());
       }},
      {"no PIN needed",
       kKeyed,
       kCard,
       {{20, Flags({22})}},
       {},
       nullptr,
       0,
       "",
       [](const QVClientTransInfo& tx, const TQvFuelcardChecks& c) {
         EXPECT_FALSE(c.bPinRequired());
         EXPECT_FALSE(c.bPinBypassAllowed());
         EXPECT_EQ(tx.strPin, "");
       }},
      {"a failed check still sets the card's terms",
       kKeyed,
       kCard,
       {{20, Flags({9, 23, 24, 25})}},
       {},
       nullptr,
       30229,
       "Invalid milage",
       [](const QVClientTransInfo& tx, const TQvFuelcardChecks& c) {
         // Flag 9 makes the check fail for lack of an odometer reading, yet the terms from flags
         // 23 to 25, the scheme name and the extra fuel information are still set.
         EXPECT_TRUE(c.bNoSigIfPinverified());
         EXPECT_TRUE(c.bAllowPinBypassKeyedTxn());
         EXPECT_TRUE(c.bPrintBunkerTotal());
         EXPECT_EQ(c.strCardSchemeName(), "FUELCARD");
         EXPECT_EQ(tx.strExtraFuelInfo, "0:S:00");
       }},
      {"the odometer reading leads the extra fuel information",
       kKeyed,
       kCard,
       {},
       {},
       [](QVClientTransInfo& tx) { tx.lOdometerReading = 1234; },
       0,
       "",
       [](const QVClientTransInfo& tx, const TQvFuelcardChecks& c) {
         // The information is the odometer reading, a letter and a two-digit result: S and 00 for
         // this keyed card, while the chip tests expect C and the validation result.
         EXPECT_EQ(tx.strExtraFuelInfo, "1234:S:00");
         EXPECT_FALSE(c.bNoSigIfPinverified());
         EXPECT_EQ(c.strCardSchemeName(), "FUELCARD");
       }},
  };
  // Written once before the loop, since Write never removes it, and the PIN cases need it.
  WritePinScheme();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Write(c.fuel, c.files);
    QVClientTransInfo tx = Record(c.entry, c.card);
    if (c.record) c.record(tx);
    // A fresh checker for each case, so PIN terms or a scheme name from one case cannot leak into
    // the next.
    TQvFuelcardChecks checks;
    const int32_t status = checks.CardCheckAuthorisationStage(dir_.path(), tx);
    EXPECT_EQ(status == 0 ? 0 : checks.lErrorCode(), c.code) << checks.strErrorMessage();
    if (status != 0) {
      EXPECT_EQ(checks.strErrorMessage(), c.text);
    }
    if (c.check) c.check(tx, checks);
  }
}

TEST_F(FuelAuthorisationTest, PinWithoutTheSchemeFile) {
  // SetUp never writes the scheme file, so here it is missing when flag 19 asks for a PIN.
  Write({{20, Flags({19})}});
  QVClientTransInfo tx = Record(kKeyed, kCard);
  EXPECT_EQ(checks_.CardCheckAuthorisationStage(dir_.path(), tx), 1);
  EXPECT_EQ(checks_.lErrorCode(), 30283);
  EXPECT_TRUE(checks_.strErrorMessage().starts_with("Fuel card PIN scheme not configured - "));
  EXPECT_FALSE(checks_.bPinRequired());
  EXPECT_EQ(tx.strPin, "");
}

TEST_F(FuelAuthorisationTest, AllowedProducts) {
  // Restriction code "00000" at offset 24 of the track.
  const std::string zero_track = Track(kCard, "0000056789");
  // Field 10 is the offset 24 and field 9 the length 5, so the restriction cut from zero_track is
  // 00000. Fields 5 and 6 select products by the group in the third pc.csv column (1 DIESEL, 2
  // OIL, 4 ADBLUE, 8 WASH). A product in group 3 therefore falls under both masks 1 and 2 and is
  // listed twice.
  const FuelFields swiped = {{5, "1"}, {6, "7"}, {9, "5"}, {10, "24"}};
  const auto with = [](FuelFields f, const FuelFields& more) {
    for (const auto& [i, v] : more) f[i] = v;
    return f;
  };
  // With flag 11, prod.csv rows for card type 10 add the product in their last column when the
  // fourth column fits the restriction. For example, restriction 3 has bits 1 and 2, so the row
  // with 1 adds 9 (ADBLUE) and the row with 4 leaves out 8. DIESEL comes from field 7's group 1.
  const FuelFields keyed = {{7, "1"}, {8, "6"}, {20, Flags({11})}};
  const struct {
    const char* why;
    QVTRANSINFO_DATAENTRY entry;
    std::string card;
    FuelFields fuel;
    FuelFiles files;
    std::string restriction;
    std::string list;
  } cases[] = {
      {"00000 unusable: field-5 products, then every restricted group",
       kSwiped,
       zero_track,
       swiped,
       {},
       "",
       kDiesel + kOil + kAdBlue},
      {"00000 unusable, no default groups: only the field-5 products",
       kSwiped,
       zero_track,
       with(swiped, {{12, "1"}}),
       {},
       "",
       kDiesel},
      {"00000 usable: the card's products from prod.csv",
       kSwiped,
       zero_track,
       with(swiped, {{13, "1"}}),
       {{"prod.csv", {"10,0,0,0,8", "10,0,0,1,9"}}},
       "",
       kDiesel + kOil},
      {"a product in both masks is listed twice",
       kSwiped,
       zero_track,
       with(swiped, {{5, "1"}, {6, "2"}}),
       {{"pc.csv", {"7,DIESEL,1,P7,4,5,", "10,BOTH,3,P10,1,,", "8,OIL,2,P8,3,,"}}},
       "",
       kDiesel + Entry("010", "BOTH", "P10", "4", "") + Entry("010", "BOTH", "P10", "4", "") +
           kOil},
      {"a four-digit code stays", kSwiped, zero_track, {{5, "8"}}, {}, "", kWash},
      {"keyed, empty restriction: code 00000 compares digit 0",
       kKeyed,
       kCard,
       keyed,
       {{"prod.csv", {"10,0,0,0,8", "10,0,0,1,9"}}},
       "",
       kDiesel + kOil},
      {"keyed restriction 3 matched by bits",
       kKeyed,
       kCard,
       keyed,
       {{"prod.csv", {"10,0,1,1,9", "10,0,1,4,8"}}},
       "3",
       kDiesel + kAdBlue},
      {"a product named twice in prod.csv is listed once",
       kKeyed,
       kCard,
       keyed,
       {{"prod.csv", {"10,0,0,0,8,8", "11,0,0,0,9", "10,1,0,0,8"}}},
       "",
       kDiesel + kOil},
      {"keyed without flag 11: only the field-7 products",
       kKeyed,
       kCard,
       {{7, "1"}, {8, "6"}},
       {{"prod.csv", {"10,0,0,0,8"}}},
       "",
       kDiesel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Write(c.fuel, c.files);
    QVClientTransInfo tx = Record(c.entry, c.card);
    tx.strProductRestriction = c.restriction;
    TQvFuelcardChecks checks;
    ASSERT_EQ(checks.GetAllowedProductsForFuelCard(dir_.path(), tx), 0) << checks.strErrorMessage();
    EXPECT_EQ(checks.strAllowedProductInfo(), c.list);
    // One record per product, so the count must equal the number of RS characters in the list.
    EXPECT_EQ(checks.lAllowedProductCount(),
              static_cast<int32_t>(std::count(c.list.begin(), c.list.end(), RS[0])));
  }

  // A restriction the track does not hold: the offset past it, near 2^31,
  // or a negative length.
  for (const FuelFields& restriction :
       {FuelFields{{9, "5"}, {10, "2147483647"}}, FuelFields{{9, "2147483647"}, {10, "2147483647"}},
        FuelFields{{9, "5"}, {10, "40"}}, FuelFields{{9, "-1"}, {10, "24"}}}) {
    // Each restriction here cannot be cut from the track, and each one gives the generic 30000
    // failure with the method's name in the message, and no products.
    Write(with(swiped, restriction));
    QVClientTransInfo tx = Record(kSwiped, zero_track);
    TQvFuelcardChecks checks;
    EXPECT_EQ(checks.GetAllowedProductsForFuelCard(dir_.path(), tx), 1);
    EXPECT_EQ(checks.lErrorCode(), 30000);
    EXPECT_EQ(checks.strErrorMessage(),
              "TQvFuelCardChecks.GetAllowedProductsForFuelCard() Failed - Invalid procedure call "
              "or argument");
    EXPECT_EQ(checks.lAllowedProductCount(), 0);
  }

  // A failure leaves the properties reset.
  Write(keyed);
  QVClientTransInfo tx = Record(kKeyed, kCard);
  EXPECT_EQ(checks_.GetAllowedProductsForFuelCard(dir_.path(), tx), 1);
  // keyed sets flag 11, which needs prod.csv, and Write has just removed it.
  EXPECT_EQ(checks_.lErrorCode(), 30218) << "no prod.csv";
  EXPECT_EQ(checks_.lAllowedProductCount(), 0);
  EXPECT_EQ(checks_.strAllowedProductInfo(), "");
}

TEST_F(FuelAuthorisationTest, ChipEnquiryBitmapAndStoredValidation) {
  const struct {
    const char* why;
    std::string payload;
    int32_t bitmap;
    std::string registration, supplementary_id;
    // The second payload field decides the bunker flag: C sets it, while S or an empty field
    // clears it. The registration and supplementary id are kept only when the first field's bitmap
    // validates them.
    bool bunker;
  } cases[] = {
      {"C088: odometer, registration validated", "C088,C,AB12 CDE,D7,FEFFFFFF,199,0",
       Bits({5, 6, 9}), "AB12 CDE", "", true},
      {"8000: registration prompted only", "8000,S,AB12 CDE,D7,FEFFFFFF,199,0", Bits({4}), "", "",
       false},
      {"4808: odometer and supplementary id validated", "4808,S,AB12 CDE,D7,FEFFFFFF,199,0",
       Bits({6, 9, 31}), "", "D7", false},
      {"no prompts", "0000,,AB12 CDE,D7,FEFFFFFF,199,0", 0, "", "", false},
  };
  Write({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    QVClientTransInfo tx = Record(kDipped, kCard);
    ASSERT_EQ(ChipEnquiry(tx, c.payload), 0) << checks_.strErrorMessage();
    EXPECT_EQ(bitmap_, c.bitmap);
    EXPECT_EQ(checks_.strRegistration(), c.registration);
    EXPECT_EQ(checks_.strSupplementaryId(), c.supplementary_id);
    EXPECT_EQ(bunker_, c.bunker);
    EXPECT_EQ(checks_.bPrintBunkerTotal(), !c.bunker);
    EXPECT_FALSE(international_);
    EXPECT_EQ(checks_.strCardSchemeName(), "FUELCARD");
    // The enquiry leaves a validation object in the connection control, tied to the card by
    // AllstarCardDigest; the later chip calls compare against it.
    ASSERT_NE(control_->allstar, nullptr);
    EXPECT_EQ(control_->allstar_card_digest, AllstarCardDigest(tx));
  }
}

TEST_F(FuelAuthorisationTest, FailedChipEnquiryLeavesNoValidation) {
  Write({});
  const struct {
    const char* why;
    testing::ScriptedConnectionControl::Answer answer;
    int32_t code;
  } cases[] = {
      {"the PIN pad's error", PinPadAnswer(7, "No card", 4321), 4321},
      {"unreadable validation data", PinPadAnswer(68, "C08,C,,,FEFFFFFF,199,0"), 30271},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A validation is stored before the failing enquiry, so the test shows the failure removes it
    // rather than leaving it for a later call.
    control_->StoreAllstarValidationObject(std::make_shared<allstarValidation>(), "earlier");
    control_->answers.push_back(c.answer);
    QVClientTransInfo tx = Record(kDipped, kCard);
    EXPECT_EQ(checks_.CardCheckCardEnquiryStage(dir_.path(), tx, bitmap_, bunker_, international_),
              1);
    // A PIN pad error code passes through unchanged, while an answer that cannot be parsed gives
    // 30271.
    EXPECT_EQ(checks_.lErrorCode(), c.code);
    EXPECT_EQ(control_->allstar, nullptr);
  }
}

TEST_F(FuelAuthorisationTest, ChipAuthorisation) {
  // The last field, 40000, is a maximum: two sales of 20000 litres stay within it, and 20000 plus
  // 20001 exceed it and give 20. Registrations match regardless of case and spaces, as ab12cde and
  // " AB 12 CDE " show.
  const std::string requirement = "C088,C,AB12 CDE,D7,FEFFFFFF,199250311,40000";
  const struct {
    const char* why;
    std::string requirement;
    std::string sold;
    std::string registration;
    int32_t code;
    // Product 9 has an empty last pc.csv column, unlike 7 (105), 8 (257) and 1234 (311), so
    // selling it fails with 30260 and no results are compared.
    std::string results;
  } cases[] = {
      {"wet stock above 32767 litres within a larger maximum", requirement,
       Sold("7", "20000") + Sold("7", "20000"), "ab12cde", 0, "00"},
      {"wet stock above the maximum", requirement, Sold("7", "20000") + Sold("7", "20001"),
       " AB 12 CDE ", 0, "20"},
      {"another registration", requirement, Sold("8", "5") + Sold("99", "5"), "XY99", 0, "08"},
      {"a product the card may not buy", "C088,C,AB12 CDE,D7,FEFFFFFF,250,0",
       Sold("7", "1") + Sold("8", "1"), "AB12CDE", 0, "04"},
      {"no sold product known", requirement, Sold("99", "1"), "AB12CDE", 0, "04"},
      {"outside the card's days", "C088,C,AB12 CDE,D7,80FFFFFF,199,0", Sold("7", "1"), "AB12CDE", 0,
       "02"},
      {"a sold product without an Allstar code", requirement, Sold("9", "1"), "AB12CDE", 30260, ""},
  };
  Write({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    QVClientTransInfo enquiry = Record(kDipped, kCard);
    ASSERT_EQ(ChipEnquiry(enquiry, c.requirement), 0) << checks_.strErrorMessage();

    QVClientTransInfo tx = Record(kDipped, kCard);
    tx.strPetrolProductInfo = c.sold;
    tx.strRegistrationNo = c.registration;
    // The reading leads strExtraFuelInfo, which is why 321 appears in the expected text.
    tx.lOdometerReading = 321;
    TQvFuelcardChecks checks;
    const int32_t status = checks.CardCheckAuthorisationStage(dir_.path(), tx);
    EXPECT_EQ(status == 0 ? 0 : checks.lErrorCode(), c.code) << checks.strErrorMessage();
    if (status == 0) {
      EXPECT_EQ(tx.strFuelValidationResults, c.results);
      EXPECT_EQ(tx.strExtraFuelInfo, "321:C:" + c.results);
    }
    EXPECT_EQ(control_->allstar, nullptr) << "the authorisation drops the validation";
  }
}

TEST_F(FuelAuthorisationTest, ChipCardWithoutItsValidation) {
  Write({});
  const auto authorise = [&](const std::string& card) {
    QVClientTransInfo tx = Record(kDipped, card);
    tx.strPetrolProductInfo = Sold("7", "1");
    TQvFuelcardChecks checks;
    EXPECT_EQ(checks.CardCheckAuthorisationStage(dir_.path(), tx), 1);
    EXPECT_EQ(checks.lErrorCode(), 30000);
    EXPECT_EQ(checks.strErrorMessage(), "Processing Failed");
  };
  const auto products = [&](const std::string& card) {
    QVClientTransInfo tx = Record(kDipped, card);
    TQvFuelcardChecks checks;
    EXPECT_EQ(checks.GetAllowedProductsForFuelCard(dir_.path(), tx), 1);
    EXPECT_EQ(checks.lErrorCode(), 30000);
    EXPECT_EQ(checks.strErrorMessage(), "Processing Failed");
  };
  // Each chip path logs exactly one ERROR line ending in one of these texts and returns the
  // generic 30000 with "Processing Failed".
  const std::string nothing = "Allstar validation object stored in session object is nothing";
  const std::string other =
      "Allstar validation object stored in session object is for another card";
  const struct {
    const char* why;
    std::function<void(const std::string&)> run;
    bool stored;
    std::string line;
  } cases[] = {
      {"authorisation, nothing stored", authorise, false, nothing},
      {"authorisation of another card", authorise, true, other},
      {"product list, nothing stored", products, false, nothing},
      {"product list of another card", products, true, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The stored validation belongs to kCard, so running with kOtherCard finds it but refuses it
    // as another card's.
    if (c.stored) {
      QVClientTransInfo enquiry = Record(kDipped, kCard);
      ASSERT_EQ(ChipEnquiry(enquiry, "C088,C,AB12,D7,FEFFFFFF,199,0"), 0);
    }
    // A new capture for each case, so only this case's log lines are counted.
    testsupport::LogFileCapture capture(logs_.path());
    c.run(kOtherCard);
    std::vector<std::string> errors;
    for (const std::string& line : capture.Lines())
      if (line.find("ERROR") != std::string::npos) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with(c.line)) << errors[0];
    // Clears the stored validation, so the next case that expects nothing stored really has none.
    control_->StoreAllstarValidationObject(nullptr, "");
  }
}

TEST_F(FuelAuthorisationTest, ChipProductList) {
  Write({});
  QVClientTransInfo enquiry = Record(kDipped, kCard);
  // Empty registration and supplementary id fields still give a usable validation for the product
  // list.
  ASSERT_EQ(ChipEnquiry(enquiry, "C088,C,,,FEFFFFFF,199311,0"), 0);

  QVClientTransInfo tx = Record(kDipped, kCard);
  ASSERT_EQ(checks_.GetAllowedProductsForFuelCard(dir_.path(), tx), 0) << checks_.strErrorMessage();
  EXPECT_EQ(checks_.strAllowedProductInfo(), kDiesel + kWash);
  EXPECT_EQ(checks_.lAllowedProductCount(), 2);
  EXPECT_NE(control_->allstar, nullptr) << "the product list keeps the validation";

  // A bad record in the middle of "pc.csv" fails both chip paths with the
  // reader's error.
  Write({}, {{"pc.csv", {"7,DIESEL,1,P7,4,5,105", "8,OIL", "1234,WASH,8,P12,1,,311"}}});
  EXPECT_EQ(checks_.GetAllowedProductsForFuelCard(dir_.path(), tx), 1);
  // 30225 comes from reading the two-field row "8,OIL"; the row before it is valid.
  EXPECT_EQ(checks_.lErrorCode(), 30225);
  EXPECT_EQ(checks_.lAllowedProductCount(), 0);
  tx.strPetrolProductInfo = Sold("7", "1");
  EXPECT_EQ(checks_.CardCheckAuthorisationStage(dir_.path(), tx), 1);
  EXPECT_EQ(checks_.lErrorCode(), 30225);
}

// No field of a product list may hold its separators: a product whose
// "pc.csv" fields held one made records that the count did not know of.
TEST_F(FuelAuthorisationTest, ProductFieldsHoldingTheListSeparatorsAreRefused) {
  for (const std::string& separator : {FS, RS}) {
    SCOPED_TRACE(static_cast<int>(separator[0]));
    // The product name DIE<separator>SEL would add an unexpected field or record to the list, so
    // both the keyed prod.csv path and the chip path must refuse it.
    Write({{7, "1"}, {8, "6"}},
          {{"prod.csv", {"10,0,0,0,8"}}, {"pc.csv", {"7,DIE" + separator + "SEL,1,P7,4,5,105"}}});
    QVClientTransInfo enquiry = Record(kDipped, kCard);
    // 105 is DIESEL's last pc.csv column, so the chip path also reaches the product with the
    // separator in its name.
    ASSERT_EQ(ChipEnquiry(enquiry, "C088,C,,,FEFFFFFF,105,0"), 0) << checks_.strErrorMessage();
    for (const QVTRANSINFO_DATAENTRY entry : {kKeyed, kDipped}) {
      QVClientTransInfo tx = Record(entry, kCard);
      TQvFuelcardChecks checks;
      EXPECT_EQ(checks.GetAllowedProductsForFuelCard(dir_.path(), tx), 1) << entry;
      EXPECT_EQ(checks.lErrorCode(), 30260);
      EXPECT_EQ(checks.strErrorMessage(), "Product information string value is invalid");
      EXPECT_EQ(checks.lAllowedProductCount(), 0);
      EXPECT_EQ(checks.strAllowedProductInfo(), "");
    }
  }
}

}  // namespace
}  // namespace qvclient
