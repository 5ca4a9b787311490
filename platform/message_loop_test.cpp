/*
 * Tests MessageLoop scheduling against fake clocks. It checks that a post from another thread
 * wakes an idle loop without a slice running out, that an item which pumps lets no other item,
 * watch or tick run inside it, that idle pumping keeps pace with kPumpSlice, that timers follow
 * clock time until removed, and that Quit ends Run after the running item. Each test installs its
 * clock before building the loop and counts pump calls through a scoped hook.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_pump.h"

namespace platform {
namespace {

// A fake clock whose waits block for real until a descriptor is ready (at
// most 10 s), counting the waits that ended without one: a loop that only
// a slice's time-out would wake shows up as such a wait.
class BlockingClock : public FakeClock {
 public:
  // A zero timeout polls without blocking. Any other timeout blocks for real for up to 10 s, so
  // only a ready descriptor (such as the loop's wake) ends it quickly. A wait that ends with
  // nothing ready is counted and then sleeps the requested timeout on this clock, as a timed-out
  // wait would.
  int Poll(pollfd* fds, nfds_t count, Millis timeout) override {
    const int n = ::poll(fds, count, timeout.count() == 0 ? 0 : 10000);
    if (n == 0 && timeout.count() > 0) {
      ++idle_waits;
      SleepFor(timeout);
    }
    return n;
  }
  std::atomic<int> idle_waits{0};
};

// Installs a pump hook for the life of a scope.
class ScopedPump {
 public:
  // Keeps the hook that SetPumpHook hands back so the destructor can put it back; nested scopes
  // therefore restore in reverse order.
  explicit ScopedPump(PumpHook hook) : previous_(SetPumpHook(std::move(hook))) {}
  ~ScopedPump() { SetPumpHook(previous_); }

 private:
  PumpHook previous_;
};

// If the post's wake did not end the poll, the 10 s real wait would end with nothing ready and be
// counted in idle_waits, failing the last check.
TEST(MessageLoopTest, PostFromAnotherThreadWakesTheLoopAtOnce) {
  BlockingClock clock;
  SetClock(&clock);
  MessageLoop loop;
  std::atomic<bool> ran{false};
  // The post races the loop's start; either order must still reach the item.
  std::thread poster([&] { loop.Post([&] { ran = true; }); });
  EXPECT_TRUE(loop.RunUntil([&] { return ran.load(); }, Deadline::In(Millis(60000))));
  poster.join();
  // Uninstalled before the check, since the clock lives on this stack frame.
  SetClock(nullptr);
  EXPECT_EQ(clock.idle_waits.load(), 0) << "the post woke the loop, no slice ran out";
}

// The pumping item posts a second item, makes the pipe readable and pumps for 50 ms while a 10 ms
// timer falls due, so a tick, the watch and the second item are all pending during its pump.
TEST(MessageLoopTest, AnItemThatPumpsRunsNoOtherWork) {
  ScopedFakeClock clock;
  MessageLoop loop;
  std::vector<std::string> order;
  int pumped = 0;
  ScopedPump pump([&] { ++pumped; });
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);

  const auto timer = loop.AddTimer(Millis(10), [&] { order.push_back("tick"); });
  loop.Watch(pipe_fds[0], POLLIN, [&](short) {
    char c;
    EXPECT_EQ(::read(pipe_fds[0], &c, 1), 1);
    order.push_back("watch");
  });
  loop.Post([&] {
    order.push_back("pumping item");
    loop.Post([&] { order.push_back("second item"); });
    EXPECT_EQ(::write(pipe_fds[1], "x", 1), 1);
    const int before = pumped;
    PumpFor(Millis(50));  // as a call into an add-in that shows a window
    EXPECT_GT(pumped, before) << "the item's own waits pump";
    order.push_back("pumping item done");
  });
  // Five entries are the item's own two, the second item, the watch and at least one tick.
  EXPECT_TRUE(loop.RunUntil([&] { return order.size() >= 5; }, Deadline::In(Millis(1000))));
  loop.RemoveTimer(timer);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], "pumping item");
  // Anything run inside PumpFor would land between the item's two entries.
  EXPECT_EQ(order[1], "pumping item done") << "nothing ran inside the item's pumping";
  EXPECT_EQ(std::count(order.begin(), order.end(), "second item"), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), "watch"), 1);
  EXPECT_GE(std::count(order.begin(), order.end(), "tick"), 1);
}

// The condition never holds, so RunUntil returns false at the deadline. Over 1000 ms of clock time
// a slice of, say, 50 ms must give at least 20 pumps.
TEST(MessageLoopTest, PumpsWhileIdleAtLeastEverySlice) {
  ScopedFakeClock clock;
  MessageLoop loop;
  int pumped = 0;
  ScopedPump pump([&] { ++pumped; });
  const auto start = clock->Now();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, Deadline::In(Millis(1000))));
  EXPECT_GE(clock->Now() - start, Millis(1000));
  EXPECT_GE(pumped, 1000 / kPumpSlice.count());
}

TEST(MessageLoopTest, TimersRunOnTheClockUntilRemoved) {
  ScopedFakeClock clock;
  MessageLoop loop;
  const auto start = clock->Now();
  int minutes = 0;
  int seconds = 0;
  // Declared before AddTimer so the tick, which captures it by reference, sees the id assigned
  // once AddTimer returns.
  MessageLoop::Id minute_timer = 0;
  minute_timer = loop.AddTimer(Millis(60000), [&] {
    if (++minutes == 3) loop.RemoveTimer(minute_timer);
  });
  const auto second_timer = loop.AddTimer(Millis(1000), [&] { ++seconds; });
  EXPECT_FALSE(loop.RunUntil([] { return false; }, Deadline::In(Millis(300000))));
  EXPECT_EQ(minutes, 3) << "removed from its own tick";
  // Missed intervals are not replayed, so 300 s may give somewhat fewer than 300 one-second ticks.
  EXPECT_GE(seconds, 290);
  EXPECT_LE(seconds, 300);
  EXPECT_GE(clock->Now() - start, Millis(300000));

  loop.RemoveTimer(second_timer);
  const int before = seconds;
  // After removal, five more seconds add no tick.
  loop.RunUntil([] { return false; }, Deadline::In(Millis(5000)));
  EXPECT_EQ(seconds, before);
}

// Runs on the default clock. The first item quits, so the second stays queued for the RunUntil
// that follows.
TEST(MessageLoopTest, QuitEndsRunAfterTheRunningItem) {
  MessageLoop loop;
  std::vector<int> ran;
  loop.Post([&] {
    ran.push_back(1);
    loop.Quit();
  });
  loop.Post([&] { ran.push_back(2); });
  loop.Run();
  EXPECT_EQ(ran, std::vector<int>{1}) << "the second item waits for the next run";
  EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 2; }, Deadline::In(Millis(1000))));

  // From another thread, before or during the run.
  std::thread quitter([&] { loop.Quit(); });
  // Passes only if a Quit made before this Run starts, as well as one made during it, ends the
  // run.
  loop.Run();
  quitter.join();
}

}  // namespace
}  // namespace platform
