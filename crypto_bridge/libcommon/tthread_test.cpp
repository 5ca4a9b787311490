/*
 * Tests the wrappers directly for exit codes, log text, stack dumps and the thread count, then
 * TThread for restarts, suspended starts, plain and throwing functions, a missing function and the
 * stack-size range.
 */
#include "crypto_bridge/libcommon/tthread.h"

#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcommon/twaitable.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Blocks until `event` is signalled, then counts a run.
struct Gate {
  // Manual reset: once signalled it stays signalled, so every later run passes the gate too.
  TEvent event{true};
  std::atomic<int> runs{0};
};

uint32_t WaitAtGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  gate->event.Wait(TWaitableObj::kInfinite);
  // The exit code is the run count after this run, 1 for the first.
  return static_cast<uint32_t>(++gate->runs);
}

void CountRun(void* argument) {
  ++static_cast<Gate*>(argument)->runs;
}

void Throws(void*) {
  throw std::runtime_error("boom");
}
uint32_t ThrowsEx(void*) {
  throw 42;
}
uint32_t ReturnsSeven(void*) {
  return 7;
}

TEST(ThreadWrapperTest, RunsCountsAndContainsWhatTheFunctionDoes) {
  struct Case {
    const char* what;
    TThreadStart* start;
    uint32_t exit_code;
    std::vector<std::string> log;
    int stack_dumps;
  } cases[] = {
      {"returns", new TThreadStart{nullptr, ReturnsSeven, nullptr}, 7, {}, 0},
      {"throws",
       new TThreadStart{nullptr, ThrowsEx, nullptr},
       0xFFFFFFFF,
       {"Unknown exception caught in thread."},
       1},
      {"no function",
       new TThreadStart{nullptr, nullptr, nullptr},
       0xFFFFFFFF,
       {"Thread function is NULL."},
       0},
      {"no record", nullptr, 0xFFFFFFFF, {"Null value(s) passed to ThreadWrapperEx()."}, 0},
  };
  const int32_t before = GetThreadCounter().GetCount();
  // Each case runs on the calling thread, so the count must be back to its earlier value right
  // after each call.
  for (Case& c : cases) {
    LogRecorder log;
    EXPECT_EQ(ThreadWrapperEx(c.start), c.exit_code) << c.what;
    EXPECT_EQ(log.Texts(), c.log) << c.what;
    EXPECT_EQ(log.StackDumps(), c.stack_dumps) << c.what;
    EXPECT_EQ(GetThreadCounter().GetCount(), before) << c.what;
  }
  LogRecorder log;
  // The plain wrapper logs under its own name, which tells the two null-record messages apart.
  ThreadWrapper(nullptr);
  ThreadWrapper(new TThreadStart{Throws, nullptr, nullptr});
  EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to ThreadWrapper().",
                                       "Unknown exception caught in thread."));
}

TEST(TThreadTest, CountsRunningThreadsAndRefusesARestartWhileOneRuns) {
  LogRecorder log;
  Gate gate;
  const int32_t before = GetThreadCounter().GetCount();
  TThread thread(WaitAtGate, &gate, 0);
  ASSERT_TRUE(thread.IsStarted());
  // The thread is blocked at the event, so a zero wait gives 0.
  EXPECT_EQ(thread.Wait(0), 0);
  EXPECT_EQ(thread.Start(&gate, 0), -1);  // the first is still running

  gate.event.Signal();
  EXPECT_EQ(thread.Wait(TThread::kInfinite), 1);
  EXPECT_EQ(gate.runs, 1);
  // The wrapper decrements the count before RunThread marks the end, so after Wait the count is
  // already back.
  EXPECT_EQ(GetThreadCounter().GetCount(), before);

  EXPECT_EQ(thread.Start(&gate, 0), 0);  // ended, so it may start again
  EXPECT_EQ(thread.Wait(TThread::kInfinite), 1);
  EXPECT_EQ(gate.runs, 2);
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST(TThreadTest, SuspendedStartRunsOnlyAfterResume) {
  LogRecorder log;
  Gate gate;
  // The event is open from the start, so only the suspended start can hold the thread back.
  gate.event.Signal();
  TThread thread(WaitAtGate, &gate, CREATE_SUSPENDED);
  EXPECT_EQ(thread.Wait(0), 0);
  // Still 0 because the thread waits at the start gate, not at the event.
  EXPECT_EQ(gate.runs, 0);
  // Suspend always fails; its ENOTSUP entry is the only one the log expects.
  EXPECT_EQ(thread.Suspend(), -1);
  EXPECT_EQ(thread.Resume(), 0);
  EXPECT_EQ(thread.Wait(TThread::kInfinite), 1);
  EXPECT_EQ(gate.runs, 1);
  EXPECT_THAT(log.Texts(), ElementsAre("SuspendThread() failed, error text='Operation not "
                                       "supported', error code=95."));
}

TEST(TThreadTest, PlainThreadsCanBeWaitedOnAndThrowSafely) {
  LogRecorder log;
  Gate gate;
  const int32_t before = GetThreadCounter().GetCount();
  TThread counting(CountRun, &gate);
  EXPECT_EQ(counting.Wait(TThread::kInfinite), 1);
  EXPECT_EQ(gate.runs, 1);

  TThread throwing(Throws, nullptr);
  // The exception is caught on the thread itself, so the wait sees an ordinary end.
  EXPECT_EQ(throwing.Wait(TThread::kInfinite), 1);
  EXPECT_EQ(GetThreadCounter().GetCount(), before);
  EXPECT_THAT(log.Texts(), ElementsAre("Unknown exception caught in thread."));
  EXPECT_EQ(log.StackDumps(), 1);
}

TEST(TThreadTest, WithoutAFunctionNothingStarts) {
  LogRecorder log;
  // The cast picks the plain constructor; with a null function nothing starts and the later calls
  // fail with EBADF.
  TThread thread(static_cast<ThreadFunction>(nullptr), nullptr);
  EXPECT_FALSE(thread.IsStarted());
  EXPECT_EQ(thread.Wait(0), 2);
  EXPECT_EQ(thread.Resume(), -1);
  EXPECT_THAT(log.Texts(),
              ElementsAre("Unknown thread function.",
                          "WaitForSingleObject() failed, error text='Bad file descriptor', "
                          "error code=9.",
                          "ResumeThread() failed, error text='Bad file descriptor', error "
                          "code=9."));
}

uint32_t ReportStackSize(void* argument) {
  pthread_attr_t attributes;
  // pthread_getattr_np reads the attributes of the running thread, its actual stack size included.
  pthread_getattr_np(pthread_self(), &attributes);
  size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  *static_cast<size_t*>(argument) = size;
  return 0;
}

TEST(TThreadTest, StackSizeAcceptsOnlyItsRange) {
  LogRecorder log;
  TThread::SetStackSize(0x400000);
  // 65535 is one below the minimum and 4194305 one above the maximum, so both are refused and the
  // log repeats 4194304.
  TThread::SetStackSize(65535);
  TThread::SetStackSize(4194305);
  TThread::SetStackSize(65536);
  TThread::SetStackSize(0x400000);  // leave a roomy setting for later tests
  EXPECT_THAT(log.Texts(), ElementsAre("Using STACK SIZE: 4194304.", "Using STACK SIZE: 4194304.",
                                       "Using STACK SIZE: 4194304.", "Using STACK SIZE: 65536.",
                                       "Using STACK SIZE: 4194304."));
  size_t size = 0;
  TThread thread(ReportStackSize, &size, 0);
  ASSERT_EQ(thread.Wait(TThread::kInfinite), 1);
  // Only checks that the thread got at least the requested size.
  EXPECT_GE(size, 0x400000u);
}

}  // namespace
}  // namespace vanticrypt
