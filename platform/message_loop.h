// The main thread's message loop: what a program's window procedure and
// message queue are here.
//
// Work reaches the loop as posted items (from any thread), callbacks of
// watched descriptors and ticks of timers on the injectable clock. The loop
// runs them one at a time, always from its own level and never from inside
// DoEvents(): an item that waits and pumps (a call into an add-in that shows
// a window) runs no other item meanwhile; the others wait for their turn.
// Between two of them, and at least every kPumpSlice while idle, the loop
// calls DoEvents(), where a toolkit's events and the platform timers run.
// A post or a ready descriptor wakes an idle loop at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace platform {

class MessageLoop {
 public:
  using Item = std::function<void()>;
  using WatchCallback = std::function<void(short revents)>;
  using Id = uint64_t;

  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Queues `item`; items run in the order they were posted. Any thread.
  void Post(Item item);

  // Calls `callback` with the poll revents whenever `fd` is ready for
  // `events`, until Unwatch. The callback must consume what made the
  // descriptor ready. Any thread.
  Id Watch(int fd, short events, WatchCallback callback);
  void Unwatch(Id id);

  // Calls `tick` every `interval` of clock time until RemoveTimer; like a
  // window timer, missed intervals are not replayed. Any thread.
  Id AddTimer(Millis interval, Item tick);
  void RemoveTimer(Id id);

  // Runs until Quit(). Only on the loop's thread, and not from inside one of
  // its own items (a nested Run returns at once).
  void Run();
  // Makes Run (or RunUntil) return after the item that is running. Any thread.
  void Quit();
  // Runs until `condition` holds (checked between items), Quit() or the
  // deadline; returns the condition. For tests and bounded waits.
  bool RunUntil(const std::function<bool()>& condition, const Deadline& deadline);

 private:
  struct Watcher {
    Id id;
    int fd;
    short events;
    std::shared_ptr<WatchCallback> callback;
  };
  struct TimerEntry {
    Id id;
    Millis interval;
    MonoClock::time_point due;
    std::shared_ptr<Item> tick;
  };

  bool Loop(const std::function<bool()>* condition, const Deadline& deadline);
  void Wake();
  void RunTimer(Id id);
  void RunWatch(Id id, short revents);

  std::mutex mutex_;
  std::deque<Item> posted_;
  std::vector<Watcher> watches_;
  std::vector<TimerEntry> timers_;
  Id next_id_ = 1;
  std::atomic<bool> quit_{false};
  bool running_ = false;  // the loop's thread only
  int wake_ = -1;         // eventfd; without one, posts wait for the next slice
};

}  // namespace platform
