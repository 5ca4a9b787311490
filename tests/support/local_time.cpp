/*
 * Sets TZ through a scoped environment change and calls tzset so the C library rereads the zone,
 * both on entry and on exit.
 */
#include "tests/support/local_time.h"

#include <time.h>

namespace testsupport {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  zone_.emplace("TZ", zone);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  zone_.reset();
  ::tzset();
}

FixedLocalTime::FixedLocalTime(std::time_t when) {
  clock_->SetWall(platform::WallClock::from_time_t(when));
}

}  // namespace testsupport
