/*
 * Tests TKvIniFile against a real file: SetUp writes a.ini into a fresh temporary folder and maps
 * drive C to that folder, so tests name it as C:\Config. Each test builds a reader with Ini, which
 * sets only the folder and file name, and checks values read back through GetINIString after
 * reads, writes or updates. The list tests use RecordingList in place of a window's list.
 */
#include "common/kv_ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/atomic_file.h"
#include "platform/path.h"
#include "tests/support/temp_folder.h"

namespace common {
namespace {

// Records every Clear and AddItem; AddItem throws when handed the text in fail_on, so the tests
// can see how a fill answers a list that refuses an item.
class RecordingList : public ListTarget {
 public:
  void Clear() override { items.clear(), ++clears; }
  void AddItem(const std::string& item) override {
    if (item == fail_on) throw std::runtime_error("list refused");
    items.push_back(item);
  }
  std::vector<std::string> items;
  int clears = 0;
  std::string fail_on = "\x01";
};

class KvIniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    ASSERT_EQ(mkdir((root_ + "/Config").c_str(), 0700), 0);
    platform::SetDriveRoot('C', root_);
    ASSERT_TRUE(
        platform::WriteFileAtomically(
            root_ + "/Config/a.ini",
            "[GENERAL]\r\nLocale=\"EN\"\r\nLong=0123456789\r\n[Items]\r\n1=one\r\n3=three\r\n")
            .ok());
  }
  void TearDown() override { platform::SetDriveRoot('C', ""); }
  TKvIniFile Ini(const std::string& dir) {
    TKvIniFile ini;
    ini.strIniFileDir = dir;
    ini.strIniFileName = "a.ini";
    return ini;
  }
  testsupport::TempFolder folder_;
  // Initialised from folder_, which is declared first and so already exists; swapping the two
  // declarations would read the path of a folder not yet constructed.
  const std::string root_ = folder_.path();
};

TEST_F(KvIniFileTest, FolderGetsItsTrailingBackslash) {
  TKvIniFile ini = Ini("C:\\Config");
  EXPECT_EQ(ini.GetINIString("General", "Locale", "x", 10000), "EN");
  // The first read appends the missing backslash to the folder; the second read shows it is not
  // doubled.
  EXPECT_EQ(ini.strIniFileDir, "C:\\Config\\");
  EXPECT_EQ(ini.GetINIString("General", "Locale", "x", 10000), "EN");
  EXPECT_EQ(ini.strIniFileDir, "C:\\Config\\");

  TKvIniFile linux_form = Ini(root_ + "/Config/");
  EXPECT_EQ(linux_form.GetINIString("General", "Locale", "x"), "EN");
  EXPECT_EQ(linux_form.strIniFileDir, root_ + "/Config/");

  // An empty folder leaves the bare file name, relative to the working folder.
  TKvIniFile bare = Ini("");
  EXPECT_EQ(bare.GetINIString("General", "Locale", "missing", 100), "missing");
  EXPECT_EQ(bare.strIniFileDir, "");
}

TEST_F(KvIniFileTest, ReadsDefaultsAndCuts) {
  TKvIniFile ini = Ini("C:\\Config");
  EXPECT_EQ(ini.GetINIString("General", "Nope", "dflt", 10000), "dflt");
  EXPECT_EQ(ini.GetINIString("Nope", "Locale", "dflt", 10000), "dflt");
  // A size of 5 yields four characters, 0123 from 0123456789; a size of -1 yields an empty text,
  // not the default.
  EXPECT_EQ(ini.GetINIString("General", "Long", "", 5), "0123");
  EXPECT_EQ(ini.GetINIString("General", "Long", "dflt", -1), "");
  TKvIniFile missing = Ini("C:\\Nowhere");
  EXPECT_EQ(missing.GetINIString("General", "Locale", "dflt", 100), "dflt");
}

TEST_F(KvIniFileTest, WritesAndReportsRefusal) {
  TKvIniFile ini = Ini("C:\\config");
  EXPECT_NE(ini.SetINIString("General", "Locale", "FR"), 0);
  EXPECT_EQ(ini.GetINIString("GENERAL", "LOCALE", "", 100), "FR");
  // A value holding a line break is refused with 0 and the stored value stays FR; the untouched
  // entry 3 shows that a write keeps the rest of the file.
  EXPECT_EQ(ini.SetINIString("General", "Locale", "A\r\nB"), 0);
  EXPECT_EQ(ini.GetINIString("General", "Locale", "", 100), "FR");
  EXPECT_EQ(ini.GetINIString("Items", "3", "", 100), "three");
  EXPECT_EQ(Ini("C:\\No\\Such").SetINIString("A", "B", "C"), 0);
}

TEST_F(KvIniFileTest, UpdatesSeveralValuesInOneStep) {
  TKvIniFile ini = Ini("C:\\Config");
  // The callback reads the current value through the snapshot, with lower-case names, and returns
  // true to have both changes written together.
  EXPECT_NE(ini.UpdateINI([](const platform::IniSnapshot& now, platform::IniChanges& out) {
    return out.Set("General", "Locale", std::string(now.Find("general", "locale").value()) + "2") &&
           out.Set("Items", "2", "two");
  }),
            0);
  EXPECT_EQ(ini.GetINIString("General", "Locale", "", 100), "EN2");
  EXPECT_EQ(ini.GetINIString("Items", "2", "", 100), "two");
  // A refused value or a failure inside the update writes nothing.
  EXPECT_EQ(ini.UpdateINI([](const platform::IniSnapshot&, platform::IniChanges& out) {
    out.Set("General", "Locale", "FR");
    return out.Set("Items", "2", "A\nB");
  }),
            0);
  EXPECT_EQ(ini.UpdateINI([](const platform::IniSnapshot&, platform::IniChanges& out) -> bool {
    out.Set("General", "Locale", "FR");
    throw std::runtime_error("failed half-way");
  }),
            0);
  EXPECT_EQ(ini.GetINIString("General", "Locale", "", 100), "EN2");
}

TEST_F(KvIniFileTest, FillSingleLineValues) {
  TKvIniFile ini;
  std::vector<std::string> values = {"x", "y", "z"};
  // Empty fields are skipped: a;;b; gives two values, written over the first two entries while z
  // stays; an all-empty or empty line returns 0 and changes nothing.
  EXPECT_EQ(ini.FillSingleLineValues(values, "a;;b;", ';'), 2);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "z"}));
  EXPECT_EQ(ini.FillSingleLineValues(values, ";;;", ';'), 0);
  EXPECT_EQ(ini.FillSingleLineValues(values, "", ';'), 0);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "z"}));
  // Blanks around fields are kept, and a fourth value grows the three-entry vector.
  EXPECT_EQ(ini.FillSingleLineValues(values, " p , q ,r,s", ','), 4);
  EXPECT_EQ(values, (std::vector<std::string>{" p ", " q ", "r", "s"}));
  EXPECT_EQ(ini.FillSingleLineValues(values, "a;b", -1), -1);
}

TEST_F(KvIniFileTest, FillBoxWithLineValues) {
  TKvIniFile ini;
  RecordingList box;
  box.items = {"old"};
  // A line with no values neither clears the list nor adds to it, so the old item and a clear
  // count of 0 remain.
  EXPECT_EQ(ini.FillBoxWithLineValues(box, "||", '|'), 0);
  EXPECT_EQ(box.items, std::vector<std::string>{"old"});
  EXPECT_EQ(box.clears, 0);
  EXPECT_EQ(ini.FillBoxWithLineValues(box, "9600|19200", '|'), 2);
  EXPECT_EQ(box.items, (std::vector<std::string>{"9600", "19200"}));
  box.fail_on = "19200";
  EXPECT_EQ(ini.FillBoxWithLineValues(box, "9600|19200", '|'), -1);
}

TEST_F(KvIniFileTest, FillBoxWithMultiLineValues) {
  TKvIniFile ini = Ini("C:\\Config");
  RecordingList box;
  box.items = {"kept"};
  // Keys 1 to 3 are looked up in section Items; only 1 and 3 exist, so 2 items are added after
  // kept, which this fill does not clear.
  EXPECT_EQ(ini.FillBoxWithMultiLineValues(box, "Items", 3), 2);
  EXPECT_EQ(box.items, (std::vector<std::string>{"kept", "one", "three"}));
  EXPECT_EQ(ini.FillBoxWithMultiLineValues(box, "Items", 0), 0);
  box.fail_on = "one";
  EXPECT_EQ(ini.FillBoxWithMultiLineValues(box, "Items", 3), -1);
}

}  // namespace
}  // namespace common
