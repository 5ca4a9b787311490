/*
 * Tests TFuelInfo and TConnectionInfo by writing fuelinfo.ini or connectioninfo.ini into a fresh
 * temporary folder, calling ReadConfiguration on it and checking the result code, the records kept
 * and strErrorMessage. A table of cases covers how Count is converted, missing keys and keys past
 * Count, field counts, quoting, and a record that cannot be split. Further tests check lookups by
 * name and by index, a second reading, and the eight-field connection records with their test flag
 * and ports.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "configurator/connection_info.h"
#include "configurator/fuel_info.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig {
namespace {

// A GENERAL section of the given lines, as a Windows program writes it.
std::string General(const std::vector<std::string>& lines) {
  // The header and every line end in CR LF, so each case also reads a file with Windows line
  // endings.
  std::string text = "[GENERAL]\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// One fuel name with the prefix looked up for it; the defaulted == lets whole vectors of them be
// compared in EXPECT_EQ.
struct Brand {
  std::string name;
  std::string prefix;
  bool operator==(const Brand&) const = default;
};

// Rebuilds the list through the public accessors only: names by index 0 to lFuelInfoCount() - 1,
// then each prefix by name, so with a repeated name the prefix is the one the lookup finds first.
std::vector<Brand> BrandsOf(const TFuelInfo& fuel) {
  std::vector<Brand> brands;
  for (int32_t i = 0; i < fuel.lFuelInfoCount(); ++i) {
    const std::string name = fuel.GetFuelName(i);
    brands.push_back({name, fuel.GetTravokeAppPrefix(name)});
  }
  return brands;
}

TEST(TFuelInfo, ReadsTheBrandsOrFailsAsTheRuntimeDid) {
  const std::string kFailed = "TFuelInfo.ReadConfiguration() Failed - ";
  struct Case {
    const char* why;
    std::optional<std::string> file;  // none: no file
    // 0 when the reading succeeded, 1 when it failed and the message holds kFailed plus the
    // run-time error text.
    int16_t result;
    std::vector<Brand> brands;
    std::string message;
  } cases[] = {
      {"no file", std::nullopt, 1, {}, kFailed + "Type mismatch"},
      {"no Count", General({"1=Maxol,MX"}), 1, {}, kFailed + "Type mismatch"},
      {"Count empty", General({"Count=", "1=Maxol,MX"}), 1, {}, kFailed + "Type mismatch"},
      {"Count not a number", General({"Count=x", "1=Maxol,MX"}), 1, {}, kFailed + "Type mismatch"},
      {"Count beyond 32 bits",
       General({"Count=99999999999", "1=Maxol,MX"}),
       1,
       {},
       kFailed + "Overflow"},
      {"Count 0", General({"Count=0", "1=Maxol,MX"}), 0, {}, ""},
      {"Count below 0", General({"Count=-4", "1=Maxol,MX"}), 0, {}, ""},
      {"key 2 missing leaves no gap",
       General({"Count=3", "1=Maxol,MX", "3=Texaco,TX"}),
       0,
       {{"Maxol", "MX"}, {"Texaco", "TX"}},
       ""},
      {"keys beyond Count are not read",
       General({"Count=1", "1=Maxol,MX", "2=Texaco,TX"}),
       0,
       {{"Maxol", "MX"}},
       ""},
      {"one field is skipped, a third ignored, an empty key skipped",
       General({"Count=4", "1=Solo", "2=Maxol,MX,extra", "3=", "4= Texaco , TX "}),
       0,
       {{"Maxol", "MX"}, {"Texaco", "TX"}},
       ""},
      {"a quoted name holds a comma and a doubled quote",
       General({"Count=1", "1=\"Top, \"\"Oil\"\"\",TP"}),
       0,
       {{"Top, \"Oil\"", "TP"}},
       ""},
      {"the largest Count costs only the keys there are",
       General({"Count=2147483647", "1=Maxol,MX", "2=Texaco,TX"}),
       0,
       {{"Maxol", "MX"}, {"Texaco", "TX"}},
       ""},
      {"a record that cannot be split ends the reading, the ones before stay",
       General({"Count=3", "1=Maxol,MX", "2=\"Broken,MX", "3=Texaco,TX"}),
       1,
       {{"Maxol", "MX"}},
       kFailed + "Cannot extract fields from record 2"},
  };
  // Each case gets its own TempFolder and TFuelInfo, so no file or record carries over; for "no
  // file" nothing is written and the folder stays empty.
  for (const Case& c : cases) {
    testsupport::TempFolder folder;
    if (c.file) testsupport::WriteText(folder / "fuelinfo.ini", *c.file);
    TFuelInfo fuel;
    // The folder is passed without a trailing separator here and with "/" in the next test, so
    // both forms are read.
    EXPECT_EQ(fuel.ReadConfiguration(folder.path()), c.result) << c.why;
    EXPECT_EQ(BrandsOf(fuel), c.brands) << c.why;
    EXPECT_EQ(fuel.strErrorMessage, c.message) << c.why;
  }
}

TEST(TFuelInfo, LookUpsTakeTheFirstExactMatch) {
  testsupport::TempFolder folder;
  testsupport::WriteText(folder / "fuelinfo.ini",
                         General({"Count=3", "1=Maxol,MX1", "2=Maxol,MX2", "3=Texaco,TX"}));
  TFuelInfo fuel;
  ASSERT_EQ(fuel.ReadConfiguration(folder.path() + "/"), 0);
  EXPECT_EQ(fuel.GetTravokeAppPrefix("Maxol"), "MX1");
  // Lookups compare exactly: "maxol" does not find "Maxol", and an empty name finds nothing.
  EXPECT_EQ(fuel.GetTravokeAppPrefix("maxol"), "") << "case counts";
  EXPECT_EQ(fuel.GetTravokeAppPrefix(""), "");
  EXPECT_EQ(fuel.GetFuelName(2), "Texaco");
  // With three records the indexes run 0 to 2, so 3 and -1 both fall outside and give an empty
  // name.
  EXPECT_EQ(fuel.GetFuelName(3), "");
  EXPECT_EQ(fuel.GetFuelName(-1), "");
  // A second reading starts afresh.
  testsupport::WriteText(folder / "fuelinfo.ini", General({"Count=1", "1=Esso,ES"}));
  // The second reading replaces the first: only Esso is left, not four brands.
  ASSERT_EQ(fuel.ReadConfiguration(folder.path()), 0);
  EXPECT_EQ(BrandsOf(fuel), (std::vector<Brand>{{"Esso", "ES"}}));
}

// Of the eight records, key 1 has seven fields and is skipped, key 2 has nine with the ninth
// ignored, and keys 2 and 8 share the name "Test". Only "1" in the first field sets test mode;
// "0", "Y", "true" and an empty field all give false.
TEST(TConnectionInfo, ReadsConnectionsOfEightFields) {
  testsupport::TempFolder folder;
  testsupport::WriteText(
      folder / "connectioninfo.ini",
      General({"Count=8", "1=1,Seven,a,b,c,1,2",
               "2=1,Test,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002,x", "3=0,Zero,a,b,c,1,2,3",
               "4=Y,Yes,a,b,c,1,2,3", "5=true,True,a,b,c,1,2,3", "6=,Empty,a,b,c,1,2,3",
               "7=1,Bad ports,a,b,c,abc,,2.5", "8=1,Test,d,e,f,7,8,9"}));
  TConnectionInfo connections;
  ASSERT_EQ(connections.ReadConfiguration(folder.path()), 0);
  struct Row {
    std::string name;
    bool test;
  };
  const std::vector<Row> expected = {{"Test", true},  {"Zero", false},  {"Yes", false},
                                     {"True", false}, {"Empty", false}, {"Bad ports", true},
                                     {"Test", true}};
  ASSERT_EQ(connections.lConnectionCount(), static_cast<int32_t>(expected.size()))
      << "seven fields are skipped";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(connections.GetName(static_cast<int32_t>(i)), expected[i].name) << i;
    EXPECT_EQ(connections.IsTestMode(static_cast<int32_t>(i)), expected[i].test) << i;
  }
  EXPECT_EQ(connections.GetName(connections.lConnectionCount()), "");
  EXPECT_FALSE(connections.IsTestMode(connections.lConnectionCount()));
  EXPECT_EQ(connections.GetName(-1), "");
  EXPECT_FALSE(connections.IsTestMode(-1));

  std::string a1, a2, a3;
  int32_t p1 = 0, p2 = 0, p3 = 0;
  // The first "Test" record (key 2) is the one returned, not key 8 with d, e, f.
  ASSERT_EQ(connections.GetDetailsByName("Test", a1, a2, a3, p1, p2, p3), 0);
  EXPECT_EQ(std::vector<std::string>({a1, a2, a3}),
            std::vector<std::string>({"10.0.0.1", "10.0.0.2", "10.0.0.3"}))
      << "the first of the name, its ninth field ignored";
  EXPECT_EQ(std::vector<int32_t>({p1, p2, p3}), std::vector<int32_t>({4000, 4001, 4002}));
  ASSERT_EQ(connections.GetDetailsByName("Bad ports", a1, a2, a3, p1, p2, p3), 0);
  // "abc" and the empty field give 0; "2.5" gives 2 because it rounds half to even.
  EXPECT_EQ(std::vector<int32_t>({p1, p2, p3}), std::vector<int32_t>({0, 0, 2}))
      << "a port that is not a number is 0; 2.5 rounds to even";

  // The outputs are preset so the failed lookup of "test" (result 1, case counts) can be seen to
  // leave every one of them untouched.
  a1 = a2 = a3 = "kept";
  p1 = p2 = p3 = 77;
  EXPECT_EQ(connections.GetDetailsByName("test", a1, a2, a3, p1, p2, p3), 1);
  EXPECT_EQ(std::vector<std::string>({a1, a2, a3}), std::vector<std::string>(3, "kept"));
  EXPECT_EQ(std::vector<int32_t>({p1, p2, p3}), std::vector<int32_t>(3, 77));
}

TEST(TConnectionInfo, FailsLikeTheFuelList) {
  testsupport::TempFolder folder;
  TConnectionInfo connections;
  EXPECT_EQ(connections.ReadConfiguration(folder.path()), 1) << "no file";
  testsupport::WriteText(folder / "connectioninfo.ini",
                         General({"Count=2", "1=1,Test,a,b,c,1,2,3", "2=\"open,a,b,c,1,2,3,4"}));
  // The open quote in record 2 makes the splitter fail, so the result is 1 while record 1 has
  // already been kept.
  EXPECT_EQ(connections.ReadConfiguration(folder.path()), 1);
  EXPECT_EQ(connections.lConnectionCount(), 1) << "the record before the failure stays";
}

}  // namespace
}  // namespace mervascoconfig
