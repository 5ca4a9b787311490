// An offline sale on a damaged offline transaction file: a header that
// miscounts its records, or holds no number, loses none of them; a file that
// is no list of records is kept whole beside it before the sale's record
// replaces it. Each repair writes one error line naming it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payment_client/offline/counted_file.h"
#include "tests/offline_till_testing.h"

namespace qvclient::testing {
namespace {

class OfflineFileRepairTest : public OfflineTillTest {};

TEST_F(OfflineFileRepairTest, SaleOnADamagedFileKeepsEveryRecord) {
  StartOffline();
  for (int sale = 0; sale < 3; ++sale) ChipSale();
  std::vector<std::string> records = counted_file::Read(TransFile()).records;
  ASSERT_EQ(records.size(), 3u);
  std::string body;
  for (const std::string& r : records) body += r + "\r\n";

  const std::string repaired = "ERROR  : Offline transaction file " + TransFile() +
                               " repaired: its header now counts the 3 records present";
  const std::string garbage = "\x01\x02 not records\r\n" + body;
  const struct {
    const char* why;
    std::string text;
    bool kept_aside;
  } cases[] = {
      {"a count lower than the records", "H,1\r\n" + body + "T,3\r\n", false},
      {"a count that is not a number", "H,three\r\n" + body + "T,3\r\n", false},
      {"a count higher than the records", "H,5\r\n" + body + "T,3\r\n", false},
      {"a file that is no list of records", garbage, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::WriteText(TransFile(), c.text);
    const std::string log_before = Log();
    const int32_t reference = ChipSale();

    const counted_file::Content now = counted_file::Read(TransFile());
    ASSERT_EQ(now.outcome, counted_file::ReadOutcome::kRead);
    EXPECT_EQ(testsupport::ReadText(TransFile()), counted_file::FileText(now.records))
        << "header and trailer count every record";
    const std::vector<QVClientTransInfo> stored = Stored();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().lTransRefNo, reference);
    const std::string logged = Log().substr(log_before.size());
    if (c.kept_aside) {
      ASSERT_EQ(now.records.size(), 1u);
      std::vector<std::string> copies;
      for (const std::string& name : testsupport::FilesIn(parms_.strOfflineTransFileLocation))
        if (counted_file::IsDatedCopyOf(name, TQVTransactionFile::kFileName))
          copies.push_back(parms_.strOfflineTransFileLocation + "/" + name);
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(testsupport::ReadText(copies[0]), garbage) << "the original bytes";
      EXPECT_EQ(Count(logged, "ERROR  : Offline transaction file " + TransFile() +
                                  " cannot be read as records: kept as " + copies[0]),
                1u)
          << logged;
    } else {
      ASSERT_EQ(now.records.size(), 4u);
      EXPECT_EQ(std::vector<std::string>(now.records.begin(), now.records.begin() + 3), records)
          << "every earlier record still there";
      EXPECT_EQ(Count(logged, repaired), 1u) << logged;
    }
    EXPECT_EQ(Count(logged, "ERROR  : Offline transaction file"), 1u) << "one line";
  }
}

}  // namespace
}  // namespace qvclient::testing
