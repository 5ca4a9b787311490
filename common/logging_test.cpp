#include "common/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace common {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

using testsupport::FixedLocalTime;
constexpr const char* kPrefix = testsupport::kLogPrefix;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.strLogPath = dir_.path();
    log_.strLogFile = "client.log";
    log_.bLoggingEnabled = true;
  }
  std::string LogText() { return ReadText(dir_ / "client.log"); }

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
  EXPECT_EQ(log_.strLogPath, dir_.path() + "\\") << "the separator is kept";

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
  EXPECT_EQ(LogText(), std::string(kPrefix) + "card 476173******0119\r\n" + kPrefix +
                           "card 4761739001010119\r\n");
  EXPECT_EQ(ReadText(dir_ / "other.log"), std::string(kPrefix) + "card ************0119\r\n");
}

TEST_F(LoggingTest, DisabledWritesNothingAndArchivesNothing) {
  WriteText(dir_ / "client.log", std::string(Logging::kMinLogFileSize + 1, 'x'));
  log_.bLoggingEnabled = false;
  log_.bArchiveLogFile = true;
  log_.Logit("hidden");
  EXPECT_EQ(LogText().size(), Logging::kMinLogFileSize + 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "old"));
}

TEST_F(LoggingTest, MissingLogFolderIsCreated) {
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
  for (const mode_t mask : {mode_t{000}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const std::string folder = dir_ / ("u" + std::to_string(mask));
    log_.strLogPath = folder + "/logs";
    log_.bArchiveLogFile = true;
    const mode_t old_mask = ::umask(mask);
    log_.Logit("first");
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
  log_.lMaxLogFileSize = 0;
  const std::string full(Logging::kMinLogFileSize, 'x');
  WriteText(dir_ / "client.log", full);
  log_.Logit("at the limit");
  EXPECT_EQ(log_.lMaxLogFileSize, Logging::kMinLogFileSize) << "raised and kept";
  EXPECT_EQ(LogText(), full + kPrefix + "at the limit\r\n") << "equal is not enough";
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "old"));

  log_.Logit("over the limit");
  EXPECT_EQ(LogText(), std::string(kPrefix) + "over the limit\r\n");
  const std::string first = ReadText(dir_ / "old/20150305_140709_client.log");
  EXPECT_EQ(first, full + kPrefix + "at the limit\r\n");

  // A second archive in the same second keeps the first one.
  WriteText(dir_ / "client.log", full + "y");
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
  log_.Logit("still written");
  EXPECT_EQ(LogText(), full + kPrefix + "still written\r\n");
}

TEST_F(LoggingTest, Logit2WritesTheTextUnchangedToTheSameTarget) {
  log_.Logit2("a\tb");
  EXPECT_EQ(LogText(), std::string(kPrefix) + "a\tb\r\n");
  log_.strLogFileDirAndName = dir_ / "named.log";
  log_.Logit2("x");
  EXPECT_EQ(ReadText(dir_ / "named.log"), std::string(kPrefix) + "x\r\n");
}

TEST_F(LoggingTest, ConcurrentWritersNeverSplitALine) {
  const std::string body(300, 'z');
  auto writer = [&](char tag) {
    Logging log;
    log.strLogFileDirAndName = dir_ / "client.log";
    log.bLoggingEnabled = true;
    for (int i = 0; i < 200; ++i) log.Logit(std::string(1, tag) + body);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::istringstream in(LogText());
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_EQ(line.size(), std::string(kPrefix).size() + 1 + body.size() + 1) << lines;
  }
  EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace common
