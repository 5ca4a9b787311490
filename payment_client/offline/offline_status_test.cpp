/*
 * Exercises the offline sequence number and the offline totals against real files in temporary
 * folders, reading results back as raw text or through the classes. The sequence tests cover
 * initialising, wrap-around, silent failures, a publish refused through
 * platform::SetBeforePublishHook, and two forked processes writing at once. OfflineStatusTest puts
 * a scripted connection control and a client log into the shared QVClient state and fixes local
 * time. Its TearDown clears both, so no test sees another's objects. Helpers write the merchant's
 * limits file and the totals file directly, so each case starts from exactly the keys it names.
 */
#include "payment_client/offline/offline_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/qvclient_log.h"
#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/record/trans_info.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// Reads one key of the sequence file with "?" as default, so a missing key shows as "?" rather
// than as a number.
std::string Seq(const std::string& folder, const char* key) {
  return platform::GetProfileString("OFFLINE SEQ NO", key, "?", 100, folder + "/OfflineSeqNo.ini");
}

TEST(OfflineSeqNoTest, InitialiseClampsAndIncrementWraps) {
  TempFolder dir;
  TQVClientOfflineSeqNo seq;
  ASSERT_TRUE(seq.InitialiseOfflineSeqNoSettings(dir.path()));
  // A fresh folder gets start, current and maximum written with CRLF line ends.
  EXPECT_EQ(ReadText(dir / "OfflineSeqNo.ini"),
            "[OFFLINE SEQ NO]\r\nStartSeqNo=1\r\nCurrentSeqNo=1\r\nMaxSeqNo=9999999\r\n");
  EXPECT_EQ(seq.GetOfflineSequenceNumber(dir.path()), 1);

  WriteText(dir / "OfflineSeqNo.ini",
            "[OFFLINE SEQ NO]\r\nStartSeqNo=500\r\nCurrentSeqNo=20\r\nMaxSeqNo=100\r\n");
  // A start above the maximum and a current below the start are both put back, the maximum to
  // 9999999 and the current to the start; a trailing slash on the folder is accepted.
  ASSERT_TRUE(seq.InitialiseOfflineSeqNoSettings(dir.path() + "/"));
  EXPECT_EQ(Seq(dir.path(), "MaxSeqNo"), "9999999");
  EXPECT_EQ(Seq(dir.path(), "CurrentSeqNo"), "500");

  WriteText(dir / "OfflineSeqNo.ini",
            "[OFFLINE SEQ NO]\r\nStartSeqNo=7\r\nCurrentSeqNo=9999998\r\nMaxSeqNo=9999999\r\n");
  // Incrementing from 9999998 reaches the maximum itself; one more wraps to StartSeqNo, 7, not to
  // 1.
  ASSERT_TRUE(seq.IncrementOfflineSequenceNumber(dir.path()));
  EXPECT_EQ(seq.GetOfflineSequenceNumber(dir.path()), 9999999);
  ASSERT_TRUE(seq.IncrementOfflineSequenceNumber(dir.path()));
  EXPECT_EQ(seq.GetOfflineSequenceNumber(dir.path()), 7);

  // Silent failures: an empty or missing folder reads 0 and writes nothing.
  EXPECT_EQ(seq.GetOfflineSequenceNumber(""), 0);
  EXPECT_FALSE(seq.IncrementOfflineSequenceNumber(""));
  EXPECT_FALSE(seq.IncrementOfflineSequenceNumber(dir / "missing"));
}

TEST(OfflineSeqNoTest, FailedPublishChangesNothing) {
  TempFolder dir;
  TQVClientOfflineSeqNo seq;
  ASSERT_TRUE(seq.InitialiseOfflineSeqNoSettings(dir.path()));
  const std::string before = ReadText(dir / "OfflineSeqNo.ini");
  // Every publish is refused while the hook returns false; it is cleared before the check so later
  // tests publish normally.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_FALSE(seq.IncrementOfflineSequenceNumber(dir.path()));
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(ReadText(dir / "OfflineSeqNo.ini"), before);
}

TEST(OfflineSeqNoTest, TwoWritersTakeEveryNumberOnce) {
  TempFolder dir;
  TQVClientOfflineSeqNo seq;
  ASSERT_TRUE(seq.InitialiseOfflineSeqNoSettings(dir.path()));
  TQVOfflineStatus status;
  ASSERT_TRUE(status.ResetSettings(dir.path()));
  std::vector<pid_t> children;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child ends through _exit, which skips atexit handlers and static destructors inherited
    // from the test process.
    if (pid == 0) {
      TQVClientOfflineSeqNo s;
      TQVOfflineStatus t;
      bool ok = true;
      for (int i = 0; i < 200; ++i) {
        // The call comes before && ok so it still runs after an earlier failure; each child makes
        // 200 increments and 200 additions.
        ok = s.IncrementOfflineSequenceNumber(dir.path()) && ok;
        ok = t.AddTransaction(dir.path(), 1, "20250301") && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status_code = 0;
    ASSERT_EQ(::waitpid(pid, &status_code, 0), pid);
    EXPECT_TRUE(WIFEXITED(status_code) && WEXITSTATUS(status_code) == 0);
  }
  // From 1, two processes' 400 increments end at 401, and both totals at 400, only if no update
  // was lost to the other writer.
  EXPECT_EQ(seq.GetOfflineSequenceNumber(dir.path()), 401);
  status.GetCurrentSettings(dir.path());
  EXPECT_EQ(status.lValue(), 400);
  EXPECT_EQ(status.lNumTransactions(), 400);
  EXPECT_EQ(status.strStartTime(), "20250301");
}

class OfflineStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted merchant id names the limits file that Limits writes, M100.cfg.
    control_ = std::make_shared<testing::ScriptedConnectionControl>();
    control_->merchant_id = "M100";
    control_->client_id = "C7";
    QVClient::State().oConnectionControl = control_;
    auto& log = QVClient::State().oLog;
    log = std::make_unique<common::TQVClientLog>();
    log->InitialiseLogging(logs_.path(), "client.log", true, false, false);
  }
  void TearDown() override {
    QVClient::State().oConnectionControl.reset();
    QVClient::State().oLog.reset();
  }
  // Each limit is written as given, so text such as "x" can be tested.
  void Limits(const std::string& value, const std::string& count, const std::string& days) {
    WriteText(
        dir_ / "M100.cfg",
        testing::CfgText(
            {{"GENERAL", {{"MaxValue", value}, {"MaxTransactions", count}, {"MaxDays", days}}}}));
  }
  void Totals(const std::string& value, const std::string& count, const std::string& start) {
    WriteText(dir_ / "offlinestatus.ini", "[GENERAL]\r\nValue=" + value + "\r\nNumTransactions=" +
                                              count + "\r\nStartTime=" + start + "\r\n");
  }
  // Joins every log file in the folder; a test looks only past an earlier length to see the lines
  // one call added.
  std::string Logged() {
    std::string text;
    for (const std::string& name : testsupport::FilesIn(logs_.path())) {
      text += ReadText(logs_ / name);
    }
    return text;
  }

  // 05 Mar 2015, local time UTC.
  testsupport::FixedLocalTime time_{testsupport::kLogTime};
  TempFolder dir_;
  TempFolder logs_;
  std::shared_ptr<testing::ScriptedConnectionControl> control_;
  TQVOfflineStatus status_;
};

TEST_F(OfflineStatusTest, Limits) {
  struct Case {
    const char *max_value, *max_count, *max_days, *value, *count, *start;
    int32_t amount;
    int32_t result;
    const char* line;
  };
  // Each row holds limits, stored totals, the new amount, the expected result and a refusal's log
  // line. Against 5 March 2015, a start of 2 March is 3 days back and passes, and 1 March is 4
  // days back and is refused. "20150233" is 33 February, which is 5 March.
  const Case cases[] = {
      {"10000", "0", "0", "9000", "0", "", 1000, 0, ""},
      {"10000", "0", "0", "9000", "0", "", 1001, 1, "Max offline value exceeded"},
      {"0", "5", "0", "0", "5", "", 1, 1, "Max number of offline transactions reached"},
      {"0", "5", "0", "0", "4", "", 1, 0, ""},
      {"0", "0", "3", "0", "0", "20150302", 1, 0, ""},
      {"0", "0", "3", "0", "0", "20150301", 1, 1, "Max number of days in offline mode reached"},
      {"0", "0", "3", "0", "0", "", 1, 0, ""},
      // A day past the end of the month carries into the next month.
      {"0", "0", "3", "0", "0", "20150233", 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.start + " " + std::to_string(c.amount));
    Limits(c.max_value, c.max_count, c.max_days);
    Totals(c.value, c.count, c.start);
    const std::string before = Logged();
    // A fresh object per row, so no error code carries over from the row before.
    TQVOfflineStatus status;
    EXPECT_EQ(status.IsOfflineTransactionAllowed(dir_.path(), c.amount), c.result);
    if (c.result == 1) {
      EXPECT_EQ(status.lErrorCode(), 30236);
      EXPECT_EQ(status.strErrorMessage(), "Maximum offline transaction processing reached");
      EXPECT_NE(Logged().substr(before.size()).find(c.line), std::string::npos);
    }
  }
}

TEST_F(OfflineStatusTest, UnreadableLimitsAndTotalsRefuse) {
  Totals("0", "0", "");
  TQVOfflineStatus status;
  // No limits file is written yet, so the limits cannot be read and their code, 30137, is passed
  // on.
  EXPECT_EQ(status.IsOfflineTransactionAllowed(dir_.path(), 1), 1);
  EXPECT_EQ(status.lErrorCode(), 30137);

  Limits("x", "0", "0");
  // A limit of "x" fails inside the card configuration, which reports 30000 and a "Type mismatch"
  // text that is also logged.
  EXPECT_EQ(status.IsOfflineTransactionAllowed(dir_.path(), 1), 1);
  EXPECT_EQ(status.lErrorCode(), 30000);
  EXPECT_NE(status.strErrorMessage().find("Type mismatch"), std::string::npos);
  EXPECT_NE(Logged().find("Type mismatch"), std::string::npos);

  Limits("0", "0", "3");
  Totals("0", "0", "2025x301");
  // The start date has eight characters but a non-digit, so the days check throws and the text
  // names this class and method.
  EXPECT_EQ(status.IsOfflineTransactionAllowed(dir_.path(), 1), 1);
  EXPECT_EQ(status.strErrorMessage(),
            "TQVOfflineStatus.IsOfflineTransactionAllowed() Failed - Type mismatch");

  Totals("2147483000", "0", "");
  // 2147483000 plus 1000 is past 2147483647, so the sum throws Overflow before any limit is
  // checked.
  EXPECT_EQ(status.IsOfflineTransactionAllowed(dir_.path(), 1000), 1);
  EXPECT_EQ(status.strErrorMessage(),
            "TQVOfflineStatus.IsOfflineTransactionAllowed() Failed - Overflow");
}

TEST_F(OfflineStatusTest, SettingsAndTheAddition) {
  ASSERT_TRUE(status_.SetSettings(dir_.path(), 1500, 2, "20150301"));
  // Without a start time the second write keeps the stored 20150301.
  ASSERT_TRUE(status_.SetSettings(dir_.path(), 2500, 3));
  status_.GetCurrentSettings(dir_.path());
  EXPECT_EQ(status_.lValue(), 2500);
  EXPECT_EQ(status_.lNumTransactions(), 3);
  EXPECT_EQ(status_.strStartTime(), "20150301");

  ASSERT_TRUE(status_.ResetSettings(dir_.path()));
  EXPECT_EQ(ReadText(dir_ / "offlinestatus.ini"),
            "[GENERAL]\r\nValue=0\r\nNumTransactions=0\r\nStartTime=\r\n");
  EXPECT_EQ(TQVOfflineStatus::Today(), "20150305");
  ASSERT_TRUE(status_.AddTransaction(dir_.path(), 700, TQVOfflineStatus::Today()));
  // A stored start keeps its day: 20991231 is ignored and 20150305 stays.
  ASSERT_TRUE(status_.AddTransaction(dir_.path(), 300, "20991231"));
  status_.GetCurrentSettings(dir_.path());
  EXPECT_EQ(status_.lValue(), 1000);
  EXPECT_EQ(status_.lNumTransactions(), 2);
  EXPECT_EQ(status_.strStartTime(), "20150305");

  // A refused publish keeps all keys old.
  const std::string before = ReadText(dir_ / "offlinestatus.ini");
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  // Both calls are refused at publish, so the file keeps Value 1000 and NumTransactions 2.
  EXPECT_FALSE(status_.AddTransaction(dir_.path(), 1, "20150305"));
  EXPECT_FALSE(status_.ResetSettings(dir_.path()));
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(ReadText(dir_ / "offlinestatus.ini"), before);
}

// What an authorisation leaves in the totals: offline it adds its sale plus
// cash and counts one, keeping the first day; online it starts them again.
TEST_F(OfflineStatusTest, TotalsAfterAnAuthorisation) {
  QVClientTransInfo t;
  t.strSaleAmount = "700";
  t.strCashAmount = "300";
  ASSERT_TRUE(UpdateRunningTotalsAfterAuthorisation(dir_.path(), t, true));
  t.strSaleAmount = "500";
  t.strCashAmount = "x";
  // Cash "x" reads as 0, so the totals are 700 + 300 + 500 = 1500 over two transactions.
  ASSERT_TRUE(UpdateRunningTotalsAfterAuthorisation(dir_.path(), t, true));
  status_.GetCurrentSettings(dir_.path());
  EXPECT_EQ(status_.lValue(), 1500);
  EXPECT_EQ(status_.lNumTransactions(), 2);
  EXPECT_EQ(status_.strStartTime(), "20150305");

  Totals("100", "1", "20150301");
  ASSERT_TRUE(UpdateRunningTotalsAfterAuthorisation(dir_.path(), t, true));
  status_.GetCurrentSettings(dir_.path());
  EXPECT_EQ(status_.strStartTime(), "20150301") << "the first day stays";

  // Amounts past a 32-bit total change nothing.
  const std::string before = ReadText(dir_ / "offlinestatus.ini");
  t.strSaleAmount = "2147483647";
  t.strCashAmount = "1";
  // 2147483647 plus 1 does not fit in int32, so false comes before the file is touched.
  EXPECT_FALSE(UpdateRunningTotalsAfterAuthorisation(dir_.path(), t, true));
  EXPECT_EQ(ReadText(dir_ / "offlinestatus.ini"), before);

  ASSERT_TRUE(UpdateRunningTotalsAfterAuthorisation(dir_.path(), t, false));
  EXPECT_EQ(ReadText(dir_ / "offlinestatus.ini"),
            "[GENERAL]\r\nValue=0\r\nNumTransactions=0\r\nStartTime=\r\n");
}

// A till without an offline folder resets the totals at every sale: the
// missing folder's answer comes without a write, and a folder made later,
// in any letter case, is found.
TEST_F(OfflineStatusTest, AMissingFolderWritesNothingUntilItIsMade) {
  // The folder is named in lower case here and made later in upper case.
  const std::string folder = dir_ / "offline";
  QVClientTransInfo t;
  // The folder above has been quiet for a while, so the answer is kept.
  timespec past{};
  ::clock_gettime(CLOCK_REALTIME, &past);
  past.tv_sec -= 10;
  const timespec times[2] = {past, past};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
  for (int sale = 0; sale < 2; ++sale) {
    // Each round fails without writing: the reset, the set, and a read giving 0.
    EXPECT_FALSE(UpdateRunningTotalsAfterAuthorisation(folder, t, false));
    EXPECT_FALSE(status_.SetSettings(folder, 1, 1));
    status_.GetCurrentSettings(folder);
    EXPECT_EQ(status_.lValue(), 0);
  }
  // Nothing was created in the parent, not even a temporary file.
  EXPECT_EQ(testsupport::FilesIn(dir_.path()), std::vector<std::string>{});

  // Made in other letter case; the next call finds it and writes the reset totals inside it.
  ASSERT_EQ(::mkdir((dir_ / "OFFLINE").c_str(), 0750), 0);
  EXPECT_TRUE(UpdateRunningTotalsAfterAuthorisation(folder, t, false));
  EXPECT_EQ(ReadText(dir_ / "OFFLINE/offlinestatus.ini"),
            "[GENERAL]\r\nValue=0\r\nNumTransactions=0\r\nStartTime=\r\n");
}

}  // namespace
}  // namespace qvclient
