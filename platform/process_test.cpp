#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& name) {
    std::string text;
    ReadWholeFile(JoinPath(name), text);
    return text;
  }
  std::string JoinPath(const std::string& name) { return (fs::path(dir_) / name).string(); }

  testsupport::TempFolder folder_;
  std::string dir_ = folder_.path();
};

TEST_F(ProcessTest, ArgumentsReachTheProgramUntouchedAndOutputIsCaptured) {
  Process p;
  ProcessOptions options;
  options.working_folder = dir_;
  options.output_path = JoinPath("out.txt");
  options.error_path = JoinPath("err.txt");
  // Words that a shell would expand, split or chain arrive as they are.
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "printf '%s|' \"$@\"; pwd; echo oops >&2; exit 3", "sh",
                       "a b", "$(id)", ";", "*"},
                      options)
                  .ok());
  EXPECT_GT(p.Id(), 0);
  ASSERT_EQ(p.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  EXPECT_EQ(p.ExitCode(), 3);
  EXPECT_EQ(Read("out.txt"), "a b|$(id)|;|*|" + fs::canonical(dir_).string() + "\n");
  EXPECT_EQ(Read("err.txt"), "oops\n");
  // Once ended, later waits answer at once.
  EXPECT_EQ(p.Wait(Deadline::In(Millis(0))), WaitResult::kEnded);
}

TEST_F(ProcessTest, OnlyStandardDescriptorsAreInherited) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 0);
  Process p;
  ProcessOptions options;
  options.output_path = JoinPath("out.txt");
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "ls /proc/self/fd | wc -l"}, options).ok());
  ASSERT_EQ(p.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  ::close(leaked);
  // stdin, stdout, stderr and the descriptor ls opens to list the folder.
  EXPECT_EQ(Read("out.txt"), "4\n");
}

TEST_F(ProcessTest, StartFailuresReportErrno) {
  struct Case {
    std::vector<std::string> argv;
    std::string folder;
    int error;
  } cases[] = {
      {{}, "", EINVAL},
      {{"/no/such/program"}, "", ENOENT},
      {{"no-such-program-in-path"}, "", ENOENT},
      {{"/bin/true"}, "/no/such/folder", ENOENT},
  };
  for (const auto& c : cases) {
    Process p;
    ProcessOptions options;
    options.working_folder = c.folder;
    EXPECT_EQ(p.Start(c.argv, options).code(), c.error) << (c.argv.empty() ? "(empty)" : c.argv[0]);
    EXPECT_FALSE(p.Started());
  }
}

TEST_F(ProcessTest, WaitTimesOutThenKillEndsTheProgram) {
  ScopedFakeClock clock;
  Process p;
  ASSERT_TRUE(p.Start({"sleep", "30"}).ok());
  EXPECT_EQ(p.Wait(Deadline::In(Millis(5000))), WaitResult::kTimedOut);
  EXPECT_GE(clock->Slept(), Millis(5000));
  ASSERT_TRUE(p.Kill().ok());
  ASSERT_EQ(p.Wait(Deadline::Never()), WaitResult::kEnded);
  EXPECT_EQ(p.ExitCode(), 128 + SIGKILL);
  EXPECT_EQ(p.Kill().code(), ESRCH);
}

TEST_F(ProcessTest, WaitForExitOfAnyProcessPumpsUntilItEnds) {
  // A child of ours, and a process whose parent has already gone (so it is
  // not our child): each ends only when the pump hook kills it.
  Process child;
  ASSERT_TRUE(child.Start({"sleep", "30"}).ok());
  Process launcher;
  ProcessOptions options;
  options.output_path = JoinPath("pid.txt");
  ASSERT_TRUE(
      launcher.Start({"/bin/sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!"}, options).ok());
  ASSERT_EQ(launcher.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  const pid_t stranger = std::stoi(Read("pid.txt"));

  for (pid_t pid : {child.Id(), stranger}) {
    int pumped = 0;
    PumpHook previous = SetPumpHook([&] {
      if (++pumped == 3) ::kill(pid, SIGKILL);
    });
    EXPECT_TRUE(WaitForExit(pid, Deadline::In(Millis(10000))));
    SetPumpHook(previous);
    EXPECT_GE(pumped, 3);
  }
  // Ended but not yet collected, and collected: both answer at once.
  EXPECT_TRUE(WaitForExit(child.Id(), Deadline::In(Millis(0))));
  ASSERT_EQ(child.Wait(Deadline::Never()), WaitResult::kEnded);
  EXPECT_TRUE(WaitForExit(child.Id(), Deadline::In(Millis(0))));
  EXPECT_TRUE(WaitForExit(-1, Deadline::In(Millis(0))));
}

TEST_F(ProcessTest, InputComesFromABufferAndOutputIntoOne) {
  // More than a pipe holds, with every byte value, so both pipes fill and
  // drain while the wait goes on.
  std::string input;
  for (size_t i = 0; i < 300000; ++i) input += static_cast<char>(i * 7 % 256);
  Process cat;
  ProcessOptions options;
  options.input = input;
  options.capture_output = true;
  ASSERT_TRUE(cat.Start({"cat"}, options).ok());
  ASSERT_EQ(cat.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  EXPECT_EQ(cat.ExitCode(), 0);
  EXPECT_TRUE(cat.Output() == input);

  // A program that reads nothing: the rest of the input is dropped, and
  // neither side is stopped by a broken pipe.
  Process deaf;
  options.input = std::string(1 << 20, 'x');
  ASSERT_TRUE(deaf.Start({"/bin/sh", "-c", "echo done; exit 4"}, options).ok());
  ASSERT_EQ(deaf.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  EXPECT_EQ(deaf.ExitCode(), 4);
  EXPECT_EQ(deaf.Output(), "done\n");

  // An empty buffer is an empty standard input, not the caller's.
  Process empty;
  options.input = std::string();
  ASSERT_TRUE(empty.Start({"wc", "-c"}, options).ok());
  ASSERT_EQ(empty.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  EXPECT_EQ(std::stoi(empty.Output()), 0);

  options.output_path = JoinPath("out.txt");
  EXPECT_EQ(Process().Start({"cat"}, options).code(), EINVAL) << "captured and to a file";
}

TEST_F(ProcessTest, CapturedOutputIsBoundedAndAWaitForItTimesOut) {
  Process chatty;
  ProcessOptions options;
  options.capture_output = true;
  ASSERT_TRUE(chatty.Start({"head", "-c", "3000000", "/dev/zero"}, options).ok());
  ASSERT_EQ(chatty.Wait(Deadline::In(Millis(10000))), WaitResult::kEnded);
  EXPECT_EQ(chatty.ExitCode(), 0) << "the program was never held up";
  EXPECT_EQ(chatty.Output().size(), kMaxCapturedOutput);

  ScopedFakeClock clock;
  Process silent;
  options.input = "never read";
  ASSERT_TRUE(silent.Start({"sleep", "30"}, options).ok());
  EXPECT_EQ(silent.Wait(Deadline::In(Millis(30000))), WaitResult::kTimedOut);
  ASSERT_TRUE(silent.Kill().ok());
  ASSERT_EQ(silent.Wait(Deadline::Never()), WaitResult::kEnded);
}

// Children of ours that ended and were not collected.
std::vector<pid_t> OurZombies() {
  std::vector<pid_t> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat;
    if (!ReadWholeFile(entry.path().string() + "/stat", stat).ok()) continue;
    // "<pid> (<name>) <state> <parent> ...": the name may hold blanks.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const char state = stat[close + 2];
    if (state == 'Z' && std::atoi(stat.c_str() + close + 4) == ::getpid())
      zombies.push_back(std::atoi(stat.c_str()));
  }
  return zombies;
}

TEST_F(ProcessTest, DetachedProgramRunsInItsOwnSessionAndLeavesNoZombie) {
  const std::string script = JoinPath("detached.sh");
  ASSERT_TRUE(WriteFileAtomically(script,
                                  "#!/bin/sh\n"
                                  "d=$(dirname \"$0\")\n"
                                  "set -- \"$@\" \"$(cut -d' ' -f6 /proc/$$/stat)\" "
                                  "\"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/*)\"\n"
                                  "printf '%s|' \"$@\" >\"$d/marker.tmp\"\n"
                                  "mv \"$d/marker.tmp\" \"$d/marker\"\n",
                                  0700)
                  .ok());
  const int leaked = ::open(JoinPath("leak-probe").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);  // no close-on-exec
  ASSERT_TRUE(StartDetached({script, "a b", "$(id)", ";"}).ok());
  ::close(leaked);
  EXPECT_TRUE(OurZombies().empty()) << "the intermediate child is collected";
  ASSERT_TRUE(
      PumpUntil([&] { return fs::exists(JoinPath("marker")); }, Deadline::In(Millis(10000))));
  // Words arrive as they are; its session is not ours; standard input is
  // /dev/null; no descriptor of ours is inherited.
  const std::string marker = Read("marker");
  const std::string ours = std::to_string(::getsid(0));
  EXPECT_EQ(marker.rfind("a b|$(id)|;|", 0), 0u) << marker;
  EXPECT_EQ(marker.find("|" + ours + "|"), std::string::npos) << marker;
  EXPECT_NE(marker.find("|/dev/null|"), std::string::npos) << marker;
  EXPECT_EQ(marker.find("leak-probe"), std::string::npos) << marker;
  EXPECT_TRUE(OurZombies().empty());
}

TEST_F(ProcessTest, DetachedStartFailuresReportTheExecsErrno) {
  ASSERT_TRUE(WriteFileAtomically(JoinPath("plain.txt"), "#!/bin/sh\nexit 0\n", 0600).ok());
  ASSERT_TRUE(WriteFileAtomically(JoinPath("no-interpreter"), "exit 0\n", 0700).ok());
  ASSERT_TRUE(
      WriteFileAtomically(JoinPath("bad-interpreter"), "#!/no/such/shell\nexit 0\n", 0700).ok());
  struct Case {
    std::vector<std::string> argv;
    int error;
  } cases[] = {
      {{}, EINVAL},
      {{JoinPath("missing")}, ENOENT},
      {{JoinPath("plain.txt")}, EACCES},
      {{JoinPath("no-interpreter")}, ENOEXEC},
      {{JoinPath("bad-interpreter")}, ENOENT},
      {{"sh"}, ENOENT},  // never looked up in PATH
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv[0]);
    EXPECT_EQ(StartDetached(c.argv).code(), c.error);
  }
  // The exec's answer is awaited in real time: a fake clock, whose polls
  // move time on at once, does not end the wait early.
  ASSERT_TRUE(WriteFileAtomically(JoinPath("quick"), "#!/bin/sh\nexit 0\n", 0700).ok());
  {
    ScopedFakeClock clock;
    EXPECT_TRUE(StartDetached({JoinPath("quick")}).ok());
  }
  EXPECT_TRUE(OurZombies().empty());
}

TEST_F(ProcessTest, DetachedProgramRunsInTheFolderGiven) {
  const std::string script = JoinPath("where.sh");
  ASSERT_TRUE(
      WriteFileAtomically(script, "#!/bin/sh\npwd > where.tmp && mv where.tmp where\n", 0700).ok());
  ASSERT_TRUE(fs::create_directory(JoinPath("work")));
  ASSERT_TRUE(StartDetached({script}, Millis(10000), JoinPath("work")).ok());
  ASSERT_TRUE(
      PumpUntil([&] { return fs::exists(JoinPath("work/where")); }, Deadline::In(Millis(10000))));
  EXPECT_EQ(Read("work/where"), JoinPath("work") + "\n");
  EXPECT_EQ(StartDetached({script}, Millis(10000), JoinPath("missing")).code(), ENOENT);
}

TEST(SplitCommandLineTest, FollowsWindowsQuotingRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V words;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" -d \"a b\"", {"C:\\Program Files\\x.exe", "-d", "a b"}},
      {"a\"b c\"d", {"ab cd"}},                // quotes group inside a word
      {"\"\" x", {"", "x"}},                   // an empty quoted word counts
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // doubled quote inside quotes
      {"C:\\dir\\ x", {"C:\\dir\\", "x"}},     // backslashes stay literal
      {"a\\\\\"b c\"", {"a\\b c"}},            // 2n backslashes + quote
      {"a\\\"b", {"a\"b"}},                    // 2n+1 backslashes + quote
      {"\"unclosed value", {"unclosed value"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(ProcessTableTest, ListsOurselvesWithPathAndImage) {
  const int table = OpenProcessTable().value_or(-1);
  ASSERT_GE(table, 0);
  const Result<std::vector<pid_t>> ids = ListProcessIds(table);
  ASSERT_TRUE(ids.ok());
  EXPECT_TRUE(std::binary_search(ids->begin(), ids->end(), ::getpid()));

  const Result<std::string> path = ProcessExecutablePath(table, ::getpid());
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(ProcessExecutablePath(table, INT32_MAX).status().code(), ENOENT);

  const Result<ProcessImage> image = GetProcessImage(table, ::getpid());
  ASSERT_TRUE(image.ok());
  const ProcessImage& mine = *image;
  EXPECT_EQ(mine.owner, ::geteuid());
  struct stat program {};
  ASSERT_EQ(::stat("/proc/self/exe", &program), 0);
  EXPECT_EQ(mine.device, program.st_dev);
  EXPECT_EQ(mine.inode, program.st_ino);
  ::close(table);
}

}  // namespace
}  // namespace platform
