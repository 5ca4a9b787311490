/*
 * Tests QVClientEVoucher and QVClientSchemeInfo against files written into a temporary folder,
 * using the RequestFrameTest fixture for client parameters, captured log lines and NotStarted.
 * Each e-voucher test writes evoucher.ini, calls FillEVoucherPANs, then reads entries back through
 * GetEVoucherInfo and checks the count, error code and message. The scheme test writes a merchant
 * card configuration and looks schemes up with no started client.
 */
#include "payment_client/operations/qvclient_evoucher.h"

#include <sys/stat.h>

#include <filesystem>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/operations/request_frame_testing.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {
namespace {

class EVoucherTest : public RequestFrameTest {
 protected:
  // Points the configuration folder at the temporary folder, so the fill finds evoucher.ini there.
  EVoucherTest() { parms_->strConfigFileLocation = folder_.path(); }

  void WriteFile(const std::string& lines) {
    // Every file gets the section header and CRLF line ends, so callers pass only the key lines.
    testsupport::WriteText(folder_ / "evoucher.ini", "[EVOUCHER INFO]\r\n" + lines);
  }
  std::string FileText() const { return testsupport::ReadText(folder_ / "evoucher.ini"); }
  struct Entry {
    std::string pan, company, product, option;
    bool operator==(const Entry&) const = default;
  };
  // The index is streamed into the failure message so the looping tests show which index failed.
  Entry Get(int32_t index, int32_t expected_result = 0) {
    Entry e;
    EXPECT_EQ(vouchers_.GetEVoucherInfo(index, e.pan, e.company, e.product, e.option),
              expected_result)
        << index;
    return e;
  }

  testsupport::TempFolder folder_;
  QVClientEVoucher vouchers_;
};

TEST_F(EVoucherTest, FillsTheEntriesAndWritesTheCountBackInDecimal) {
  WriteFile(
      "NumPANs=03\r\nEVoucherInfo1=1111,Vodaphone,10 GBP,A,extra\r\n"
      "EVoucherInfo2=2222,O3,\"5,00\",B\r\nEVoucherInfo3=3333,EE,20,C\r\n");
  ASSERT_EQ(vouchers_.FillEVoucherPANs(), 0) << vouchers_.strErrorMessage();
  EXPECT_EQ(vouchers_.lNoPans(), 3);
  EXPECT_EQ(Get(1), (Entry{"1111", "Vodaphone", "10 GBP", "A"}));
  EXPECT_EQ(Get(2), (Entry{"2222", "O3", "5,00", "B"}));
  EXPECT_EQ(Get(3), (Entry{"3333", "EE", "20", "C"}));
  EXPECT_NE(FileText().find("NumPANs=3\r\n"), std::string::npos) << FileText();
  EXPECT_TRUE(LogLines().empty());

  // A file that holds the count already is left alone.
  const std::string before = FileText();
  // A second fill must not touch the file: text, modification time to the nanosecond and inode are
  // all compared, so even rewriting identical text would fail.
  struct stat was {};
  ASSERT_EQ(::stat((folder_ / "evoucher.ini").c_str(), &was), 0);
  ASSERT_EQ(vouchers_.FillEVoucherPANs(), 0);
  struct stat now {};
  ASSERT_EQ(::stat((folder_ / "evoucher.ini").c_str(), &now), 0);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_EQ(now.st_ino, was.st_ino);
}

TEST_F(EVoucherTest, NoEntriesKeepsTheCount) {
  // A zero count, no count key and a non-number count each succeed with no entries.
  for (const char* lines : {"NumPANs=0\r\n", "Other=1\r\n", "NumPANs=x\r\n"}) {
    WriteFile(lines);
    EXPECT_EQ(vouchers_.FillEVoucherPANs(), 0) << lines;
    EXPECT_EQ(vouchers_.lNoPans(), 0);
  }
}

TEST_F(EVoucherTest, AFailedFillKeepsTheLastGoodFill) {
  WriteFile("NumPANs=2\r\nEVoucherInfo1=1111,A,B,C\r\nEVoucherInfo2=2222,D,E,F\r\n");
  ASSERT_EQ(vouchers_.FillEVoucherPANs(), 0);
  const struct {
    const char* lines;
    int32_t code;
    const char* text;
  } cases[] = {
      {"NumPANs=3\r\nEVoucherInfo1=9,9,9,9\r\nEVoucherInfo3=9,9,9,9\r\n", 30210,
       "Error getting EVoucher info line 2"},
      {"NumPANs=3\r\nEVoucherInfo1=9,9,9\r\n", 30211, "Invalid EVoucher info line 1"},
      {"NumPANs=1\r\nEVoucherInfo1=\"9,9,9,9\r\n", 30211, "Invalid EVoucher info line 1"},
  };
  for (const auto& c : cases) {
    WriteFile(c.lines);
    EXPECT_EQ(vouchers_.FillEVoucherPANs(), 1) << c.lines;
    EXPECT_EQ(vouchers_.lErrorCode(), c.code);
    EXPECT_EQ(vouchers_.strErrorMessage(), c.text);
    EXPECT_EQ(vouchers_.lNoPans(), 2);
    EXPECT_EQ(Get(1), (Entry{"1111", "A", "B", "C"}));
    EXPECT_EQ(Get(2), (Entry{"2222", "D", "E", "F"}));
    // A failed fill writes nothing back.
    EXPECT_EQ(FileText(), "[EVOUCHER INFO]\r\n" + std::string(c.lines));
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(EVoucherTest, MissingFileIndexesOutOfRangeAndNoStart) {
  EXPECT_EQ(vouchers_.FillEVoucherPANs(), 1);
  EXPECT_EQ(vouchers_.lErrorCode(), 30249);
  EXPECT_EQ(vouchers_.strErrorMessage(), "EVoucher configuration file not found");

  WriteFile("NumPANs=1\r\nEVoucherInfo1=1111,A,B,C\r\n");
  ASSERT_EQ(vouchers_.FillEVoucherPANs(), 0);
  // Index 0, one past the count and a negative index each fail with 30210, naming the index.
  for (int32_t index : {0, 2, -1}) {
    Get(index, 1);
    EXPECT_EQ(vouchers_.lErrorCode(), 30210);
    EXPECT_EQ(vouchers_.strErrorMessage(),
              "Error getting EVoucher info line " + std::to_string(index));
  }

  // Once not started the fill fails with 30003, while the scheme lookup below still works.
  NotStarted();
  EXPECT_EQ(vouchers_.FillEVoucherPANs(), 1);
  EXPECT_EQ(vouchers_.lErrorCode(), 30003);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(EVoucherTest, SchemeInformationFromTheCardConfigurationWithoutAStart) {
  NotStarted();
  const std::string cfg = folder_ / "cfg";
  std::filesystem::create_directory(cfg);
  testsupport::WriteText(cfg + "/M100.cfg",
                         CfgText({{"ACQUIRER", Numbered({"VISA,GBP,111,T1,,,1", "*,GBP,999,T9,,,1",
                                                         "VISA,GBP,222,T2,,,1"})}}));
  QVClientSchemeInfo info;
  ASSERT_EQ(info.GetMidAndTidForScheme(cfg, "M100", "C7", "VISA"), 0) << info.strErrorMessage();
  EXPECT_EQ(info.strMerchantNumber(), "222");
  EXPECT_EQ(info.strTerminalID(), "T2");
  ASSERT_EQ(info.GetMidAndTidForScheme(cfg, "M100", "C7", "AMEX"), 0);
  EXPECT_EQ(info.strMerchantNumber(), "");
  EXPECT_EQ(info.strTerminalID(), "");

  EXPECT_EQ(info.GetMidAndTidForScheme(cfg, "../x", "C7", "VISA"), 1);
  EXPECT_EQ(info.lErrorCode(), 30137);
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace qvclient::testing
