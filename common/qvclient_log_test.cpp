/*
 * Runs TQVClientLog against real files in a temporary folder under a fixed local time, comparing
 * whole files with the expected lines. The cases cover line kinds and packet tags, the packet and
 * on/off switches, and ThreadQuiet across threads and logs. They also cover packet masking and its
 * failure, unmasked lines under concurrency, masking only for written lines, the download client
 * form and archiving.
 */
#include "common/qvclient_log.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace common {
namespace {

using testsupport::ReadText;

class QVClientLogTest : public ::testing::Test {
 protected:
  // Computed on the test thread, which also calls InitialiseLogging, so it matches the tag fixed
  // there. Lines from other threads carry this same tag.
  std::string Tag() const {
    return "[PID-TID=" + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + "] ";
  }
  // The expected log: one line per text, each with the date prefix and tag.
  std::string Lines(std::initializer_list<std::string> texts) const {
    std::string out;
    // Each expected line is the fixed date prefix, the tag and the text, ended by CR LF.
    for (const auto& t : texts) out += testsupport::kLogPrefix + Tag() + t + "\r\n";
    return out;
  }
  std::string LogText() { return ReadText(dir_ / "QvClient.log"); }

  testsupport::FixedLocalTime time_{testsupport::kLogTime};
  testsupport::TempFolder dir_;
};

TEST_F(QVClientLogTest, InformationErrorAndPacketLines) {
  TQVClientLog log;
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
  log.Logit("Connected.");
  log.Logit("Refused", true);
  log.LogErrorCodeAndMsg(30001, "m");
  log.LogPacket(
      "\x02"
      "1,16\x03",
      true);
  log.LogPacket("in", false);
  // Link 1 switches packet tags to TX. Setting 0 again returns to QV, and the offline packet is
  // tagged like any request.
  log.SetCommsLink(1);
  log.LogPacket("to pad", true);
  log.LogPacket("from pad", false);
  log.SetCommsLink(0);
  log.LogOfflinePacket("again", true);
  EXPECT_EQ(LogText(),
            Lines({"INFO   : Connected.", "ERROR  : Refused",
                   "ERROR  : Error Code=30001, Error Message=m", "QV OUT : <STX>1,16<ETX>",
                   "QV IN  : in", "TX OUT : to pad", "TX IN  : from pad", "QV OUT : again"}));
}

TEST_F(QVClientLogTest, PacketsNeedProcessingPacketsOn) {
  TQVClientLog log;
  // Control packets on and processing packets off. The two-argument LogPacket is gated only by
  // processing packets, so its packet is dropped while the information and error lines are kept.
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, true, false, false);
  log.LogPacket("packet", true);
  log.Logit("info");
  log.Logit("error", true);
  EXPECT_EQ(LogText(), Lines({"INFO   : info", "ERROR  : error"}));
}

TEST_F(QVClientLogTest, LoggingSwitchedOnAndOff) {
  TQVClientLog log;
  // There is no Logging object yet, so this line is dropped, and TurnOnLogging has nothing to
  // switch but still returns 0.
  log.Logit("before initialising");
  EXPECT_EQ(log.TurnOnLogging(), 0);
  log.InitialiseLogging(dir_.path(), "QvClient.log", false, false, true, false);
  log.Logit("disabled");
  EXPECT_EQ(log.TurnOnLogging(), 0);
  log.Logit("enabled");
  EXPECT_EQ(log.TurnOffLogging(), 0);
  log.Logit("silenced");
  EXPECT_EQ(LogText(), Lines({"INFO   : enabled"}));
}

TEST_F(QVClientLogTest, ThreadQuietDropsOnlyThisThreadsLinesWhileItLives) {
  TQVClientLog log, other;
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
  other.InitialiseLogging(dir_.path(), "Other.log", true, false, true, false);
  {
    TQVClientLog::ThreadQuiet quiet(log);
    log.Logit("dropped");
    log.LogPacket("dropped packet", true);
    log.LogErrorCodeAndMsg(30001, "dropped");
    {
      TQVClientLog::ThreadQuiet nested(log);
      log.Logit("dropped too");
    }
    // The nested scope has ended, but the outer scope's entry is still listed, so this line is
    // dropped too.
    log.Logit("still dropped");
    // Another thread's line, and another log, are written.
    std::thread([&] { log.Logit("from another thread"); }).join();
    other.Logit("other log");
  }
  log.Logit("after");
  EXPECT_EQ(LogText(), Lines({"INFO   : from another thread", "INFO   : after"}));
  EXPECT_NE(ReadText(dir_ / "Other.log").find("other log"), std::string::npos);
  // The log's own switch was never touched: a scope left by a throw leaves
  // the log on.
  try {
    // Unwinding runs the destructor, which removes the entry. The enabled flag was never changed,
    // so "on" is written.
    TQVClientLog::ThreadQuiet quiet(log);
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  log.Logit("on");
  EXPECT_EQ(LogText(), Lines({"INFO   : from another thread", "INFO   : after", "INFO   : on"}));
}

// A masker that stands in for the payload rules.
class MarkingMasker : public PacketLogMasker {
 public:
  explicit MarkingMasker(bool fail) : fail_(fail) {}
  void MaskForLog(std::string& packet) override {
    // Changes the packet before throwing, so a failing masker leaves a modified copy that must not
    // be logged.
    packet = "masked:" + packet;
    if (fail_) throw std::runtime_error("split failed");
  }

 private:
  bool fail_;
};

TEST_F(QVClientLogTest, CardNumbersNeverReachTheLogInTheClear) {
  TQVClientLog log;
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
  // No packet masker here, so the card numbers and track data are masked by line masking alone, as
  // the expected lines show.
  log.LogPacket("1,4761739001010119,4761739001010119=15122011143804489", true);
  log.Logit("PAN 4761739001010119");

  TQVClientLog custom(std::make_unique<MarkingMasker>(false));
  custom.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
  custom.LogPacket("p", false);
  TQVClientLog failing(std::make_unique<MarkingMasker>(true));
  failing.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
  // Length 21 is that of the original packet ("card " plus 16 digits), not of the prefixed copy.
  failing.LogPacket("card 4761739001010119", false);

  // A masker that throws may have left anything: its packet is not logged,
  // only its type (not known here) and length.
  failing.LogPacket("PIN 1234 KEY 0123456789ABCDEF", true);

  EXPECT_EQ(LogText(), Lines({"QV OUT : 1,476173******0119,476173******0119=151220*******4489",
                              "INFO   : PAN 476173******0119", "QV IN  : masked:p",
                              "QV IN  : <packet type ?, length 21, not logged>",
                              "QV OUT : <packet type ?, length 29, not logged>"}));
}

// An unmasked line is unmasked alone: lines that other threads write at the
// same moment keep their masking, and so does every line after it.
TEST_F(QVClientLogTest, AnUnmaskedLineLeavesOtherThreadsLinesMasked) {
  TQVClientLog log;
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
  // Two threads write 400 unmasked id lines each while a third writes 400 card lines; one more
  // card line follows after all three.
  constexpr int kLines = 400;
  const auto unmasked = [&] {
    for (int i = 0; i < kLines; ++i) log.LogitUnmasked("1234567890123,7 logged in");
  };
  std::thread first(unmasked), second(unmasked);
  std::thread cards([&] {
    for (int i = 0; i < kLines; ++i) log.Logit("PAN 4761739001010119");
  });
  first.join();
  second.join();
  cards.join();
  log.Logit("after 4761739001010119");

  const std::string text = LogText();
  // No card number appears in the clear. 401 masked copies means every card line, including the
  // one written after the threads, was masked.
  EXPECT_EQ(text.find("4761739001010119"), std::string::npos);
  size_t masked = 0;
  for (size_t at = text.find("476173******0119"); at != std::string::npos;
       at = text.find("476173******0119", at + 1))
    ++masked;
  EXPECT_EQ(masked, static_cast<size_t>(kLines + 1));
  // The unmasked lines kept their numbers.
  size_t ids = 0;
  for (size_t at = text.find("1234567890123,7"); at != std::string::npos;
       at = text.find("1234567890123,7", at + 1))
    ++ids;
  // 800 copies means each of the two threads' 400 unmasked lines kept its id.
  EXPECT_EQ(ids, static_cast<size_t>(2 * kLines));
}

// A masker that counts the packets it is given.
class CountingMasker : public PacketLogMasker {
 public:
  explicit CountingMasker(int& count) : count_(count) {}
  void MaskForLog(std::string&) override { ++count_; }

 private:
  int& count_;
};

// Masking costs more than writing the line: a packet whose line is not
// written is never masked.
TEST_F(QVClientLogTest, OnlyPacketsWhoseLineIsWrittenAreMasked) {
  int masked = 0;
  TQVClientLog log(std::make_unique<CountingMasker>(masked));
  // Each of the next four packets stops before masking: there is no Logging yet, processing
  // packets are off, logging is off, and a quiet scope is live.
  log.LogPacket("before initialising", true);
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, true, false, false);
  log.LogPacket("processing packets off", true);
  log.bLogProcessingPackets = true;
  log.TurnOffLogging();
  log.LogPacket("logging off", true);
  log.TurnOnLogging();
  {
    TQVClientLog::ThreadQuiet quiet(log);
    log.LogPacket("quiet", true);
  }
  EXPECT_EQ(masked, 0);
  log.LogPacket("written", true);
  // The download form with the control flag is gated by control packets, enabled at
  // initialisation, so it is the second packet masked.
  log.LogPacket(true, true, "download form", true);
  EXPECT_EQ(masked, 2);
  EXPECT_EQ(LogText(), Lines({"QV OUT : written", "SERVER OUT : download form"}));
}

// The download client's form masks its packets too: a card number and the
// track data keep only their last four digits.
TEST_F(QVClientLogTest, DownloadClientForm) {
  TQVClientLog log;
  // Download form with logging enabled, control packets on and processing packets off, so the
  // processing packet below is dropped.
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, true, false);
  log.LogPacket(true, true, "control \x16", true);
  // The expected line keeps only the last four digits of each run, unlike the payment form's first
  // six and last four.
  log.LogPacket(true, false, "1,4761739001010119,;4761739001010119=15122011143804489?", false);
  log.LogPacket(false, true, "processing", true);
  log.SetCommsLink(2);
  log.LogPacket(true, true, "device", false);
  log.Logit("12345678,87654321 logged in, Mode=Online");
  EXPECT_EQ(LogText(),
            Lines({"SERVER OUT : control <SYN>",
                   "CLIENT IN  : 1,************0119,;************0119=*************4489?",
                   "TX OUT : device", "INFO   : 12345678,87654321 logged in, Mode=Online"}));
}

TEST_F(QVClientLogTest, ArchiveFlagReachesTheLog) {
  // A file one byte over Logging::kMinLogFileSize is already present. With the archive flag on,
  // its content ends up in old/ under a name built from the fixed time, and the log file holds
  // only the new line.
  testsupport::WriteText(dir_ / "QvClient.log", std::string(Logging::kMinLogFileSize + 1, 'x'));
  TQVClientLog log;
  log.InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, true);
  log.Logit("fresh");
  EXPECT_EQ(LogText(), Lines({"INFO   : fresh"}));
  EXPECT_EQ(ReadText(dir_ / "old/20150305_140709_QvClient.log").size(),
            Logging::kMinLogFileSize + 1u);
}

}  // namespace
}  // namespace common
