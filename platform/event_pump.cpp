#include "platform/event_pump.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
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
// Moves on whenever the hook is replaced; each thread keeps its own copy of
// the hook and takes a new one when this has moved.
std::atomic<uint64_t> g_hook_generation{0};
std::vector<std::shared_ptr<Timer::State>>& Registry() {
  static auto* registry = new std::vector<std::shared_ptr<Timer::State>>();
  return *registry;
}
PumpHook& Hook() {
  static auto* hook = new PumpHook();
  return *hook;
}

// What Throttled() makes: DoEvents() recognises it and applies the throttle
// before any call is made.
struct ThrottledHook {
  PumpHook hook;
  Millis at_most_every;
  void operator()() const {
    if (hook) hook();
  }
};

constexpr uint32_t kMaxStride = 1024;
constexpr auto kFastCalls = std::chrono::microseconds(250);

// A thread's view of the installed hook, and its throttle: a tight loop
// reads the clock only every `stride` calls, a stride that grows while the
// clock shows the calls come fast; a call after a polling wait always reads
// it. A hook replaced while it runs on this thread (a window's handler that
// installs a pump) is kept until the outermost run ends.
struct ThreadPump {
  uint64_t generation = ~uint64_t{0};
  PumpHook hook;
  Millis at_most_every{0};  // zero: not throttled
  uint32_t countdown = 0;
  uint32_t stride = 1;
  bool ran = false;
  MonoClock::time_point last_check{};
  MonoClock::time_point last_run{};
  int depth = 0;
  std::vector<PumpHook> retired;

  void Refresh() {
    std::lock_guard lock(g_mutex);
    if (depth > 0) retired.push_back(std::move(hook));
    hook = Hook();
    const auto* throttled = hook.target<ThrottledHook>();
    at_most_every = throttled ? throttled->at_most_every : Millis(0);
    countdown = 0;
    generation = g_hook_generation.load(std::memory_order_relaxed);
  }

  // Whether a throttled hook is due; reads the clock only now and then.
  bool Due() {
    if (countdown > 0) {
      --countdown;
      return false;
    }
    const auto now = GetClock().Now();
    const auto since_check = now - last_check;
    last_check = now;
    if (since_check < kFastCalls) {
      stride = std::min(stride * 2, kMaxStride);
    } else if (since_check > at_most_every) {
      stride = 1;
    }
    countdown = stride - 1;
    if (ran && now - last_run < at_most_every) return false;
    ran = true;
    // Set before the hook runs, so that a wait inside it sees this run.
    last_run = now;
    return true;
  }

  void Run() {
    // A hook that throws still ends its run.
    struct Depth {
      ThreadPump& pump;
      ~Depth() {
        if (--pump.depth == 0 && !pump.retired.empty()) pump.retired.clear();
      }
    } run{*this};
    ++depth;
    hook();
  }
};
thread_local ThreadPump t_pump;

// Pumps for a polling wait: the wait has just paused, so the clock is read.
void PumpFromWait() {
  t_pump.countdown = 0;
  DoEvents();
}

}  // namespace

PumpHook Throttled(PumpHook hook, Millis at_most_every) {
  return ThrottledHook{std::move(hook), at_most_every};
}

void DoEvents() {
  if (g_has_hook.load(std::memory_order_acquire)) {
    ThreadPump& pump = t_pump;
    if (pump.generation != g_hook_generation.load(std::memory_order_acquire)) pump.Refresh();
    if (pump.at_most_every.count() > 0 && !pump.Due()) return;
    if (pump.hook) {
      pump.Run();
      return;
    }
  }
  if (g_enabled_timers.load(std::memory_order_acquire) != 0) RunDueTimers();
}

PumpHook SetPumpHook(PumpHook hook) {
  std::lock_guard lock(g_mutex);
  PumpHook previous = std::move(Hook());
  Hook() = std::move(hook);
  g_has_hook.store(static_cast<bool>(Hook()), std::memory_order_release);
  g_hook_generation.fetch_add(1, std::memory_order_acq_rel);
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

std::optional<Millis> TimeToNextTimer() {
  const auto self = std::this_thread::get_id();
  const auto now = GetClock().Now();
  std::optional<Millis> next;
  std::lock_guard lock(g_mutex);
  for (const auto& t : Registry()) {
    if (!t->alive || !t->enabled || t->running || t->owner != self || t->interval.count() <= 0)
      continue;
    // Rounded up, so that a wait of this long finds the timer due.
    const Millis wait = t->due <= now ? Millis(0) : std::chrono::ceil<Millis>(t->due - now);
    if (!next || wait < *next) next = wait;
  }
  return next;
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

Result<short> WaitForFd(int fd, short events, const Deadline& deadline) {
  for (;;) {
    PumpFromWait();
    pollfd p{fd, events, 0};
    const Millis slice = std::min(deadline.Remaining(), kPumpSlice);
    int n = GetClock().Poll(&p, 1, slice);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::PosixError("poll", errno);
    }
    if (n > 0) return p.revents;
    if (deadline.Expired()) return short{0};
  }
}

bool PumpUntil(const std::function<bool()>& done, const Deadline& deadline) {
  for (;;) {
    PumpFromWait();
    if (done()) return true;
    if (deadline.Expired()) return false;
    GetClock().Poll(nullptr, 0, std::min(deadline.Remaining(), kPumpSlice));
  }
}

void PumpFor(Millis d) {
  PumpUntil([] { return false; }, Deadline::In(d));
}

}  // namespace platform
