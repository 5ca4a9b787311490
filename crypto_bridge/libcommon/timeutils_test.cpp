/*
 * Tests the date and time helpers against a fixed wall clock: the fixture sets it to kSaturday
 * plus 123 milliseconds before each test, and SetWall or Advance move it. The expected values
 * treat local time as UTC, so midnight is kSaturdayMidnight and kSaturday lies 16 hours, 15
 * minutes and 53 seconds after it. log_ records what the code logs, so each test also checks which
 * error texts appeared.
 */
#include "crypto_bridge/libcommon/timeutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 2026-12-12 16:15:53 UTC, a Saturday, day 346 of the year.
constexpr time_t kSaturday = 1797092153;
constexpr time_t kSaturdayMidnight = 1797033600;
constexpr int64_t kHour = 3600;

class TimeUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWall(kSaturday, 123); }
  void SetWall(time_t seconds, int millis) {
    clock_.clock().SetWall(platform::WallClock::time_point(std::chrono::seconds(seconds) +
                                                           std::chrono::milliseconds(millis)));
  }
  // Wraps the string overload of GetDate and checks that it succeeded.
  std::string Date(time_t when, const char* format) {
    std::string out;
    EXPECT_EQ(GetDate(when, format, out), 0);
    return out;
  }
  testsupport::FixedLocalTime clock_{kSaturday};
  LogRecorder log_;
};

TEST_F(TimeUtilsTest, FormatterReplacesCodesInOrder) {
  struct Case {
    time_t when;
    const char* format;
    const char* expected;
  };
  // The cases cover padded and unpadded codes, names, a literal word whose letters are codes, and
  // 12-hour times at 00:30, 12:30 and 13:05, where hours 0 and 12 both show as 12 and hour 13
  // shows as " 1".
  const Case cases[] = {
      {kSaturday, "yyyyMMdd-HHmmss", "20261212-161553"},
      {kSaturday, nullptr, "Saturday, 12th December, 2026"},
      {kSaturday - 7 * 24 * kHour, "", "Saturday,  5th December, 2026"},  // "d" pads with a space
      {kSaturday, "ddd dd MMM yy jjj", "Sat 12 Dec 26 346"},
      {kSaturday, "d/M/yyyy H:m:s", "12/12/2026 16:15:53"},
      {kSaturday, "dddd MMMM", "Saturday December"},  // names never meet the codes
      // Letters of literal words are codes too: "mm" first, then "d".
      {kSaturday, "dummy", "12u15y"},
      {kSaturdayMidnight + 30 * 60, "hh:mm ap", "12:30 am"},
      {kSaturdayMidnight + 12 * kHour + 30 * 60, "hh:mm AP", "12:30 PM"},
      {kSaturdayMidnight + 13 * kHour + 5 * 60, "h:mm ap", " 1:05 pm"},
  };
  // The format is printed on failure, with "(null)" for the default-format case.
  for (const Case& c : cases)
    EXPECT_EQ(Date(c.when, c.format), c.expected) << (c.format ? c.format : "(null)");
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(TimeUtilsTest, OrdinalSuffixes) {
  for (int day : {1, 21, 31}) EXPECT_STREQ(GetOrdinalSuffix(day), "st") << day;
  for (int day : {2, 22}) EXPECT_STREQ(GetOrdinalSuffix(day), "nd") << day;
  for (int day : {3, 23}) EXPECT_STREQ(GetOrdinalSuffix(day), "rd") << day;
  for (int day : {4, 11, 12, 13, 20, 30}) EXPECT_STREQ(GetOrdinalSuffix(day), "th") << day;
  // Eleven days before 12 December is the 1st: "d" pads it to " 1" and "nn" adds "st".
  EXPECT_EQ(Date(kSaturday - 11 * 24 * kHour, "dnn"), " 1st");
}

TEST_F(TimeUtilsTest, BufferFormatterKnowsSecondsAndRefusesWhatDoesNotFit) {
  char buffer[32];
  // Only the buffer overload knows "ttttt", which gives the raw seconds.
  EXPECT_EQ(GetDate(kSaturday, "ttttt-yy", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "1797092153-26");

  // Refused before any conversion: the format itself is 8 characters and needs a ninth place for
  // the terminator.
  EXPECT_EQ(GetDate(kSaturday, "yyyyMMdd", buffer, 8), -1);
  // "dddd" is four characters but the name is eight.
  EXPECT_EQ(GetDate(kSaturday, "dddd", buffer, 6), -1);
  // The refusals after the argument check leave the buffer empty.
  EXPECT_STREQ(buffer, "");
  // A negative time and a null buffer are both refused as null arguments.
  EXPECT_EQ(GetDate(-1, "yy", buffer, sizeof buffer), -1);
  EXPECT_EQ(GetDate(kSaturday, "yy", nullptr, 4), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("buffer of 8 not big enough, should be at least 8.",
                                        "buffer of 6 not big enough, should be at least 9.",
                                        "Null value(s) passed to GetDate().",
                                        "Null value(s) passed to GetDate()."));
  // The buffer-size error carries the NoDate flag.
  EXPECT_EQ(log_.Entries()[0].flags & NoDate, NoDate);
}

TEST_F(TimeUtilsTest, ParserReadsFixedFields) {
  EXPECT_EQ(GetTime("20261212161553", "yyyyMMddHHmmss"), kSaturday);
  // Literal words between the codes are passed over by position; with no seconds code the seconds
  // are 0, hence 53 less.
  EXPECT_EQ(GetTime("on 12/Dec/2026 at 16:15", "on dd/MMM/yyyy at HH:mm"), kSaturday - 53);
  // Fields sit where their codes sit in the format, whatever the name's length.
  EXPECT_EQ(GetTime("12Dec 2026", "ddMMMMyyyy"), kSaturdayMidnight);
  // Day 60 of a leap year is 29 February.
  EXPECT_EQ(GetTime("2024060", "yyyyjjj"), GetTime("20240229", "yyyyMMdd"));
  // Parts the format leaves out keep today and midnight.
  EXPECT_EQ(GetTime("1615", "HHmm"), kSaturdayMidnight + 16 * kHour + 15 * 60);

  std::tm t{};
  // Two-digit years around the 60 boundary; the rest of the date is today's, so only the year is
  // compared, read back with gmtime_r.
  for (auto [digits, year] : {std::pair{"59", 2059}, {"60", 1960}, {"00", 2000}}) {
    const time_t when = GetTime(digits, "yy");
    gmtime_r(&when, &t);
    EXPECT_EQ(t.tm_year + 1900, year) << digits;
  }
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(TimeUtilsTest, DateWithoutYearIsTheMostRecentOne) {
  SetWall(1796083200, 0);                          // 1 December 2026
  EXPECT_EQ(GetTime("1212", "MMdd"), 1765497600);  // 12 December 2025
  SetWall(1797724800, 0);                          // 20 December 2026
  EXPECT_EQ(GetTime("1212", "MMdd"), kSaturdayMidnight);
  // Today itself is not in the future.
  SetWall(kSaturday, 0);
  EXPECT_EQ(GetTime("1212", "MMdd"), kSaturdayMidnight);
}

TEST_F(TimeUtilsTest, ParserRefusals) {
  // Seven digits end inside the "dd" field, so the whole parse is refused.
  EXPECT_EQ(GetTime("2026121", "yyyyMMdd"), 0);
  // An empty text counts as a null argument.
  EXPECT_EQ(GetTime("", "yyyy"), 0);
  EXPECT_EQ(GetTime("2026", nullptr), 0);
  EXPECT_THAT(log_.Texts(), ElementsAre("Text '2026121' too short for format 'yyyyMMdd'.",
                                        "Null value(s) passed to GetTime().",
                                        "Null value(s) passed to GetTime()."));
}

TEST_F(TimeUtilsTest, MonthNamesByTheirFirstThreeLetters) {
  // Only the first three letters count, so "Decimal" is taken as December.
  EXPECT_EQ(GetMonthOfYear("Decimal"), 11);
  EXPECT_EQ(GetMonthOfYear("January"), 0);
  // Case matters, and three letters are needed.
  EXPECT_EQ(GetMonthOfYear("dec"), -1);
  EXPECT_EQ(GetMonthOfYear("De"), -1);
  EXPECT_EQ(GetMonthOfYear(nullptr), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to GetMonthOfYear()."));
}

TEST_F(TimeUtilsTest, JulianDays) {
  struct Case {
    int year, julian, month, day;
  };
  // Each case is a year, a day of the year, the expected month index and the day: day 60 is 29
  // February in leap years, 00 included, and 1 March otherwise; day 366 of a non-leap year gives
  // month 12, and day 0 gives month -1, day 31.
  const Case cases[] = {
      {4, 60, 1, 29}, {5, 60, 2, 1},    {0, 60, 1, 29},   {5, 31, 0, 31},  {5, 32, 1, 1},
      {5, 1, 0, 1},   {5, 365, 11, 31}, {4, 366, 11, 31}, {5, 366, 12, 1}, {5, 0, -1, 31},
  };
  for (const Case& c : cases) {
    // Start values of 99 show that every case sets both outputs.
    int month = 99, day = 99;
    JulianToMonthDay(c.year, c.julian, month, day);
    EXPECT_EQ(month, c.month) << c.year << "/" << c.julian;
    EXPECT_EQ(day, c.day) << c.year << "/" << c.julian;
  }
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Refused input leaves month and day as they were.
  int month = 7, day = 8;
  JulianToMonthDay(100, 10, month, day);
  JulianToMonthDay(5, 367, month, day);
  JulianToMonthDay(5, -1, month, day);
  EXPECT_EQ(month, 7);
  EXPECT_EQ(day, 8);
  EXPECT_THAT(log_.Texts(), ElementsAre("JulianToMonthDay: Invalid twoDigitYear.",
                                        "JulianToMonthDay: Invalid julianDay.",
                                        "JulianToMonthDay: Invalid julianDay."));
}

TEST_F(TimeUtilsTest, ExpandYear) {
  const std::pair<int, int> cases[] = {{0, 2000},  {59, 2059}, {60, 1960},
                                       {99, 1999}, {100, 100}, {2026, 2026}};
  for (auto [in, out] : cases) EXPECT_EQ(ExpandYear(in), out) << in;
}

TEST_F(TimeUtilsTest, TimeStampsAndStartOfDay) {
  std::string out;
  GetTimestamp(out);
  EXPECT_EQ(out, "20261212-161553-123");
  GetCsvTimestamp(out);
  EXPECT_EQ(out, "2026/12/12,16:15:53.123,");
  // With 0, the start of today is used.
  EXPECT_EQ(GetStartOfDay(0), kSaturdayMidnight);
  EXPECT_EQ(GetStartOfDay(kSaturday - 24 * kHour), kSaturdayMidnight - 24 * kHour);
  EXPECT_EQ(GetSecondsSinceMidnight(0), kSaturday - kSaturdayMidnight);
  EXPECT_EQ(GetSecondsSinceMidnight(kSaturdayMidnight + 5), 5);
}

TEST_F(TimeUtilsTest, MillisecondArithmetic) {
  TTime start;
  GetNow(start);
  EXPECT_EQ(start.seconds, static_cast<uint32_t>(kSaturday));
  EXPECT_EQ(start.milliseconds, 123u);
  clock_.clock().Advance(std::chrono::milliseconds(1500));
  // Advancing the clock by 1500 ms gives exactly that elapsed time.
  EXPECT_EQ(start.ElapsedMs(), 1500);
  // 53.623 to 55.100 crosses a second boundary.
  TTime later{static_cast<uint32_t>(kSaturday + 2), 100};
  EXPECT_EQ(start.DifferenceMs(later), 1977);
  EXPECT_EQ(start.DifferenceMs(start), 0);
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // A start later than the time compared against gives 0 and one log text each.
  EXPECT_EQ(later.ElapsedMs(), 0);
  EXPECT_EQ(later.DifferenceMs(start), 0);
  EXPECT_THAT(log_.Texts(), ElementsAre("Time compared against is in the future.",
                                        "Time compared against is in the future."));
}

TEST_F(TimeUtilsTest, CompareBySecondsThenMilliseconds) {
  // a and b differ only in milliseconds; b and c differ in seconds.
  const TTime a{10, 500}, b{10, 501}, c{11, 0}, a2{10, 500};
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(b.Compare(c), -1);
  EXPECT_EQ(a.Compare(a2), 0);
  EXPECT_TRUE(a == a2);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(c > b && a < b);
  TTime cleared = c;
  // Clear resets both parts, so the result equals a default TTime.
  cleared.Clear();
  EXPECT_EQ(cleared, TTime{});
}

}  // namespace
}  // namespace vanticrypt
