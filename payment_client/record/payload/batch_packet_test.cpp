/*
 * Tests TQvBatchPacket, which builds the batch and batch-enquiry request payloads from its request
 * members and breaks the batch and enquiry answers out into its total members. Batch and Enquiry
 * build from a copy of the packet, and they seed the output so that a build that never writes it
 * fails the comparison. Answer collects the seven answer values as text so that a whole answer can
 * be checked in one expectation. The failure cases check the result 1, the error code and text,
 * that the answer values are unchanged, and that a later successful build keeps the error code.
 */
#include "payment_client/record/payload/batch_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvclient {
namespace {

// Building on a copy leaves the caller's packet and its error members exactly as they were.
std::string Batch(const TQvBatchPacket& source) {
  TQvBatchPacket p = source;
  // Seeded with text no build produces, so a build that returns 0 without writing fails.
  std::string payload = "unchanged";
  EXPECT_EQ(p.BuildBatchPayload(payload), 0);
  return payload;
}

std::string Enquiry(const TQvBatchPacket& source) {
  TQvBatchPacket p = source;
  std::string payload = "unchanged";
  EXPECT_EQ(p.BuildBatchEnquiryPayload(payload), 0);
  return payload;
}

// Answer values in member order, to compare them whole.
std::vector<std::string> Answer(const TQvBatchPacket& p) {
  return {std::to_string(p.lBatchNumber()),       std::to_string(p.lCreditRecordCount()),
          std::to_string(p.lCreditRecordValue()), std::to_string(p.lDebitRecordCount()),
          std::to_string(p.lDebitRecordValue()),  p.strLastTransactionDate(),
          std::to_string(p.lShiftNumber())};
}

TEST(BatchPacketTest, NewObjectBuildsDefaults) {
  TQvBatchPacket p;
  // The default payload has eight fields: mode letter A, an empty service, "*" for the file count,
  // three zero flags, and an empty date and card class.
  EXPECT_EQ(Batch(p), "A,,*,0,0,0,,");
  EXPECT_EQ(Enquiry(p), "A,");
  EXPECT_EQ(p.lErrorCode(), 0);
}

TEST(BatchPacketTest, ModeLettersAndFileCounts) {
  // Modes 0 to 3 give A, M, O and S, and any other value, such as 7 or -1, gives O, the same
  // letter as mode 2.
  struct Mode {
    int32_t mode;
    const char* letter;
  } modes[] = {{0, "A"}, {1, "M"}, {2, "O"}, {3, "S"}, {7, "O"}, {-1, "O"}};
  for (const Mode& m : modes) {
    TQvBatchPacket p;
    p.lBatchMode = static_cast<MRVQVBATCH_BATCHMODE>(m.mode);
    EXPECT_EQ(Batch(p), std::string(m.letter) + ",,*,0,0,0,,") << m.mode;
    EXPECT_EQ(Enquiry(p), std::string(m.letter) + ",") << m.mode;
  }
  // File counts 1 to 9 are written as their digit, while 0, 10 and negative counts all become "*".
  struct Files {
    int32_t files;
    const char* field;
  } files[] = {{1, "1"}, {5, "5"}, {9, "9"}, {0, "*"}, {10, "*"}, {-1, "*"}};
  for (const Files& f : files) {
    TQvBatchPacket p;
    p.lNumberOfFilesToBatch = static_cast<MRVQVBATCH_NUMBEROFFILESTOBATCH>(f.files);
    EXPECT_EQ(Batch(p), std::string("A,,") + f.field + ",0,0,0,,") << f.files;
  }
}

TEST(BatchPacketTest, EveryRequestFieldInPlace) {
  TQvBatchPacket p;
  p.lBatchMode = MRVQVBATCH_BM_CLOSESHIFTFORCLIENT;
  // The padded service is written trimmed, as S1.
  p.strBatchService = " S1 ";
  p.lNumberOfFilesToBatch = MRVQVBATCH_NF_THREEFILES;
  p.bSubmitDirectToAcquirer = true;
  p.bUploadBatchFiles = false;
  p.bSubmitOneDaysFiles = true;
  // A date that contains a comma is quoted in the payload, so S,1 is written as "S,1".
  p.strEndSettlementDate = "S,1";
  p.lCardClass = MRVQVBATCH_CC_FUELTRANSACTION;
  // The three flags true, false, true are written as 1, 0, 1, and the fuel card class ends the
  // payload as P.
  EXPECT_EQ(Batch(p), "S,S1,3,1,0,1,\"S,1\",P");
  // The enquiry carries the mode and the service alone.
  EXPECT_EQ(Enquiry(p), "S,S1");
  p.strBatchService = "S,1";
  EXPECT_EQ(Enquiry(p), "S,\"S,1\"");
  // With card class 2 the last field is empty, so the payload ends in a comma.
  p.lCardClass = static_cast<MRVQVBATCH_CARDCLASS>(2);
  EXPECT_EQ(Batch(p).back(), ',');
}

TEST(BatchPacketTest, AnswersFillTotalsInOrder) {
  TQvBatchPacket p;
  // An enquiry answer of five fields fills the batch number and the two counts with their values,
  // and leaves the date empty and the shift at 0.
  ASSERT_EQ(p.BreakOutBatchEnquiryPayload("12,3,4500,1,250"), 0);
  EXPECT_EQ(Answer(p), (std::vector<std::string>{"12", "3", "4500", "1", "250", "", "0"}));

  // Extra fields are ignored; text that is not a number reads 0.
  ASSERT_EQ(p.BreakOutBatchPayload("7,x,-5,2,300,20151124,4,extra,more"), 0);
  // Seven fields fill all seven values: x reads 0, -5 stays negative, and anything past the
  // seventh field is dropped.
  EXPECT_EQ(Answer(p), (std::vector<std::string>{"7", "0", "-5", "2", "300", "20151124", "4"}));

  // An enquiry leaves the batch-only values as the batch left them.
  ASSERT_EQ(p.BreakOutBatchEnquiryPayload("8,1,1,1,1"), 0);
  EXPECT_EQ(Answer(p), (std::vector<std::string>{"8", "1", "1", "1", "1", "20151124", "4"}));
}

// Batch answers that are empty or have an unclosed quote give 30021, and answers with fewer than
// seven fields give 30022. For enquiries, an empty answer gives 30023 and four fields give 30024.
TEST(BatchPacketTest, FailedBreakOutsChangeNothing) {
  struct Case {
    bool batch;
    const char* payload;
    int32_t code;
    const char* text;
  } cases[] = {
      {true, "", 30021, "Error breaking out Quorvane Batch Payload Packet"},
      {true, "\"1,2,3,4,5,6,7", 30021, "Error breaking out Quorvane Batch Payload Packet"},
      {true, "1,2,3,4,5,6", 30022, "Invalid number of fields in Quorvane Batch Payload Packet"},
      {true, "1,2,3,4,5", 30022, "Invalid number of fields in Quorvane Batch Payload Packet"},
      {false, "", 30023, "Error breaking out Quorvane Batch Enquiry Payload Packet"},
      {false, "1,2,3,4", 30024,
       "Invalid number of fields in Quorvane Batch Enquiry Payload Packet"},
  };
  for (const Case& c : cases) {
    TQvBatchPacket p;
    // Every answer value is set first, so a failed break-out that overwrote any of them would show
    // up.
    ASSERT_EQ(p.BreakOutBatchPayload("9,9,9,9,9,D,9"), 0);
    const std::vector<std::string> before = Answer(p);
    const int32_t result =
        c.batch ? p.BreakOutBatchPayload(c.payload) : p.BreakOutBatchEnquiryPayload(c.payload);
    EXPECT_EQ(result, 1) << c.payload;
    EXPECT_EQ(p.lErrorCode(), c.code) << c.payload;
    EXPECT_EQ(p.strErrorMessage(), c.text) << c.payload;
    EXPECT_EQ(Answer(p), before) << c.payload;
    // A later success keeps the failure.
    std::string payload;
    // The build succeeds, but the error code from the failure stays set.
    EXPECT_EQ(p.BuildBatchPayload(payload), 0);
    EXPECT_EQ(p.lErrorCode(), c.code);
  }
}

}  // namespace
}  // namespace qvclient
