/*
 * Runs real child programs to test TProcess, IsBatchFile and RunCommand. The fixture makes a fresh
 * folder, points TMPDIR at it for the test's lifetime and records log entries, so a test can list
 * the captured files by their "tprocess-" prefix and compare exact error texts. Tests that wait on
 * a sleeping program install platform::ScopedFakeClock, and Children() reads /proc to find
 * programs RunCommand left running.
 */
#include "crypto_bridge/libcommon/tprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcommon/processutils.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Each test gets its own temporary folder, so that it can see the captured
// files come and go.
class TProcessTest : public ::testing::Test {
 protected:
  std::vector<fs::path> TempFiles() const {
    std::vector<fs::path> files;
    // Only names with the temporary file prefix count, so scripts written by WriteScript are
    // ignored.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("tprocess-", 0) == 0) files.push_back(e.path());
    return files;
  }
  std::string WriteScript(const std::string& name, const std::string& text) {
    const std::string path = (fs::path(dir_) / name).string();
    std::ofstream(path) << text;
    // Owner read and write only, so starting the script directly fails with "Permission denied"
    // while the interpreter can still read it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);  // not executable
    return path;
  }

  testsupport::TempFolder folder_;
  std::string dir_ = folder_.path();
  // Members initialise in declaration order, so dir_ and then TMPDIR are set only after folder_
  // exists.
  testsupport::ScopedEnv tmpdir_{"TMPDIR", dir_};
  LogRecorder log_;
};

TEST_F(TProcessTest, CapturesOutputErrorsAndExitCodeInPrivateTemporaryFiles) {
  {
    // Two lines to standard output, one to standard error, exit code 3.
    TProcess p("/bin/sh -c \"echo a; echo b; echo err >&2; exit 3\"", true);
    ASSERT_TRUE(p.IsRunning());
    EXPECT_GE(p.GetProcessHandle(), 0);
    const auto files = TempFiles();
    // One file each for output and error, made by the constructor.
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files)
      EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);

    // "stale" checks that Wait clears the outputs before filling them.
    TString output = "stale", errors = "stale";
    uint32_t exit_code = 0;
    ASSERT_EQ(p.Wait(10000, output, errors, exit_code), 1);
    EXPECT_STREQ(output.GetData(), "a\nb");
    EXPECT_STREQ(errors.GetData(), "err");
    EXPECT_EQ(exit_code, 3u);
    EXPECT_TRUE(p.IsRunning());  // stays true after the end
  }
  // The closing brace ran the destructor, which deleted both files.
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(log_.Texts().empty());
}

TEST_F(TProcessTest, WaitTimesOutAndTerminateEndsIt) {
  platform::ScopedFakeClock clock;
  TProcess p("sleep 30", false);
  ASSERT_TRUE(p.IsRunning());
  EXPECT_TRUE(TempFiles().empty());  // nothing captured
  TString output, errors;
  uint32_t exit_code = 0;
  // A 5000 ms limit against a 30 s sleep returns 0, still running.
  EXPECT_EQ(p.Wait(5000, output, errors, exit_code), 0);
  EXPECT_EQ(p.Terminate(), 0);
  ASSERT_EQ(p.Wait(kWaitInfinite, output, errors, exit_code), 1);
  // A program ended by SIGKILL (9) is reported as 128 + 9 = 137.
  EXPECT_EQ(exit_code, 128u + SIGKILL);
  // After the end the system refuses.
  EXPECT_EQ(p.Terminate(), -1);
  // The only entry is that refusal; the timeout and the first Terminate logged nothing.
  ASSERT_EQ(log_.Texts().size(), 1u);
  EXPECT_EQ(log_.Texts()[0].rfind("TerminateProcess() failed, error text=", 0), 0u);
}

TEST_F(TProcessTest, ProgramThatCannotStartIsNotRunning) {
  // The program cannot start, yet the two temporary files were made first; the destructor removes
  // them.
  TProcess p("/no/such/program arg", true);
  EXPECT_FALSE(p.IsRunning());
  TString output, errors;
  uint32_t exit_code = 0;
  // Wait returns 2 before waiting at all, so a zero limit is enough.
  EXPECT_EQ(p.Wait(0, output, errors, exit_code), 2);
  EXPECT_EQ(p.Terminate(), -1);
  EXPECT_EQ(log_.Texts(), (Texts{
                              "CreateProcess() failed, error text='No such file or directory', "
                              "error code=2.",
                              "Process not running.",
                              "Process not running.",
                          }));
}

TEST(IsBatchFileTest, FirstWordEndsInBat) {
  struct Case {
    const char* command;
    bool batch;
  } cases[] = {
      {"run.bat", true},
      {"  C:\\Tools\\RUN.BAT /q x.exe", true},
      {"\"C:\\My Tools\\run.bat\" x", false},  // quoted: ends in a quote
      {"C:\\My\" \"Tools\\run.bat x", true},   // blank inside quotes
      {"run.exe x.bat", false},
      {"run.bat.exe", false},
      {"", false},
  };
  // A quoted first word keeps its quotes and so ends in a quote rather than ".bat"; the match
  // ignores case.
  for (const auto& c : cases) EXPECT_EQ(IsBatchFile(c.command), c.batch) << c.command;
}

TEST_F(TProcessTest, RunCommandResults) {
  // The upper-case suffix still counts as a script; the file is not executable.
  const std::string script = WriteScript("greet.BAT", "echo \"got $1\"\n");
  // timeout and result are RunCommand's second argument and return value; output is the text
  // expected back and lines the exact log entries.
  struct Case {
    std::string command;
    int timeout;
    int result;
    std::string output;
    Texts lines;
  } cases[] = {
      {"/bin/sh -c \"echo a; echo b\"", 10, 0, "a\nb", {}},
      {"/bin/sh -c \"echo partial; exit 3\"",
       10,
       -1,
       "partial",
       {"Command failed (exitcode=3, command='/bin/sh -c \"echo partial; exit 3\"')."}},
      // A script runs through the interpreter, its words as arguments.
      {script + " \"a b;$(id)\"", 10, 0, "got a b;$(id)", {}},
      // Quoted, it is started directly; it is not executable.
      {"\"" + script + "\" x",
       10,
       -1,
       "",
       {"CreateProcess() failed, error text='Permission denied', error code=13.",
        "Failed to run command: '\"" + script + "\" x'."}},
      // Started and not waited for.
      {"/bin/sh -c \"exit 3\"", -1, 0, "", {}},
      {"/bin/sh -c \"exit 3\"", -2, 0, "", {}},
  };
  for (const auto& c : cases) {
    log_.Clear();
    // "stale" shows that every case, failed ones too, leaves only the expected output.
    TString output = "stale";
    EXPECT_EQ(RunCommand(c.command.c_str(), c.timeout, output), c.result) << c.command;
    EXPECT_EQ(std::string(output.GetData()), c.output) << c.command;
    EXPECT_EQ(log_.Texts(), c.lines) << c.command;
  }
  EXPECT_EQ(RunCommand("/bin/true", 10), 0);
}

// The processes this process started that are still its children.
std::set<pid_t> Children() {
  // Each /proc/self/task/<tid>/children lists the child pids of one thread; their union is every
  // child of this process.
  std::set<pid_t> pids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) pids.insert(pid);
  }
  return pids;
}

TEST_F(TProcessTest, RunCommandTimeOutAndNoLimit) {
  platform::ScopedFakeClock clock;
  TString output;
  const std::set<pid_t> before = Children();
  // A limit of 2 against a 30 s sleep: RunCommand gives up and returns -1.
  EXPECT_EQ(RunCommand("sleep 30", 2, output), -1);
  EXPECT_EQ(log_.Texts(), Texts{"Command failed to complete: 0 (sleep 30)."});
  EXPECT_GE(clock->Slept(), platform::Millis(2000));
  EXPECT_LT(clock->Slept(), platform::Millis(5000));  // the time-out, not a whole slice
  // The command is left running, as RunCommand promises; the test ends it.
  std::vector<pid_t> left;
  // Children not there before are the command RunCommand left running; exactly one is expected,
  // then killed and reaped so it does not outlive the test.
  for (pid_t pid : Children())
    if (!before.count(pid)) left.push_back(pid);
  EXPECT_EQ(left.size(), 1u);
  for (pid_t pid : left) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  // Without a limit the wait lasts until the command ends, however much fake
  // time passes meanwhile.
  log_.Clear();
  // A limit of 0 means no limit.
  EXPECT_EQ(RunCommand("/bin/sh -c \"echo done\"", 0, output), 0);
  EXPECT_STREQ(output.GetData(), "done");
  EXPECT_TRUE(log_.Texts().empty());
}

}  // namespace
}  // namespace vanticrypt
