// The report's two exchanges against the scripted controller, and the report
// file that GenerateReport writes from them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payment_client/operations/client_report.h"
#include "payment_client/operations/request_frame_testing.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

// The packet types, as the header gives them, of the exchange that prepares a report and of the
// one that fetches a line; each scripted answer names the exchange it answers.
constexpr int32_t kReportType = 11;
constexpr int32_t kLineType = 12;

class ClientReportTest : public testing::RequestFrameTest {
 protected:
  // Each test starts logged in, and the destructor clears the before-publish hook so that a hook
  // set by one test cannot stop report files in later tests.
  ClientReportTest() { LogIn(); }
  ~ClientReportTest() override { platform::SetBeforePublishHook(nullptr); }

  // A report of `lines` lines, each sent in quotes, the one at `fail_at`
  // refused by the switch.
  void ScriptReport(int32_t lines, const std::vector<std::string>& texts = {},
                    int32_t fail_at = -1) {
    // The report answer gives the id RPT1, the line count and an expiry, and the line answers
    // follow in order; at fail_at a refusal is scripted and nothing after it.
    RetryAnswer(kReportType, "RPT1," + std::to_string(lines) + ",20151124235959");
    for (int32_t n = 0; n < lines; ++n) {
      if (n == fail_at) {
        RetryFailure(12345, "Report line not available");
        return;
      }
      // Each line is sent quoted so it stays one field, since an unquoted answer yields only its
      // first comma-separated field.
      const std::string text =
          static_cast<size_t>(n) < texts.size() ? texts[n] : "L" + std::to_string(n) + ",x";
      RetryAnswer(kLineType, "\"" + text + "\"");
    }
  }
  // The payload of each exchange that reached the controller, in the order sent.
  std::vector<std::string> Payloads() const {
    std::vector<std::string> sent;
    for (const auto& call : control_->calls) sent.push_back(call.payload);
    return sent;
  }

  testsupport::TempFolder folder_;
};

TEST_F(ClientReportTest, GenerateAndFetchLines) {
  // Verbose conversion turns the data entry S into Swiped and the transaction type A into Sale.
  parms_->bConvertReportFieldsToVerbose = true;
  QVClientReport r;
  r.lReportType = QVREPORT_RPT_SUMMARY;
  RetryAnswer(kReportType, "RPT123,2,20151124235959");
  ASSERT_EQ(r.GenerateReport(false, "", ""), 0) << r.strErrorMessage();
  EXPECT_EQ(r.strReportID(), "RPT123");
  EXPECT_EQ(r.lNoReportLines(), 2);
  RetryAnswer(kLineType, "\"M1,C1,826,VISA,S,A,2,100,0,0,0\"");
  ASSERT_EQ(r.GetReportRecord(r.strReportID(), 0), 0);
  EXPECT_EQ(r.strReportRecord(), "M1,C1,826,VISA,Swiped,Sale,2,100,0,0,0");
  // A line past the end is asked for all the same; the switch decides.
  RetryFailure(12345, "No such line");
  EXPECT_EQ(r.GetReportRecord(r.strReportID(), 2), 1);
  EXPECT_EQ(r.lErrorCode(), 12345);
  EXPECT_EQ(r.strReportRecord(), "M1,C1,826,VISA,Swiped,Sale,2,100,0,0,0");
  // One report request carrying a fresh report's default filters, then one request per fetch, made
  // of the id and the line number asked.
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"S,,,,,,0,,,,,,0,,,,,,,,0,0,0,0,P,", "RPT123,0",
                                                  "RPT123,2"}));
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(12345, "No such line")});
}

TEST_F(ClientReportTest, ReportFileHoldsHeaderAndConvertedLines) {
  parms_->bConvertReportDates = true;
  parms_->bConvertReportFieldsToVerbose = true;
  QVClientReport empty;
  // A report of 0 lines still writes a file, holding only the summary header and its CRLF.
  ScriptReport(0);
  ASSERT_EQ(empty.GenerateReport(true, folder_.path(), "empty.csv"), 0);
  EXPECT_EQ(testsupport::ReadText(folder_ / "empty.csv"),
            std::string(QVClientReport::kSummaryHeader) + "\r\n");

  QVClientReport r;
  r.lReportType = QVREPORT_RPT_DETAIL;
  // Bits 0 and 4 select transaction time and transaction type, so each line has four columns:
  // merchant, client and these two.
  r.AddReportFieldToBitmap(QVREPORT_RF_TRANSDATETIME);
  r.AddReportFieldToBitmap(QVREPORT_RF_TRANSTYPE);
  // Month 13 in the second date converts to January of the next year; the empty date and the
  // unknown code X in the third line stay as sent.
  ScriptReport(3, {"M1,C1,20151124103000,A", "M1,C1,20151324103000,F", "M1,C1,,X"});
  ASSERT_EQ(r.GenerateReport(true, folder_.path() + "/", "r.csv"), 0) << r.strErrorMessage();
  EXPECT_EQ(testsupport::ReadText(folder_ / "r.csv"),
            "Merchant ID,Client ID,Transaction Time,Transaction Type\r\n"
            "M1,C1,24/11/2015 10:30:00,Sale\r\n"
            "M1,C1,24/01/2016 10:30:00,Refund\r\n"
            "M1,C1,,X\r\n");
  EXPECT_EQ(Payloads().back(), "RPT1,2");
  EXPECT_TRUE(ErrorLines().empty());
  // Only the two reports remain; no temporary file is left.
  EXPECT_EQ(testsupport::FilesIn(folder_.path()), (std::vector<std::string>{"empty.csv", "r.csv"}));
}

TEST_F(ClientReportTest, FailuresLeaveAnEarlierReportAndNoTemporaryFile) {
  const std::string earlier = "earlier report\r\n";
  struct Case {
    std::string folder;
    int32_t fail_at;
    bool stop_publish;
    int32_t code;
    std::string text;
    int errors;  // error lines written
  } cases[] = {
      {folder_.path(), 2, false, 12345, "Report line not available", 2},
      {folder_.path(), -1, true, 30052, "Error writing record to report file", 1},
      {folder_ / "missing", -1, false, 30051,
       "Error opening report file - " + folder_.path() + "/missing\\r.csv", 1},
      {"", -1, false, 30000,
       "QVClientReport.WriteReportToFile() Failed - Invalid procedure call or argument", 1},
  };
  for (const Case& c : cases) {
    testsupport::WriteText(folder_ / "r.csv", earlier);
    // A hook that returns false keeps the finished file from replacing r.csv, which gives 30052.
    platform::BeforePublishHook stop = [](const std::string&) { return false; };
    platform::SetBeforePublishHook(c.stop_publish ? stop : nullptr);
    // Counting the error lines first lets each case check only the lines it adds; a refused line
    // adds two, and the last one carries the result's code and text.
    const size_t lines = ErrorLines().size();
    QVClientReport r;
    ScriptReport(10, {}, c.fail_at);
    EXPECT_EQ(r.GenerateReport(true, c.folder, "r.csv"), 1) << c.text;
    EXPECT_EQ(r.lErrorCode(), c.code) << c.text;
    EXPECT_EQ(r.strErrorMessage(), c.text);
    const std::vector<std::string> errors = ErrorLines();
    EXPECT_EQ(errors.size(), lines + c.errors) << c.text;
    EXPECT_EQ(errors.back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(testsupport::ReadText(folder_ / "r.csv"), earlier) << c.text;
    EXPECT_EQ(testsupport::FilesIn(folder_.path()), std::vector<std::string>{"r.csv"}) << c.text;
    // Drops any scripted answers the case left unused, so the next case's exchanges cannot take
    // them.
    control_->retrying.clear();
  }
}

// Report files take a new name each run, so a writer's sweep of its own
// name never meets what a writer killed earlier left: the folder's first
// report in a process removes the report files' temporaries of writers that
// are gone, and nothing of a writer still at work or of any other file.
TEST_F(ClientReportTest, TheFirstReportRemovesWhatKilledWritersLeft) {
  // A child that exits at once and is reaped gives the pid of a writer that is gone; the parent of
  // the test process stands for a writer still running.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getppid());
  // Temporaries of report files under the gone pid are to be removed; a temporary under the live
  // pid, and one of a file with another name, must stay.
  const std::vector<std::string> dead = {".TMP_20240101_120000.txt.tmp-" + gone + "-aB3dE9",
                                         ".TMP_FUEL_20240101_120002.txt.tmp-" + gone + "-aB3dE9"};
  const std::vector<std::string> kept = {".TMP_20240101_130000.txt.tmp-" + alive + "-aB3dE9",
                                         ".other.csv.tmp-" + gone + "-aB3dE9"};
  for (const auto& names : {dead, kept})
    for (const std::string& name : names) testsupport::WriteText(folder_ / name, "part");
  QVClientReport r;
  ScriptReport(1);
  ASSERT_EQ(r.GenerateReport(true, folder_.path(), "TMP_20241115_093000.txt"), 0)
      << r.strErrorMessage();
  std::vector<std::string> left = kept;
  left.push_back("TMP_20241115_093000.txt");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(testsupport::FilesIn(folder_.path()), left);
}

TEST_F(ClientReportTest, OfflineSendsNothing) {
  // Offline, both methods fail with 30095, and no exchange reaches the controller.
  control_->offline = true;
  QVClientReport r;
  EXPECT_EQ(r.GenerateReport(false, "", ""), 1);
  EXPECT_EQ(r.lErrorCode(), 30095);
  EXPECT_EQ(r.GetReportRecord("RPT1", 0), 1);
  EXPECT_EQ(r.lErrorCode(), 30095);
  EXPECT_TRUE(control_->calls.empty());
}

}  // namespace
}  // namespace qvclient
