// Injectable clock. Every time-out in the system reads time through Clock so
// that tests can install a FakeClock and run minutes of waiting in an instant.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

using MonoClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time, for time-outs.
  virtual MonoClock::time_point Now() = 0;
  // Calendar time (UTC), for dates in logs, files and packets.
  virtual WallClock::time_point WallNow() = 0;
  // Blocks the caller for `d` of this clock's time.
  virtual void SleepFor(Millis d) = 0;
  // poll(2) for at most `timeout` of this clock's time. Returns as poll does.
  virtual int Poll(pollfd* fds, nfds_t count, Millis timeout) = 0;
};

class SystemClock final : public Clock {
 public:
  MonoClock::time_point Now() override;
  WallClock::time_point WallNow() override;
  void SleepFor(Millis d) override;
  int Poll(pollfd* fds, nfds_t count, Millis timeout) override;
};

// A clock for tests. Time moves only when told to: Advance(), SleepFor(), or a
// Poll() that finds nothing ready (it polls without blocking and then moves
// time on by the whole time-out), so a 30-second time-out passes at once.
// A test may derive from it to give Poll() its own rule for waiting on a peer.
class FakeClock : public Clock {
 public:
  FakeClock();
  MonoClock::time_point Now() override;
  WallClock::time_point WallNow() override;
  void SleepFor(Millis d) override;
  int Poll(pollfd* fds, nfds_t count, Millis timeout) override;

  void Advance(Millis d);
  void SetWall(WallClock::time_point t);
  // Total time slept or waited through this clock, for tests that check pauses.
  Millis Slept() const;

 private:
  mutable std::mutex mutex_;
  MonoClock::time_point mono_;
  WallClock::time_point wall_;
  Millis slept_{0};
};

// The process-wide clock. The system clock unless a test installed another.
Clock& GetClock();
// Installs `clock` (not owned); nullptr restores the system clock.
void SetClock(Clock* clock);

// Installs a FakeClock for the lifetime of a scope.
class ScopedFakeClock {
 public:
  ScopedFakeClock();
  ~ScopedFakeClock();
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  FakeClock& operator*() { return clock_; }
  FakeClock* operator->() { return &clock_; }

 private:
  FakeClock clock_;
  Clock* previous_;
};

// A point in monotonic time by which something must be done.
class Deadline {
 public:
  static Deadline In(Millis d);
  static Deadline Never();
  bool Expired() const;
  Millis Remaining() const;  // zero once expired
  MonoClock::time_point When() const { return when_; }

 private:
  explicit Deadline(MonoClock::time_point when) : when_(when) {}
  MonoClock::time_point when_;
};

}  // namespace platform
