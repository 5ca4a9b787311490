/*
 * Decides when the daily jobs run, using local broken-down times. The constructor keeps only jobs
 * with a valid HHMM and marks today as done when the bridge started at or past that minute. Due
 * compares each job's time and last run day with the time given, and LocalNow supplies that time
 * from the platform clock.
 */
#include "till_bridge/bridge_schedule.h"

#include "till_bridge/addin_names.h"

namespace halcyra {

namespace {

long DayOf(const std::tm& t) {
  // Gives a yyyymmdd number, so 14 Dec 2026 gives 20261214 and distinct days never compare equal.
  return (t.tm_year + 1900L) * 10000L + (t.tm_mon + 1) * 100L + t.tm_mday;
}
int32_t MinuteOf(const std::tm& t) {
  // Gives HHMM form, so 9:05 gives 905, which compares directly with the configured times.
  return t.tm_hour * 100 + t.tm_min;
}

}  // namespace

bool IsScheduledTime(int32_t hhmm) {
  return hhmm >= 0 && hhmm <= 2359 && hhmm % 100 <= 59;
}

BridgeSchedule::BridgeSchedule(int32_t tms_call_time, int32_t offline_submit_time,
                               const std::tm& started) {
  // Due reports tasks in this order, so the TMS call comes first.
  const std::pair<int32_t, int32_t> wanted[] = {
      {tms_call_time, TASK_DOTIMSCALL}, {offline_submit_time, TASK_UPLOADOFFLINETRANSACTIONS}};
  for (const auto& [time, task] : wanted) {
    if (!IsScheduledTime(time)) continue;
    // Started at or after the time: today's run is past.
    jobs_.push_back({time, task, MinuteOf(started) >= time ? DayOf(started) : -1});
  }
}

bool BridgeSchedule::Active() const {
  return !jobs_.empty();
}

std::vector<int32_t> BridgeSchedule::Due(const std::tm& now) {
  std::vector<int32_t> due;
  for (Job& job : jobs_) {
    // A check before the job's minute, or on a day it has already run, is skipped.
    if (MinuteOf(now) < job.time || job.last_day == DayOf(now)) continue;
    job.last_day = DayOf(now);
    due.push_back(job.task);
  }
  return due;
}

std::tm LocalNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace halcyra
