// The timers of forms. A form's timer control (form.h) holds its interval
// and whether it is enabled; what makes it tick is a TimerService: in a
// program the event pump's timers (PumpTimers, on platform::Timer, which tick
// inside every DoEvents() and every Qt loop on the thread that loaded the
// form and follow the injectable clock); in a test a ManualTimers that
// records each timer's state and ticks one when the test says.
//
// The rules of a form timer hold whatever the service: it ticks on the
// window's thread, never again while its own tick runs, enabling it or
// giving it an interval starts a new count, and an interval of 0 never ticks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform::forms {

class TimerService {
 public:
  // One timer of a loaded form; made disabled, with interval 0.
  class Timer {
   public:
    virtual ~Timer() = default;
    // A new interval starts a new count.
    virtual void SetInterval(Millis interval) = 0;
    // Enabling a disabled timer starts a new count.
    virtual void SetEnabled(bool enabled) = 0;
  };

  virtual ~TimerService() = default;
  // A timer named `name` (the control's key, for tests) that calls `tick`
  // on the calling thread each time it is due.
  virtual std::unique_ptr<Timer> Create(const std::string& name, std::function<void()> tick) = 0;
};

// The timers of a program: platform::Timer.
class PumpTimers final : public TimerService {
 public:
  std::unique_ptr<Timer> Create(const std::string& name, std::function<void()> tick) override;
};

// Timers for tests: nothing ticks by itself. Each timer's interval and
// state are kept by name while the timer lives (it lives while its form is
// loaded); Tick() runs one as if it were due. Must outlive its timers.
class ManualTimers final : public TimerService {
 public:
  struct State {
    Millis interval{0};
    bool enabled = false;
    bool operator==(const State&) const = default;
  };

  // The state of the newest living timer named `name`; nothing when none lives.
  std::optional<State> StateOf(std::string_view name) const;
  // Ticks the newest living timer named `name` when it is enabled with an
  // interval above 0; whether it ticked.
  bool Tick(std::string_view name);

  std::unique_ptr<Timer> Create(const std::string& name, std::function<void()> tick) override;

 private:
  struct Entry {
    std::string name;
    State state;
    std::function<void()> tick;
  };
  class ManualTimer;
  std::shared_ptr<Entry> Newest(std::string_view name) const;

  std::vector<std::shared_ptr<Entry>> living_;
};

// The service that forms loaded from now on take their timers from: the
// installed one, else the process's PumpTimers.
TimerService& GetTimerService();

// Installs `service` for the life of a scope; the one before comes back after.
class ScopedTimerService {
 public:
  explicit ScopedTimerService(TimerService& service);
  ~ScopedTimerService();
  ScopedTimerService(const ScopedTimerService&) = delete;
  ScopedTimerService& operator=(const ScopedTimerService&) = delete;

 private:
  TimerService* previous_;
};

}  // namespace platform::forms
