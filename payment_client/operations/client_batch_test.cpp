/*
 * Checks QVClientBatch against the request frame fixture. Answers are queued per packet type with
 * RetryAnswer, and each test then reads back the payloads sent (control_->calls), the answer
 * properties through Values, and the error log through ErrorLines. The tests cover the exact
 * request payloads, which request may be resent, which values an enquiry leaves alone, that a
 * failed answer changes nothing and logs one line, and that nothing is sent offline.
 */
#include "payment_client/operations/client_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient {
namespace {

// Packet types under which answers are queued: 4 answers a batch close and 17 an enquiry.
constexpr int32_t kBatchType = 4;
constexpr int32_t kEnquiryType = 17;

// The answer values in interface order, to compare them whole.
std::vector<std::string> Values(const QVClientBatch& b) {
  return {std::to_string(b.lBatchNumber()),      std::to_string(b.lCreditRecordCount()),
          std::to_string(b.lDebitRecordCount()), std::to_string(b.lCreditRecordValue()),
          std::to_string(b.lDebitRecordValue()), b.strLastTransactionDate(),
          std::to_string(b.lShiftNumber())};
}

class ClientBatchTest : public testing::RequestFrameTest {
 protected:
  ClientBatchTest() { LogIn(); }
};

TEST_F(ClientBatchTest, BatchSendsEveryPropertyAndReadsTheTotals) {
  QVClientBatch b;
  b.lBatchMode = QVBATCH_BM_CLIENTMERCHTRANSACTIONS;
  b.strBatchService = "SVC";
  b.lNumberOfFilesToBatch = QVBATCH_NF_TWOFILES;
  b.bSubmitDirectToAcquirer = true;
  b.bUploadBatchFiles = true;
  b.strEndSettlementDate = "20151124";
  b.lCardClass = QVBATCH_CC_FUELTRANSACTION;
  // The answer lists each count before its value. Values lists both counts before both values,
  // hence the reordering in the expectation below.
  RetryAnswer(kBatchType, "12,3,4500,1,250,20151124235959,4");
  ASSERT_EQ(b.Batch(), 0) << b.strErrorMessage();
  ASSERT_EQ(control_->calls.size(), 1u);
  // Mode O, two files, the three flags as 1,1,0, the settlement date, and P for the fuel card
  // class.
  EXPECT_EQ(control_->calls[0].payload, "O,SVC,2,1,1,0,20151124,P");
  EXPECT_EQ(Values(b),
            (std::vector<std::string>{"12", "3", "1", "4500", "250", "20151124235959", "4"}));
  // A successful batch writes no error line.
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ClientBatchTest, OnlyTheEnquiryMayBeResent) {
  QVClientBatch b;
  RetryAnswer(kBatchType, "1,2,3,4,5,D,6");
  RetryAnswer(kEnquiryType, "1,2,3,4,5");
  ASSERT_EQ(b.Batch(), 0);
  ASSERT_EQ(b.BatchEnquiry(), 0);
  ASSERT_EQ(control_->calls.size(), 2u);
  EXPECT_FALSE(control_->calls[0].may_resend);
  EXPECT_TRUE(control_->calls[1].may_resend);
}

TEST_F(ClientBatchTest, EnquirySendsModeAndServiceAndKeepsTheBatchOnlyValues) {
  QVClientBatch b;
  RetryAnswer(kBatchType, "7,1,100,2,200,20151124,3");
  ASSERT_EQ(b.Batch(), 0);
  // Every request property changes after the batch, to show that the enquiry sends only mode and
  // service.
  b.lBatchMode = QVBATCH_BM_CLOSESHIFTFORCLIENT;
  b.strBatchService = "S,1";
  b.lNumberOfFilesToBatch = QVBATCH_NF_NINEFILES;
  b.bSubmitOneDaysFiles = true;
  b.strEndSettlementDate = "20151231";
  b.lCardClass = QVBATCH_CC_FUELTRANSACTION;
  // The enquiry accepts seven fields but reads only the first five.
  RetryAnswer(kEnquiryType, "8,5,500,6,600,ignored,99");
  ASSERT_EQ(b.BatchEnquiry(), 0) << b.strErrorMessage();
  // Mode S, with the service quoted because it holds a comma.
  EXPECT_EQ(control_->calls.back().payload, "S,\"S,1\"");
  // The date and shift number still come from the batch answer.
  EXPECT_EQ(Values(b), (std::vector<std::string>{"8", "5", "6", "500", "600", "20151124", "3"}));
}

TEST_F(ClientBatchTest, FailedAnswersChangeNothingAndAreLoggedOnce) {
  struct Case {
    bool batch;
    int32_t type;
    std::string payload;
    int32_t code;
    std::string text;
  } cases[] = {
      {true, kEnquiryType, "1,2,3,4,5,D,6", 30002, "Got unexpected packet from Quorvane"},
      {false, kBatchType, "1,2,3,4,5", 30002, "Got unexpected packet from Quorvane"},
      {true, kBatchType, "1,2,3,4,5", 30022,
       "Invalid number of fields in Quorvane Batch Payload Packet"},
      {true, kBatchType, "", 30021, "Error breaking out Quorvane Batch Payload Packet"},
      {false, kEnquiryType, "1,2,3,4", 30024,
       "Invalid number of fields in Quorvane Batch Enquiry Payload Packet"},
      {false, kEnquiryType, "", 30023, "Error breaking out Quorvane Batch Enquiry Payload Packet"},
  };
  // Each case starts from a fresh object loaded by one good batch, so the failed call has values
  // it must leave alone.
  for (const Case& c : cases) {
    QVClientBatch b;
    RetryAnswer(kBatchType, "9,9,9,9,9,D,9");
    ASSERT_EQ(b.Batch(), 0);
    const std::vector<std::string> before = Values(b);
    const size_t lines = ErrorLines().size();
    // The failing answer is of the wrong packet type, has too few fields, or is empty.
    RetryAnswer(c.type, c.payload);
    EXPECT_EQ(c.batch ? b.Batch() : b.BatchEnquiry(), 1) << c.text;
    EXPECT_EQ(b.lErrorCode(), c.code);
    EXPECT_EQ(b.strErrorMessage(), c.text);
    EXPECT_EQ(Values(b), before) << c.text;
    const std::vector<std::string> errors = ErrorLines();
    // Exactly one new error line for each failure, carrying its code and text.
    ASSERT_EQ(errors.size(), lines + 1) << c.text;
    EXPECT_EQ(errors.back(), ErrorLine(c.code, c.text));
  }
}

TEST_F(ClientBatchTest, OfflineSendsNothing) {
  // Offline, both requests fail with 30095 before anything is sent.
  control_->offline = true;
  QVClientBatch b;
  EXPECT_EQ(b.Batch(), 1);
  EXPECT_EQ(b.lErrorCode(), 30095);
  EXPECT_EQ(b.BatchEnquiry(), 1);
  EXPECT_EQ(b.lErrorCode(), 30095);
  EXPECT_TRUE(control_->calls.empty());
}

}  // namespace
}  // namespace qvclient
