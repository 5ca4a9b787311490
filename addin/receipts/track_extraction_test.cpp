/*
 * Tests ExtractSwipedTrack with the standard sentinels and with other sentinels set in the
 * settings, and tests FindLastOccurrence on its own. The fixture resets the settings before and
 * after each test, so one test's sentinels never reach another.
 */
#include "addin/receipts/track_extraction.h"

#include <gtest/gtest.h>

#include <string>

#include "addin/settings/settings_copies.h"

namespace ccaddin::CreditCardCommon {
namespace {

class TrackExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings().Reset(); }
  void TearDown() override { Settings().Reset(); }
  void Sentinels(const char* start, const char* end) {
    Settings().strTrackStartId = start;
    Settings().strTrackEndId = end;
  }
};

// kTrack1 holds no ";" but does end in "?", so typing it first puts an end before the first start.
constexpr const char* kTrack1 = "%B4761739001010119^CARDHOLDER/A^25121010000000000?";
constexpr const char* kTrack2 = "4761739001010119=2512101";

// The length cases sit on both sides of the limit: ";123456789012345678?" has 20 characters and
// ";1234567890123456789?" has 21.
TEST_F(TrackExtractionTest, StandardSentinelsTakeTheFirstTrackTwo) {
  Sentinels("3B", "3F");
  struct Case {
    std::string typed;
    std::string track;
    const char* why;
  } cases[] = {
      {std::string(";") + kTrack2 + "?", std::string(";") + kTrack2 + "?", "track 2 alone"},
      {";123456789012345678?", "", "20 characters are too few"},
      {";1234567890123456789?", ";1234567890123456789?", "21 are enough"},
      {std::string(kTrack1) + ";" + kTrack2 + "?", std::string(";") + kTrack2 + "?",
       "a track 1 typed first is passed over"},
      {std::string(";") + kTrack2 + "?;9999?", std::string(";") + kTrack2 + "?",
       "the first end after the first start"},
      {std::string(";") + kTrack2, "", "no end yet"},
      {std::string(kTrack2) + "?", "", "no start"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractSwipedTrack(c.typed), c.track) << c.why;
}

// The sentinels here are not the standard ones, even in the "3B"/"3f" case, so the last start and
// the last end are the ones taken.
TEST_F(TrackExtractionTest, OtherSentinelsTakeTheLastOfEach) {
  struct Case {
    const char* start;
    const char* end;
    std::string typed;
    std::string track;
    const char* why;
  } cases[] = {
      {"25", "5F", "%1111_%4761739001010119=2512_", ";4761739001010119=2512?",
       "the last start and the last end, framed as track 2"},
      {"25", "5F", "_%4761739001010119=2512101", "", "the end before the start"},
      {"2525", "5F", "x%%4761739001010119=2512_", ";4761739001010119=2512?",
       "a two-byte start is skipped whole"},
      {"3B", "3f", ";4761739001010119=2512101?", "", "a lower-case code converts to nothing"},
      {"2G", "5F", "%4761739001010119=2512101_", "", "a code that does not convert"},
      {"253", "5F", "%4761739001010119=2512101_", ";4761739001010119=2512101?",
       "a last single digit is ignored"},
  };
  for (const Case& c : cases) {
    Sentinels(c.start, c.end);
    EXPECT_EQ(ExtractSwipedTrack(c.typed), c.track) << c.why;
  }
}

// "abcabc" with "bc" matches at indexes 1 and 4, giving 5. "aaaa" with "aa" matches at 0 and 2,
// not 1, giving 3.
TEST(FindLastOccurrenceTest, CountsFromOneAndSkipsOverlaps) {
  struct Case {
    const char* text;
    const char* sought;
    int32_t position;
  } cases[] = {
      {"abcabc", "bc", 5}, {"aaaa", "aa", 3}, {"abc", "x", 0},
      {"", "a", 0},        {"abc", "", 0},    {"a", "a", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindLastOccurrence(c.text, c.sought), c.position) << c.text << " / " << c.sought;
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon
