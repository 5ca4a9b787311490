/*
 * Exercises allstarValidation and AllstarCardDigest with gtest. The fixture points the module's
 * log at a temporary folder so a test can read back what the class wrote, and resets the module
 * state afterwards. Requirements holds a load that passes; each table case alters it, loads a
 * fresh object, runs its checks and compares the accumulated result bits as hex. A second table
 * loads good data, fails one check, then loads bad data and expects only the error fields and a
 * single log line to change.
 */
#include "payment_client/cards/allstar_validation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using namespace std::chrono;

// 12 December 2026 was a Saturday.
local_seconds At(int day, int hour, int minute) {
  // local_days plus hours and minutes gives a local_seconds with no time zone, the type
  // ValidateDateTime takes, so the answers do not depend on the machine's zone.
  return local_days(year(2026) / December / day) + hours(hour) + minutes(minute);
}
// "02000001" opens only Saturday (day byte 0x02) at hour 23 (0x01, the last bit of the 16-23
// byte); these three times pass, fail on the hour, and fail on the day.
const local_seconds kSaturday2330 = At(12, 23, 30);
const local_seconds kSaturday2230 = At(12, 22, 30);
const local_seconds kSunday2330 = At(13, 23, 30);

class AllstarValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh log object per test, initialised into this test's own folder, so the capture sees
    // only this test's lines.
    QVClient::State().oLog = std::make_shared<common::TQVClientLog>();
    QVClient::State().oLog->InitialiseLogging(dir_.path(), "QvClient.log", true, false, false,
                                              false);
  }
  // Resetting the whole module state drops the log object, so a later test cannot write into this
  // test's folder.
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }

  // The lines written since the capture began, without their date and tag.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::string& line : capture_.Lines()) {
      // Everything up to the first ": " after the first "] " is dropped; a line without that pair
      // is kept whole.
      const std::size_t tag = line.find(": ", line.find("] "));
      out.push_back(tag == std::string::npos ? line : line.substr(tag + 2));
    }
    return out;
  }

  // Declared before capture_ because members are built in declaration order and the capture is
  // built from this folder's path.
  testsupport::TempFolder dir_;
  testsupport::LogFileCapture capture_{dir_.path()};
};

// The defaults load cleanly: "FFFF" sets every prompt and validation bit, "FEFFFFFF" all seven day
// bits and every hour, "199250311" holds a wildcard, a prefix and an exact entry, and a maximum of
// 0 sets no volume limit.
struct Requirements {
  std::string validation_data = "FFFF";
  bool commercial = false;
  std::string registration, supplementary_id;
  std::string date_time = "FEFFFFFF";
  std::string products = "199250311";
  int32_t max_volume = 0;

  int16_t Load(allstarValidation& v) const {
    return v.InitialiseRequirements(validation_data, commercial, registration, supplementary_id,
                                    date_time, products, max_volume);
  }
};

TEST_F(AllstarValidationTest, ANewObjectPromptsAndValidatesEverything) {
  allstarValidation v;
  // Before any load both masks are 0xFF, so each of the 8 bits answers true.
  for (int bit = 0; bit < 8; ++bit) {
    EXPECT_TRUE(v.PromptForField(static_cast<uint8_t>(1 << bit)));
    EXPECT_TRUE(v.ValidateField(static_cast<uint8_t>(1 << bit)));
  }
  EXPECT_EQ(v.strValidationResults(), "00");
  EXPECT_FALSE(v.bCommercialFuel());
}

TEST_F(AllstarValidationTest, RequirementsAndChecks) {
  const struct {
    const char* why;
    std::function<void(Requirements&)> setup;
    std::function<void(allstarValidation&)> check;
    std::string results;
  } cases[] = {
      {"C088: registration and odometer prompted; registration and id validated",
       [](Requirements& r) { r.validation_data = "C088"; },
       [](allstarValidation& v) {
         // "C088" splits into prompt mask 0xC0 (0x80 | 0x40) and validation mask 0x88 (0x80 |
         // 0x08): the registration is prompted and validated, the odometer only prompted, the
         // supplementary id only validated.
         EXPECT_TRUE(v.PromptForField(0x80));
         EXPECT_TRUE(v.PromptForField(0x40));
         EXPECT_FALSE(v.PromptForField(0x08));
         EXPECT_TRUE(v.ValidateField(0x08));
         EXPECT_TRUE(v.ValidateField(0x80));
         EXPECT_FALSE(v.ValidateField(0x40));
       },
       "00"},
      {"FEFFFFFF allows every day and hour", nullptr,
       [](allstarValidation& v) {
         // Days 6 to 12 are seven days in a row, so with hours 0 to 23 every weekday and hour is
         // tried.
         for (int day = 6; day <= 12; ++day) {
           for (int hour = 0; hour < 24; ++hour) EXPECT_TRUE(v.ValidateDateTime(At(day, hour, 0)));
         }
       },
       "00"},
      {"02000001: Saturday 23:00-23:59 only, Saturday 23:30 passes",
       [](Requirements& r) { r.date_time = "02000001"; },
       [](allstarValidation& v) { EXPECT_TRUE(v.ValidateDateTime(kSaturday2330)); }, "00"},
      {"02000001: Saturday 22:30 refused", [](Requirements& r) { r.date_time = "02000001"; },
       [](allstarValidation& v) { EXPECT_FALSE(v.ValidateDateTime(kSaturday2230)); }, "02"},
      {"02000001: Sunday 23:30 refused", [](Requirements& r) { r.date_time = "02000001"; },
       [](allstarValidation& v) { EXPECT_FALSE(v.ValidateDateTime(kSunday2330)); }, "02"},
      {"199250311: wildcard, prefix and exact entries", nullptr,
       [](allstarValidation& v) {
         // "199" allows every code starting "1", even "1" itself; "250" ends in 50, a multiple of
         // 10, so it allows codes starting "25"; "311" ends in 11 and allows only "311". "2" and
         // "" match no entry.
         EXPECT_TRUE(v.IsProductAllowed("105"));
         EXPECT_TRUE(v.IsProductAllowed("1"));
         EXPECT_TRUE(v.IsProductAllowed("257"));
         EXPECT_TRUE(v.IsProductAllowed("311"));
         EXPECT_FALSE(v.IsProductAllowed("312"));
         EXPECT_FALSE(v.IsProductAllowed("2"));
         EXPECT_FALSE(v.IsProductAllowed(""));
         // Only a 3-character code starting "1" is wet stock, so "10" is not.
         EXPECT_TRUE(v.IsWetStockProduct("105"));
         EXPECT_FALSE(v.IsWetStockProduct("257"));
         EXPECT_FALSE(v.IsWetStockProduct("10"));
       },
       "00"},
      {"an entry whose tail is not a number is a two-character prefix",
       [](Requirements& r) { r.products = "3AB"; },
       [](allstarValidation& v) {
         // "AB" is not a number, so "3AB" allows codes starting "3A" and not "3B7".
         EXPECT_TRUE(v.IsProductAllowed("3A7"));
         EXPECT_FALSE(v.IsProductAllowed("3B7"));
       },
       "00"},
      {"volume 0 is no limit", nullptr,
       [](allstarValidation& v) { EXPECT_TRUE(v.ValidateMaxFillVolume(99999)); }, "00"},
      {"a maximum of 50 accepts 50", [](Requirements& r) { r.max_volume = 50; },
       [](allstarValidation& v) { EXPECT_TRUE(v.ValidateMaxFillVolume(50)); }, "00"},
      {"a maximum of 50 refuses 51", [](Requirements& r) { r.max_volume = 50; },
       [](allstarValidation& v) { EXPECT_FALSE(v.ValidateMaxFillVolume(51)); }, "20"},
      {"volumes above 32767 are compared whole", [](Requirements& r) { r.max_volume = 40000; },
       [](allstarValidation& v) {
         // 40000 does not fit in 16 bits; both calls share one object, so 0x20 comes from 40001
         // alone.
         EXPECT_TRUE(v.ValidateMaxFillVolume(39999));
         EXPECT_FALSE(v.ValidateMaxFillVolume(40001));
       },
       "20"},
      {"no sold product", nullptr,
       [](allstarValidation& v) { EXPECT_FALSE(v.ValidateProductCodes({}, 0)); }, "04"},
      {"one product not allowed refuses the sale", [](Requirements& r) { r.products = "199"; },
       [](allstarValidation& v) {
         // "400" matches no entry of "199"; one refused code sets 0x04 whatever the others are.
         EXPECT_FALSE(v.ValidateProductCodes({"400", "105"}, 2));
       },
       "04"},
      {"every product allowed", [](Requirements& r) { r.products = "199"; },
       [](allstarValidation& v) {
         EXPECT_TRUE(v.ValidateProductCodes({"105", "110"}, 2));
       },
       "00"},
      {"registration compared without spaces and case",
       [](Requirements& r) { r.registration = "AB12 CDE"; },
       [](allstarValidation& v) {
         // Spaces and case are dropped on both sides, so "AB12 CDE" and " AB 12 CDE " both compare
         // as "AB12CDE".
         EXPECT_TRUE(v.ValidateRegistration("ab12cde"));
         EXPECT_TRUE(v.ValidateRegistration(" AB 12 CDE "));
       },
       "00"},
      {"another registration", [](Requirements& r) { r.registration = "AB12 CDE"; },
       [](allstarValidation& v) { EXPECT_FALSE(v.ValidateRegistration("AB12CDF")); }, "08"},
      {"a card without a registration accepts any", nullptr,
       [](allstarValidation& v) { EXPECT_TRUE(v.ValidateRegistration("XYZ")); }, "00"},
      {"another supplementary id", [](Requirements& r) { r.supplementary_id = "d 7"; },
       [](allstarValidation& v) {
         // The card's "d 7" compares as "D7"; "D8" sets 0x10.
         EXPECT_TRUE(v.ValidateSupplementaryId("D7"));
         EXPECT_FALSE(v.ValidateSupplementaryId("D8"));
       },
       "10"},
      {"products and volume both failing",
       [](Requirements& r) {
         r.products = "199";
         r.max_volume = 10;
       },
       [](allstarValidation& v) {
         // 0x04 from the products and 0x20 from the volume combine to "24"; the passing checks add
         // no bit.
         EXPECT_FALSE(v.ValidateProductCodes({"400"}, 1));
         EXPECT_TRUE(v.ValidateRegistration("ANY"));
         EXPECT_TRUE(v.ValidateSupplementaryId("ANY"));
         EXPECT_TRUE(v.ValidateCountryCode(""));
         EXPECT_TRUE(v.ValidateDateTime(kSaturday2330));
         EXPECT_FALSE(v.ValidateMaxFillVolume(11));
       },
       "24"},
  };
  // Each case gets fresh Requirements and a fresh object; a null setup keeps the defaults. The
  // load must succeed before the checks run, and the results are read after them since a failure
  // only ever adds a bit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Requirements r;
    if (c.setup) c.setup(r);
    allstarValidation v;
    ASSERT_EQ(r.Load(v), 0) << v.strErrorMessage();
    c.check(v);
    EXPECT_EQ(v.strValidationResults(), c.results);
  }
}

TEST_F(AllstarValidationTest, ProductCodesAreLoggedWithTheirAnswers) {
  allstarValidation v;
  Requirements r;
  r.products = "199";
  ASSERT_EQ(r.Load(v), 0);
  // Each code is logged and then its answer. The second call logs "400" and "Found=False" but
  // nothing for the "105" after it, so checking stops at the first refused code.
  EXPECT_TRUE(v.ValidateProductCodes({"105", "110"}, 2));
  EXPECT_FALSE(v.ValidateProductCodes({"400", "105"}, 2));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"105", "Found=True", "110", "Found=True", "400",
                                               "Found=False"}));
}

TEST_F(AllstarValidationTest, RefusedRequirementsChangeNothing) {
  const struct {
    const char* why;
    std::function<void(Requirements&)> setup;
    int32_t code;
    std::string text, line;
  } cases[] = {
      {"validation data of 3 characters", [](Requirements& r) { r.validation_data = "C08"; }, 30271,
       "Invalid allstar validation data",
       "Validation Data value length is invalid. Should be 2 hex chars. value=C08"},
      {"lower-case validation data", [](Requirements& r) { r.validation_data = "c088"; }, 30271,
       "Invalid allstar validation data",
       "Validation Data value length is invalid. Should be 2 hex chars. value=c088"},
      {"restriction of 7 characters", [](Requirements& r) { r.date_time = "FEFFFFF"; }, 30272,
       "Invalid allstar date/time restriction",
       "DateTime Restriction value length is invalid. Should be 8 hex chars. value=FEFFFFF"},
      {"restriction with a G", [](Requirements& r) { r.date_time = "FEFFFFFG"; }, 30272,
       "Invalid allstar date/time restriction",
       "DateTime Restriction value length is invalid. Should be 8 hex chars. value=FEFFFFFG"},
      {"product list of 4 characters", [](Requirements& r) { r.products = "1992"; }, 30272,
       "Invalid allstar allowed product list",
       "Allowed product value length is invalid. Should be >0 and mod 3=0. value=1992"},
      {"empty product list", [](Requirements& r) { r.products = ""; }, 30272,
       "Invalid allstar allowed product list",
       "Allowed product value length is invalid. Should be >0 and mod 3=0. value="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    allstarValidation v;
    Requirements first;
    // This load differs from the defaults in every field a refused load could touch, and the
    // failed registration leaves 0x08 set, so any reset or partial load would show in the checks
    // below.
    first.validation_data = "C088";
    first.date_time = "02000001";
    first.products = "311";
    first.registration = "AB1";
    first.commercial = true;
    ASSERT_EQ(first.Load(v), 0);
    v.ValidateRegistration("OTHER");

    // Started after the first load, so only the refused load's line is counted.
    testsupport::LogFileCapture capture(dir_.path());
    Requirements r;
    c.setup(r);
    EXPECT_EQ(r.Load(v), 1);
    EXPECT_EQ(v.lErrorCode(), c.code);
    EXPECT_EQ(v.strErrorMessage(), c.text);
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The log text of the refused part with the refused value appended; lower-case "c088" is
    // refused like a wrong length.
    EXPECT_TRUE(lines[0].ends_with("Error Code=0, Error Message=" + c.line)) << lines[0];

    // Everything loaded first still holds.
    EXPECT_FALSE(v.PromptForField(0x08));
    EXPECT_TRUE(v.IsProductAllowed("311"));
    EXPECT_FALSE(v.IsProductAllowed("105"));
    EXPECT_TRUE(v.ValidateDateTime(kSaturday2330));
    EXPECT_TRUE(v.bCommercialFuel());
    EXPECT_EQ(v.strValidationResults(), "08");
  }
}

TEST(AllstarCardDigestTest, OneCardOneDigestNeverTheNumber) {
  QVClientTransInfo keyed, swiped, other, none;
  keyed.strPAN = "7000123456789012";
  swiped.strTrack2Data = ";7000123456789012=2812101?";
  other.strPAN = "7000123456789013";
  const std::string digest = AllstarCardDigest(keyed);
  // 64 characters, and the card number does not appear in them.
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find("7000123456789012"), std::string::npos);
  // A swiped record with the same card number as the keyed one gives the same digest, another
  // number a different one, and a record with neither field an empty text.
  EXPECT_EQ(AllstarCardDigest(swiped), digest) << "the track's card number, without sentinel";
  EXPECT_NE(AllstarCardDigest(other), digest);
  EXPECT_EQ(AllstarCardDigest(none), "");
}

}  // namespace
}  // namespace qvclient
