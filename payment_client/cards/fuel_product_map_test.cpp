/*
 * Checks TQvFuelProductMap against INI text written into a temporary folder. The cases are a
 * missing file, values that are skipped or trimmed, keys taken by number up to Count, folders with
 * and without a trailing separator, a reread, and an empty folder name that fails. Tests that
 * expect pairs write the file before calling Read, because ReadConfiguration takes the pairs from
 * disk at that call.
 */
#include "payment_client/cards/fuel_product_map.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

class FuelProductMapTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) { testsupport::WriteText(dir_ / "FuelProductMap.ini", text); }
  int32_t Read() { return map_.ReadConfiguration(dir_.path()); }

  testsupport::TempFolder dir_;
  TQvFuelProductMap map_;
};

TEST_F(FuelProductMapTest, NoFileMeansNoMappings) {
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(map_.lMappingCount(), 0);
  EXPECT_EQ(map_.GetMapping("1"), "");
  EXPECT_EQ(map_.GetThirdPartyProductCode("1"), "");
  EXPECT_EQ(map_.lErrorCode(), 0);
}

TEST_F(FuelProductMapTest, ReadsTheNumberedKeysUpToCount) {
  // The section header is lower case, key 2 is absent and key 9 lies past Count, yet three pairs
  // load, so the section name is matched regardless of letter case.
  Write(
      "[mapping]\r\n"
      "Count=8\r\n"
      "1=10,DSL\r\n"
      "3=  11 , UNL ,extra\r\n"
      "4=12\r\n"
      "5= ,X\r\n"
      "6=13,\r\n"
      "7=   \r\n"
      "8=14,DSL\r\n"
      "9=16,AFTERCOUNT\r\n");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(map_.lMappingCount(), 3) << "keys 1, 3 and 8";

  struct Case {
    const char* external;
    const char* own;
    const char* why;
  } to_own[] = {
      {"DSL", "10", "the earlier key wins"}, {"UNL", "11", "trimmed; third field ignored"},
      {"unl", "", "letter case matters"},    {"X", "", "empty own code skipped"},
      {"AFTERCOUNT", "", "beyond Count"},    {"", "", "empty code"},
  };
  for (const auto& c : to_own) EXPECT_EQ(map_.GetMapping(c.external), c.own) << c.why;

  struct Back {
    const char* own;
    const char* external;
    const char* why;
  } to_external[] = {
      {"10", "DSL", "first mapping"},
      {"14", "DSL", "same external code, other own code"},
      {"13", "", "empty external code skipped"},
      {"12", "", "one field skipped"},
  };
  for (const auto& c : to_external) {
    EXPECT_EQ(map_.GetThirdPartyProductCode(c.own), c.external) << c.why;
  }
}

// Keys go by their numbers, not their places in the file; the largest
// Count costs one read of the file.
TEST_F(FuelProductMapTest, KeysInNumberOrderWhateverTheCount) {
  // The keys sit out of number order in the file, and keys 1 and 2 share the external code B, so
  // the answer for B shows which key is taken first.
  Write("[MAPPING]\r\nCount=2147483647\r\n2=20,B\r\n01=30,C\r\n1=10,B\r\n2147483647=40,D\r\n");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(map_.lMappingCount(), 3);
  EXPECT_EQ(map_.GetMapping("B"), "10") << "key 1 comes before key 2";
  EXPECT_EQ(map_.GetMapping("C"), "") << "01 is no key the count names";
  EXPECT_EQ(map_.GetMapping("D"), "40");
}

TEST_F(FuelProductMapTest, FolderWithOrWithoutItsSeparator) {
  Write("[MAPPING]\r\nCount=1\r\n1=10,DSL\r\n");
  // Both spellings of the folder must reach the same file.
  for (const std::string& folder : {dir_.path(), dir_.path() + "/"}) {
    TQvFuelProductMap map;
    ASSERT_EQ(map.ReadConfiguration(folder), 0) << folder;
    EXPECT_EQ(map.GetMapping("DSL"), "10") << folder;
  }
}

TEST_F(FuelProductMapTest, ARereadReplacesTheMappings) {
  Write("[MAPPING]\r\nCount=1\r\n1=10,DSL\r\n");
  ASSERT_EQ(Read(), 0);
  // Key 1 is still in the file, but Count 0 leaves it unread.
  Write("[MAPPING]\r\nCount=0\r\n1=10,DSL\r\n");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(map_.lMappingCount(), 0);
  EXPECT_EQ(map_.GetMapping("DSL"), "");
}

TEST_F(FuelProductMapTest, NoFolderIsAFailure) {
  // The empty folder name gives error code 30000 and a message that starts with the class and
  // method names.
  EXPECT_EQ(map_.ReadConfiguration(""), 1);
  EXPECT_EQ(map_.lErrorCode(), 30000);
  EXPECT_EQ(map_.strErrorMessage().rfind("TQvFuelProductMap.ReadConfiguration() Failed - ", 0), 0u)
      << map_.strErrorMessage();
}

}  // namespace
}  // namespace qvclient
