// The event pump: what "let window messages run" means here.
//
// Every polling wait in the system calls DoEvents() at least every 10 ms.
// By default DoEvents() runs the due timers of the calling thread; a program
// with a Qt event loop installs a hook that also processes Qt's events.
// Pumping may nest: a timer callback may itself wait and pump.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// The longest a polling wait goes without pumping.
inline constexpr Millis kPumpSlice{10};

using PumpHook = std::function<void()>;

// Runs the process-wide pump hook once. Cheap enough to call per character
// of a record: without a hook or enabled timers it returns at once, and a
// throttled hook (below) reads the clock only now and then.
void DoEvents();
// Installs the pump hook; an empty hook restores the default (RunDueTimers).
// Returns the hook that was installed before.
PumpHook SetPumpHook(PumpHook hook);
// Wraps a hook that runs a toolkit's event processing so that it runs at
// most once every `at_most_every` on each thread, however often DoEvents() is
// called; the polling waits below still pump it at least every kPumpSlice.
PumpHook Throttled(PumpHook hook, Millis at_most_every);
// How often the toolkit's events run at most.
inline constexpr Millis kToolkitPumpInterval{1};

// Runs every enabled timer of the calling thread whose interval has elapsed.
void RunDueTimers();
// How long until the next timer of the calling thread is due (zero when
// one is due now): of its enabled timers with an interval, not counting one
// whose callback is running. Nothing when there is none: what an event loop
// waits for before it runs RunDueTimers() again.
std::optional<Millis> TimeToNextTimer();

// A repeating timer, owned by the thread that created it and fired from that
// thread's DoEvents(). Like a window timer: it does not fire again while its
// own callback is still running, and missed intervals are not replayed.
class Timer {
 public:
  explicit Timer(std::function<void()> callback = {}, Millis interval = Millis(0));
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetCallback(std::function<void()> callback);
  // Changing the interval of an enabled timer restarts its count.
  void SetInterval(Millis interval);
  Millis Interval() const;
  // Enabling starts a new interval; a zero interval never fires.
  void SetEnabled(bool enabled);
  bool Enabled() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or the deadline
// passes, pumping at least every kPumpSlice. Yields the poll revents, 0 on
// time-out; a failure of poll itself is a Status ("poll").
Result<short> WaitForFd(int fd, short events, const Deadline& deadline);
// Pumps until done() is true or the deadline passes; returns done().
bool PumpUntil(const std::function<bool()>& done, const Deadline& deadline);
// Pumps for `d` of clock time: the polling pause of a wait loop.
void PumpFor(Millis d);

}  // namespace platform
