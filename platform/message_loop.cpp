/*
 * Runs a dispatch loop that other threads feed: Post queues closures, Watch adds descriptors to
 * poll, and AddTimer adds repeating ticks. Each of these wakes the loop through an eventfd, so a
 * blocked poll returns at once. Run and RunUntil both go through Loop, which repeats three steps:
 * DoEvents, a bounded poll on the eventfd and every watched descriptor, then posted items before
 * due timers and ready watches. One mutex guards every registry, but callbacks run outside it, so
 * they may post, watch or remove entries themselves.
 */
#include "platform/message_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/event_pump.h"

namespace platform {

// If eventfd fails, wake_ is negative, Wake does nothing, and new work is only noticed when the
// poll slice ends.
MessageLoop::MessageLoop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MessageLoop::~MessageLoop() {
  if (wake_ >= 0) ::close(wake_);
}

void MessageLoop::Wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof(one));
}

void MessageLoop::Post(Item item) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(item));
  }
  Wake();
}

MessageLoop::Id MessageLoop::Watch(int fd, short events, WatchCallback callback) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // Holding the callback by shared_ptr lets RunWatch call its copy without the lock, even if
    // Unwatch erases this entry meanwhile.
    watches_.push_back({id, fd, events, std::make_shared<WatchCallback>(std::move(callback))});
  }
  Wake();
  return id;
}

void MessageLoop::Unwatch(Id id) {
  std::lock_guard lock(mutex_);
  std::erase_if(watches_, [id](const Watcher& w) { return w.id == id; });
}

MessageLoop::Id MessageLoop::AddTimer(Millis interval, Item tick) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    timers_.push_back(
        {id, interval, GetClock().Now() + interval, std::make_shared<Item>(std::move(tick))});
  }
  Wake();
  return id;
}

void MessageLoop::RemoveTimer(Id id) {
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [id](const TimerEntry& t) { return t.id == id; });
}

void MessageLoop::Quit() {
  quit_.store(true);
  Wake();
}

void MessageLoop::Run() {
  Loop(nullptr, Deadline::Never());
}

bool MessageLoop::RunUntil(const std::function<bool()>& condition, const Deadline& deadline) {
  return Loop(&condition, deadline);
}

void MessageLoop::RunTimer(Id id) {
  std::shared_ptr<Item> tick;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](auto& t) { return t.id == id; });
    if (it == timers_.end()) return;
    tick = it->tick;
  }
  // The tick runs unlocked; the next due time then counts from now, so a 30 ms tick on a 100 ms
  // interval fires again 130 ms after it was due.
  if (*tick) (*tick)();
  std::lock_guard lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [id](auto& t) { return t.id == id; });
  // A timer removed by its own tick is not re-armed.
  if (it != timers_.end()) it->due = GetClock().Now() + it->interval;
}

void MessageLoop::RunWatch(Id id, short revents) {
  std::shared_ptr<WatchCallback> callback;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(watches_.begin(), watches_.end(), [id](auto& w) { return w.id == id; });
    if (it == watches_.end()) return;
    callback = it->callback;
  }
  if (*callback) (*callback)(revents);
}

bool MessageLoop::Loop(const std::function<bool()>* condition, const Deadline& deadline) {
  auto met = [condition] { return condition && (*condition)(); };
  // A nested call runs nothing and only reports whether the condition already holds.
  if (running_) return met();
  running_ = true;
  bool result = false;
  std::vector<pollfd> fds;
  std::vector<Id> watch_ids;
  for (;;) {
    DoEvents();
    // Exchange consumes the quit request, so a later Run starts afresh.
    if (quit_.exchange(false)) break;
    if (met()) {
      result = true;
      break;
    }
    if (deadline.Expired()) break;

    // Wait for a post, a descriptor or the next timer, at most a slice.
    Millis wait = std::min(kPumpSlice, deadline.Remaining());
    fds.assign(1, pollfd{wake_, POLLIN, 0});
    watch_ids.clear();
    {
      std::lock_guard lock(mutex_);
      const auto now = GetClock().Now();
      if (!posted_.empty()) wait = Millis(0);
      for (const TimerEntry& t : timers_) {
        // Rounding up keeps poll from returning just before the timer is due: a timer 3.2 ms away
        // gives a 4 ms wait.
        const auto until = std::chrono::ceil<Millis>(std::max(t.due - now, MonoClock::duration(0)));
        wait = std::min(wait, until);
      }
      for (const Watcher& w : watches_) {
        fds.push_back(pollfd{w.fd, w.events, 0});
        watch_ids.push_back(w.id);
      }
    }
    // On any other error, revents is cleared so no watch is dispatched on stale results.
    if (GetClock().Poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
      for (pollfd& p : fds) p.revents = 0;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      uint64_t count;
      // Reading resets the eventfd counter, so the next poll can block again.
      [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof(count));
    }

    // What is ready now, run one at a time with the pump between them.
    std::deque<Item> items;
    std::vector<Id> due;
    {
      std::lock_guard lock(mutex_);
      items.swap(posted_);
      const auto now = GetClock().Now();
      for (const TimerEntry& t : timers_)
        if (now >= t.due) due.push_back(t.id);
    }
    std::vector<std::function<void()>> units;
    // Due timers run before ready watches; fds[i] belongs to watch_ids[i - 1] because fds[0] is
    // the wake descriptor.
    for (Id id : due) units.push_back([this, id] { RunTimer(id); });
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      units.push_back(
          [this, id = watch_ids[i - 1], revents = fds[i].revents] { RunWatch(id, revents); });
    }
    bool first = true;
    // One flag spans both lists, so DoEvents runs between every pair of items and units, but not
    // before the first.
    auto stop_between = [&] {
      if (!first) DoEvents();
      first = false;
      return quit_.load() || met();
    };
    bool stopped = false;
    while (!items.empty()) {
      if (stop_between()) {
        stopped = true;
        break;
      }
      Item item = std::move(items.front());
      items.pop_front();
      if (item) item();
    }
    // Units are skipped here; quit_ is still set or the condition still holds, so the next pass
    // breaks before anything else runs.
    if (stopped) {
      // Items not run yet keep their place ahead of later posts.
      std::lock_guard lock(mutex_);
      posted_.insert(posted_.begin(), std::make_move_iterator(items.begin()),
                     std::make_move_iterator(items.end()));
      continue;
    }
    for (auto& unit : units) {
      if (stop_between()) break;
      unit();
    }
  }
  running_ = false;
  return result;
}

}  // namespace platform
