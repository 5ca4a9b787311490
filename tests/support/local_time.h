// Local time for tests: the process's time zone for a scope, and a fixed
// local time (the fake clock with its wall time set, the zone UTC) for tests
// of dated log lines, file names and stamps.
#pragma once

#include <ctime>
#include <optional>

#include "platform/clock.h"
#include "tests/support/scoped_env.h"

namespace testsupport {

// The local time zone is `zone` (a TZ value) while this lives.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> zone_;
};

// While this lives, local time is UTC and the wall clock of the installed
// fake clock stands at `when` (it moves only when the test moves it).
class FixedLocalTime {
 public:
  explicit FixedLocalTime(std::time_t when);
  platform::FakeClock& clock() { return *clock_; }

 private:
  ScopedTimeZone zone_{"UTC0"};
  platform::ScopedFakeClock clock_;
};

// 05 Mar 2015 14:07:09 UTC, and the prefix common::Logging writes for it.
inline constexpr std::time_t kLogTime = 1425564429;
inline constexpr const char* kLogPrefix = "05 Mar 2015: 14:07:09 : ";

}  // namespace testsupport
