/*
 * Tests TCcAddinRegistry against a fake settings store set up by ScopedSettingsStore. The cases
 * cover each read rule over a fixed list of stored values, the defaults of an empty or missing
 * key, the configurator edition's narrower range, writes by number and by list, the password kept
 * only in the secret file, and the date bookkeeping. Properties are compared as text through the
 * Shown overloads, so one kind of expectation covers booleans, numbers, decimals and text. The
 * date tests fix the local clock through FixedLocalTime, in UTC, and age receipt files by moving
 * that clock 30 days past their creation.
 */
#include "addin/settings/cc_addin_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addin/settings/registry_access.h"
#include "addin/settings/settings_store_testing.h"
#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using namespace std::string_literals;
using fakes::ScopedSettingsStore;
using platform::RegValue;

std::string Shown(bool v) {
  return v ? "1" : "0";
}
std::string Shown(int32_t v) {
  return std::to_string(v);
}
// to_chars with no format gives the shortest text that reads back as the same number, so 1.5 shows
// as "1.5" and 2.0 as "2", matching the texts the rule tests expect.
std::string Shown(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}
std::string Shown(const std::string& v) {
  return v;
}

// Takes the object by value, so a test can preset properties and see which ones reading leaves
// alone; by default it reads into a fresh object.
TCcAddinRegistry Read(TCcAddinRegistry registry = TCcAddinRegistry()) {
  EXPECT_EQ(registry.ReadRegistry(), 0);
  return registry;
}

// ---- read rules ------------------------------------------------------------

// What each rule makes of the stored values, in this order: the texts "2",
// " 1", "0", "", "ab", a 32-bit number 1, an expandable text "1", the text
// "1" NUL "x", and no value at all.
const std::vector<RegValue> kStored = {
    RegValue::Text("2"),  RegValue::Text(" 1"), RegValue::Text("0"),       RegValue::Text(""),
    RegValue::Text("ab"), RegValue::Number(1),  RegValue::Text("1", true), RegValue::Text("1\0x"s),
};

// expected has kStored.size() + 1 entries; the last one is what a removed value reads as.
struct RuleCase {
  const char* value_name;
  std::function<std::string(const TCcAddinRegistry&)> property;
  std::vector<std::string> expected;  // one for each of kStored, then for a missing value
  const char* rule;
};

// Wraps a property in a lambda that shows it as text, so cases of every property type fit in one
// array.
#define PROPERTY(name) [](const TCcAddinRegistry& r) { return Shown(r.name); }

TEST(CcAddinRegistryTest, ReadRulesOverEveryKindOfStoredValue) {
  // Across every row, a 32-bit number, an expandable text and no value at all read like an empty
  // text, and "1" NUL "x" reads as "1". Entries 5, 6, 8 and 7 of each row show this.
  const RuleCase cases[] = {
      {"SaveReceipts",
       PROPERTY(bSaveReceipts),
       {"0", "0", "0", "0", "0", "0", "0", "1", "0"},
       "on if 1"},
      {"AlwaysOnTop",
       PROPERTY(bAlwaysOnTop),
       {"1", "1", "0", "0", "1", "0", "0", "1", "0"},
       "on unless empty or 0"},
      {"WindowsFontBold",
       PROPERTY(bWindowsFontBold),
       {"0", "0", "0", "1", "0", "1", "1", "1", "1"},
       "on if empty or 1"},
      {"CutPaperAfterMerchantCopy",
       PROPERTY(bCutPaperAfterMerchantCopy),
       {"0", "0", "0", "1", "0", "1", "1", "1", "1"},
       "on if empty or 1, off if 0, else as was"},
      {"DccEnabled",
       PROPERTY(lDccType),
       {"2", "2", "0", "0", "2", "0", "0", "1", "0"},
       "three-way"},
      {"PrinterType",
       PROPERTY(lPrinterType),
       {"2", "1", "0", "0", "0", "0", "0", "1", "0"},
       "number"},
      {"WindowsFontSize",
       PROPERTY(lWindowsFontSize),
       {"2", "1", "0", "10", "0", "10", "10", "1", "10"},
       "number or 10"},
      {"RmsReceiptPrinterNo",
       PROPERTY(lRmsReceiptPrinterNo),
       {"2", "1", "0", "1", "0", "1", "1", "1", "1"},
       "number or 1"},
      {"PrinterStopbit",
       PROPERTY(dPrinterStopbit),
       {"2", "1", "0", "0", "0", "0", "0", "1", "0"},
       "decimal"},
      {"BaseCurrency",
       PROPERTY(strbaseCurrency),
       {"2", " 1", "0", "", "ab", "", "", "1", ""},
       "text"},
      {"TrackStartID",
       PROPERTY(strTrackStartId),
       {"2", " 1", "0", "3B", "ab", "3B", "3B", "1", "3B"},
       "text or 3B"},
      {"ConfigFileLocation",
       PROPERTY(strConfigFileLocation),
       {"2/", " 1/", "0/", "", "ab/", "", "", "1/", ""},
       "folder"},
  };
  // One store serves all cases; each case ends by removing its value, so the next case starts with
  // that name missing.
  ScopedSettingsStore store;
  for (const RuleCase& c : cases) {
    // i runs one past the end: the last pass removes the value instead of storing one, which
    // checks the missing case.
    for (size_t i = 0; i <= kStored.size(); ++i) {
      if (i < kStored.size()) {
        ASSERT_TRUE(store.Put(c.value_name, kStored[i]));
      } else {
        ASSERT_TRUE(store.Remove(c.value_name));
      }
      // Each read uses a fresh object, so for CutPaperAfterMerchantCopy the texts its rule leaves
      // alone show the default false.
      EXPECT_EQ(c.property(Read()), c.expected[i])
          << c.value_name << " (" << c.rule << "), stored value " << i;
    }
  }
}

TEST(CcAddinRegistryTest, AnEmptyKeyAndAMissingKeyGiveTheDefaults) {
  // true sets up an existing key with no values, false no key at all; both must read the same.
  for (bool key : {true, false}) {
    ScopedSettingsStore store(key);
    const TCcAddinRegistry r = Read();
    SCOPED_TRACE(key ? "empty key" : "no key");
    EXPECT_EQ(r.strTrackStartId, "3B");
    EXPECT_EQ(r.strTrackEndId, "3F");
    EXPECT_EQ(r.strPrintNormalControl, "1B2100");
    EXPECT_EQ(r.strPrintBoldControl, "1B2148");
    EXPECT_EQ(r.lWindowsFontSize, 10);
    EXPECT_EQ(r.lRmsReceiptPrinterNo, 1);
    EXPECT_EQ(r.lDccType, 0);
    EXPECT_EQ(r.lCashbackEntryType, 0);
    // Every other setting is empty, 0 or False, but these six flags.
    TCcAddinRegistry expected;
    expected.strTrackStartId = "3B";
    expected.strTrackEndId = "3F";
    expected.strPrintNormalControl = "1B2100";
    expected.strPrintBoldControl = "1B2148";
    expected.lWindowsFontSize = 10;
    expected.lRmsReceiptPrinterNo = 1;
    // These are the six flags whose rules read an empty text as on.
    for (bool* flag : {&expected.bWindowsFontBold, &expected.bCutPaperAfterMerchantCopy,
                       &expected.bCutPaperAfterCustomerCopy, &expected.bPrintMerchantHeader,
                       &expected.bPrintCustomerHeader, &expected.bAutoDeclinePinBypass})
      *flag = true;
// Compares every property the list declares, so a new setting with a non-empty default fails here
// until it is added above.
#define EXPECT_SAME(number, value_name, type, name, rule) \
  EXPECT_EQ(Shown(r.name), Shown(expected.name)) << value_name;
    CCADDIN_REGISTRY_SETTINGS(EXPECT_SAME)
#undef EXPECT_SAME
  }
}

TEST(CcAddinRegistryTest, ReadingKeepsWhatTheRuleLeavesAndReadsFoldersAsStored) {
  ScopedSettingsStore store;
  ASSERT_TRUE(store.Put("CutPaperAfterMerchantCopy", "2"));
  ASSERT_TRUE(store.Put("PrinterStopbit", "1.5"));
  // A folder text that already ends in a backslash gets no "/" added. The receipt and report
  // locations use AsText, so they get no separator either way.
  ASSERT_TRUE(store.Put("ConfigFileLocation", "C:\\Mervasco\\"));
  ASSERT_TRUE(store.Put("ReceiptFileLocation", "/var/receipts"));
  ASSERT_TRUE(store.Put("ReportFileLocation", "C:\\Reports"));
  TCcAddinRegistry before;
  // Preset to true, since "2" is one of the texts OnIfEmptyOrOneOffIfZero leaves unchanged.
  before.bCutPaperAfterMerchantCopy = true;
  const TCcAddinRegistry r = Read(before);
  EXPECT_TRUE(r.bCutPaperAfterMerchantCopy) << "\"2\" leaves it as it was";
  EXPECT_EQ(r.dPrinterStopbit, 1.5);
  EXPECT_EQ(r.strConfigFileLocation, "C:\\Mervasco\\");
  EXPECT_EQ(r.strReceiptFileLocation, "/var/receipts");
  EXPECT_EQ(r.strReportFileLocation, "C:\\Reports");
}

TEST(CcAddinRegistryTest, ConfiguratorEditionLeavesTheLastTwoSettingsUnread) {
  ScopedSettingsStore store;
  ASSERT_TRUE(store.Put("DumpEmvBitmap", "7"));
  ASSERT_TRUE(store.Put("AllowProductExclusion", "1"));
  // Setting 88 is the highest the configurator reads, so it must still arrive.
  ASSERT_TRUE(store.Put("ObscureCardNoInOfflineMode", "1"));
  const TCcAddinRegistry addin = Read();
  EXPECT_EQ(addin.lDumpEmvBitmap, 7);
  EXPECT_TRUE(addin.bAllowProductExclusion);
  const TCcAddinRegistry configurator =
      Read(TCcAddinRegistry(TCcAddinRegistry::Edition::Configurator));
  EXPECT_EQ(configurator.lDumpEmvBitmap, 0);
  EXPECT_FALSE(configurator.bAllowProductExclusion);
  EXPECT_TRUE(configurator.bObscureCardNumberOfflineMode);
}

// ---- writing ---------------------------------------------------------------

TEST(CcAddinRegistryTest, WriteRegistryWritesTheNumberedSettingOnly) {
  struct Case {
    TCcAddinRegistry::Edition edition;
    int32_t number;
    const char* value_name;  // null: nothing is written
    const char* text;
  } cases[] = {
      {TCcAddinRegistry::Edition::Addin, 25, "Mode", "1"},
      {TCcAddinRegistry::Edition::Addin, 49, "PrinterStopbit", "1.5"},
      {TCcAddinRegistry::Edition::Addin, 67, "StartupPosition", "-3"},
      {TCcAddinRegistry::Edition::Addin, 39, "WindowsFontBold", "0"},
      {TCcAddinRegistry::Edition::Addin, 90, "AllowProductExclusion", "1"},
      {TCcAddinRegistry::Edition::Addin, 89, nullptr, nullptr},
      {TCcAddinRegistry::Edition::Addin, 91, nullptr, nullptr},
      {TCcAddinRegistry::Edition::Addin, -1, nullptr, nullptr},
      {TCcAddinRegistry::Edition::Configurator, 88, "ObscureCardNoInOfflineMode", "1"},
      {TCcAddinRegistry::Edition::Configurator, 89, nullptr, nullptr},
      {TCcAddinRegistry::Edition::Configurator, 90, nullptr, nullptr},
  };
  // Each case uses a fresh store and sets the properties that several cases write, so any write
  // that happens shows up as a stored value.
  for (const Case& c : cases) {
    ScopedSettingsStore store;
    TCcAddinRegistry r(c.edition);
    r.bTestMode = true;
    r.dPrinterStopbit = 1.5;
    r.lStartupPosition = -3;
    r.bAllowProductExclusion = true;
    r.bObscureCardNumberOfflineMode = true;
    // DumpEmvBitmap is set non-zero so that the -1 case would show a write if a negative number
    // reached the table.
    r.lDumpEmvBitmap = 5;
    // A negative number writes nothing even in the add-in edition, because Numbered rejects
    // numbers below 0 before it searches.
    r.WriteRegistry(c.number);
    const auto values = store.All();
    if (c.value_name == nullptr) {
      EXPECT_TRUE(values.empty()) << c.number;
      continue;
    }
    ASSERT_EQ(values.size(), 1u) << c.number;
    EXPECT_EQ(values[0].name, c.value_name);
    EXPECT_EQ(values[0].value, RegValue::Text(c.text)) << c.number;
  }
}

TEST(CcAddinRegistryTest, AWriteNeverCreatesTheKey) {
  // false: the key is absent, and the write must fail quietly and leave it absent.
  ScopedSettingsStore store(false);
  TCcAddinRegistry r;
  r.bTestMode = true;
  r.WriteRegistry(25);
  platform::RegistryKey key;
  EXPECT_EQ(platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                        ScopedSettingsStore::kKeyPath, key)
                .code(),
            ENOENT);
  // A direct save to the same missing key reports the open failure that WriteRegistry(25) did not
  // report.
  TRegistry registry;
  registry.SaveRegistryValue(kCcAddinRegistryKey, "Mode", "1");
  EXPECT_EQ(registry.strErrorMessage(), "Failed opening registry key");
}

TEST(CcAddinRegistryTest, EverySettingRoundTripsThroughWriteAndRead) {
  ScopedSettingsStore store;
  TCcAddinRegistry written;
  fakes::FillEverySetting(written);
  // Writes each number in turn, including 89, which writes nothing.
  for (int32_t number = 0; number <= 90; ++number) written.WriteRegistry(number);

  const TCcAddinRegistry read = Read();
// Negative rows are read but never written, so they must come back as their type's default.
#define EXPECT_ROUND_TRIP(number, value_name, type, name, rule)     \
  if (number >= 0)                                                  \
    EXPECT_EQ(Shown(read.name), Shown(written.name)) << value_name; \
  else                                                              \
    EXPECT_EQ(Shown(read.name), Shown(TCcAddinRegistry::type{}))    \
        << value_name << " is never written";
  CCADDIN_REGISTRY_SETTINGS(EXPECT_ROUND_TRIP)
#undef EXPECT_ROUND_TRIP
  EXPECT_EQ(store.All().size(), 89u) << "every setting but the password and DumpEmvBitmap";
}

// The list write: what WriteRegistry writes for each number, in one
// rewrite of the hive and the password alone in the secret file; a refused
// rewrite stores nothing and says so; a missing key is not created.
TEST(CcAddinRegistryTest, AListOfSettingsGoesInOneUpdateOrNotAtAll) {
  ScopedSettingsStore store;
  // Mode starts as "0", so the list write must overwrite it.
  ASSERT_TRUE(store.Put("Mode", "0"));
  TCcAddinRegistry r(TCcAddinRegistry::Edition::Configurator);
  fakes::FillEverySetting(r);
  r.bTestMode = true;
  r.dPrinterStopbit = 1.5;
  // A static counter lets the captureless hook lambda count publishes; it is reset because it
  // persists across test runs.
  static int publishes = 0;
  publishes = 0;
  platform::SetBeforePublishHook([](const std::string&) { return ++publishes, true; });
  std::string error;
  // 14 is the secret password, 89 has no row and 90 is outside the configurator's range, which
  // leaves 25, 1 and 49 for the single hive rewrite.
  EXPECT_EQ(r.WriteRegistry({25, 14, 1, 89, 90, 49}, error), 0);
  EXPECT_EQ(publishes, 2) << "the secret file, then the hive once";
  EXPECT_EQ(error, "");
  EXPECT_EQ(store.StoredText("Mode"), "1");
  EXPECT_EQ(store.StoredText("BaseCurrency"), r.strbaseCurrency);
  EXPECT_EQ(store.StoredText("PrinterStopbit"), "1.5");
  EXPECT_EQ(store.StoredSecret("QuorvanePassword"), r.strQuorvanePassword);
  EXPECT_EQ(store.Stored("QuorvanePassword"), std::nullopt);
  EXPECT_EQ(store.Stored("AllowProductExclusion"), std::nullopt) << "not the configurator's";

  const std::vector<platform::NamedRegValue> before = store.All();
  // Lets the secret file through but refuses any target ending in ".hive", so the plain rewrite
  // fails.
  platform::SetBeforePublishHook(
      [](const std::string& target) { return !target.ends_with(".hive"); });
  r.bTestMode = false;
  r.strbaseCurrency = "EUR";
  EXPECT_EQ(r.WriteRegistry({25, 1}, error), 1);
  EXPECT_EQ(error, "Failed updating registry setting");
  platform::SetBeforePublishHook(nullptr);
  // Mode keeps the "1" from the first write, and no value was added or removed.
  EXPECT_EQ(store.StoredText("Mode"), "1");
  EXPECT_EQ(store.All().size(), before.size());

  // A second store with no key: the list write must fail on opening it and must not create it.
  ScopedSettingsStore no_key(false);
  error.clear();
  EXPECT_EQ(r.WriteRegistry({25}, error), 1);
  EXPECT_EQ(error, "Failed opening registry key");
  EXPECT_EQ(no_key.All().size(), 0u);
}

// ---- the password ----------------------------------------------------------

TEST(CcAddinRegistryTest, ThePasswordLivesOnlyInThePrivateSecretFile) {
  ScopedSettingsStore store;
  const std::string password = "Pa55-word-7731";
  // A plain value of the same name is stored first, to show that reading ignores it.
  ASSERT_TRUE(store.Put("QuorvanePassword", "plain-value-ignored"));
  TCcAddinRegistry r;
  r.strQuorvanePassword = password;
  r.WriteRegistry(14);

  EXPECT_EQ(store.StoredSecret("QuorvanePassword"), password);
  EXPECT_EQ(Read().strQuorvanePassword, password) << "the plain value is ignored";
  struct stat st;
  ASSERT_EQ(stat(platform::SecretFilePath(platform::RegHive::LocalMachine).c_str(), &st), 0);
  // Only the owner may read and write the secret file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fakes::FilesHolding(store.folder().path(), password),
            std::vector<std::string>{"registry/HKEY_LOCAL_MACHINE.secret"})
      << "nowhere else: not in the hive, a lock, a temporary file or a log";

  // Exposed to the group, the secret file is refused: the password reads as missing.
  chmod(platform::SecretFilePath(platform::RegHive::LocalMachine).c_str(), 0640);
  EXPECT_EQ(Read().strQuorvanePassword, "");
  TRegistry registry;
  std::string text;
  // GetSecretValue returns 1 here, yet leaves the error text empty.
  EXPECT_EQ(registry.GetSecretValue(kCcAddinRegistryKey, "QuorvanePassword", text), 1);
  EXPECT_EQ(registry.strErrorMessage(), "");
}

// ---- dates -----------------------------------------------------------------

// 2025-01-01 09:05:07 UTC.
constexpr std::time_t kNewYear = 1735722307;
constexpr std::time_t kDay = 24 * 60 * 60;

TEST(CcAddinRegistryTest, ZReportAndTmsCallDatesAreLocalFourteenDigits) {
  ScopedSettingsStore store;
  // FixedLocalTime uses UTC, so the stored text shows the same clock time as kNewYear.
  testsupport::FixedLocalTime now(kNewYear);
  TCcAddinRegistry r;
  r.SaveZReportDate();
  EXPECT_EQ(store.StoredText("LastZReportDate"), "20250101090507");
  // One day and 14 hours later, which is 2025-01-02 23:05:07.
  now.clock().SetWall(platform::WallClock::from_time_t(kNewYear + kDay + 3600 * 14));
  r.SaveLastTmsCallDate();
  EXPECT_EQ(store.StoredText("LastTmsCallDate"), "20250102230507");
  EXPECT_EQ(r.strLastZReportDate, "") << "the properties are left alone";
}

// The date of `t` (UTC, the zone of FixedLocalTime) as "YYYYMMDD".
std::string DateText(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d", &tm));
}

// A receipt file made now, and a fake date 30 days later: the file is then
// 30 days old.
struct AgedReceipts {
  ScopedSettingsStore store;
  std::string dir = store.folder() / "receipts";
  // Thirty days ahead of the real time at which the files are written.
  std::time_t today = std::time(nullptr) + 30 * kDay;
  std::optional<testsupport::FixedLocalTime> later;

  explicit AgedReceipts(const std::vector<std::string>& files) {
    // Files are written before the clock is fixed, so their times come from the real clock; the
    // optional lets the fixed clock start only afterwards.
    mkdir(dir.c_str(), 0700);
    for (const std::string& name : files) testsupport::WriteText(dir + "/" + name, "x");
    later.emplace(today);
  }
};

TEST(CcAddinRegistryTest, ReceiptCleanUpRunsAtMostOnceADay) {
  struct Case {
    int32_t days;
    std::string last_date;  // "today", "yesterday", "carry" (month 13 of last year: today)
    bool folder;
    bool deletes;
    bool stores;  // today's date
    const char* why;
  } cases[] = {
      {0, "yesterday", true, false, false, "no days: nothing at all"},
      {-5, "", true, false, false, "negative days: nothing at all"},
      {30, "", true, false, true, "a first run only records the date"},
      {30, "today", true, false, false, "already done today"},
      {30, "yesterday", true, true, true, "done yesterday"},
      {30, "carry", true, false, false, "a month past 12 carries into today"},
      {30, "abcdefgh", true, true, true, "no date in it: a date in the past"},
      {30, "2024", true, true, true, "a year alone: the day before its first"},
      {30, "yesterday", false, false, false, "no folder: a failure, no date"},
      {40000, "yesterday", true, false, false, "days beyond 16 bits: a failure, no date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets its own folder holding one receipt that is 30 days old.
    AgedReceipts aged({"old.rcpt"});
    std::string last = c.last_date;
    if (last == "today") last = DateText(aged.today);
    if (last == "yesterday") last = DateText(aged.today - kDay);
    // Builds last year, then 12 plus today's month, then today's day. For 2025-03-15 this gives
    // "20241515", which DayNumber reads as today, so nothing runs.
    if (last == "carry") {
      const std::string today = DateText(aged.today);
      last = std::to_string(std::stoi(today.substr(0, 4)) - 1) +
             std::to_string(12 + std::stoi(today.substr(4, 2))) + today.substr(6);
    }
    // An empty folder text stands for the no-folder case.
    TCcAddinRegistry().DeleteReceipts(c.days, last, c.folder ? aged.dir : "");
    EXPECT_EQ(aged.store.StoredText("LastReceiptDeleteDate"),
              c.stores ? std::optional(DateText(aged.today)) : std::nullopt);
    // Whether anything was deleted is judged by whether old.rcpt is gone.
    EXPECT_EQ(testsupport::FilesIn(aged.dir).empty(), c.deletes);
  }
}

TEST(CcAddinRegistryTest, OldReceiptsAndConfirmedRecordsGoUnconfirmedRecordsStay) {
  const std::vector<std::string> files = {"M_0001_0002.rcpt", "1234567890_20241201_0930.rcpt.done",
                                          "1234567890_20241201_0930.rcpt",
                                          "123456789_20241201_0930.rcpt", "notes.txt"};
  AgedReceipts aged(files);
  const std::string yesterday = DateText(aged.today - kDay);

  // With 31 days nothing goes, since every file is 30 days old, yet the date is stored because the
  // run itself went through.
  TCcAddinRegistry().DeleteReceipts(31, yesterday, aged.dir);
  EXPECT_EQ(testsupport::FilesIn(aged.dir).size(), files.size()) << "nothing is 31 days old";
  EXPECT_EQ(aged.store.StoredText("LastReceiptDeleteDate"), DateText(aged.today));

  // The last date is a parameter and is not read from the store, so passing yesterday again runs
  // the clean-up despite the date just stored.
  TCcAddinRegistry().DeleteReceipts(30, yesterday, aged.dir);
  // Kept: the unconfirmed record, and notes.txt, which matches neither pattern. Deleted: the plain
  // receipt, the confirmed record, and the 9-digit name, which is not a record.
  EXPECT_EQ(testsupport::FilesIn(aged.dir),
            (std::vector<std::string>{"1234567890_20241201_0930.rcpt", "notes.txt"}));
}

}  // namespace
}  // namespace ccaddin
