// The bridge's daily jobs: the TMS call and the upload of offline
// transactions, each at a local time HHMM (-1 or an impossible time:
// never). Checked once a minute: a job runs at the first check at or after
// its time on a day it has not yet run, so a loop that was busy through
// that minute runs it late, once. A bridge started after a job's time
// leaves it for the next day. When both are due, the TMS call goes first.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/clock.h"

namespace halcyra {

inline constexpr platform::Millis kScheduleInterval{60000};

// True for 0000 to 2359 with minutes up to 59.
bool IsScheduledTime(int32_t hhmm);

class BridgeSchedule {
 public:
  // `started` is the local time the bridge started.
  BridgeSchedule(int32_t tms_call_time, int32_t offline_submit_time, const std::tm& started);

  // Whether the schedule has anything to do at all.
  bool Active() const;
  // The tasks due at local time `now`, in the order to run
  // (TASK_DOTIMSCALL, then TASK_UPLOADOFFLINETRANSACTIONS); each is marked
  // run for the day.
  std::vector<int32_t> Due(const std::tm& now);

 private:
  struct Job {
    int32_t time;
    int32_t task;
    long last_day;  // the day it last ran (or was left for), -1 none
  };
  std::vector<Job> jobs_;
};

// The local time of the platform clock's wall time.
std::tm LocalNow();

}  // namespace halcyra
