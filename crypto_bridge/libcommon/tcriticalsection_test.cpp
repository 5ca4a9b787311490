/*
 * Checks nesting, ownership that persists after leaving, release of the scoped lock during
 * unwinding, and the four Dump lines of an unused section.
 */
#include "crypto_bridge/libcommon/tcriticalsection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "crypto_bridge/libcommon/log_recorder_testing.h"

namespace vanticrypt {
namespace {

using ::testing::StartsWith;

// Runs one TryEnter on a fresh thread and releases it there at once, so the caller's section is
// never left held; join makes the result ready to read.
bool TryEnterFromAnotherThread(TCriticalSection& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  }).join();
  return entered;
}

TEST(TCriticalSectionTest, EntriesNestAndOwnershipOutlivesTheHold) {
  TCriticalSection section;
  EXPECT_FALSE(section.IsOwner());
  section.Enter();
  section.Enter();
  section.Leave();
  // Two entries and one leave leave one entry, still held by this thread.
  EXPECT_EQ(section.GetEnterCount(), 1u);
  EXPECT_TRUE(section.IsHeldByCurrentThread());
  EXPECT_FALSE(TryEnterFromAnotherThread(section));

  EXPECT_TRUE(section.TryEnter());  // the holder itself
  EXPECT_EQ(section.GetEnterCount(), 2u);
  section.Leave();
  section.Leave();
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  // Fully left, yet still the owner, since Leave never clears the recorded thread.
  EXPECT_TRUE(section.IsOwner());
  EXPECT_TRUE(TryEnterFromAnotherThread(section));
  // The other thread's brief entry made it the recorded owner.
  EXPECT_FALSE(section.IsOwner());
}

TEST(TCriticalSectionTest, ScopedLockLeavesOnEveryPath) {
  TCriticalSection section;
  try {
    TCriticalSectionLock lock(section);
    EXPECT_TRUE(section.IsHeldByCurrentThread());
    // The throw unwinds the scope, so the lock's destructor calls Leave.
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  EXPECT_TRUE(TryEnterFromAnotherThread(section));
}

TEST(TCriticalSectionTest, DumpOfAFreshSection) {
  LogRecorder log;
  TCriticalSection section;
  section.Dump();
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 4u);
  char current[64];
  std::snprintf(current, sizeof current, "Current Thread = [0x%08x]", CurrentThreadId());
  EXPECT_EQ(entries[0].text, current);
  EXPECT_EQ(entries[1].text, "Owner Thread   = [0x00000000]");
  EXPECT_EQ(entries[2].text, "Enter Count    = 0");
  // An untouched mutex reads as zeros in the first four printed fields, which is all that is
  // compared.
  EXPECT_THAT(entries[3].text, StartsWith("CRITICAL_SECTION = { 0x00000000, 0, 0, 0x00000000, "));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.level, LOG_INFO);
    EXPECT_EQ(entry.flags, 0u);
  }
}

}  // namespace
}  // namespace vanticrypt
