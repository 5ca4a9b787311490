/*
 * Tests the daily schedule by replaying a list of checks against each configured pair of times,
 * and checks that LocalNow reads the fixed platform clock.
 */
#include "till_bridge/bridge_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/local_time.h"
#include "till_bridge/addin_names.h"

namespace halcyra {
namespace {

constexpr int32_t kTms = TASK_DOTIMSCALL;
constexpr int32_t kOffline = TASK_UPLOADOFFLINETRANSACTIONS;

// 14 Dec 2026 at hh:mm local time (the zone is UTC under FixedLocalTime).
std::tm At(int day, int hh, int mm) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so these mean 2026 and December.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = hh;
  t.tm_min = mm;
  return t;
}

TEST(BridgeScheduleTest, JobsRunOnceADayAtTheFirstCheckAtOrAfterTheirTime) {
  struct Check {
    int day, hh, mm;
    std::vector<int32_t> due;
  };
  struct Case {
    std::string name;
    int32_t tms, offline;
    std::tm started;
    std::vector<Check> checks;
  };
  // In "midnight", a start at 23:58 on the 13th is at or after 0000, so the 13th counts as done
  // and the job first runs at 0000 on the 14th. In "never", 2400 and 1260 are not valid times, so
  // no job is kept. In "started after the time", 8:30 is past 0800 but before 0900, so only the
  // offline upload runs that day.
  const std::vector<Case> cases = {
      {"midnight", 0, -1, At(13, 23, 58), {{13, 23, 59, {}}, {14, 0, 0, {kTms}}, {14, 0, 1, {}}}},
      {"never", 2400, 1260, At(14, 0, 0), {{14, 12, 0, {}}, {14, 23, 59, {}}, {15, 13, 0, {}}}},
      {"equal times: TMS first",
       130,
       130,
       At(14, 1, 0),
       {{14, 1, 29, {}}, {14, 1, 30, {kTms, kOffline}}}},
      {"busy minute runs late, once",
       1000,
       1005,
       At(14, 9, 0),
       {{14, 9, 59, {}}, {14, 10, 7, {kTms, kOffline}}, {14, 10, 8, {}}}},
      {"next day",
       1000,
       -1,
       At(14, 9, 0),
       {{14, 10, 0, {kTms}}, {14, 23, 0, {}}, {15, 9, 59, {}}, {15, 10, 0, {kTms}}}},
      {"started after the time",
       800,
       900,
       At(14, 8, 30),
       {{14, 8, 31, {}}, {14, 9, 0, {kOffline}}, {15, 8, 0, {kTms}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeSchedule schedule(c.tms, c.offline, c.started);
    // Active is false only in the case whose two times are both invalid.
    EXPECT_EQ(schedule.Active(), c.name != "never");
    for (const Check& check : c.checks)
      EXPECT_EQ(schedule.Due(At(check.day, check.hh, check.mm)), check.due)
          << check.day << " " << check.hh << ":" << check.mm;
  }
}

TEST(BridgeScheduleTest, LocalNowReadsThePlatformClock) {
  testsupport::FixedLocalTime fixed(testsupport::kLogTime);  // 05 Mar 2015 14:07:09 UTC
  const std::tm now = LocalNow();
  EXPECT_EQ(now.tm_hour, 14);
  EXPECT_EQ(now.tm_min, 7);
  EXPECT_EQ(now.tm_mday, 5);
}

}  // namespace
}  // namespace halcyra
