/*
 * Tests the registry preferences against a registry store rooted in a temporary folder. A
 * LogRecorder catches every log line, so each test checks which failures were reported and that
 * quiet paths wrote nothing. Where a test must prove nothing was rewritten, it compares the raw
 * bytes of the LocalMachine hive file before and after. The ODBC lookup is tested against an
 * odbc.ini written into the same folder.
 */
#include "crypto_bridge/libcommon/prefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Must match the text prefs.cpp logs when the top-level key is not open.
constexpr const char* kNoTopLevel = "TopLevelKey is null, must call StartPrefs().";
// The full-name prefix of the "App" application key; a group and value name are appended to it.
constexpr const char* kAppKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Mervasco\\App\\";

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    platform::SetRegistryRoot(dir_);
  }
  // Resets all global state a test may change: the open top-level key, the odbc.ini override, the
  // publish hook and the registry root.
  void TearDown() override {
    ClosePreferences();
    SetOdbcSystemIniPath("");
    platform::SetBeforePublishHook(nullptr);
    platform::SetRegistryRoot("");
  }
  // A failed read gives empty text.
  std::string Hive() {
    std::string text;
    platform::ReadWholeFile(platform::HiveFilePath(platform::RegHive::LocalMachine), text);
    return text;
  }
  testsupport::TempFolder folder_;
  // Initialised from folder_, which is declared before it and so is already built.
  const std::string dir_ = folder_.path();
  LogRecorder log_;
};

TEST_F(PrefsTest, TopLevelOperationsNeedSetPreferences) {
  std::string out = "stale";
  // Without SetPreferences, each call logs kNoTopLevel once. SetDefaultPrefs checks before its
  // loop, so its table gives one line.
  EXPECT_EQ(GetPrefString(nullptr, "Name", out), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(SetPrefString("", "Name", "v", false), -1);
  TPrefDefault table[] = {{"", "Name", "v"}};
  EXPECT_EQ(SetDefaultPrefs(table, 1), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre(kNoTopLevel, kNoTopLevel, kNoTopLevel));

  // Asked for before any preferences exist: no entry.
  log_.Clear();
  // DumpData with no group is the one silent case.
  EXPECT_EQ(GetPrefString(nullptr, "DumpData", out), -1);
  EXPECT_THAT(log_.Texts(), IsEmpty());
  // With a group, the same name is logged.
  EXPECT_EQ(GetPrefString("Group", "DumpData", out), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre(kNoTopLevel));
}

TEST_F(PrefsTest, StringsAndNumbersRoundTripUnderTheApplicationKey) {
  ASSERT_EQ(SetPreferences("App"), 0);
  EXPECT_EQ(SetPrefString(nullptr, "Text", "hello", false), 0);
  EXPECT_EQ(SetPrefString("Paths", "Temp", "%TEMP%\\x", true), 0);
  EXPECT_EQ(SetPrefInt("Counts", "Minus", -5), 0);
  EXPECT_EQ(SetPrefString("Counts", "Mixed", "12abc", false), 0);

  std::string out;
  // Reading "TEXT" finds "Text", so value names match without regard to case.
  EXPECT_EQ(GetPrefString("", "TEXT", out), 0);
  EXPECT_EQ(out, "hello");
  EXPECT_EQ(GetAbsolutePrefString(std::string(kAppKey) + "Counts\\Minus", out), 0);
  EXPECT_EQ(out, "-5");
  EXPECT_EQ(GetPrefInt("Counts", "Minus"), -5);
  // Only the leading digits of "12abc" count.
  EXPECT_EQ(GetPrefInt("Counts", "Mixed"), 12);
  EXPECT_EQ(GetPrefInt("Counts", "Missing"), 0);

  platform::RegistryKey key;
  platform::RegValue v;
  ASSERT_EQ(platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                        "SOFTWARE\\Mervasco\\App\\Paths", key)
                .code(),
            0);
  ASSERT_EQ(key.QueryValue("Temp", v).code(), 0);
  // expand true gives ExpandString, while SetPrefInt writes a plain String.
  EXPECT_EQ(v.type, platform::RegType::ExpandString);
  ASSERT_EQ(platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                        "SOFTWARE\\Mervasco\\App\\Counts", key)
                .code(),
            0);
  ASSERT_EQ(key.QueryValue("Minus", v).code(), 0);
  EXPECT_EQ(v.type, platform::RegType::String);
  // A missing value is no failure worth a line.
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(PrefsTest, ReadingAGroupCreatesItsSubkey) {
  ASSERT_EQ(SetPreferences("App"), 0);
  std::string out;
  // The value is missing, yet the read has already created the NewGroup subkey.
  EXPECT_EQ(GetPrefString("NewGroup", "Name", out), -1);
  platform::RegistryKey key;
  EXPECT_EQ(platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                        "SOFTWARE\\Mervasco\\App\\NewGroup", key)
                .code(),
            0);
}

TEST_F(PrefsTest, ValuesAreReadWholeUpToTheirFirstNul) {
  // 3000 characters, to show that reads are not cut at a fixed buffer size.
  const std::string long_text(3000, 'x');
  ASSERT_EQ(SetAbsolutePrefString("HKEY_CURRENT_USER\\Environment\\LONG", long_text, false), 0);
  std::string out;
  EXPECT_EQ(GetAbsolutePrefString("HKEY_CURRENT_USER\\Environment\\LONG", out), 0);
  EXPECT_EQ(out, long_text);

  // A number read as text gives its bytes up to the first zero byte.
  ASSERT_EQ(SetAbsolutePrefInt("HKEY_CURRENT_USER\\Environment\\NUM", 0x00434241), 0);
  EXPECT_EQ(GetAbsolutePrefString("HKEY_CURRENT_USER\\Environment\\NUM", out), 0);
  EXPECT_EQ(out, "ABC");
}

TEST_F(PrefsTest, SplitFullKeyTable) {
  struct Case {
    const char* full_name;
    int result;
    const char* hive;
    const char* key_path;
    const char* value_name;
    const char* entry;
  };
  const Case cases[] = {
      {"HKEY_CURRENT_USER\\Environment\\PATH", 0, "HKEY_CURRENT_USER", "Environment", "PATH", ""},
      {"HKEY_DYN_DATA\\a\\b\\c", 0, "HKEY_DYN_DATA", "a\\b", "c", ""},
      // A trailing backslash names the key's default value.
      {"HKEY_USERS\\a\\b\\", 0, "HKEY_USERS", "a\\b", "", ""},
      {"HKEY_LOCAL_MACHINE\\Software", -1, "", "", "", "Badly formed key: '%s'."},
      {"HKEY_LOCAL_MACHINE\\\\Software\\x", -1, "", "", "", "Badly formed key: '%s'."},
      {"hkey_local_machine\\Software\\x", -1, "", "", "", "Unrecognised hive: '%s'."},
      {"HKEY_LOCAL_MACHINE", -1, "", "", "", "Unrecognised hive: '%s'."},
  };
  for (const Case& c : cases) {
    log_.Clear();
    // The outputs start as "h", "k" and "v", so every failing case also checks that all three are
    // cleared.
    std::string hive = "h", key_path = "k", value_name = "v";
    EXPECT_EQ(SplitFullKey(c.full_name, hive, key_path, value_name), c.result) << c.full_name;
    EXPECT_EQ(hive, c.hive) << c.full_name;
    EXPECT_EQ(key_path, c.key_path) << c.full_name;
    EXPECT_EQ(value_name, c.value_name) << c.full_name;
    // The expected line is the case's format filled with the full name, and exactly one line is
    // allowed.
    if (*c.entry) {
      char expected[256];
      std::snprintf(expected, sizeof expected, c.entry, c.full_name);
      EXPECT_THAT(log_.Texts(), ElementsAre(expected)) << c.full_name;
    } else {
      EXPECT_THAT(log_.Texts(), IsEmpty()) << c.full_name;
    }
  }
}

TEST_F(PrefsTest, AbsoluteOperationsReportEachFailingStep) {
  // Three lines, one from each layer: SplitFullKey, SplitAndMapHive, then WriteAbsolute.
  EXPECT_EQ(SetAbsolutePrefString("HKEY_NOWHERE\\a\\b", "v", false), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("Unrecognised hive: 'HKEY_NOWHERE\\a\\b'.",
                                        "SplitFullKey(HKEY_NOWHERE\\a\\b) failed.",
                                        "GetGroupKeyAndValueName(HKEY_NOWHERE\\a\\b) failed."));
  log_.Clear();
  // The empty value is refused before the full name is examined.
  EXPECT_EQ(SetAbsolutePrefString("HKEY_USERS\\a\\b", "", false), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to SetAbsolutePrefString()."));

  log_.Clear();
  std::string out = "kept";
  // Opening the missing key fails, so out keeps "kept".
  EXPECT_EQ(GetAbsolutePrefString("HKEY_USERS\\NoSuchKey\\v", out), -1);
  EXPECT_EQ(out, "kept");
  ASSERT_EQ(log_.Entries().size(), 1u);
  EXPECT_THAT(log_.Entries()[0].text, HasSubstr("RegOpenKeyEx() failed, error text="));
}

TEST_F(PrefsTest, RemoveKeyDeletesAValueAndToleratesAMissingOne) {
  ASSERT_EQ(SetAbsolutePrefString("HKEY_CURRENT_USER\\Environment\\X", "1", false), 0);
  // A lowercase key path and value name still find the value.
  EXPECT_EQ(RemoveKey("HKEY_CURRENT_USER\\environment\\x"), 0);
  std::string out;
  EXPECT_EQ(GetAbsolutePrefString("HKEY_CURRENT_USER\\Environment\\X", out), -1);
  // Removing the now-missing value again succeeds without a log line.
  EXPECT_EQ(RemoveKey("HKEY_CURRENT_USER\\Environment\\X"), 0);
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // A missing key, unlike a missing value, is a logged failure.
  EXPECT_EQ(RemoveKey("HKEY_CURRENT_USER\\NoSuchKey\\X"), -1);
  ASSERT_EQ(log_.Entries().size(), 1u);
  EXPECT_THAT(log_.Entries()[0].text, HasSubstr("RegOpenKeyEx() failed"));
}

TEST_F(PrefsTest, RootPreferencesNeedNoApplication) {
  // A null value is stored as an empty string, and the Shared subkey is created by the write.
  EXPECT_EQ(SetRootPrefString("Shared", "Name", nullptr, false), 0);
  EXPECT_EQ(SetRootPrefString(nullptr, "Top", "t", false), 0);
  std::string out = "x";
  EXPECT_EQ(GetRootPrefString("Shared", "Name", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(GetRootPrefString("", "Top", out), 0);
  EXPECT_EQ(out, "t");
  EXPECT_EQ(GetAbsolutePrefString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Mervasco\\Top", out), 0);
  EXPECT_THAT(log_.Texts(), IsEmpty());

  out = "kept";
  // Opening the missing group key fails with one line, and out is left as "kept".
  EXPECT_EQ(GetRootPrefString("Missing", "Name", out), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(log_.Entries().size(), 1u);
}

TEST_F(PrefsTest, DefaultsAreWrittenOnlyWhereMissing) {
  ASSERT_EQ(SetPreferences("App"), 0);
  ASSERT_EQ(SetPrefString(nullptr, "Kept", "mine", false), 0);
  // An existing empty value counts as present and must not be replaced by the default.
  ASSERT_EQ(SetPrefString("G", "Empty", "", false), 0);
  TPrefDefault table[] = {
      {"", "Kept", "default"}, {"G", "Empty", "default"}, {"G", "New", "fresh"}};
  EXPECT_EQ(SetDefaultPrefs(table, 3), 0);
  std::string out;
  EXPECT_EQ(GetPrefString(nullptr, "Kept", out), 0);
  EXPECT_EQ(out, "mine");
  EXPECT_EQ(GetPrefString("G", "Empty", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(GetPrefString("G", "New", out), 0);
  EXPECT_EQ(out, "fresh");

  // A second run finds everything and leaves the hive as it is.
  const std::string before = Hive();
  EXPECT_EQ(SetDefaultPrefs(table, 3), 0);
  EXPECT_EQ(Hive(), before);
  EXPECT_EQ(SetDefaultPrefs(nullptr, 3), 0);
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(PrefsTest, InterruptedWriteKeepsTheOldValue) {
  ASSERT_EQ(SetPreferences("App"), 0);
  ASSERT_EQ(SetPrefString(nullptr, "Name", "old", false), 0);
  const std::string before = Hive();
  // A hook returning false stops the updated hive file from being published, so the file on disk
  // keeps its old bytes.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_EQ(SetPrefInt(nullptr, "Name", 7), -1);
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(Hive(), before);
  // One line from the failed registry write and one from SetPrefInt's own report.
  ASSERT_EQ(log_.Entries().size(), 2u);
  EXPECT_THAT(log_.Entries()[0].text, HasSubstr("RegSetValueEx() failed"));
  EXPECT_EQ(log_.Entries()[1].text, "SetPrefString() failed.");
}

TEST_F(PrefsTest, MissingNamesAreReportedByTheRefusingOperation) {
  ASSERT_EQ(SetPreferences("App"), 0);
  std::string out;
  platform::RegistryKey key;
  std::string name;
  EXPECT_EQ(SetPrefString(nullptr, nullptr, "v", false), -1);
  EXPECT_EQ(SetPrefInt(nullptr, "", 1), -1);
  EXPECT_EQ(GetPrefString(nullptr, nullptr, out), -1);
  EXPECT_EQ(GetPrefInt(nullptr, nullptr), 0);
  EXPECT_EQ(SetRootPrefString(nullptr, nullptr, "v", false), -1);
  EXPECT_EQ(GetRootPrefString(nullptr, "", out), -1);
  EXPECT_EQ(GetGroupKeyAndValueName("", key, name), -1);
  EXPECT_FALSE(DoesDsnExist(""));
  std::vector<std::string> expected;
  for (const char* f :
       {"SetPrefString", "SetPrefInt", "GetPrefString", "GetPrefInt", "SetRootPrefString",
        "GetRootPrefString", "GetGroupKeyAndValueName", "DoesDsnExist"})
    expected.push_back(std::string("Null value(s) passed to ") + f + "().");
  // Each refusing call writes exactly one line. GetPrefInt returns before reaching GetPrefString,
  // so no extra line appears between them.
  EXPECT_EQ(log_.Texts(), expected);
}

TEST_F(PrefsTest, DataSourcesComeFromTheSystemOdbcIni) {
  const std::string ini = dir_ + "/odbc.ini";
  // "[ODBC Data Sources]" is a header of another name, "Sales = ..." and "Driver = ..." are key
  // lines rather than headers, and "  [ Sales ]  \r" is the header that matches after trimming.
  ASSERT_TRUE(
      platform::WriteFileAtomically(
          ini, "[ODBC Data Sources]\nSales = PostgreSQL\n\n  [ Sales ]  \r\nDriver = PostgreSQL\n")
          .ok());
  SetOdbcSystemIniPath(ini);
  EXPECT_TRUE(DoesDsnExist("Sales"));
  EXPECT_TRUE(DoesDsnExist("SALES"));
  EXPECT_FALSE(DoesDsnExist("Driver"));
  EXPECT_FALSE(DoesDsnExist("Other"));
  // A missing file means no data source.
  SetOdbcSystemIniPath(dir_ + "/missing.ini");
  EXPECT_FALSE(DoesDsnExist("Sales"));
}

}  // namespace
}  // namespace vanticrypt
