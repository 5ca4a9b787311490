// The batch and report classes driven late bound, as the add-in drives them:
// created by ProgID, properties put and methods called by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/session/qvclient_classes.h"
#include "platform/automation/dispatch.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using platform::automation::Dispatch;
using platform::automation::Variant;

// Logs in from the constructor, so each test drives an open session. RetryAnswer and control_ come
// from RequestFrameTest, and control_ records each payload sent.
class LateBoundTest : public testing::RequestFrameTest {
 protected:
  LateBoundTest() { LogIn(); }
  // Returns null when creation fails, after a failed expectation names the ProgID, so callers must
  // ASSERT_NE before use.
  std::unique_ptr<Dispatch> Create(const char* prog_id) {
    auto created = QvClientClasses().Create(prog_id);
    EXPECT_TRUE(created.ok()) << prog_id;
    return created.ok() ? std::move(*created) : nullptr;
  }
};

TEST_F(LateBoundTest, CloseBatchWithModeTwo) {
  std::unique_ptr<Dispatch> batch = Create("QVClient2.QVClientBatch");
  ASSERT_NE(batch, nullptr);
  ASSERT_TRUE(batch->Put("lBatchMode", Variant(int32_t{2})).ok());
  RetryAnswer(4, "12,3,4500,1,250,20151124235959,4");
  auto result = batch->Call("Batch", {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, Variant(int32_t{0}));
  // The batch call sends exactly one request, and the answer's first field and timestamp field
  // come back as lBatchNumber and strLastTransactionDate.
  ASSERT_EQ(control_->calls.size(), 1u);
  EXPECT_EQ(control_->calls[0].payload, "O,,*,0,0,0,,");
  EXPECT_EQ(*batch->Get("lBatchNumber"), Variant(int32_t{12}));
  EXPECT_EQ(*batch->Get("strLastTransactionDate"), Variant("20151124235959"));
  EXPECT_FALSE(batch->Put("lBatchNumber", Variant(int32_t{1})).ok()) << "read-only";

  std::unique_ptr<Dispatch> packet = Create("QVClient2.TQvBatchPacket");
  ASSERT_NE(packet, nullptr);
  // Kept as a named vector because BuildBatchEnquiryPayload writes its payload back into args[0],
  // which the test then reads.
  std::vector<Variant> args = {Variant("")};
  ASSERT_TRUE(packet->Call("BuildBatchEnquiryPayload", args).ok());
  EXPECT_EQ(args[0], Variant("A,"));
}

TEST_F(LateBoundTest, ReportToAFile) {
  testsupport::TempFolder folder;
  std::unique_ptr<Dispatch> report = Create("QVClient2.QVClientReport");
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(report->Put("lReportType", Variant(int32_t{1})).ok());
  ASSERT_TRUE(report->Call("AddReportFieldToBitmap", {Variant(int32_t{0})}).ok());
  RetryAnswer(11, "RPT1,1,20151124235959");
  RetryAnswer(12, "\"M1,C1,20151124103000\"");
  auto result =
      report->Call("GenerateReport", {Variant(true), Variant(folder.path()), Variant("r.csv")});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, Variant(int32_t{0}));
  // The quoted answer line comes out unquoted under a header row, and each line ends with CR LF.
  EXPECT_EQ(testsupport::ReadText(folder / "r.csv"),
            "Merchant ID,Client ID,Transaction Time\r\nM1,C1,20151124103000\r\n");
  // Counts data lines only; the header row is not included.
  EXPECT_EQ(*report->Get("lNoReportLines"), Variant(int32_t{1}));
}

}  // namespace
}  // namespace qvclient
