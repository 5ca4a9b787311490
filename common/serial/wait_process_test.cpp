/*
 * Checks both ways out of WaitForProcess: an immediate return for a collected process and for ids
 * 0 and -5, and a pumping wait for a live one.
 */
#include "common/serial/wait_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/event_pump.h"
#include "platform/process.h"

namespace common {
namespace {

TEST(WaitProcessTest, ReturnsAtOnceForEndedOrUnknownProcess) {
  platform::Process p;
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "exit 0"}).ok());
  ASSERT_EQ(p.Wait(platform::Deadline::In(platform::Millis(10000))), platform::WaitResult::kEnded);
  WaitProcess::WaitForProcess(p.Id());  // collected: no such process any more
  WaitProcess::WaitForProcess(0);
  WaitProcess::WaitForProcess(-5);
}

TEST(WaitProcessTest, WaitsWhilePumpingUntilTheProcessEnds) {
  platform::Process p;
  ASSERT_TRUE(p.Start({"sleep", "30"}).ok());
  int pumped = 0;
  platform::PumpHook previous = platform::SetPumpHook([&] {
    // The fifth pump call kills the sleeper, so the wait can only end if it pumps while it blocks.
    if (++pumped == 5) p.Kill();
  });
  WaitProcess::WaitForProcess(p.Id());
  platform::SetPumpHook(previous);
  EXPECT_GE(pumped, 5);
  ASSERT_EQ(p.Wait(platform::Deadline::In(platform::Millis(0))), platform::WaitResult::kEnded);
  EXPECT_EQ(p.ExitCode(), 128 + SIGKILL);
}

}  // namespace
}  // namespace common
