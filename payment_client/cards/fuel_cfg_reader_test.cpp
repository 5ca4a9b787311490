/*
 * Writes fuel files into a fresh temporary folder, opens them through the reader, and checks
 * comment skipping, the fewest fields of each type, the code and message of each failure, and
 * which fields stay readable after a close, a reopen and the end of the file.
 */
#include "payment_client/cards/fuel_cfg_reader.h"

#include <gtest/gtest.h>

#include "payment_client/cards/fuel_cfg_testing.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::WriteFuelFiles;

class FuelCfgReaderTest : public ::testing::Test {
 protected:
  // Opens `name` of `type` holding `lines`.
  void Open(int32_t type, const std::vector<std::string>& lines) {
    // Only the one file is written, so repeated calls in a test overwrite it in the same folder.
    WriteFuelFiles(dir_.path(), {{std::string(TQvFuelCfgReader::kFiles[type].name), lines}});
    ASSERT_EQ(reader_.OpenFile(dir_.path(), type), 0) << reader_.strErrorMessage();
  }
  std::string File(int32_t type) const {
    // The name OpenFile builds when the folder has no trailing separator, as it appears in
    // messages.
    return dir_.path() + "\\" + std::string(TQvFuelCfgReader::kFiles[type].name);
  }

  testsupport::TempFolder dir_;
  TQvFuelCfgReader reader_;
};

TEST_F(FuelCfgReaderTest, CommentsAndBlankLinesAreSkipped) {
  // Blank, space-only and '@', '*' or '#' lines are skipped, even with leading blanks; the record
  // has the five fields cr.csv needs.
  Open(TQvFuelCfgReader::kCardRanges,
       {"", "    ", "@ header", "* note", "# note", "  #x", "1,40,49,16,19", "\t"});
  ASSERT_EQ(reader_.GetNextRecord(), 0);
  EXPECT_EQ(reader_.GetCardRangeField(1), "40");
  EXPECT_EQ(reader_.GetCardRangeField(30), "") << "a field past the end reads empty";
  EXPECT_EQ(reader_.GetCardRangeField(-1), "");
  // A tab is not a blank: the last line is a record, and too short.
  EXPECT_EQ(reader_.GetNextRecord(), 1);
  EXPECT_EQ(reader_.lErrorCode(), TQvFuelCfgReader::kTooFewFieldsCode);
}

TEST_F(FuelCfgReaderTest, OnlyCommentsEndAtOnceAndClose) {
  // The file holds only comments, so the first read reaches the end: -1, the file closed and no
  // error code.
  Open(TQvFuelCfgReader::kCardTypes, {"# a", "", "   ", "  #x", "@", "*"});
  EXPECT_EQ(reader_.GetNextRecord(), -1);
  EXPECT_EQ(reader_.lErrorCode(), 0);
  // The file is closed: reading on fails with the catch-all, and closing
  // again keeps that error.
  EXPECT_EQ(reader_.GetNextRecord(), 1);
  EXPECT_EQ(reader_.lErrorCode(), 30000);
  EXPECT_TRUE(reader_.strErrorMessage().starts_with("TQvFuelCfgReader.ReadNextRecord() Failed - "));
  const std::string message = reader_.strErrorMessage();
  reader_.CloseFile();
  EXPECT_EQ(reader_.lErrorCode(), 30000);
  EXPECT_EQ(reader_.strErrorMessage(), message);
}

TEST_F(FuelCfgReaderTest, FewestFieldsPerFileType) {
  // Each case sits at the edge of its type's minimum: pc.csv 6, petct.csv 22, ac.csv 1, sc.csv 2,
  // cs.csv 11 and prod.csv 5. "1" plus 20 commas makes 21 fields.
  const struct {
    int32_t type;
    std::string line;
    bool accepted;
    const char* why;
  } cases[] = {
      {TQvFuelCfgReader::kProductCodes, "1,Diesel,1,0,4,5", true, "six pc.csv fields"},
      {TQvFuelCfgReader::kProductCodes, "1,Diesel,1,0,4", false, "five pc.csv fields"},
      {TQvFuelCfgReader::kFuelCardTypes, "1" + std::string(20, ','), false, "21 petct.csv fields"},
      {TQvFuelCfgReader::kFuelCardTypes, "1" + std::string(21, ','), true, "22 petct.csv fields"},
      {TQvFuelCfgReader::kAccountCodes, "12", true, "one ac.csv field"},
      {TQvFuelCfgReader::kSwipeChecks, "12", false, "one sc.csv field"},
      {TQvFuelCfgReader::kCardSchemes, "1,,,,,,,,,", false, "ten cs.csv fields"},
      {TQvFuelCfgReader::kProducts, "1,0,0,0,\"5,\"\"6\"", true, "quoted fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Open(c.type, {c.line});
    if (c.accepted) {
      EXPECT_EQ(reader_.GetNextRecord(), 0);
      // Any getter reads the current record, whatever file is open; index 6 is past the end of the
      // shorter records and an empty field in the 22-field one.
      EXPECT_EQ(reader_.GetProductCodeField(6), "") << "seventh field of a six-field record";
      continue;
    }
    EXPECT_EQ(reader_.GetNextRecord(), 1);
    EXPECT_EQ(reader_.lErrorCode(), 30225);
    EXPECT_EQ(reader_.strErrorMessage(), "Invalid number of fields in fuel configuration record [" +
                                             File(c.type) + "] [" + c.line + "]");
    EXPECT_EQ(reader_.GetFuelCardTypeField(0), "") << "the short record is not held";
    // A rejected record leaves the file open, so it is closed before the next case.
    reader_.CloseFile();
  }
  Open(TQvFuelCfgReader::kProducts, {"1,0,0,0,\"5,\"\"6\""});
  ASSERT_EQ(reader_.GetNextRecord(), 0);
  // The comma inside the quotes does not split, and the doubled quote reads as one quote.
  EXPECT_EQ(reader_.GetProductsField(4), "5,\"6");
}

TEST_F(FuelCfgReaderTest, BadQuotingGives30224WithTheLine) {
  // The line is trimmed to "12,3, which has an unclosed quote; the message shows the trimmed line.
  Open(TQvFuelCfgReader::kAccountCodes, {"  \"12,3  "});
  EXPECT_EQ(reader_.GetNextRecord(), 1);
  EXPECT_EQ(reader_.lErrorCode(), 30224);
  EXPECT_TRUE(reader_.strErrorMessage().starts_with(
      "Failed breaking out fule configuration file record [" +
      File(TQvFuelCfgReader::kAccountCodes) + "] [\"12,3] - "))
      << reader_.strErrorMessage();
}

TEST_F(FuelCfgReaderTest, OpenFailures) {
  // The folder is empty, so each file named here is missing; types 9 and -1 fail before any file
  // is tried, and their message carries the folder alone.
  const struct {
    std::string folder;
    int32_t type;
    std::string message;
    const char* why;
  } cases[] = {
      {dir_.path(), 0, "Failed opening fuel configuration file [" + dir_.path() + "\\cr.csv] - ",
       "missing file, folder without a separator"},
      {dir_.path() + "/", 6,
       "Failed opening fuel configuration file [" + dir_.path() + "/cs.csv] - ",
       "missing file, folder with a separator"},
      {dir_.path(), 9,
       "Failed opening fuel configuration file [" + dir_.path() +
           "\\] - Unknown fuel configuration file type 9",
       "file type beyond the table"},
      {dir_.path(), -1,
       "Failed opening fuel configuration file [" + dir_.path() +
           "\\] - Unknown fuel configuration file type -1",
       "negative file type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(reader_.OpenFile(c.folder, c.type), 1);
    EXPECT_EQ(reader_.lErrorCode(), 30218);
    EXPECT_TRUE(reader_.strErrorMessage().starts_with(c.message)) << reader_.strErrorMessage();
    // Only a real open attempt appends the file layer's cause after the dash.
    if (c.type >= 0 && c.type <= 8) {
      EXPECT_GT(reader_.strErrorMessage().size(), c.message.size()) << "the file layer's cause";
    }
  }
  // An empty folder is not reported as 30218; the test expects the catch-all code 30000 instead.
  EXPECT_EQ(reader_.OpenFile("", 0), 1);
  EXPECT_EQ(reader_.lErrorCode(), 30000);
  EXPECT_TRUE(reader_.strErrorMessage().starts_with("TQvFuelCfgReader.OpenFile() Failed - "));
}

TEST_F(FuelCfgReaderTest, FieldsAfterCloseAndAfterTheEnd) {
  // Two cc.csv records, each with the two fields that type needs.
  Open(TQvFuelCfgReader::kCountryCodes, {"353,1", "44,0"});
  ASSERT_EQ(reader_.GetNextRecord(), 0);
  reader_.CloseFile();
  reader_.CloseFile();
  EXPECT_EQ(reader_.GetCountryCodeField(0), "353") << "the found record outlives the file";
  EXPECT_EQ(reader_.strFileVersion(), "");

  ASSERT_EQ(reader_.OpenFile(dir_.path(), TQvFuelCfgReader::kCountryCodes), 0);
  EXPECT_EQ(reader_.GetCountryCodeField(0), "") << "a new open forgets the record";
  EXPECT_EQ(reader_.GetNextRecord(), 0);
  EXPECT_EQ(reader_.GetNextRecord(), 0);
  EXPECT_EQ(reader_.GetCountryCodeField(0), "44");
  // The end closes the file and empties the fields, so the second record is no longer readable.
  EXPECT_EQ(reader_.GetNextRecord(), -1);
  EXPECT_EQ(reader_.GetCountryCodeField(0), "") << "the end resets the fields";
}

}  // namespace
}  // namespace qvclient
