/*
 * Tests TQVSwipeData against track strings and card configuration files written to a temporary
 * folder. The first two tests need no configuration: they cover cutting the track out of its
 * framing and the inputs that fail with 4200. The fixture points the global module parameters at
 * the folder, can install a scripted connection control, and looks a card up so cfg_ holds its
 * range and card type for GetTrack2Fields. The later tests cover field positions, start dates
 * worked out from a validity period, the AMEX service-code rule and tracks without "=".
 */
#include "payment_client/cards/swipe_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::CfgText;
using testing::Numbered;

// The same text as TQVSwipeData::kNoTrackDataText, written out here so the test pins the exact
// message.
constexpr char kNoTrack[] = "Failed retrieving Pan ans Expiry date from swiped data";

TEST(SwipeDataTest, TrackTwoWithASeparator) {
  const struct {
    const char* why;
    std::string input;
    const char* card;
    const char* expiry;
    const char* track;
  } cases[] = {
      {"sentinels", ";4111111111111111=25121011234567890?", "4111111111111111", "2512",
       "4111111111111111=25121011234567890"},
      {"track 1 in front", "%B4111111111111111^CARD/A^2512101?;4111111111111111=2512101123?",
       "4111111111111111", "2512", "4111111111111111=2512101123"},
      {"STX and ETX",
       "xx\x02"
       "4111111111111111=2512101\x03yy",
       "4111111111111111", "2512", "4111111111111111=2512101"},
      {"no sentinels", "4111111111111111=2512", "4111111111111111", "2512",
       "4111111111111111=2512"},
      {"start sentinel only", "ab;4111111111111111=25", "4111111111111111", "25",
       "4111111111111111=25"},
      {"second separator", ";41=2512=99?", "41", "2512", "41=2512=99"},
  };
  // In every case the framing is gone from strTrack2Data, and the card number runs to the first
  // "=". The expiry date is at most four characters after it, as "25" shows. In "track 1 in front"
  // the ";" of track 2 is found first and its "?" ends the cut. A second "=" stays in the kept
  // track.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TQVSwipeData swipe;
    // ASSERT ends the case when parsing fails and prints the stored message.
    ASSERT_EQ(swipe.GetTrack2Data(c.input), 0) << swipe.strErrorMessage();
    EXPECT_EQ(swipe.strCardNumber(), c.card);
    EXPECT_EQ(swipe.strExpiryDate(), c.expiry);
    EXPECT_EQ(swipe.strTrack2Data(), c.track);
    EXPECT_EQ(swipe.lErrorCode(), 0);
  }
}

TEST(SwipeDataTest, NoUsableTrackFails) {
  // The inputs are: empty; "?" before "=", so the cut has no separator; ETX before "="; no "=" and
  // no leading ";"; and no "=" with no card configuration to give a length.
  for (const std::string input : {"", ";4111111111111111?=2512",
                                  "\x02"
                                  "4111\x03=2512",
                                  "4111111111111111", ";4111111111111111251210112345?"}) {
    SCOPED_TRACE(input);
    TQVSwipeData swipe;
    EXPECT_EQ(swipe.GetTrack2Data(input), 1);
    EXPECT_EQ(swipe.lErrorCode(), 4200);
    EXPECT_EQ(swipe.strErrorMessage(), kNoTrack);
    // A failure leaves the card number unset.
    EXPECT_EQ(swipe.strCardNumber(), "");
  }
}

class SwipeDataFieldsTest : public ::testing::Test {
 protected:
  // The module state is global, so SetUp installs parameters for this test's folder. TearDown
  // removes both the parameters and the connection control so later tests start without them.
  void SetUp() override {
    QVClient::State().oParms = std::make_unique<QVClientParms>();
    QVClient::State().oParms->strOfflineConfigFileLocation = dir_.path();
  }
  void TearDown() override {
    QVClient::State().oParms.reset();
    QVClient::State().oConnectionControl.reset();
  }
  // A card range of 16-digit cards of `scheme` and its card type with the
  // issue-number position and length, validity and start-date positions.
  void CardType(const std::string& positions, const std::string& scheme = "VISA",
                const std::string& file = "M100.cfg") {
    // The card-range row describes 16-digit cards under `scheme`. The card-type row takes the four
    // comma-separated positions the caller passes.
    testsupport::WriteText(dir_ / file,
                           CfgText({{"CARDRANGE", Numbered({scheme + ",411111,411111,16,16,C,T1"})},
                                    {"CARDTYPE", Numbered({"T1," + positions + ",63"})}}));
    // The lookup for M100 and C7 fills cfg_ with the range and card type that GetTrack2Fields
    // reads.
    ASSERT_EQ(cfg_.GetCardInfo(dir_.path(), "M100", "C7", "4111111111111111", "", false, false), 0);
  }
  // The logged-in ids the controller answers.
  void LoggedIn(const std::string& merchant, const std::string& client) {
    // Installed as the module's connection control, it answers the current merchant and client ids
    // with these values.
    auto control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
    control->merchant_id = merchant;
    control->client_id = client;
    QVClient::State().oConnectionControl = control;
  }

  testsupport::TempFolder dir_;
  TQVCardConfiguration cfg_;
};

TEST_F(SwipeDataFieldsTest, FieldsAtTheCardTypesPositions) {
  // After "=": 2512 101 then the discretionary data from position 8.
  const std::string track =
      ";4111111111111111=2512101"
      "0123456789?";
  const struct {
    const char* why;
    const char* positions;  // issue position, issue length, validity, start date
    const char* issue;
    const char* start;
  } cases[] = {
      {"none", "0,0,0,0", "", ""},
      {"issue number", "8,2,0,0", "01", ""},
      {"issue number length 0", "8,0,0,0", "", ""},
      {"issue number past the end", "17,2,0,0", "9", ""},
      {"start date", "0,0,0,10", "", "2345"},
      {"start date wins", "0,0,8,10", "", "2345"},
      {"field past the end", "0,0,0,30", "", ""},
      {"not numbers", "x,2,y,z", "", ""},
  };
  // Each case rewrites the configuration file and repeats the lookup before parsing. "issue number
  // past the end" at position 17 finds only the last character, "9". "start date wins" takes
  // "2345" from position 10 although a validity position is set. "not numbers" behaves like no
  // positions and does not fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CardType(c.positions);
    TQVSwipeData swipe;
    ASSERT_EQ(swipe.GetTrack2Data(track), 0);
    ASSERT_EQ(swipe.GetTrack2Fields(swipe.strTrack2Data(), cfg_, swipe.strExpiryDate()), 0)
        << swipe.strErrorMessage();
    EXPECT_EQ(swipe.strIssueNo(), c.issue);
    EXPECT_EQ(swipe.strStartDate(), c.start);
    // The service code "101" is read in every case, whatever positions the card type has.
    EXPECT_EQ(swipe.strServiceCode(), "101");
    // The kept track has lost both sentinels.
    EXPECT_EQ(swipe.strTrack2Data(), "4111111111111111=25121010123456789");
  }
}

TEST_F(SwipeDataFieldsTest, StartDateFromTheValidityPeriod) {
  const struct {
    const char* validity;
    const char* expiry;
    const char* start;
  } cases[] = {
      {"36", "2512", "2301"}, {"13", "2512", "2412"}, {"01", "2512", "2512"},
      {"12", "2601", "2502"}, {"24", "6101", "5902"}, {"06", "0103", "0010"},
      {"03", "2513", "2511"},  // month 13 is January 2026
  };
  // Validity position 8 is the pair right after the service code.
  CardType("0,0,8,0");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.validity) + " " + c.expiry);
    TQVSwipeData swipe;
    // The track is built from the expiry, the service code "101" and then the validity pair, so
    // the pair lands at position 8. For example, "12" with "2601" steps back 11 months from
    // January 2026 to February 2025, giving "2502".
    const std::string track = std::string("4111111111111111=") + c.expiry + "101" + c.validity;
    ASSERT_EQ(swipe.GetTrack2Fields(track, cfg_, c.expiry), 0) << swipe.strErrorMessage();
    EXPECT_EQ(swipe.strStartDate(), c.start);
  }

  // A non-digit validity or expiry makes the start-date step fail. The test expects code 30000 and
  // a "Type mismatch" message naming the class and method.
  for (const auto& [validity, expiry] : {std::pair{"x1", "2512"}, std::pair{"36", "25x2"}}) {
    SCOPED_TRACE(std::string(validity) + " " + expiry);
    TQVSwipeData swipe;
    const std::string track = std::string("4111111111111111=2512101") + validity;
    EXPECT_EQ(swipe.GetTrack2Fields(track, cfg_, expiry), 1);
    EXPECT_EQ(swipe.lErrorCode(), 30000);
    EXPECT_EQ(swipe.strErrorMessage(), "TQVSwipeData.GetStartDate() Failed - Type mismatch");
    // The service code is read after the start date, so it stays empty.
    EXPECT_EQ(swipe.strServiceCode(), "") << "the steps after it did not run";
  }
}

TEST_F(SwipeDataFieldsTest, AmexKeepsOnlyChipAndInternationalServiceCodes) {
  const struct {
    const char* scheme;
    const char* code;
    const char* kept;
  } cases[] = {
      {"AMEX", "701", ""},    {"amex", "501", ""},    {"AMEX", "201", "201"},
      {"AMEX", "101", "101"}, {"Amex", "601", "601"}, {"VISA", "701", "701"},
  };
  // For AMEX in any letter case, codes starting with 7 or 5 are cleared; other schemes keep every
  // code.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.code);
    CardType("0,0,0,0", c.scheme);
    TQVSwipeData swipe;
    ASSERT_EQ(swipe.GetTrack2Fields(std::string("4111111111111111=2512") + c.code, cfg_, "2512"),
              0);
    EXPECT_EQ(swipe.strServiceCode(), c.kept);
  }
  CardType("0,0,0,0", "AMEX");
  TQVSwipeData swipe;
  // A track ending two characters after "=" leaves no service code to read, so the empty check
  // applies.
  ASSERT_EQ(swipe.GetTrack2Fields("4111111111111111=25", cfg_, "25"), 0);
  EXPECT_EQ(swipe.strServiceCode(), "");
}

TEST_F(SwipeDataFieldsTest, TrackWithoutSeparatorIsSplitByTheCardRangeLength) {
  // Logged in as the merchant and client the card lookup used, so the split by card range finds
  // the configuration.
  LoggedIn("M100", "C7");
  CardType("8,2,0,0");
  const std::string input = ";4111111111111111251210112345678?";
  TQVSwipeData swipe;
  ASSERT_EQ(swipe.GetTrack2Data(input), 0) << swipe.strErrorMessage();
  EXPECT_EQ(swipe.strCardNumber(), "4111111111111111");
  EXPECT_EQ(swipe.strExpiryDate(), "2512");
  EXPECT_EQ(swipe.strServiceCode(), "101");
  // strTrack2Data keeps the input whole, sentinels included.
  EXPECT_EQ(swipe.strTrack2Data(), input);

  // Counted from the end of the card number as if a separator stood there.
  ASSERT_EQ(swipe.GetTrack2Fields(swipe.strTrack2Data(), cfg_, swipe.strExpiryDate()), 0);
  EXPECT_EQ(swipe.strServiceCode(), "101");
  // Position 8 with length 2, counted from the end of the card number, gives "12".
  EXPECT_EQ(swipe.strIssueNo(), "12");

  TQVSwipeData unframed;
  // Without the leading ";" the text looked up is empty, and the split fails.
  EXPECT_EQ(unframed.GetTrack2Data(input.substr(1)), 1) << "no leading ';': nothing to read";
  EXPECT_EQ(unframed.lErrorCode(), 4200);
}

TEST_F(SwipeDataFieldsTest, TrackWithoutSeparatorReadsTheLoggedInClientsFile) {
  const std::string input = ";4111111111111111251210112345678?";
  // Per-client configuration is on and only M100-C7.cfg is written. The split therefore succeeds
  // only for that merchant and client pair; without a control the ids are empty.
  QVClient::State().oParms->bOfflineConfigFilePerClient = true;
  CardType("0,0,0,0", "VISA", "M100-C7.cfg");
  const struct {
    bool logged_in;
    const char* merchant;
    const char* client;
    int32_t result;
  } cases[] = {
      {true, "M100", "C7", 0},
      {true, "M100", "C8", 1},
      {true, "M200", "C7", 1},
      {false, "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.merchant) + "-" + c.client);
    QVClient::State().oConnectionControl.reset();
    if (c.logged_in) LoggedIn(c.merchant, c.client);
    TQVSwipeData swipe;
    EXPECT_EQ(swipe.GetTrack2Data(input), c.result);
    EXPECT_EQ(swipe.lErrorCode(), c.result == 0 ? 0 : 4200);
  }
  // With no parameters the folder is empty and no configuration is found.
  QVClient::State().oParms.reset();
  TQVSwipeData swipe;
  EXPECT_EQ(swipe.GetTrack2Data(input), 1) << "no configuration: no folder";
  EXPECT_EQ(swipe.lErrorCode(), 4200);
}

}  // namespace
}  // namespace qvclient
