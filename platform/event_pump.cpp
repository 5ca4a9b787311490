#include "platform/event_pump.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct Timer::State {
  std::function<void()> callback;
  Millis interval{0};
  bool enabled = false;
  bool running = false;
  bool alive = true;
  MonoClock::time_point due{};
  std::thread::id owner = std::this_thread::get_id();
};

namespace {

std::mutex g_mutex;  // guards the registry, the hook and every timer state
// Read without the lock so that DoEvents() costs next to nothing when there
// is nothing to run: callers pump in tight loops (per character of a record).
std::atomic<bool> g_has_hook{false};
std::atomic<int> g_enabled_timers{0};
std::vector<std::shared_ptr<Timer::State>>& Registry() {
  static auto* registry = new std::vector<std::shared_ptr<Timer::State>>();
  return *registry;
}
PumpHook& Hook() {
  static auto* hook = new PumpHook();
  return *hook;
}

}  // namespace

void DoEvents() {
  if (!g_has_hook.load(std::memory_order_acquire) &&
      g_enabled_timers.load(std::memory_order_acquire) == 0)
    return;
  PumpHook hook;
  {
    std::lock_guard lock(g_mutex);
    hook = Hook();
  }
  if (hook)
    hook();
  else
    RunDueTimers();
}

PumpHook SetPumpHook(PumpHook hook) {
  std::lock_guard lock(g_mutex);
  PumpHook previous = std::move(Hook());
  Hook() = std::move(hook);
  g_has_hook.store(static_cast<bool>(Hook()), std::memory_order_release);
  return previous;
}

void RunDueTimers() {
  const auto self = std::this_thread::get_id();
  const auto now = GetClock().Now();
  std::vector<std::shared_ptr<Timer::State>> due;
  {
    std::lock_guard lock(g_mutex);
    for (auto& t : Registry()) {
      if (t->alive && t->enabled && !t->running && t->owner == self && t->interval.count() > 0 &&
          now >= t->due) {
        due.push_back(t);
      }
    }
  }
  for (auto& t : due) {
    std::function<void()> callback;
    {
      std::lock_guard lock(g_mutex);
      if (!t->alive || !t->enabled || t->running) continue;
      t->running = true;
      callback = t->callback;
    }
    if (callback) callback();
    std::lock_guard lock(g_mutex);
    t->running = false;
    t->due = GetClock().Now() + t->interval;
  }
}

Timer::Timer(std::function<void()> callback, Millis interval) : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
  state_->interval = interval;
  std::lock_guard lock(g_mutex);
  Registry().push_back(state_);
}

Timer::~Timer() {
  std::lock_guard lock(g_mutex);
  state_->alive = false;
  if (state_->enabled) g_enabled_timers.fetch_sub(1, std::memory_order_acq_rel);
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), state_), r.end());
}

void Timer::SetCallback(std::function<void()> callback) {
  std::lock_guard lock(g_mutex);
  state_->callback = std::move(callback);
}

void Timer::SetInterval(Millis interval) {
  std::lock_guard lock(g_mutex);
  state_->interval = interval;
  state_->due = GetClock().Now() + interval;
}

Millis Timer::Interval() const {
  std::lock_guard lock(g_mutex);
  return state_->interval;
}

void Timer::SetEnabled(bool enabled) {
  std::lock_guard lock(g_mutex);
  if (enabled && !state_->enabled) state_->due = GetClock().Now() + state_->interval;
  if (enabled != state_->enabled)
    g_enabled_timers.fetch_add(enabled ? 1 : -1, std::memory_order_acq_rel);
  state_->enabled = enabled;
}

bool Timer::Enabled() const {
  std::lock_guard lock(g_mutex);
  return state_->enabled;
}

int WaitForFd(int fd, short events, const Deadline& deadline) {
  for (;;) {
    DoEvents();
    pollfd p{fd, events, 0};
    const Millis slice = std::min(deadline.Remaining(), kPumpSlice);
    int n = GetClock().Poll(&p, 1, slice);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n > 0) return p.revents;
    if (deadline.Expired()) return 0;
  }
}

bool PumpUntil(const std::function<bool()>& done, const Deadline& deadline) {
  for (;;) {
    DoEvents();
    if (done()) return true;
    if (deadline.Expired()) return false;
    GetClock().Poll(nullptr, 0, std::min(deadline.Remaining(), kPumpSlice));
  }
}

void PumpFor(Millis d) {
  PumpUntil([] { return false; }, Deadline::In(d));
}

}  // namespace platform
