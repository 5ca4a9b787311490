/*
 * Supplies two timer services. PumpTimers wraps each timer in an event-pump platform::Timer.
 * ManualTimers keeps named entries that a test fires itself with Tick. GetTimerService returns the
 * service installed by the innermost ScopedTimerService, or else a static PumpTimers; each scope
 * puts back the previous one when it ends, so scopes must end in reverse order.
 */
#include "platform/forms/timer_service.h"

#include <algorithm>
#include <atomic>

#include "platform/event_pump.h"

namespace platform::forms {
namespace {

std::atomic<TimerService*> g_installed{nullptr};

class PumpTimer final : public TimerService::Timer {
 public:
  explicit PumpTimer(std::function<void()> tick) : timer_(std::move(tick)) {}
  void SetInterval(Millis interval) override { timer_.SetInterval(interval); }
  void SetEnabled(bool enabled) override { timer_.SetEnabled(enabled); }

 private:
  platform::Timer timer_;
};

}  // namespace

std::unique_ptr<TimerService::Timer> PumpTimers::Create(const std::string&,
                                                        std::function<void()> tick) {
  return std::make_unique<PumpTimer>(std::move(tick));
}

class ManualTimers::ManualTimer final : public TimerService::Timer {
 public:
  ManualTimer(ManualTimers& owner, std::shared_ptr<Entry> entry)
      : owner_(owner), entry_(std::move(entry)) {}
  // Removing the entry hides the timer from Newest, StateOf and Tick. owner_ is a reference, so
  // the ManualTimers must outlive every timer it created.
  ~ManualTimer() override {
    auto& living = owner_.living_;
    living.erase(std::remove(living.begin(), living.end(), entry_), living.end());
  }
  void SetInterval(Millis interval) override { entry_->state.interval = interval; }
  void SetEnabled(bool enabled) override { entry_->state.enabled = enabled; }

 private:
  ManualTimers& owner_;
  std::shared_ptr<Entry> entry_;
};

// Searches from the back, so the most recently created live timer with that name wins.
std::shared_ptr<ManualTimers::Entry> ManualTimers::Newest(std::string_view name) const {
  for (auto it = living_.rbegin(); it != living_.rend(); ++it) {
    if ((*it)->name == name) return *it;
  }
  return nullptr;
}

std::optional<ManualTimers::State> ManualTimers::StateOf(std::string_view name) const {
  if (auto entry = Newest(name)) return entry->state;
  return std::nullopt;
}

// Returns false and runs nothing when no live timer has the name, or when it is disabled or its
// interval is zero or less. The interval's length is not otherwise used: no time passes between
// ticks.
bool ManualTimers::Tick(std::string_view name) {
  auto entry = Newest(name);
  if (!entry || !entry->state.enabled || entry->state.interval.count() <= 0) return false;
  // A copy: the tick may unload the form, which ends this timer.
  const std::function<void()> tick = entry->tick;
  if (tick) tick();
  return true;
}

std::unique_ptr<TimerService::Timer> ManualTimers::Create(const std::string& name,
                                                          std::function<void()> tick) {
  auto entry = std::make_shared<Entry>(Entry{name, State{}, std::move(tick)});
  living_.push_back(entry);
  return std::make_unique<ManualTimer>(*this, std::move(entry));
}

TimerService& GetTimerService() {
  static PumpTimers pump_timers;
  // Acquire pairs with the release and exchange in ScopedTimerService, so an installed service is
  // seen fully built.
  TimerService* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : pump_timers;
}

ScopedTimerService::ScopedTimerService(TimerService& service)
    : previous_(g_installed.exchange(&service, std::memory_order_acq_rel)) {}

ScopedTimerService::~ScopedTimerService() {
  g_installed.store(previous_, std::memory_order_release);
}

}  // namespace platform::forms
