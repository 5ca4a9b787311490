/*
 * Tests the event pump mostly under a fake clock, where time moves only when the test advances it,
 * so long intervals pass at once and each firing is counted exactly. The cases cover timers
 * (firing, disabling, nesting, owning thread, time to the next one), swapping, throttling,
 * replacing and throwing hooks, and waits that stop on readiness, condition or deadline.
 */
#include "platform/event_pump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

TEST(EventPumpTest, FakeClockDrivesTimerWithoutRealWaiting) {
  ScopedFakeClock clock;
  int fired = 0;
  Timer timer([&] { ++fired; }, Millis(20000));
  timer.SetEnabled(true);

  clock->Advance(Millis(19999));
  DoEvents();
  EXPECT_EQ(fired, 0);
  clock->Advance(Millis(1));
  DoEvents();
  EXPECT_EQ(fired, 1);

  // A polling wait of a minute of fake time passes at once and fires the
  // timer three times on the way.
  const auto start = MonoClock::now();
  PumpFor(Millis(60000));
  EXPECT_EQ(fired, 4);
  EXPECT_LT(MonoClock::now() - start, std::chrono::seconds(5));
}

TEST(EventPumpTest, DisabledTimerDoesNotFireAndReenableRestartsInterval) {
  ScopedFakeClock clock;
  int fired = 0;
  Timer timer([&] { ++fired; }, Millis(100));
  timer.SetEnabled(true);
  clock->Advance(Millis(50));
  timer.SetEnabled(false);
  clock->Advance(Millis(500));
  DoEvents();
  EXPECT_EQ(fired, 0);
  // Re-enabling at 550 ms starts a fresh 100 ms interval, so the 50 ms run before disabling count
  // for nothing. At 99 ms it is not due; at 100 ms it fires once.
  timer.SetEnabled(true);
  clock->Advance(Millis(99));
  DoEvents();
  EXPECT_EQ(fired, 0);
  clock->Advance(Millis(1));
  DoEvents();
  EXPECT_EQ(fired, 1);
}

TEST(EventPumpTest, TimerDoesNotReenterItsOwnCallbackWhenPumpNests) {
  ScopedFakeClock clock;
  int depth = 0, max_depth = 0, fired = 0;
  Timer timer;
  timer.SetCallback([&] {
    ++fired;
    max_depth = std::max(max_depth, ++depth);
    PumpFor(Millis(300));  // a wait inside the callback pumps again
    --depth;
  });
  timer.SetInterval(Millis(100));
  timer.SetEnabled(true);
  clock->Advance(Millis(100));
  // The 300 ms pumped inside the callback span three more 100 ms intervals. The running timer is
  // skipped and those intervals are not replayed after it returns, so it fires once, at depth 1.
  DoEvents();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(max_depth, 1);
}

TEST(EventPumpTest, TimersFireOnlyOnTheirOwnThread) {
  ScopedFakeClock clock;
  int fired = 0;
  Timer timer([&] { ++fired; }, Millis(10));
  timer.SetEnabled(true);
  clock->Advance(Millis(10));
  // The thread is joined before `fired` is read, so nothing touches it concurrently. Its
  // DoEvents() finds no timers of its own.
  std::thread([] { DoEvents(); }).join();
  EXPECT_EQ(fired, 0);
  DoEvents();
  EXPECT_EQ(fired, 1);
}

TEST(EventPumpTest, InstalledHookReplacesDefaultAndCanBeRestored) {
  int calls = 0;
  PumpHook previous = SetPumpHook([&] { ++calls; });
  DoEvents();
  SetPumpHook(previous);
  DoEvents();
  EXPECT_EQ(calls, 1);
}

// A toolkit's pump called per character of a record runs once, not each
// time; a polling wait still runs it after every pause.
TEST(EventPumpTest, AThrottledHookRunsAtMostOnceAMillisecondYetEveryWaitSlice) {
  ScopedFakeClock clock;
  int runs = 0;
  PumpHook previous = SetPumpHook(Throttled([&] { ++runs; }, Millis(1)));
  // The fake clock stands still through the loop, so the 1 ms throttle never lets a second run
  // through.
  for (int i = 0; i < 100000; ++i) DoEvents();
  EXPECT_EQ(runs, 1);
  PumpFor(Millis(50));
  EXPECT_EQ(runs, 6) << "once after each of five 10 ms pauses";
  SetPumpHook(previous);
}

// A hook replaced from inside its own run stays alive until that run ends.
TEST(EventPumpTest, HookReplacedWhileItRunsFinishesItsRun) {
  int outer = 0, inner = 0;
  PumpHook previous;
  // The token lives in the outer hook's captures; reading it after the nested replacement shows
  // they are still alive.
  previous = SetPumpHook([&, token = std::make_shared<int>(7)] {
    ++outer;
    SetPumpHook([&] { ++inner; });
    DoEvents();
    EXPECT_EQ(*token, 7);
  });
  DoEvents();
  DoEvents();
  SetPumpHook(previous);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 2);
}

// A hook that throws ends its run: once replaced it is let go, not kept as
// if it were still running.
TEST(EventPumpTest, AHookThatThrowsEndsItsRun) {
  auto token = std::make_shared<int>(7);
  PumpHook previous = SetPumpHook([token] { throw std::runtime_error("hook failed"); });
  EXPECT_THROW(DoEvents(), std::runtime_error);
  // The hook is replaced and the pump run once more. The thrown hook's capture is the token's only
  // other owner, so a count of 1 means it was let go.
  SetPumpHook([] {});
  DoEvents();
  EXPECT_EQ(token.use_count(), 1) << "the thrown hook is released";
  SetPumpHook(previous);
}

TEST(EventPumpTest, WaitForFdReturnsWhenReadableAndTimesOutOtherwise) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ScopedFakeClock clock;
    // The empty pipe never becomes readable. Under the fake clock the 30 s wait yields 0, and the
    // clock records at least 30 s slept.
    EXPECT_TRUE(WaitForFd(fds[0], POLLIN, Deadline::In(Millis(30000))) == short{0});
    EXPECT_GE(clock->Slept(), Millis(30000));
  }
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(WaitForFd(fds[0], POLLIN, Deadline::In(Millis(1000))).value_or(0) & POLLIN);
  close(fds[0]);
  close(fds[1]);
}

TEST(EventPumpTest, PumpUntilStopsAtConditionOrDeadline) {
  ScopedFakeClock clock;
  int n = 0;
  EXPECT_TRUE(PumpUntil([&] { return ++n == 3; }, Deadline::In(Millis(1000))));
  EXPECT_FALSE(PumpUntil([] { return false; }, Deadline::In(Millis(1000))));
}

TEST(EventPumpTest, TimeToNextTimerIsWhatALoopWaitsFor) {
  ScopedFakeClock clock;
  EXPECT_EQ(TimeToNextTimer(), std::nullopt) << "no timer";
  Timer slow([] {}, Millis(500));
  Timer zero([] {}, Millis(0));
  zero.SetEnabled(true);
  EXPECT_EQ(TimeToNextTimer(), std::nullopt) << "a disabled timer and one of interval 0";
  slow.SetEnabled(true);
  std::optional<Millis> inside;
  Timer fast([&] { inside = TimeToNextTimer(); }, Millis(100));
  fast.SetEnabled(true);
  clock->Advance(Millis(30));
  EXPECT_EQ(TimeToNextTimer(), Millis(70)) << "the nearest";
  std::optional<Millis> elsewhere = Millis(0);
  std::thread([&] { elsewhere = TimeToNextTimer(); }).join();
  EXPECT_EQ(elsewhere, std::nullopt) << "another thread's timers";
  clock->Advance(Millis(100));
  EXPECT_EQ(TimeToNextTimer(), Millis(0)) << "one is due";
  // At 130 ms the fast timer fires. Inside its own callback it does not count, so the answer is
  // the slow timer's 500 − 130 = 370 ms.
  DoEvents();
  EXPECT_EQ(inside, Millis(370)) << "a timer whose callback runs does not count";
}

}  // namespace
}  // namespace platform
