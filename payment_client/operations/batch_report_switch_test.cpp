// Batch, batch enquiry and a report written to a file against the simulated
// switch over TCP, with the packets in the client log.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/connection_info.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/operations/client_batch.h"
#include "payment_client/operations/client_report.h"
#include "payment_client/operations/request_frame_testing.h"
#include "simulators/switch_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {
namespace {

// Masked forms keep the first six and last four digits with asterisks between. kPan arrives inside
// report lines; kFilterPan is sent as the report filter.
constexpr const char* kPan = "4929123456789012";
constexpr const char* kPanMasked = "492912******9012";
constexpr const char* kFilterPan = "4111111111111111";
constexpr const char* kFilterPanMasked = "411111******1111";

// The script of an n-line report: each line asked for by number and sent
// back enclosed in quotes.
void ScriptReportLines(sim::SwitchScript& script, const std::vector<std::string>& lines) {
  // Line k (from 0) is asked for as "RPT1,k" on message type "I" and answered enclosed in quotes.
  for (size_t k = 0; k < lines.size(); ++k)
    script.Expect("I", "RPT1," + std::to_string(k)).Send("I", "\"" + lines[k] + "\"");
}

class BatchReportOverTcpTest : public RequestFrameTest {
 protected:
  // Logs in, and asks for report dates converted and field codes written out in words.
  BatchReportOverTcpTest() : RequestFrameTest(SystemClock{}) {
    LogIn();
    parms_->bConvertReportDates = true;
    parms_->bConvertReportFieldsToVerbose = true;
  }
  ~BatchReportOverTcpTest() override {
    // The control drops its pointer to the link before the link disconnects, then the switch
    // stops.
    control_->link = nullptr;
    link_.Disconnect();
    sw_.Stop();
  }

  void Start(const sim::SwitchScript& script) {
    sim::SwitchOptions options;
    // An expected message that does not arrive within five seconds is reported by the simulator.
    options.expect_timeout = std::chrono::seconds(5);
    std::string error;
    ASSERT_TRUE(sw_.Start(options, script, &error)) << error;
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw_.Port();
    // One attempt on loopback to the port the simulator chose.
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    ASSERT_EQ(link_.Connect(info, false, 0), 0) << link_.strErrorMessage();
    control_->link = &link_;
  }

  testsupport::TempFolder folder_;
  sim::SimulatedSwitch sw_;
  TQVClientSocketComms link_{QVClient::State().oLog};
};

TEST_F(BatchReportOverTcpTest, EnquiryBatchAndReportFile) {
  sim::SwitchScript script;
  // Expected in order: the enquiry, the batch, then the report request with the filter card,
  // answered by report id, a count of 3 and a date.
  script.Expect("Q", "A,SVC")
      .Send("Q", "12,3,4500,1,250")
      .Expect("B", "O,SVC,*,0,0,0,,")
      .Send("B", "12,3,4500,1,250,20151124235959,2")
      .Expect("R", kFilterPan)
      .Send("R", "RPT1,3,20151124235959");
  // The first line carries kPan in full, the second is already masked, and the third has no date
  // and a type of X.
  ScriptReportLines(script, {"M100,C7,20151124103000,A," + std::string(kPan),
                             "M100,C7,20151124110000,F,492912******9012", "M100,C7,,X,"});
  Start(script);

  QVClientBatch batch;
  batch.strBatchService = "SVC";
  ASSERT_EQ(batch.BatchEnquiry(), 0) << batch.strErrorMessage();
  // The credit value is the third field of the enquiry reply.
  EXPECT_EQ(batch.lCreditRecordValue(), 4500);
  batch.lBatchMode = QVBATCH_BM_CLIENTMERCHTRANSACTIONS;
  ASSERT_EQ(batch.Batch(), 0) << batch.strErrorMessage();
  EXPECT_EQ(batch.strLastTransactionDate(), "20151124235959");
  EXPECT_EQ(batch.lShiftNumber(), 2);

  QVClientReport report;
  report.lReportType = QVREPORT_RPT_DETAIL;
  report.strCardNumber = kFilterPan;
  for (auto field : {QVREPORT_RF_TRANSDATETIME, QVREPORT_RF_TRANSTYPE, QVREPORT_RF_CARDNUMBER})
    report.AddReportFieldToBitmap(field);
  ASSERT_EQ(report.GenerateReport(true, folder_.path(), "report.csv"), 0)
      << report.strErrorMessage();
  EXPECT_TRUE(sw_.WaitScriptDone());
  EXPECT_TRUE(sw_.Mismatches().empty()) << sw_.Mismatches().front();

  // In the file, dates become day/month/year with time, A and F become Sale and Refund, the empty
  // date and X pass through as sent, and the card number stays unmasked.
  EXPECT_EQ(testsupport::ReadText(folder_ / "report.csv"),
            "Merchant ID,Client ID,Transaction Time,Transaction Type,Card Number\r\n"
            "M100,C7,24/11/2015 10:30:00,Sale," +
                std::string(kPan) +
                "\r\n"
                "M100,C7,24/11/2015 11:00:00,Refund,492912******9012\r\n"
                "M100,C7,,X,\r\n");

  // The packet log shows card numbers only as their first six and last four.
  bool report_line_logged = false, filter_logged = false;
  // No log line holds either full card number, and both masked forms do appear.
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(line.find(kPan), std::string::npos) << line;
    EXPECT_EQ(line.find(kFilterPan), std::string::npos) << line;
    report_line_logged |= line.find(kPanMasked) != std::string::npos;
    filter_logged |= line.find(kFilterPanMasked) != std::string::npos;
  }
  EXPECT_TRUE(report_line_logged);
  EXPECT_TRUE(filter_logged);
  // The whole exchange wrote no error line.
  EXPECT_TRUE(ErrorLines().empty());
}

}  // namespace
}  // namespace qvclient::testing
