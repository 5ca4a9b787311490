/*
 * Tests Logging by writing into a temporary folder under a fixed local time, so every line starts
 * with the same known prefix and archive names are predictable. The fixture points a
 * payment-client Logging at client.log in that folder and enables it; tests call Logit, Logit2 or
 * ProcessLogMsg and compare the file's bytes. Further tests cover masking by variant, archiving
 * past the size limit, file and folder modes, concurrent writers in threads and forked processes,
 * a log moved or deleted between lines, and objects at the log's path that must be refused.
 */
#include "common/logging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace common {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

using testsupport::FixedLocalTime;
// The prefix every line gets while time_ holds the clock at kLogTime.
constexpr const char* kPrefix = testsupport::kLogPrefix;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.strLogPath = dir_.path();
    log_.strLogFile = "client.log";
    log_.bLoggingEnabled = true;
  }
  std::string LogText() { return ReadText(dir_ / "client.log"); }

  // Held for the whole test, so each line's prefix and each archive's stamp come from kLogTime.
  FixedLocalTime time_{testsupport::kLogTime};
  TempFolder dir_;
  Logging log_;
};

TEST_F(LoggingTest, LineLayoutAndControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Connected.", "Connected."},
      {"\x02"
       "A\x03\x1a",
       "<STX>A<ETX><ASCII 26>"},
      {"a\tb", "a<ASCII 9>b"},
      {std::string("\0\x01\x04\x05\x06\x07\x0a\x0d\x10\x15\x1c\x1e\x1f", 13),
       "<NUL><SOH><EOT><ENQ><ACK><BEL><LF><CR><DLE><NAK><FS><RS><US>"},
      {"\x08\x0b\x0c\x0e\x0f\x11\x16\x1b\x1d",
       "<ASCII 8><ASCII 11><ASCII 12><ASCII 14><ASCII 15>"
       "<ASCII 17><ASCII 22><ASCII 27><ASCII 29>"},
      {"\x7f\xa3\xff ~", "<ASCII 127><ASCII 163><ASCII 255> ~"},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(log_.ProcessLogMsg(c.in), c.out);
    log_.Logit(c.in);
    expected += kPrefix + c.out + "\r\n";
  }
  EXPECT_EQ(LogText(), expected);
  // The log path had no trailing separator, so Write appended a backslash to strLogPath itself and
  // keeps it for later lines.
  EXPECT_EQ(log_.strLogPath, dir_.path() + "\\") << "the separator is kept";

  // Only the download-client variant names code 22; the deliverable variant writes it as a number.
  EXPECT_EQ(Logging(kDownloadClientLog).ProcessLogMsg("\x16\x15"), "<SYN><NAK>");
  EXPECT_EQ(Logging(kDeliverableLog).ProcessLogMsg("\x16"), "<ASCII 22>");
}

TEST_F(LoggingTest, CardNumberMaskingRules) {
  struct Case {
    const char* in;
    const char* six_four;
    const char* last_four;
    const char* why;
  } cases[] = {
      {"123456789012", "123456789012", "123456789012", "12 digits are no card number"},
      {"1234567890123 x", "123456***0123 x", "*********0123 x", "13 digits, inside"},
      {"4761739001010119 x", "476173******0119 x", "************0119 x", "16 digits, inside"},
      {"4761739001010119123 x", "476173*********9123 x", "***************9123 x",
       "19 digits, inside"},
      {"PAN=1234567890123", "PAN=123456***0123", "PAN=*********0123", "13 digits at the end"},
      {"PAN=4761739001010119", "PAN=476173******0119", "PAN=************0119",
       "16 digits at the end"},
      {"4761739001010119123", "476173*********9123", "***************9123", "19 digits, whole"},
      {"12345678901234567890123456", "123456****************3456", "**********************3456",
       "26 digits at the end"},
      {";4761739001010119=15122011143804489?", ";476173******0119=151220*******4489?",
       ";************0119=*************4489?", "track 2 data"},
      {"a1234567890123b9876543210987c", "a123456***0123b987654***0987c",
       "a*********0123b*********0987c", "two runs"},
      {"", "", "", "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ObscureNumericStrings(c.in), c.six_four) << c.why;
    EXPECT_EQ(ObscureAllButLastFour(c.in), c.last_four) << c.why;
  }
  // Ten characters are no longer than 6 + 4 kept, so all become stars; eleven leave one starred
  // character between abcdef and hijk.
  EXPECT_EQ(ObscureString("0123456789", 6, 4), "**********");
  EXPECT_EQ(ObscureString("abcdefghijk", 6, 4), "abcdef*hijk");
  EXPECT_EQ(RepeatStar(3), "***");
  EXPECT_EQ(RepeatStar(0), "");
  EXPECT_EQ(RepeatStar(-2), "");
}

TEST_F(LoggingTest, MaskingAppliesToTheWholeLineByVariant) {
  log_.bObscureNumericStrings = true;
  log_.Logit("card 4761739001010119");
  Logging other(kDeliverableLog);
  other.strLogFileDirAndName = dir_ / "other.log";
  other.bLoggingEnabled = true;
  other.bObscureNumericStrings = true;
  other.Logit("card 4761739001010119");
  log_.bObscureNumericStrings = false;
  log_.Logit("card 4761739001010119");
  // The payment client keeps six and four digits, the deliverable variant only the last four, and
  // clearing the flag stops masking for the next line.
  EXPECT_EQ(LogText(), std::string(kPrefix) + "card 476173******0119\r\n" + kPrefix +
                           "card 4761739001010119\r\n");
  EXPECT_EQ(ReadText(dir_ / "other.log"), std::string(kPrefix) + "card ************0119\r\n");
}

TEST_F(LoggingTest, DisabledWritesNothingAndArchivesNothing) {
  WriteText(dir_ / "client.log", std::string(Logging::kMinLogFileSize + 1, 'x'));
  log_.bLoggingEnabled = false;
  log_.bArchiveLogFile = true;
  // Write returns before any archive check when logging is off, so neither the oversize file nor
  // the old folder changes.
  log_.Logit("hidden");
  EXPECT_EQ(LogText().size(), Logging::kMinLogFileSize + 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "old"));
}

TEST_F(LoggingTest, MissingLogFolderIsCreated) {
  // The first open fails with ENOENT, so Append creates logs/today and opens again.
  log_.strLogPath = dir_ / "logs/today";
  log_.Logit("first");
  EXPECT_EQ(ReadText(dir_ / "logs/today/client.log"), std::string(kPrefix) + "first\r\n");
}

// A log may hold business data: what the log makes is 0640 (files) and 0750
// (folders) whatever the umask.
TEST_F(LoggingTest, FilesAndFoldersItMakesArePrivateWhateverTheUmask) {
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  };
  // Runs with no umask bits and with 077, showing the modes do not depend on the umask.
  for (const mode_t mask : {mode_t{000}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const std::string folder = dir_ / ("u" + std::to_string(mask));
    log_.strLogPath = folder + "/logs";
    log_.bArchiveLogFile = true;
    const mode_t old_mask = ::umask(mask);
    log_.Logit("first");
    // Enlarged after the first line, so the second line finds the log above the limit, moves it
    // into old and starts a fresh log.
    WriteText(folder + "/logs/client.log", std::string(Logging::kMinLogFileSize + 1, 'x'));
    log_.Logit("after the archive");
    ::umask(old_mask);
    EXPECT_EQ(mode_of(folder), 0750u);
    EXPECT_EQ(mode_of(folder + "/logs"), 0750u);
    EXPECT_EQ(mode_of(folder + "/logs/old"), 0750u);
    EXPECT_EQ(mode_of(folder + "/logs/client.log"), 0640u);
    EXPECT_EQ(ReadText(folder + "/logs/client.log"),
              std::string(kPrefix) + "after the archive\r\n");
  }
}

TEST_F(LoggingTest, ArchivesALogLargerThanTheLimit) {
  log_.bArchiveLogFile = true;
  // A limit of 0 is below kMinLogFileSize and is raised to it on the first line.
  log_.lMaxLogFileSize = 0;
  const std::string full(Logging::kMinLogFileSize, 'x');
  WriteText(dir_ / "client.log", full);
  // The file equals the limit; archiving needs a size above it, so the line is appended, while
  // opening the log still makes the old folder.
  log_.Logit("at the limit");
  EXPECT_EQ(log_.lMaxLogFileSize, Logging::kMinLogFileSize) << "raised and kept";
  EXPECT_EQ(LogText(), full + kPrefix + "at the limit\r\n") << "equal is not enough";
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "old"));

  // Now the log is above the limit: it moves to old under the stamp of the fixed time, and the
  // line starts a new log.
  log_.Logit("over the limit");
  EXPECT_EQ(LogText(), std::string(kPrefix) + "over the limit\r\n");
  const std::string first = ReadText(dir_ / "old/20150305_140709_client.log");
  EXPECT_EQ(first, full + kPrefix + "at the limit\r\n");

  // A second archive in the same second keeps the first one.
  WriteText(dir_ / "client.log", full + "y");
  // The first archive name is taken, so MoveToArchive tries number 2 and writes
  // 20150305_140709_2_client.log.
  log_.Logit("again");
  EXPECT_EQ(ReadText(dir_ / "old/20150305_140709_client.log"), first);
  EXPECT_EQ(ReadText(dir_ / "old/20150305_140709_2_client.log"), full + "y");
  EXPECT_EQ(LogText(), std::string(kPrefix) + "again\r\n");
}

TEST_F(LoggingTest, NoArchiveWhenTheOldFolderCannotBeMade) {
  log_.bArchiveLogFile = true;
  WriteText(dir_ / "old", "a file where the folder would be");
  const std::string full(Logging::kMinLogFileSize + 1, 'x');
  WriteText(dir_ / "client.log", full);
  // A file named old blocks the archive folder, so MoveToArchive fails and the line is appended to
  // the oversize log.
  log_.Logit("still written");
  EXPECT_EQ(LogText(), full + kPrefix + "still written\r\n");
}

TEST_F(LoggingTest, Logit2WritesTheTextUnchangedToTheSameTarget) {
  log_.Logit2("a\tb");
  EXPECT_EQ(LogText(), std::string(kPrefix) + "a\tb\r\n");
  // A full path in strLogFileDirAndName takes precedence over strLogPath and strLogFile.
  log_.strLogFileDirAndName = dir_ / "named.log";
  log_.Logit2("x");
  EXPECT_EQ(ReadText(dir_ / "named.log"), std::string(kPrefix) + "x\r\n");
}

// Lines of several writers on one log never split: two threads sharing one
// Logging object, a thread with a second object on the same path, and two
// other processes with their own.
TEST_F(LoggingTest, ThreadsAndProcessesSharingALogWriteWholeLines) {
  const std::string body(300, 'z');
  constexpr int kLines = 200;
  auto write_lines = [&](Logging& log, char tag) {
    for (int i = 0; i < kLines; ++i) log.Logit(std::string(1, tag) + body);
  };
  auto own_log = [&](char tag) {
    Logging log;
    log.strLogFileDirAndName = dir_ / "client.log";
    log.bLoggingEnabled = true;
    write_lines(log, tag);
  };
  std::vector<pid_t> children;
  for (char tag : {'p', 'q'}) {
    // The children are forked before any thread starts, each building its own Logging object on
    // the same file.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      own_log(tag);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::thread a([&] { write_lines(log_, 'a'); }), b([&] { write_lines(log_, 'b'); }),
      c(own_log, 'c');
  a.join();
  b.join();
  c.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(LogText());
  std::string line;
  std::map<char, int> lines;
  while (std::getline(in, line)) {
    // getline removes the \n but keeps the \r, so a whole line is the prefix, one tag, the
    // 300-character body and one \r.
    ASSERT_EQ(line.size(), std::string(kPrefix).size() + 1 + body.size() + 1) << line;
    // The character after the prefix is the writer's tag, counted to show no line was lost.
    ++lines[line[std::string(kPrefix).size()]];
  }
  EXPECT_EQ(lines, (std::map<char, int>{
                       {'a', kLines}, {'b', kLines}, {'c', kLines}, {'p', kLines}, {'q', kLines}}));
}

// The log stays open between lines; a log that another program moves aside
// or deletes is started again at the next line.
TEST_F(LoggingTest, ALogMovedAsideOrDeletedStartsAgain) {
  log_.Logit("one");
  std::filesystem::rename(dir_ / "client.log", dir_ / "client.log.1");
  // The path now names no file, so the kept descriptor is dropped and two goes to a new
  // client.log, which is then deleted; three starts yet another.
  log_.Logit("two");
  std::filesystem::remove(dir_ / "client.log");
  log_.Logit("three");
  EXPECT_EQ(ReadText(dir_ / "client.log.1"), std::string(kPrefix) + "one\r\n");
  EXPECT_EQ(LogText(), std::string(kPrefix) + "three\r\n");
  // Recovering from a moved or deleted log is not an error.
  EXPECT_TRUE(log_.LastError().ok());
}

// What may lie at a log's path instead of a log. Nothing at the path waits
// (a FIFO without a reader, a terminal), is written through (a symbolic
// link, a device) or keeps a mode that lets others read or change the log.
enum class AtThePath { kFifo, kSocket, kDevice, kFolder, kLinkTo0644File, kLog0666 };

struct HostileCase {
  AtThePath what;
  const char* error;  // after the path; empty: the line is written
  const char* why;
};

// Makes `what` at `path`; false when this system does not let the test
// make it (a device node needs the right to make one).
bool Make(AtThePath what, const std::string& path, const std::string& elsewhere) {
  switch (what) {
    case AtThePath::kFifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case AtThePath::kSocket: {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // The path must fit in sun_path with its terminating zero, else the case is skipped.
      if (path.size() >= sizeof addr.sun_path) return false;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      // Binding leaves a socket file at the path even after the descriptor is closed.
      const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      return bound;
    }
    case AtThePath::kDevice:  // the null device's numbers
      return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    case AtThePath::kFolder:
      return ::mkdir(path.c_str(), 0700) == 0;
    case AtThePath::kLinkTo0644File:
      WriteText(elsewhere, "kept");
      return ::chmod(elsewhere.c_str(), 0644) == 0 &&
             ::symlink(elsewhere.c_str(), path.c_str()) == 0;
    case AtThePath::kLog0666:
      WriteText(path, "old\r\n");
      return ::chmod(path.c_str(), 0666) == 0;
  }
  return false;
}

TEST_F(LoggingTest, HostileObjectsAtTheLogsPath) {
  const HostileCase cases[] = {
      {AtThePath::kFifo, " is not a regular file", "a FIFO without a reader would block"},
      {AtThePath::kSocket, " is not a regular file", "a socket cannot hold a log"},
      {AtThePath::kDevice, " is not a regular file", "a device would swallow the lines"},
      {AtThePath::kFolder, " is not a regular file", "a folder cannot hold a line"},
      {AtThePath::kLinkTo0644File, " is a symbolic link", "a link would write to its target"},
      {AtThePath::kLog0666, "", "an existing log is kept, tightened to 0640"},
  };
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  };
  int n = 0;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = dir_ / ("case" + std::to_string(++n));
    ASSERT_EQ(::mkdir(folder.c_str(), 0750), 0);
    const std::string path = folder + "/client.log";
    const std::string elsewhere = folder + "/elsewhere.txt";
    if (!Make(c.what, path, elsewhere)) {
      // Only the device node may fail to be made, for want of the right to make one; any other
      // failure stops the test.
      ASSERT_EQ(c.what, AtThePath::kDevice) << "could not make the case";
      continue;  // no right to make a device node here
    }
    Logging log;
    log.strLogPath = folder;
    log.strLogFile = "client.log";
    log.bLoggingEnabled = true;
    log.bArchiveLogFile = true;
    // The line is written on another thread so a writer that blocks, as at a FIFO with no reader,
    // shows up as a ten-second timeout instead of hanging the test.
    auto written = std::async(std::launch::async, [&] {
      log.Logit("line");
      return log.LastError();
    });
    // After a timeout, briefly opening the FIFO for reading lets a writer stuck in open continue,
    // so get below can return.
    if (written.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the line waits";
      ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK));  // lets a stuck open go on
    }
    const platform::Status error = written.get();
    // An empty error text marks the one case where the line must be written.
    if (*c.error == '\0') {
      EXPECT_TRUE(error.ok()) << error.ToString();
      EXPECT_EQ(ReadText(path), "old\r\n" + std::string(kPrefix) + "line\r\n");
      EXPECT_EQ(mode_of(path), 0640u);
      continue;
    }
    // The status context is the path followed by the case's reason.
    EXPECT_EQ(error.context(), path + c.error);
    if (c.what == AtThePath::kLinkTo0644File) {
      EXPECT_EQ(ReadText(elsewhere), "kept") << "the target is untouched";
      EXPECT_EQ(mode_of(elsewhere), 0644u);
    }
    // Nothing else was made in the folder but the old folder of the archive.
    std::vector<std::string> names = testsupport::FilesIn(folder);
    // erase does nothing when a name is absent, so the check holds whether or not the old folder
    // was made.
    std::erase(names, "old");
    std::erase(names, "elsewhere.txt");
    EXPECT_EQ(names, std::vector<std::string>{"client.log"});
  }
}

}  // namespace
}  // namespace common
