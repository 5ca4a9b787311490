/*
 * Exercises the waitable objects through their public calls: TAPIFailure text, the two reset kinds
 * of TEvent, thread ownership, nesting and abandonment of TMutex and TMutexEx, named mutexes
 * shared within a process and with a forked child, and the filter and subtree rules of
 * TChangeNotification. FailureText turns an expected throw into a comparable string.
 * OnAnotherThread runs a wait on a fresh thread that has ended by the time it returns, so any
 * mutex that thread still holds is abandoned.
 */
#include "crypto_bridge/libcommon/twaitable.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using TempDir = testsupport::TempFolder;

// Any other exception passes through; a call that throws nothing yields a text no expectation
// matches, so the comparison fails visibly.
std::string FailureText(const std::function<void()>& action) {
  try {
    action();
  } catch (const TAPIFailure& failure) {
    return failure.GetText();
  }
  return "(nothing thrown)";
}

template <typename Fn>
auto OnAnotherThread(Fn fn) {
  // The result is default-constructed, then written by the thread through the reference capture;
  // join makes that write complete before it is returned.
  decltype(fn()) result{};
  std::thread([&] { result = fn(); }).join();
  return result;
}

// Both line feed and carriage return are stripped from the end, and a null context puts nothing
// before the system text.
TEST(TAPIFailureTest, ContextThenSystemTextWithoutTrailingLineBreaks) {
  EXPECT_STREQ(TAPIFailure("TEvent::Signal():", "The handle is invalid.\r\n").GetText(),
               "TEvent::Signal():The handle is invalid.");
  EXPECT_STREQ(TAPIFailure(nullptr, "text\n\n").GetText(), "text");
  // Set just before construction because the one-argument constructor reads the current errno; the
  // copy must keep the same text.
  errno = EPERM;
  const TAPIFailure failure("X():");
  const TAPIFailure copy(failure);
  EXPECT_STREQ(copy.GetText(), "X():Operation not permitted");
}

TEST(TEventTest, AutoAndManualReset) {
  TEvent automatic(false);
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Signal();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // one waiter released, then reset

  TEvent manual(true);
  manual.Signal();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(OnAnotherThread([&] { return manual.Wait(0); }));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  // The signal may come before or after the infinite wait starts; either way the automatic event
  // holds it until this one waiter takes it.
  std::thread signaller([&] { automatic.Signal(); });
  EXPECT_TRUE(automatic.Wait(TWaitableObj::kInfinite));
  signaller.join();
}

TEST(TEventTest, ClosedEventFailsEveryCall) {
  TEvent event(false);
  event.Close();
  EXPECT_EQ(FailureText([&] { event.Wait(0); }), "TWaitableObj::Wait():Bad file descriptor");
  EXPECT_EQ(FailureText([&] { event.Signal(); }), "TEvent::Signal():Bad file descriptor");
  EXPECT_EQ(FailureText([&] { event.Reset(); }), "TEvent::Reset():Bad file descriptor");
}

TEST(TMutexTest, BelongsToOneThreadAndNests) {
  LogRecorder log;
  {
    TMutex mutex(nullptr);
    // The owner enters twice, so it takes two releases before another thread can take the mutex.
    EXPECT_TRUE(mutex.Wait(0));
    EXPECT_TRUE(mutex.Wait(0));
    EXPECT_FALSE(OnAnotherThread([&] { return mutex.Wait(0); }));
    mutex.Release();
    EXPECT_FALSE(OnAnotherThread([&] { return mutex.Wait(0); }));
    mutex.Release();
    // With both levels released nobody owns it, so a third release fails with EPERM instead of
    // logging.
    EXPECT_EQ(FailureText([&] { mutex.Release(); }), "TMutex::Release():Operation not permitted");
    EXPECT_TRUE(OnAnotherThread([&] { return mutex.Wait(0); }));  // that thread ends owning it
    EXPECT_TRUE(mutex.Wait(0));                                   // abandoned, so free
    mutex.Release();
    EXPECT_THAT(log.Texts(), IsEmpty());
  }
  // Destroying a mutex that the thread does not own reports the failed release.
  EXPECT_THAT(log.Texts(),
              ElementsAre("TMutex::~TMutex():TMutex::Release():Operation not permitted"));
}

TEST(TMutexTest, MutexExIsOwnedByItsCreatorAndReportsAbandonment) {
  // The creating thread already owns it and nests once more, then ends without releasing, leaving
  // it abandoned for the main thread.
  auto mutex = OnAnotherThread([] {
    auto created = std::make_unique<TMutexEx>();
    EXPECT_TRUE(created->Wait(0));  // nests in the creator
    return created;
  });
  bool abandoned = false;
  EXPECT_TRUE(mutex->Wait(abandoned, 0));
  EXPECT_TRUE(abandoned);
  // The second wait nests in the main thread's ownership, so abandonment is reported only once.
  EXPECT_TRUE(mutex->Wait(abandoned, 0));
  EXPECT_FALSE(abandoned);
  mutex->Release();

  LogRecorder log;
  mutex->Close();
  EXPECT_EQ(FailureText([&] { mutex->Close(); }), "TMutexEx::Close():Bad file descriptor");
  // Only one of the two levels was released before Close; the destructor's single release then
  // fails on the closed handle and is logged, not thrown.
  mutex.reset();
  EXPECT_THAT(log.Texts(), ElementsAre("TMutex::~TMutex():TMutex::Release():Bad file descriptor"));
}

class NamedMutexTest : public ::testing::Test {
 protected:
  // Each test gets an empty lock-file folder; TearDown clears the setting with an empty name.
  void SetUp() override { SetNamedMutexFolder(folder_.path()); }
  void TearDown() override { SetNamedMutexFolder(""); }
  TempDir folder_;
};

TEST_F(NamedMutexTest, ObjectsOfOneNameShareTheMutexAndStayInTheFolder) {
  TMutex first("../shared");
  TMutex second("../shared");
  TMutex other("other");
  EXPECT_TRUE(first.Wait(0));
  EXPECT_TRUE(second.Wait(0));  // the same mutex, entered again by its owner
  // Both objects of one name share one lock, so another thread is refused while this thread owns
  // it through either.
  EXPECT_FALSE(OnAnotherThread([&] { return second.Wait(0); }));
  EXPECT_TRUE(OnAnotherThread([&] {
    const bool got = other.Wait(0);
    other.Release();
    return got;
  }));
  first.Release();
  second.Release();
  EXPECT_TRUE(OnAnotherThread([&] {
    const bool got = second.Wait(0);
    second.Release();
    return got;
  }));
  first.Wait(0);  // owned at destruction: no failure to log

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    files.push_back(entry.path().filename());
  }
  std::sort(files.begin(), files.end());
  // One lock file per distinct name, however many objects use it; the dots and slash of
  // "../shared" come out percent-escaped as shown, so the file stays inside the folder.
  EXPECT_THAT(files, ElementsAre("%2E.%2Fshared.mutex", "other.mutex"));
}

// The child takes the mutex, reports over the ready pipe, then blocks reading the stop pipe; _exit
// ends it without running destructors, so only the end of its process frees the lock.
TEST_F(NamedMutexTest, HeldByAnotherProcessUntilItDies) {
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The child's read sees end of file only once every write end of the stop pipe is closed, so
    // each side closes the ends it does not use.
    close(stop[1]);
    TMutex mutex("cross-process");
    const char got = mutex.Wait(0) ? 'y' : 'n';
    (void)!write(ready[1], &got, 1);
    char unused;
    (void)!read(stop[0], &unused, 1);  // until the parent closes its end
    _exit(0);                          // dies holding the mutex
  }
  close(ready[1]);
  close(stop[0]);
  char got = 0;
  // Waiting for the child's answer makes sure the parent's attempts meet a mutex that is already
  // held.
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');

  TMutex mutex("cross-process");
  EXPECT_FALSE(mutex.Wait(0));
  {
    platform::ScopedFakeClock clock;
    EXPECT_FALSE(mutex.Wait(30000));  // runs out on the injected clock
  }
  // Closing the last write end lets the child's read return; waitpid makes sure the child has
  // ended before the final wait.
  close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(mutex.Wait(0));
  close(ready[0]);
}

TEST(TChangeNotificationTest, SignalsSelectedChangesUntilReset) {
  TempDir dir;
  TChangeNotification names(TString(dir.path().c_str()), FILE_NOTIFY_CHANGE_FILE_NAME, false);
  TChangeNotification sizes(TString(dir.path().c_str()), FILE_NOTIFY_CHANGE_SIZE, false);
  EXPECT_FALSE(names.Wait(0));
  {
    platform::ScopedFakeClock clock;
    EXPECT_FALSE(names.Wait(60000));
  }

  // Creating an empty file is a name change but not a size change.
  std::ofstream(dir / "created.txt");
  EXPECT_TRUE(names.Wait(0));
  EXPECT_TRUE(names.Wait(0));  // stays signalled
  EXPECT_FALSE(sizes.Wait(0));
  names.Reset();
  EXPECT_FALSE(names.Wait(0));

  // Rewriting a file that already exists changes only its size, so the re-armed name watcher stays
  // unsignalled.
  std::ofstream(dir / "created.txt") << "more";
  EXPECT_TRUE(sizes.Wait(0));
  EXPECT_FALSE(names.Wait(0));
}

TEST(TChangeNotificationTest, WatchesSubfoldersOnlyWhenAsked) {
  TempDir dir;
  fs::create_directory(dir / "old");
  TChangeNotification flat(TString(dir.path().c_str()), FILE_NOTIFY_CHANGE_FILE_NAME, false);
  TChangeNotification tree(TString(dir.path().c_str()), FILE_NOTIFY_CHANGE_FILE_NAME, true);

  // A file created in an existing subfolder is seen only by the subtree watcher.
  std::ofstream(dir / "old/a.txt");
  EXPECT_FALSE(flat.Wait(0));
  EXPECT_TRUE(tree.Wait(0));
  tree.Reset();

  fs::create_directory(dir / "new");
  EXPECT_FALSE(tree.Wait(0));  // a folder is not a file name change
  // A subfolder created after the watch began is watched as well.
  std::ofstream(dir / "new/b.txt");
  EXPECT_TRUE(tree.Wait(0));
  EXPECT_FALSE(flat.Wait(0));
}

TEST(TChangeNotificationTest, RefusesAMissingFolderAndFailsOnceClosed) {
  TempDir dir;
  EXPECT_EQ(FailureText([&] {
              // The constructor throws when the folder is missing, so the temporary object is
              // never used.
              TChangeNotification(TString((dir / "missing").c_str()), FILE_NOTIFY_CHANGE_FILE_NAME,
                                  false);
            }),
            "TChangeNotification::TChangeNotification():No such file or directory");
  TChangeNotification watch(TString(dir.path().c_str()), FILE_NOTIFY_CHANGE_FILE_NAME, false);
  watch.Close();
  EXPECT_EQ(FailureText([&] { watch.Wait(0); }), "TWaitableObj::Wait():Bad file descriptor");
  EXPECT_EQ(FailureText([&] { watch.Reset(); }),
            "TChangeNotification::Reset():Bad file descriptor");
}

}  // namespace
}  // namespace vanticrypt
