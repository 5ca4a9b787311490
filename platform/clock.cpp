/*
 * Implements the clocks behind every time-out. The system clock passes straight to the standard
 * clocks, sleeping and poll(2). The fake clock keeps its own monotonic and wall times under a
 * mutex and moves them only when asked. One atomic pointer selects the process-wide clock, and
 * Deadline reads it on every call.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace platform {

MonoClock::time_point SystemClock::Now() {
  return MonoClock::now();
}
WallClock::time_point SystemClock::WallNow() {
  return WallClock::now();
}
void SystemClock::SleepFor(Millis d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}
int SystemClock::Poll(pollfd* fds, nfds_t count, Millis timeout) {
  // A negative time-out becomes zero, so poll returns at once instead of blocking indefinitely.
  // One too long for poll's int is cut to INT32_MAX milliseconds.
  const auto ms = timeout.count() < 0 ? 0 : timeout.count();
  return ::poll(fds, count, static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms));
}

FakeClock::FakeClock()
    : mono_(MonoClock::time_point{} + std::chrono::hours(24)),
      // 2024-01-15 10:00:00 UTC: a fixed, ordinary winter date.
      wall_(WallClock::time_point{} + std::chrono::seconds(1705312800)) {}

MonoClock::time_point FakeClock::Now() {
  std::lock_guard lock(mutex_);
  return mono_;
}
WallClock::time_point FakeClock::WallNow() {
  std::lock_guard lock(mutex_);
  return wall_;
}
void FakeClock::SleepFor(Millis d) {
  if (d.count() <= 0) return;
  std::lock_guard lock(mutex_);
  mono_ += d;
  wall_ += d;
  slept_ += d;
}
int FakeClock::Poll(pollfd* fds, nfds_t count, Millis timeout) {
  // An error result (n < 0) passes no fake time. Only a poll that finds nothing ready moves time
  // by the whole time-out, which SleepFor also adds to Slept().
  int n = ::poll(fds, count, 0);
  if (n == 0) SleepFor(timeout);
  return n;
}
// Unlike SleepFor, this is not counted in Slept() and does not ignore a zero or negative duration.
void FakeClock::Advance(Millis d) {
  std::lock_guard lock(mutex_);
  mono_ += d;
  wall_ += d;
}
void FakeClock::SetWall(WallClock::time_point t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}
Millis FakeClock::Slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

namespace {
SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};
}  // namespace

Clock& GetClock() {
  return *g_clock.load(std::memory_order_acquire);
}
void SetClock(Clock* clock) {
  g_clock.store(clock ? clock : &g_system_clock, std::memory_order_release);
}

// The clock in place before is saved first and put back by the destructor, so nested scopes unwind
// in order.
ScopedFakeClock::ScopedFakeClock() : previous_(&GetClock()) {
  SetClock(&clock_);
}
ScopedFakeClock::~ScopedFakeClock() {
  SetClock(previous_);
}

Deadline Deadline::In(Millis d) {
  return Deadline(GetClock().Now() + d);
}
Deadline Deadline::Never() {
  return Deadline(MonoClock::time_point::max());
}
bool Deadline::Expired() const {
  return GetClock().Now() >= when_;
}
Millis Deadline::Remaining() const {
  // A Never() deadline returns Millis::max() directly instead of converting that huge span.
  if (when_ == MonoClock::time_point::max()) return Millis::max();
  auto now = GetClock().Now();
  if (now >= when_) return Millis(0);
  return std::chrono::duration_cast<Millis>(when_ - now);
}

}  // namespace platform
