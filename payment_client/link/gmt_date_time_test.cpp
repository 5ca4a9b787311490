/*
 * Checks that the date and HHMMSS text follow UTC and not the local zone, by pinning a fake wall
 * clock at instants near midnight, the year's end and summer-time boundaries while the process
 * runs in a zone with summer time.
 */
#include "payment_client/link/gmt_date_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>

#include "platform/clock.h"
#include "tests/support/local_time.h"

namespace qvclient {
namespace {

using namespace std::chrono;

using ScopedZone = testsupport::ScopedTimeZone;

TEST(GmtDateTimeTest, UtcDateAndTimeWhateverTheLocalZone) {
  ScopedZone zone("Europe/London");  // one hour ahead of UTC in summer
  platform::ScopedFakeClock clock;
  struct Case {
    sys_days day;
    seconds time;
    QvDate date;
    const char* text;
    const char* why;
  } cases[] = {
      {2026y / 1 / 14, 23h + 59min + 59s, {2026, 1, 14}, "235959", "just before midnight"},
      {2026y / 1 / 15, 0h + 0min + 1s, {2026, 1, 15}, "000001", "just after midnight"},
      {2026y / 12 / 31, 23h + 30min + 15s, {2026, 12, 31}, "233015", "last day of the year"},
      {2026y / 7 / 1, 22h + 30min + 15s, {2026, 7, 1}, "223015", "summer time: local 23:30:15"},
      {2026y / 7 / 1,
       23h + 20min + 5s,
       {2026, 7, 1},
       "232005",
       "summer time: local 00:20:05 next day"},
  };
  for (const auto& c : cases) {
    // The extra 400 ms must be cut off, not rounded: 23:59:59.400 must still give 235959 on the
    // same day.
    clock->SetWall(sys_time<milliseconds>(c.day + c.time + 400ms));
    QvDate date;
    std::string text;
    ASSERT_EQ(TDateTime().GetGmtDateTime(date, text), 0) << c.why;
    // In the last case local time has already reached 2 July, so a date read from local time would
    // fail here while the UTC date stays 1 July.
    EXPECT_EQ(date, c.date) << c.why;
    EXPECT_EQ(text, c.text) << c.why;
  }
}

}  // namespace
}  // namespace qvclient
