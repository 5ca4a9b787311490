/*
 * Tests processutils against real processes and the real process table. Lock files go to a private
 * temporary folder set through XDG_RUNTIME_DIR before any test runs. Section tests use a forked
 * holder or extra threads with a fake clock, so a two-minute wait finishes at once. Killing and
 * instance tests start real programs, including copies of the peer program VC_PROCESS_PEER, and
 * priority changes run in forked children so this process keeps its own priority.
 */
#include "crypto_bridge/libcommon/processutils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "platform/event_pump.h"
#include "platform/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using platform::Deadline;
using platform::Millis;
using platform::WaitResult;
using Texts = std::vector<std::string>;

// The lock files of the sections go into a temporary folder of this program.
const testsupport::TempFolder g_runtime_folder("runtime");
// Set at static initialisation, so every section path in these tests uses the temporary folder.
const testsupport::ScopedEnv g_runtime_variable("XDG_RUNTIME_DIR", g_runtime_folder.path());

const char kNeverFree[] = "Mutex never came free after a two-minute wait.";

std::string UniqueName(const char* what) {
  // The pid keeps names apart between concurrent runs of this program.
  return std::string("process-utils-test/") + what + "-" + std::to_string(::getpid());
}

class SectionTest : public ::testing::Test {
 protected:
  // Removes the lock file that Create left behind for this test's name.
  void TearDown() override { ::unlink(MultiProcessLockPath(name_).c_str()); }
  std::string name_ = UniqueName(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SectionTest, ExclusiveBetweenProcessesAndTimesOutAfterTwoMinutes) {
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  // The child takes the section and reports through `locked`; it then blocks on `release` until
  // the parent closes its write end.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(locked[0]);
    ::close(release[1]);
    MultiProcessHandle h = CreateMultiProcessCriticalSection(name_.c_str());
    const char ok = (h && EnterMultiProcessCriticalSection(h) == 0) ? 'y' : 'n';
    (void)!::write(locked[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  // Waits up to 10 seconds for the child's report so that a stuck child fails the test instead of
  // hanging it.
  ASSERT_GT(platform::WaitForFd(locked[0], POLLIN, Deadline::In(Millis(10000))).value_or(0), 0);
  char ok = 0;
  ASSERT_EQ(::read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  MultiProcessHandle h = CreateMultiProcessCriticalSection(name_.c_str());
  ASSERT_NE(h, nullptr);
  {
    // The fake clock lets the two-minute wait elapse without real time; the check below confirms
    // that at least 120000 ms were counted.
    platform::ScopedFakeClock clock;
    LogRecorder log;
    const auto start = clock->Now();
    EXPECT_EQ(EnterMultiProcessCriticalSection(h), -1);
    EXPECT_EQ(log.Texts(), Texts{kNeverFree});
    EXPECT_GE(clock->Now() - start, Millis(120000));
  }
  // The holder ends without leaving: the system frees the section.
  ::close(release[1]);
  // Reaping the child makes sure it has ended, and the system has freed its lock, before this
  // process enters.
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  EXPECT_EQ(EnterMultiProcessCriticalSection(h), 0);
  EXPECT_EQ(LeaveMultiProcessCriticalSection(h), 0);
  EXPECT_EQ(CloseMultiProcessCriticalSection(h), 0);
  ::close(locked[0]);
}

TEST_F(SectionTest, HoldingThreadReentersOtherThreadsWait) {
  MultiProcessHandle first = CreateMultiProcessCriticalSection(name_.c_str());
  MultiProcessHandle second = CreateMultiProcessCriticalSection(name_.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two handles of one name are one section: this thread enters twice.
  ASSERT_EQ(EnterMultiProcessCriticalSection(first), 0);
  // Both handles share one state, so the second Enter is a re-entry and depth becomes 2; after one
  // Leave it is 1.
  ASSERT_EQ(EnterMultiProcessCriticalSection(second), 0);
  ASSERT_EQ(LeaveMultiProcessCriticalSection(first), 0);

  LogRecorder log;
  int other_result = 0;
  {
    platform::ScopedFakeClock clock;
    // The other thread waits on the file, which this thread still holds, until the fake clock runs
    // out the two minutes.
    std::thread([&] { other_result = EnterMultiProcessCriticalSection(first); }).join();
  }
  EXPECT_EQ(other_result, -1);  // still held once
  EXPECT_EQ(log.Texts(), Texts{kNeverFree});

  // Leaving what another thread holds, or what nobody holds, is refused.
  log.Clear();
  // Refused because this thread is not the owner.
  std::thread([&] { other_result = LeaveMultiProcessCriticalSection(first); }).join();
  EXPECT_EQ(other_result, -1);
  ASSERT_EQ(LeaveMultiProcessCriticalSection(second), 0);
  // Refused because depth is already 0 after the previous Leave.
  EXPECT_EQ(LeaveMultiProcessCriticalSection(second), -1);
  ASSERT_EQ(log.Texts().size(), 2u);
  // Only the prefix is checked because the error text that follows depends on the system.
  EXPECT_EQ(log.Texts()[0].rfind("ReleaseMutex() failed, error text=", 0), 0u) << log.Texts()[0];

  // With the section free, another thread can enter and leave normally.
  std::thread([&] {
    other_result = EnterMultiProcessCriticalSection(first);
    if (other_result == 0) other_result = LeaveMultiProcessCriticalSection(first);
  }).join();
  EXPECT_EQ(other_result, 0);
  EXPECT_EQ(CloseMultiProcessCriticalSection(first), 0);
  EXPECT_EQ(CloseMultiProcessCriticalSection(second), 0);
}

TEST(ProcessUtilsTest, MissingArgumentsAreRefusedAndLogged) {
  LogRecorder log;
  EXPECT_EQ(CreateMultiProcessCriticalSection(nullptr), nullptr);
  EXPECT_EQ(CreateMultiProcessCriticalSection(""), nullptr);
  EXPECT_EQ(CloseMultiProcessCriticalSection(nullptr), -1);
  EXPECT_EQ(EnterMultiProcessCriticalSection(nullptr), -1);
  EXPECT_EQ(LeaveMultiProcessCriticalSection(nullptr), -1);
  uint32_t ids[4];
  // A capacity of 0 counts as a missing argument, as does a null buffer.
  uint32_t count = 0;
  EXPECT_EQ(GetProcessIds(ids, count), -1);
  count = 4;
  EXPECT_EQ(GetProcessIds(nullptr, count), -1);
  TList<uint32_t> found;
  // The empty name is refused only after listing processes, under the DumpProcessNames text.
  EXPECT_EQ(FindMatchingProcesses("", found), -1);
  EXPECT_EQ(KillProcess(0), -1);
  // The order of the expected lines follows the order of the calls above.
  EXPECT_EQ(log.Texts(), (Texts{
                             "Null value(s) passed to CreateMultiProcessCriticalSection().",
                             "Null value(s) passed to CreateMultiProcessCriticalSection().",
                             "Null value(s) passed to CloseMultiProcessCriticalSection().",
                             "Null value(s) passed to EnterMultiProcessCriticalSection().",
                             "Null value(s) passed to LeaveMultiProcessCriticalSection().",
                             "Null value(s) passed to GetProcessIds().",
                             "Null value(s) passed to GetProcessIds().",
                             "Null value(s) passed to DumpProcessNames().",
                             "Null value(s) passed to KillProcess().",
                         }));
}

TEST(ProcessUtilsTest, SectionNamesMapToPrivateLockFiles) {
  // Names that would climb out of the folder or clash after clean-up stay
  // inside it and apart.
  const std::string a = MultiProcessLockPath("Global\\../../etc/x");
  // Names differing only in the last character share the readable part and differ only in the
  // hash.
  const std::string b = MultiProcessLockPath("Global\\../../etc/y");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(MultiProcessLockPath("z")).parent_path());
  // Dots and slashes are replaced, so no ".." stays in the path and the file stays in the folder.
  EXPECT_EQ(a.find(".."), std::string::npos);
  EXPECT_EQ(fs::path(a).parent_path().filename(), "vanticrypt-" + std::to_string(::geteuid()));
}

TEST(ProcessUtilsTest, ListsProcessesAndTheirPrograms) {
  LogRecorder log;
  const uint32_t self = static_cast<uint32_t>(::getpid());
  uint32_t ids[2048];
  // Matches kMaxProcesses so that this process is very likely among the listed ids.
  uint32_t count = 2048;
  ASSERT_EQ(GetProcessIds(ids, count), 0);
  EXPECT_NE(std::find(ids, ids + count, self), ids + count);
  uint32_t one[3] = {7, 7, 7};
  count = 1;
  // Capacity 1: one id is stored and the slots after it keep their 7.
  ASSERT_EQ(GetProcessIds(one, count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(one[1], 7u);  // beyond the capacity given: untouched

  TString path;
  ASSERT_EQ(GetProcessFilenameEx(self, path), 0);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(std::string(path.GetData()), exe);
  // An id that no running process has here; the failure is expected without a log line and with an
  // empty path.
  EXPECT_EQ(GetProcessFilenameEx(0x7FFFFFFF, path), -1);  // no such process: no line
  EXPECT_STREQ(path.GetData(), "");

  std::string lower = exe;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  TList<uint32_t> found;
  // The whole executable path in lower case matches at least this process.
  ASSERT_EQ(FindMatchingProcesses(lower.c_str(), found), 0);
  bool has_self = false;
  for (uint32_t i = 0; i < found.Count(); ++i) has_self |= found.GetAt(i) == self;
  EXPECT_TRUE(has_self);
  TList<uint32_t> none;
  EXPECT_EQ(FindMatchingProcesses("/no/program/is/called/this", none), -1);
  EXPECT_EQ(none.Count(), 0u);
  // None of the calls above may log, not even the expected failures.
  EXPECT_TRUE(log.Texts().empty());
}

TEST(ProcessUtilsTest, KillProcessEndsItAndReportsFailures) {
  platform::Process p;
  ASSERT_TRUE(p.Start({"sleep", "30"}).ok());
  LogRecorder log;
  EXPECT_EQ(KillProcess(static_cast<uint32_t>(p.Id())), 0);
  ASSERT_EQ(p.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  // platform::Process reports a process ended by a signal as 128 plus the signal number.
  EXPECT_EQ(p.ExitCode(), 128 + SIGKILL);
  EXPECT_TRUE(log.Texts().empty());
  // The same id a second time fails at Open because the process is reaped.
  EXPECT_EQ(KillProcess(static_cast<uint32_t>(p.Id())), -1);  // gone now
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(log.Texts()[0].rfind("OpenProcess() failed, error text=", 0), 0u);
}

TEST(ProcessUtilsTest, KillOtherInstancesEndsOnlyOtherCopiesOfTheSameProgram) {
  // The peer, and a different program whose path contains the peer's path,
  // both copied into a temporary folder.
  testsupport::TempFolder folder;
  const std::string peer = folder / "vc_process_peer";
  // The decoy's path contains the peer's path, so FindMatchingProcesses finds it, but its image
  // differs.
  const std::string decoy = peer + "-decoy";
  fs::copy_file(VC_PROCESS_PEER, peer);
  fs::copy_file(VC_PROCESS_PEER, decoy);

  platform::Process copies[2], other, killer;
  for (auto& c : copies) ASSERT_TRUE(c.Start({peer, "wait"}).ok());
  ASSERT_TRUE(other.Start({decoy, "wait"}).ok());
  ASSERT_TRUE(killer.Start({peer, "kill-others"}).ok());

  ASSERT_EQ(killer.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  // An exit code of 0 shows that the killer ended by itself and that KillOtherInstances returned
  // 0.
  EXPECT_EQ(killer.ExitCode(), 0);  // ended by itself, not killed
  for (auto& c : copies) {
    ASSERT_EQ(c.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
    EXPECT_EQ(c.ExitCode(), 128 + SIGKILL);
  }
  // A zero deadline only checks that the decoy is still running.
  EXPECT_EQ(other.Wait(Deadline::In(Millis(0))), WaitResult::kTimedOut);
  other.Kill();
  other.Wait(Deadline::In(Millis(10000)));
}

TEST(ProcessUtilsTest, PriorityTable) {
  struct Case {
    int setting;
    int nice;
    Texts lines;
  } cases[] = {
      {1, 19, {"Successfully set process priority to: 'IDLE'."}},
      {2, 10, {"Successfully set process priority to: 'BELOW_NORMAL'."}},
      {3, 0, {"Successfully set process priority to: 'NORMAL'."}},
      {7,
       0,
       {"Unrecognised priority setting (7) - defaulting to normal priority.",
        "Successfully set process priority to: 'NORMAL'."}},
      {-1,
       0,
       {"Unrecognised priority setting (-1) - defaulting to normal priority.",
        "Successfully set process priority to: 'NORMAL'."}},
  };
  for (const auto& c : cases) {
    // In a child, so that this process keeps its own priority.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs SetProcessPriority, reads its nice value back with getpriority and sends the
    // result and its log lines through the pipe.
    if (child == 0) {
      std::string report;
      {
        LogRecorder log;
        const int result = SetProcessPriority(c.setting);
        report = std::to_string(result) + " " + std::to_string(::getpriority(PRIO_PROCESS, 0));
        for (const auto& t : log.Texts()) report += "\n" + t;
      }
      (void)!::write(out[1], report.data(), report.size());
      ::_exit(0);
    }
    ::close(out[1]);
    // The child's report is read after it is reaped; the write end was closed above, so reading
    // stops at end of file.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(out[0]);
    // Every case expects a result of 0 followed by the nice value applied.
    std::string expected = "0 " + std::to_string(c.nice);
    for (const auto& t : c.lines) expected += "\n" + t;
    EXPECT_EQ(report, expected) << c.setting;
  }
}

}  // namespace
}  // namespace vanticrypt
