/*
 * Exercises ReportWatch end to end with a temporary report folder, a RecordingEndpoint as the
 * till, a PrintSender and a MessageLoop the tests run until the till holds enough messages. SetUp
 * arms the watch on an empty folder, so every test begins armed. Settle writes one final report
 * and waits for it; everything written earlier has then been forwarded or dropped, so comparing
 * the messages before it shows what was never sent. Diagnostics from both the sender and the watch
 * go into one list in arrival order.
 */
#include "till_bridge/report_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/message_bus.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user.h"
#include "tests/support/temp_folder.h"

namespace halcyra {
namespace {

using namespace std::string_literals;
using platform::Deadline;
using platform::Millis;

constexpr char kBridge[] = "bridge";
constexpr char kTill[] = "till";

// A report message as the till receives it.
std::string Report(const std::string& bytes) {
  // Built like the receipt message but with this test's report header.
  return "02" + std::string(38, '0') + "\n" + bytes + '\0';
}

class ReportWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(till_.status().ok()) << till_.status().ToString();
    sender_.SetTillEndpoint(kTill);
    watch_.RestartReportWatch(false);
    ASSERT_TRUE(watch_.Armed());
  }

  // The print texts the till took, each checked to be a print message of the bridge.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const platform::CopyData& message : till_.Messages()) {
      EXPECT_EQ(message.code, kPrintMessageCode);
      EXPECT_EQ(message.sender, kBridge);
      texts.push_back(message.bytes);
    }
    return texts;
  }
  // Runs the loop until the till holds `count` messages; their texts.
  std::vector<std::string> RunUntilMessages(size_t count) {
    // The 20-second deadline only bounds a failing test; the run returns once the count is
    // reached.
    loop_.RunUntil([&] { return till_.Messages().size() >= count; }, Deadline::In(Millis(20000)));
    return Texts();
  }
  // Writes a last report and waits for it: everything before it has been
  // forwarded or dropped by then. The messages before the last one.
  std::vector<std::string> Settle() {
    const size_t before = till_.Messages().size();
    // A name no test uses otherwise, so it is never dropped as the last forwarded path.
    testsupport::WriteText(reports_ / "RPT_zz_last.txt", "last");
    std::vector<std::string> messages = RunUntilMessages(before + 1);
    EXPECT_EQ(messages.back(), Report("last"));
    messages.pop_back();
    return messages;
  }

  std::vector<std::string> diagnostics_;
  testsupport::TempFolder runtime_{"rt"};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  testsupport::TempFolder reports_{"reports"};
  testsupport::RecordingEndpoint till_{kTill};
  platform::MessageLoop loop_;
  PrintSender sender_{kBridge, [this](const std::string& line) { diagnostics_.push_back(line); }};
  // Declared after loop_ and sender_, so it is destroyed first and unwatches the loop while the
  // loop exists.
  ReportWatch watch_{loop_, sender_, reports_.path(),
                     [this](const std::string& line) { diagnostics_.push_back(line); }};
};

TEST_F(ReportWatchTest, PublishedByRenameOrWrittenInPlaceArrivesOnceAndWhole) {
  ASSERT_TRUE(
      platform::WriteFileAtomically(reports_ / "RPT_20240115_1000.txt", "first report").ok());
  // One message with the whole text: the file becomes visible complete.
  EXPECT_EQ(RunUntilMessages(1), std::vector<std::string>{Report("first report")});

  // Kept open across two writes to stand for a report still being written.
  const int fd = ::open((reports_ / "RPT_20240115_1001.txt").c_str(), O_WRONLY | O_CREAT, 0640);
  ASSERT_EQ(::write(fd, "half ", 5), 5);
  // Runs the loop for 50 ms with no exit condition, giving any early event time to be handled.
  loop_.RunUntil([] { return false; }, Deadline::In(Millis(50)));
  EXPECT_EQ(till_.Messages().size(), 1u) << "nothing of a file still being written";
  ASSERT_EQ(::write(fd, "and the rest", 12), 12);
  ::close(fd);
  // Only the close after the last write makes the file count, and it arrives whole in one message.
  EXPECT_EQ(Settle(),
            (std::vector<std::string>{Report("first report"), Report("half and the rest")}));
  EXPECT_TRUE(diagnostics_.empty());
}

TEST_F(ReportWatchTest, NamesThatSendNothing) {
  testsupport::WriteText(reports_ / "RPT_a.txt", "a");
  // RPT_a.txt is now the last forwarded path, so writing it again in the first case must send
  // nothing.
  ASSERT_EQ(RunUntilMessages(1).size(), 1u);
  // "sub" exists so a write into it puts a file in a subfolder.
  ASSERT_EQ(::mkdir((reports_ / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((reports_ / "made").c_str(), 0700), 0);
  const struct {
    std::string name;
    const char* why;
  } cases[] = {
      {"RPT_a.txt", "the same path as the last one forwarded"},
      {"RPT.txt", "no RPT_ prefix"},
      {"rpt_x.txt", "the prefix in another case"},
      {"RPT_", "not longer than 4 characters"},
      {"sub/RPT_s.txt", "a file in a subfolder"},
      {"RPT_" + std::string(255 - 4 - 10, 'x') + "_long.txt", "a path over 259 characters"},
  };
  // The long name is 4 + 241 + 9 = 254 characters, within the usual 255-byte name limit, so it can
  // be written, yet any folder path over four characters pushes the joined path past 259.
  for (const auto& c : cases) testsupport::WriteText(reports_ / c.name, c.why);
  // A folder moved in under a report name sends no message; its refusal shows only among
  // diagnostics, which this test does not check.
  ASSERT_EQ(std::rename((reports_ / "made").c_str(), (reports_ / "RPT_folder").c_str()), 0);
  EXPECT_EQ(Settle(), std::vector<std::string>{Report("a")});
}

TEST_F(ReportWatchTest, EveryFileOfOneReadInOrder) {
  testsupport::WriteText(reports_ / "RPT_2.txt", "two");
  testsupport::WriteText(reports_ / "RPT_1.txt", "one");
  // Order follows when each file was written, not name order.
  EXPECT_EQ(RunUntilMessages(2), (std::vector<std::string>{Report("two"), Report("one")}));
}

TEST_F(ReportWatchTest, LargeFileGoesInMessagesOfAtMost100000Bytes) {
  std::string text(250000, 'r');
  // A digit every 1000 bytes, for example '3' at offset 123000, so a misplaced or repeated chunk
  // changes the text.
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = static_cast<char>('0' + i / 1000 % 10);
  testsupport::WriteText(reports_ / "RPT_big.txt", text);
  // 250000 bytes split as 100000, 100000 and 50000, each with its own header.
  EXPECT_EQ(RunUntilMessages(3), (std::vector<std::string>{Report(text.substr(0, 100000)),
                                                           Report(text.substr(100000, 100000)),
                                                           Report(text.substr(200000))}));
}

TEST_F(ReportWatchTest, OnlyRegularFilesOfOursAreForwardedTheRestRefusedOnce) {
  // Each made outside and moved in under a report name, in this order.
  testsupport::WriteText(runtime_ / "secret", "not for the till");
  // Making another user may fail without privileges; other.ok() says whether it can be used.
  testsupport::ScopedUser other("eftreportwatch");
  const struct {
    std::string name;
    std::function<void(const std::string& made)> make;
    std::string refusal;
    bool other_user = false;
  } cases[] = {
      {"RPT_link.txt",
       [&](const std::string& made) {
         // Made at a path outside the folder and renamed in, so the link appears in one step.
         ASSERT_EQ(::symlink((runtime_ / "secret").c_str(), made.c_str()), 0);
       },
       "is a symbolic link"},
      {"RPT_dangling.txt",
       [&](const std::string& made) {
         // A link to nothing is refused the same way, since O_NOFOLLOW fails before the target
         // matters.
         ASSERT_EQ(::symlink((reports_ / "nowhere").c_str(), made.c_str()), 0);
       },
       "is a symbolic link"},
      {"RPT_pipe.txt", [&](const std::string& made) { ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0); },
       "is not a regular file"},
      {"RPT_folder", [&](const std::string& made) { ASSERT_EQ(::mkdir(made.c_str(), 0700), 0); },
       "is not a regular file"},
      {"RPT_theirs.txt",
       [&](const std::string& made) {
         testsupport::WriteText(made, "planted");
         // Giving the file away needs privileges, which is why this case is skipped when the other
         // user is not available.
         ASSERT_EQ(::chown(made.c_str(), other.uid(), other.gid()), 0);
       },
       "is owned by uid " + std::to_string(other.uid()), true},
  };
  std::vector<std::string> expected;
  std::string skipped;
  for (const auto& c : cases) {
    if (c.other_user && !other.ok()) {
      skipped += " " + c.name;
      continue;
    }
    // Every case is built at the same path and renamed into the folder; renaming a link moves the
    // link itself, not its target.
    c.make(runtime_ / "made");
    ASSERT_EQ(std::rename((runtime_ / "made").c_str(), (reports_ / c.name).c_str()), 0) << c.name;
    // The exact diagnostic line is expected, in the same order as the renames.
    expected.push_back("report not forwarded: " + (reports_ / c.name) + " " + c.refusal);
  }
  testsupport::WriteText(reports_ / "RPT_ours.txt", "ours");
  // Only the file of ours sends a message; each refusal is one diagnostic and no message.
  EXPECT_EQ(Settle(), std::vector<std::string>{Report("ours")});
  EXPECT_EQ(diagnostics_, expected);
  // The skip is reported after the checks, so the cases that could be tried still count.
  if (!skipped.empty()) GTEST_SKIP() << other.why() << "; not tried:" << skipped;
}

TEST_F(ReportWatchTest, AFolderOthersMayWriteInIsWatchedOnlyWhenOurs) {
  testsupport::ScopedUser other("eftreportwatch");
  if (!other.ok()) GTEST_SKIP() << other.why();
  const std::string refusal = "report folder " + reports_.path() +
                              " refused: writable by group or others and owned by uid " +
                              std::to_string(other.uid()) + ", not by us";
  // Open to all but ours: watched.
  ASSERT_EQ(::chmod(reports_.path().c_str(), 0777), 0);
  // Mode 0777 but owned by us: the ownership check lets it through.
  watch_.RestartReportWatch(true);
  EXPECT_TRUE(watch_.Armed());
  // Another user's: refused when the watch is armed again, and at start.
  ASSERT_EQ(::chown(reports_.path().c_str(), other.uid(), other.gid()), 0);
  // Now owned by the other user and writable by all: close_first drops the watch and arming is
  // refused.
  watch_.RestartReportWatch(true);
  EXPECT_FALSE(watch_.Armed());
  // A new ReportWatch is refused at its first arming too, giving the second identical line.
  ReportWatch fresh(loop_, sender_, reports_.path(),
                    [this](const std::string& line) { diagnostics_.push_back(line); });
  fresh.RestartReportWatch(false);
  EXPECT_FALSE(fresh.Armed());
  EXPECT_EQ(diagnostics_, (std::vector<std::string>{refusal, refusal}));
  // Theirs but closed to others: what they write there is still refused one by one.
  ASSERT_EQ(::chmod(reports_.path().c_str(), 0755), 0);
  // With group and others' write removed, the other user's folder is accepted; without close_first
  // this still arms, because watch_ is unarmed.
  watch_.RestartReportWatch(false);
  EXPECT_TRUE(watch_.Armed());
  // The folder is given back to the test's own user and group.
  ASSERT_EQ(::chown(reports_.path().c_str(), ::geteuid(), ::getegid()), 0);
}

TEST_F(ReportWatchTest, CloseFirstDropsWhatWasPending) {
  testsupport::WriteText(reports_ / "RPT_old.txt", "old");
  watch_.RestartReportWatch(false);  // armed already: changes nothing
  testsupport::WriteText(reports_ / "RPT_kept.txt", "kept");
  ASSERT_EQ(RunUntilMessages(2), (std::vector<std::string>{Report("old"), Report("kept")}));

  testsupport::WriteText(reports_ / "RPT_dropped.txt", "dropped");
  // The pending event for RPT_dropped is thrown away with the old watch, and re-listing puts its
  // file into at_arming_, so even a Rescan would not send it.
  watch_.RestartReportWatch(true);
  ASSERT_TRUE(watch_.Armed());
  testsupport::WriteText(reports_ / "RPT_new.txt", "new");
  EXPECT_EQ(Settle(), (std::vector<std::string>{Report("old"), Report("kept"), Report("new")}));
}

TEST_F(ReportWatchTest, LostEventsAreMadeGoodByListingTheFolder) {
  int limit = 0;
  // Reads the system's event queue limit; the test is skipped when it cannot be read or is too
  // large to flood quickly.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 200000) GTEST_SKIP() << "event queue of " << limit;

  // Already there when the watch was armed: not a new report.
  testsupport::WriteText(reports_ / "RPT_before.txt", "before");
  // Re-arming puts RPT_before into at_arming_, so a later Rescan treats it as old.
  watch_.RestartReportWatch(true);
  testsupport::WriteText(reports_ / "RPT_sent.txt", "sent");
  ASSERT_EQ(RunUntilMessages(1).size(), 1u);
  // More events than the system keeps, then a report whose event is lost.
  for (int i = 0; i <= limit; ++i) {
    const int fd = ::open((reports_ / (i % 2 ? "noise1" : "noise2")).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Written after the overflow, so its event may be lost, and only Rescan's listing finds it.
  testsupport::WriteText(reports_ / "RPT_late.txt", "late");
  // Rescan skips RPT_before, which was there at arming, and RPT_sent, which is in sent_, so only
  // RPT_late is new.
  EXPECT_EQ(RunUntilMessages(2), (std::vector<std::string>{Report("sent"), Report("late")}));
  // One overflow gives exactly one events-lost line.
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_NE(diagnostics_[0].find("events lost"), std::string::npos) << diagnostics_[0];
  EXPECT_EQ(Settle(), (std::vector<std::string>{Report("sent"), Report("late")}));
}

TEST_F(ReportWatchTest, NoTillYetSendsNothing) {
  // With no till endpoint the sender reports a diagnostic and sends nothing.
  sender_.SetTillEndpoint("");
  testsupport::WriteText(reports_ / "RPT_x.txt", "x");
  loop_.RunUntil([&] { return !diagnostics_.empty(); }, Deadline::In(Millis(20000)));
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_NE(diagnostics_[0].find("no till endpoint"), std::string::npos) << diagnostics_[0];
  EXPECT_TRUE(till_.Messages().empty());
}

TEST_F(ReportWatchTest, TillThatNeverAnswers) {
  // The held till takes the message but never answers.
  till_.Hold();
  {
    // The sender's reply wait runs on the fake clock; the elapsed clock time must reach
    // kTillReplyWait before the undelivered diagnostic appears.
    platform::ScopedFakeClock clock;
    const auto start = clock->Now();
    testsupport::WriteText(reports_ / "RPT_x.txt", "x");
    loop_.RunUntil([&] { return !diagnostics_.empty(); }, Deadline::In(Millis(60000)));
    EXPECT_GE(clock->Now() - start, kTillReplyWait);
    // The till's thread reads the clock until it holds the message.
    EXPECT_TRUE(till_.WaitForMessages(1));
  }
  ASSERT_EQ(diagnostics_.size(), 1u);
  // The failed delivery is the only diagnostic line.
  EXPECT_NE(diagnostics_[0].find("to till not delivered"), std::string::npos) << diagnostics_[0];
  // Releasing lets the held endpoint go on before the fixture is torn down.
  till_.Release();
}

TEST_F(ReportWatchTest, FolderThatCannotBeWatchedLeavesNoWatch) {
  // The "later" folder does not exist yet, so opening it fails with one "cannot be watched" line.
  ReportWatch missing(loop_, sender_, reports_ / "later",
                      [this](const std::string& line) { diagnostics_.push_back(line); });
  missing.RestartReportWatch(true);
  EXPECT_FALSE(missing.Armed());
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_NE(diagnostics_[0].find("cannot be watched"), std::string::npos) << diagnostics_[0];
  ASSERT_EQ(::mkdir((reports_ / "later").c_str(), 0700), 0);
  // Once the folder exists, a restart without close_first arms the watch, because it was left
  // unarmed.
  missing.RestartReportWatch(false);
  EXPECT_TRUE(missing.Armed());

  // An empty folder setting returns before any open, adding no diagnostic.
  ReportWatch none(loop_, sender_, "",
                   [this](const std::string& line) { diagnostics_.push_back(line); });
  none.RestartReportWatch(true);
  EXPECT_FALSE(none.Armed());
  EXPECT_EQ(diagnostics_.size(), 1u) << "no folder configured is no fault";
}

}  // namespace
}  // namespace halcyra
