/*
 * Tests the archive and fetch-file requests from a logged-in fixture against faked answers. The
 * archive cases trace batch mode, days and card class into the payload. The fetch-file cases cover
 * mapping of out-of-range values, reading of the counts and keeping the counts when an answer
 * cannot be read.
 */
#include "payment_client/operations/qvclient_archive.h"

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class ArchiveTest : public RequestFrameTest {
 protected:
  ArchiveTest() { LogIn(); }
};

TEST_F(ArchiveTest, ArchivePayloads) {
  const struct {
    int32_t mode, days, card_class;
    const char* payload;
  } cases[] = {
      {2, 30, 1, "O,30,P"}, {0, 30, 0, "A,30,"},
      {1, 30, 0, "M,30,"},  {7, 30, 0, "O,30,"},  // any other mode
      {0, -5, 1, "A,-5,P"},                       // the days keep their sign
      {0, 30, 9, "A,30,"},
  };
  QVClientArchive archive;
  for (const auto& c : cases) {
    // The archive request never reads its answer, so any text will do here.
    RetryAnswer(13, "ignored");
    EXPECT_EQ(archive.ArchiveTransactions(static_cast<QVARCHIVE_BATCHMODE>(c.mode), c.days,
                                          static_cast<QVARCHIVE_CARDCLASS>(c.card_class)),
              0);
    EXPECT_EQ(control_->calls.back().payload, c.payload);
  }
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ArchiveTest, FetchFileSendsKnownValuesAndReadsTheCounts) {
  QVClientFetchFile fetch;
  // Values outside both enumerations are sent as "0,0", but the properties keep them, as checked
  // below.
  fetch.lFileFormat = static_cast<QVFETCHFILE_FILEFORMAT>(9);
  fetch.lFileType = static_cast<QVFETCHFILE_FILETYPE>(-1);
  // The third field is ignored because only two are read.
  RetryAnswer(9, "2,1500,extra");
  ASSERT_EQ(fetch.FetchFile(), 0) << fetch.strErrorMessage();
  EXPECT_EQ(control_->calls.back().payload, "0,0");
  EXPECT_EQ(fetch.lFileFormat, 9);
  EXPECT_EQ(fetch.lFileType, -1);
  EXPECT_EQ(fetch.lNoFilesProcessed(), 2);
  EXPECT_EQ(fetch.lNoRecordsProcessed(), 1500);

  fetch.lFileFormat = QVFETCHFILE_FF_FEXCOEXRATE;
  fetch.lFileType = QVFETCHFILE_FT_EXCHANGERATE;
  // "x" is not a number, so the file count becomes 0 while the record count becomes 5.
  RetryAnswer(9, "x,5");
  ASSERT_EQ(fetch.FetchFile(), 0);
  EXPECT_EQ(control_->calls.back().payload, "5,3");
  EXPECT_EQ(fetch.lNoFilesProcessed(), 0);
  EXPECT_EQ(fetch.lNoRecordsProcessed(), 5);
}

TEST_F(ArchiveTest, FetchFileAnswersThatCannotBeReadKeepTheCounts) {
  QVClientFetchFile fetch;
  // A first good answer sets the counts to 2 and 1500, which the failing cases below must leave
  // untouched.
  RetryAnswer(9, "2,1500");
  ASSERT_EQ(fetch.FetchFile(), 0);
  const struct {
    const char* answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {"7", 30032, "Invalid number of fields in Quorvane Fetch File Payload Packet"},
      {"", 30033, "Error breaking out Quorvane Fetch File Payload Packet"},
  };
  for (const auto& c : cases) {
    RetryAnswer(9, c.answer);
    EXPECT_EQ(fetch.FetchFile(), 1);
    EXPECT_EQ(fetch.lErrorCode(), c.code);
    EXPECT_EQ(fetch.strErrorMessage(), c.text);
    EXPECT_EQ(fetch.lNoFilesProcessed(), 2);
    EXPECT_EQ(fetch.lNoRecordsProcessed(), 1500);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
  }
}

}  // namespace
}  // namespace qvclient::testing
