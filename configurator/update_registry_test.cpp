// The add-in settings job and the retail host's hook registrations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addin/settings/registry_access.h"
#include "configurator/configure_mervasco.h"
#include "configurator/jobs_testing.h"
#include "configurator/rms_hook_setup.h"
#include "platform/registry.h"

namespace mervascoconfig {
namespace {

using testing::JobsTest;
using testing::ScopedPublishHook;
using testing::Settings;
using testing::Wizard;
using Job = TcOnfigureMervasco::Job;

// The ten settings written at every run, in their order.
const std::vector<int32_t> kFixed = {4, 5, 16, 15, 60, 59, 7, 19, 18, 17};

// Takes `a` by value so the caller's vector, such as kFixed, is left untouched; Joined(kFixed,
// {64}) gives the ten fixed numbers followed by 64.
std::vector<int32_t> Joined(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The settings job with its one write recorded.
class UpdateRegistryTest : public JobsTest {
 protected:
  // The password is set before the copy, so current_ and next_ match in every field and the job
  // finds no differences unless a test makes one.
  UpdateRegistryTest() {
    current_ = Wizard();
    current_.strQuorvanePassword = "stored-7731";
    next_ = current_;
    // Wraps the settings write: each call's numbers are recorded before the real WriteRegistry
    // runs, so tests check both the order requested and what was stored.
    run_.SetSettingsWrite(
        [this](Settings& s, const std::vector<int32_t>& numbers, std::string& error) {
          written_.push_back(numbers);
          return s.WriteRegistry(numbers, error);
        });
  }
  // The numbers of the one write; empty when there was none or several.
  std::vector<int32_t> Written() const {
    // Treating several writes like none makes a test that expects one list fail if the job splits
    // its work into more than one write.
    return written_.size() == 1 ? written_[0] : std::vector<int32_t>{};
  }

  std::vector<std::vector<int32_t>> written_;
};

// With identical settings only the fixed numbers go out, and the store ends with exactly the ten
// entries listed below.
TEST_F(UpdateRegistryTest, NothingChangedWritesTheTenFixedValuesOnly) {
  ASSERT_EQ(Run(Job::kUpdateRegistry), 0);
  EXPECT_EQ(Written(), kFixed);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"No changes made to the registry"});
  EXPECT_EQ(run_.strStatus, "Updating registry settings");
  // current_ holds a password, so the job supplies none and the store has no secret after the run.
  EXPECT_EQ(store_.StoredSecret("QuorvanePassword"), std::nullopt) << "never written";

  // What the later jobs read back, and what went to the store.
  EXPECT_EQ(next_.strConfigFileLocation, Folder());
  // The job fills in the file's folder and name in next_ for the later jobs to read; Folder() is
  // the fixture's program folder with its trailing slash.
  EXPECT_EQ(next_.strConfigFileName, "QvClientConfig.ini");
  const std::pair<const char*, std::string> stored[] = {
      {"ConfigFileLocation", Folder()},
      {"ConfigFileName", "QvClientConfig.ini"},
      {"ReportFileLocation", Folder() + "reports/"},
      {"ReceiptFileLocation", Folder() + "receipts/"},
      {"CardEnquiryEnabled", "1"},
      {"CardReaderStatusEnabled", "1"},
      {"DeleteReceiptDays", "60"},
      {"SaveReceipts", "1"},
      {"RmsCcTenderType", "Credit Card"},
      {"RmsCashTenderType", "Cash"},
  };
  // Each value is checked by name, and the size check below makes sure nothing else was stored.
  for (const auto& [name, text] : stored) EXPECT_EQ(store_.StoredText(name), text) << name;
  EXPECT_EQ(store_.All().size(), 10u);
}

// Which settings a change writes, after the ten fixed ones.
TEST_F(UpdateRegistryTest, AChangedSettingIsWrittenInItsOrder) {
  // Each case starts from fresh wizard settings, changes current, next or both, and lists the
  // numbers expected after kFixed.
  struct Case {
    const char* why;
    std::function<void(Settings& current, Settings& next)> change;
    std::vector<int32_t> changed;
  } cases[] = {
      {"only offline mode", [](Settings&, Settings& n) { n.bOfflineMode = true; }, {64}},
      {"an idle prompt in another letter case",
       [](Settings& c, Settings& n) {
         // Only the letter case differs, yet the setting is still written, so the comparison is
         // case-sensitive.
         c.strIdlePrompt1 = "Welcome";
         n.strIdlePrompt1 = "WELCOME";
       },
       {26}},
      {"the stop bits by value", [](Settings&, Settings& n) { n.dPrinterStopbit = 2; }, {49}},
      {"a setting the wizard leaves empty",
       [](Settings& c, Settings&) { c.strFuelType = "F"; },
       {56}},
      {"several, in the table's order",
       [](Settings&, Settings& n) {
         // Set in an order unlike the expected {0, 65, 85}: the write follows the settings table,
         // not the order in which fields changed.
         n.bDisplayHalcyraLogo = true;
         n.bAppendLineFeed = true;
         n.strMervascoID = "Test switch";
       },
       {0, 65, 85}},
      {"a new password is not compared",
       [](Settings&, Settings& n) { n.strQuorvanePassword = "other"; },
       {}},
  };
  for (const Case& c : cases) {
    written_.clear();
    // Local settings instead of the fixture's, so no case's change carries into the next.
    Settings current = Wizard(), next = Wizard();
    // Equal passwords in both, so only the case's change can add a number; the last case then
    // shows that a different new password adds none.
    current.strQuorvanePassword = next.strQuorvanePassword = "stored-7731";
    c.change(current, next);
    ASSERT_EQ(run_.RunOneJob(Job::kUpdateRegistry, {current, next, log_, app_path_}), 0) << c.why;
    EXPECT_EQ(Written(), Joined(kFixed, c.changed)) << c.why;
    // The last log line reports changes only when some number beyond the fixed ten was written.
    EXPECT_EQ(LogLines().back(), c.changed.empty() ? "No changes made to the registry"
                                                   : "Changes made to registry settings")
        << c.why;
  }
  // After all cases no password was ever stored, not even by the case that changed it.
  EXPECT_EQ(store_.StoredSecret("QuorvanePassword"), std::nullopt);
  // The fixture's store is shared by every case, so it keeps the upper-case prompt from the
  // letter-case case.
  EXPECT_EQ(store_.StoredText("IdlePrompt1"), "WELCOME");
}

TEST_F(UpdateRegistryTest, TheBaseCurrencyBringsItsNameAndExponent) {
  // A changed currency adds numbers 1, 3 and 2, and the stored name and exponent are the job's,
  // not the wizard's name and exponent 3 set below.
  struct Case {
    const char* currency;
    std::vector<int32_t> changed;
    std::optional<std::string> name, exponent;
  } cases[] = {
      {"EUR", {1, 3, 2}, "European Euro", "2"},
      {"USD", {1, 3, 2}, "British Pound", "2"},
      {"GBP", {}, std::nullopt, std::nullopt},  // unchanged
  };
  for (const Case& c : cases) {
    // A fresh store per case, so a name stored for one currency cannot satisfy the next.
    ccaddin::fakes::ScopedSettingsStore store;
    written_.clear();
    Settings current = Wizard(), next = Wizard();
    current.strQuorvanePassword = "stored";
    // The GBP case expects no change, so current keeps the wizard's currency, which is GBP.
    next.strbaseCurrency = c.currency;
    next.strBaseCurrencyName = "wizard's name";
    next.lBaseCurrencyExponent = 3;
    ASSERT_EQ(run_.RunOneJob(Job::kUpdateRegistry, {current, next, log_, app_path_}), 0);
    EXPECT_EQ(Written(), Joined(kFixed, c.changed)) << c.currency;
    // For GBP nothing is written, so both values read back as absent.
    EXPECT_EQ(store.StoredText("BaseCurrencyName"), c.name) << c.currency;
    EXPECT_EQ(store.StoredText("BaseCurrencyExponent"), c.exponent) << c.currency;
  }
}

// Without a stored password the configurator's own setting is given, or
// the default; it lies in the secret file alone.
TEST_F(UpdateRegistryTest, ATillWithoutPasswordGetsTheDefaultInTheSecretFileOnly) {
  // Runs twice: first with no configured default, then with one stored as a secret under the
  // configurator's own key.
  for (const bool configured : {false, true}) {
    ccaddin::fakes::ScopedSettingsStore store;
    const std::string password = configured ? "Configured-5521" : "brovy";
    if (configured) {
      platform::RegistryKey key;
      ASSERT_TRUE(platform::RegistryKey::Create(platform::RegHive::LocalMachine,
                                                "SOFTWARE\\Mervasco\\MervascoConfig", key)
                      .ok());
      ASSERT_TRUE(key.SetSecretValue("DefaultQuorvanePassword", password).ok());
    }
    written_.clear();
    // current comes from Wizard() with no password, which makes the job supply one; next's own
    // password is not used.
    Settings current = Wizard(), next = Wizard();
    next.strQuorvanePassword = "wizard's";
    ASSERT_EQ(run_.RunOneJob(Job::kUpdateRegistry, {current, next, log_, app_path_}), 0);
    // Number 14 goes out before the fixed ten, and the log still says no changes: supplying the
    // password does not count as one.
    EXPECT_EQ(Written(), Joined({14}, kFixed)) << password;
    EXPECT_EQ(LogLines().back(), "No changes made to the registry") << password;
    EXPECT_EQ(store.StoredSecret("QuorvanePassword"), password);
    // The password text appears only in the machine hive's secret file of the store and in no file
    // of the program folder, so neither a plain value nor the log holds it.
    std::vector<std::string> holding = ccaddin::fakes::FilesHolding(store.root(), password);
    EXPECT_EQ(holding, std::vector<std::string>{"HKEY_LOCAL_MACHINE.secret"}) << password;
    EXPECT_EQ(ccaddin::fakes::FilesHolding(app_.path(), password), std::vector<std::string>{})
        << "not the log";
  }
}

// With no add-in key at all the job still succeeds, creating the key with the fixed values and the
// default password.
TEST_F(UpdateRegistryTest, AMissingKeyIsCreated) {
  ccaddin::fakes::ScopedSettingsStore no_key(/*create_key=*/false);
  // An empty current password makes the job store the default, which is checked below.
  current_.strQuorvanePassword.clear();
  ASSERT_EQ(Run(Job::kUpdateRegistry), 0);
  ccaddin::TRegistry registry;
  std::string text;
  EXPECT_EQ(registry.GetRegistryValue(ccaddin::kCcAddinRegistryKey, "SaveReceipts", text), 0);
  EXPECT_EQ(text, "1");
  EXPECT_EQ(registry.GetSecretValue(ccaddin::kCcAddinRegistryKey, "QuorvanePassword", text), 0);
  EXPECT_EQ(text, "brovy");
}

TEST_F(UpdateRegistryTest, ARefusedWriteFailsTheJobAndChangesNothing) {
  // A value is stored first so the hive file exists to be compared before and after; a refused
  // publish must leave it byte for byte.
  ASSERT_TRUE(store_.Put("Mode", "1"));
  const std::string hive =
      testsupport::ReadText(platform::HiveFilePath(platform::RegHive::LocalMachine));
  // Test mode differs between current and next, so the job has a change to write besides the fixed
  // values.
  next_.bTestMode = true;
  current_.bTestMode = false;
  {
    // Every publish is refused, but only inside this scope, so the reads below are not affected.
    ScopedPublishHook refuse([](const std::string&) { return false; });
    EXPECT_EQ(Run(Job::kUpdateRegistry), 1);
  }
  EXPECT_EQ(run_.strErrorMessage,
            "TConfigureMervasco.UpdateRegistry() Failed - Failed updating registry setting");
  EXPECT_EQ(testsupport::ReadText(platform::HiveFilePath(platform::RegHive::LocalMachine)), hive);
  // The job writes no log line on failure; strErrorMessage carries its message for the run to
  // report.
  EXPECT_FALSE(Exists("MervascoConfig.log")) << "no line on failure; the run logs the text";
}

// Through the whole run, stored idle prompts survive a wizard without them.
TEST_F(UpdateRegistryTest, StoredIdlePromptsSurviveAWizardWithoutThem) {
  // The other jobs are replaced by ones that succeed, so the whole Configure run tests only the
  // registry write.
  for (Job job : {Job::kSetQvKeyFile, Job::kUpdateQvClientFile, Job::kUpdateTravokeProfiles,
                  Job::kCreateRmsHooks})
    run_.ReplaceJob(job, [](const auto&) { return 0; });
  ASSERT_TRUE(store_.Put("IdlePrompt1", "WELCOME"));
  ASSERT_TRUE(store_.Put("IdlePrompt2", "INSERT CARD"));
  // current is read from the store and so holds the stored prompts, while next comes from a wizard
  // that has none.
  Settings current(Settings::Edition::Configurator);
  current.ReadRegistry();
  Settings next = Wizard();
  // Configure must leave both prompts as stored: an empty wizard prompt does not erase a stored
  // one.
  ASSERT_EQ(run_.Configure(current, next, app_path_), 0) << run_.strErrorMessage;
  EXPECT_EQ(store_.StoredText("IdlePrompt1"), "WELCOME");
  EXPECT_EQ(store_.StoredText("IdlePrompt2"), "INSERT CARD");
}

// ---- the retail host's hooks -------------------------------------------------

constexpr std::string_view kHooks =
    "SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Hooks";

// Compared field by field with the defaulted operator==; Stored puts a value count into caption
// when the names are wrong, so such a mismatch shows in the failure output.
struct Registration {
  std::string caption, description, type, object, parameter;
  bool operator==(const Registration&) const = default;
};
// The two registrations the job should add: the tender hook with HookType 15 and the report hook
// with HookType 1.
const Registration kTender = {"Mervasco CreditCard Transaction", "Mervasco CreditCard Transaction",
                              "15", "MervascoCCAddin.TRmsTransactionHook", "1"};
const Registration kReport = {"Mervasco CreditCard Z Report", "Mervasco CreditCard Z Report", "1",
                              "MervascoCCAddin.TRmsReportHook", "1"};
// Unrelated registrations: kOther shares type 15 with the tender hook, and kOther7 does not.
const Registration kOther = {"Other", "Other", "15", "Other.Hook", "9"};
const Registration kOther7 = {"Other", "Other", "7", "Other.Hook", "9"};

class HooksTest : public JobsTest {
 public:
  // Creates the Hooks key or the named subkey as needed; an empty subkey writes to the Hooks key
  // itself, as Count needs.
  void Put(const std::string& subkey, std::string_view name, std::string_view text) {
    platform::RegistryKey key;
    const std::string path = std::string(kHooks) + (subkey.empty() ? "" : "\\" + subkey);
    ASSERT_TRUE(platform::RegistryKey::Create(platform::RegHive::LocalMachine, path, key).ok());
    ASSERT_TRUE(key.SetValue(name, platform::RegValue::Text(text)).ok());
  }
  // Writes the five values in the order Stored expects to read them back.
  void Put(const std::string& subkey, const Registration& r) {
    Put(subkey, "Caption", r.caption);
    Put(subkey, "Description", r.description);
    Put(subkey, "HookType", r.type);
    Put(subkey, "ObjectName", r.object);
    Put(subkey, "Parameter", r.parameter);
  }
  // The registration in `subkey`, its values in the order they were made.
  std::optional<Registration> Stored(const std::string& subkey) {
    platform::RegistryKey key;
    if (!platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                     std::string(kHooks) + "\\" + subkey, key)
             .ok())
      return std::nullopt;
    std::vector<platform::NamedRegValue> values;
    // Values come back in creation order, which lets the names match up with the texts.
    key.QueryAllValues(values);
    std::vector<std::string> names, texts;
    for (const auto& v : values) {
      names.push_back(v.name);
      texts.push_back(v.value.data);
    }
    // Any other set or order of names gives a registration whose caption holds the value count,
    // which never equals a real one.
    if (names !=
        std::vector<std::string>{"Caption", "Description", "HookType", "ObjectName", "Parameter"})
      return Registration{"values: " + std::to_string(names.size()), "", "", "", ""};
    return Registration{texts[0], texts[1], texts[2], texts[3], texts[4]};
  }
  // nullopt when Count is missing, otherwise its text, so tests compare exact digits such as
  // "100000000".
  std::optional<std::string> Count() {
    ccaddin::TRegistry registry;
    std::string text;
    if (registry.GetRegistryValue(kHooks, "Count", text) != 0) return std::nullopt;
    return text;
  }
};

// Each case prepares the Hooks key, runs the job for till type 1, and lists where both
// registrations must end up and the final Count.
TEST_F(HooksTest, EachHookIsRegisteredOnce) {
  struct Case {
    const char* why;
    std::function<void(HooksTest&)> before;
    std::vector<std::pair<std::string, Registration>> after;
    std::string count;
  } cases[] = {
      {"no Count", [](HooksTest&) {}, {{"000", kTender}, {"001", kReport}}, "2"},
      {"Count 3, the tender hook in 001",
       [](HooksTest& t) {
         // Subkeys are three-digit indexes below Count. 000 and 002 have type 7, so the tender
         // hook overwrites 001, where kOther has type 15, while the report hook is not found and
         // is appended at 003, taking Count from 3 to 4.
         t.Put("", "Count", "3");
         t.Put("000", kOther7);
         t.Put("001", kOther);
         t.Put("002", "HookType", "7");
       },
       {{"000", kOther7}, {"001", kTender}, {"003", kReport}},
       "4"},
      {"two of type 15: the lower one is rewritten",
       [](HooksTest& t) {
         // 000 already holds the report hook and is left alone; of the two type-15 subkeys 001 is
         // rewritten as the tender hook, 002 keeps kOther, and Count stays 3.
         t.Put("", "Count", "3");
         t.Put("000", kReport);
         t.Put("001", kOther);
         t.Put("002", kOther);
       },
       {{"000", kReport}, {"001", kTender}, {"002", kOther}},
       "3"},
      {"a HookType that is no number never matches",
       [](HooksTest& t) {
         // A HookType of "abc" is skipped, so both hooks are appended at 001 and 002, and Count
         // goes from 1 to 3.
         t.Put("", "Count", "1");
         t.Put("000", "HookType", "abc");
       },
       {{"001", kTender}, {"002", kReport}},
       "3"},
      {"Count below 0 counts as 0",
       [](HooksTest& t) { t.Put("", "Count", "-2"); },
       {{"000", kTender}, {"001", kReport}},
       "2"},
      {"a huge Count: only the subkeys there are looked at",
       [](HooksTest& t) {
         // 005 has type 15 and is rewritten; 0004 is not a three-digit name and keeps kOther; the
         // report hook is appended at 99999999, and Count becomes 100000000, its digits in full.
         t.Put("", "Count", "99999999");
         t.Put("005", kOther);
         t.Put("0004", kOther);  // not a registration's name
       },
       {{"005", kTender}, {"0004", kOther}, {"99999999", kReport}},
       "100000000"},
      {"subkey 7",
       [](HooksTest& t) { t.Put("", "Count", "7"); },
       {{"007", kTender}, {"008", kReport}},
       "9"},
      {"subkey 42",
       [](HooksTest& t) { t.Put("", "Count", "42"); },
       {{"042", kTender}, {"043", kReport}},
       "44"},
      {"subkey 123",
       [](HooksTest& t) { t.Put("", "Count", "123"); },
       {{"123", kTender}, {"124", kReport}},
       "125"},
  };
  for (const Case& c : cases) {
    // A fresh store per case keeps each case's hooks apart.
    ccaddin::fakes::ScopedSettingsStore store;
    c.before(*this);
    // Till type 1 gets hooks; types 0 and 2, in the next test, get none.
    next_.lTillType = 1;
    ASSERT_EQ(Run(Job::kCreateRmsHooks), 0) << c.why << ": " << run_.strErrorMessage;
    for (const auto& [subkey, registration] : c.after)
      EXPECT_EQ(Stored(subkey), registration) << c.why << ": " << subkey;
    EXPECT_EQ(Count(), c.count) << c.why;
    // "00-1" is what index -1 would be named; it must never appear, even when Count was negative.
    EXPECT_EQ(Stored("00-1"), std::nullopt) << c.why;
  }
  // The log keeps lines from every case, so only its first two are checked; the status is from the
  // last run.
  EXPECT_EQ(run_.strStatus, "Creating RMS Hooks");
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Creating RMS Hooks (if necessary)");
  EXPECT_EQ(lines[1], "RMS Hooks created");
}

TEST_F(HooksTest, OtherTillsAreNotRegistered) {
  for (const int32_t till : {0, 2}) {
    // No add-in key is created first, so an empty store root shows the job wrote nothing at all.
    ccaddin::fakes::ScopedSettingsStore store(/*create_key=*/false);
    next_.lTillType = till;
    ASSERT_EQ(Run(Job::kCreateRmsHooks), 0);
    EXPECT_EQ(testsupport::FilesIn(store.root()), std::vector<std::string>{}) << till;
    EXPECT_EQ(run_.strStatus, "Creating RMS Hooks");
  }
  // These tills leave no log file at all, yet the status line is still set.
  EXPECT_FALSE(Exists("MervascoConfig.log"));
}

// Count is raised only after the registration's values are stored.
TEST_F(HooksTest, ARefusedCountLeavesCountAndFailsTheJob) {
  // Count 1 with type 7 at 000: neither hook is found, so the tender hook should go to 001 and
  // Count become 2.
  Put("", "Count", "1");
  Put("000", kOther7);
  next_.lTillType = 1;
  // static so the lambda can use it without a capture; reset in case the test runs again.
  static int publishes = 0;
  publishes = 0;
  {
    // The new subkey, its values, then Count.
    ScopedPublishHook refuse_third([](const std::string&) { return ++publishes != 3; });
    EXPECT_EQ(Run(Job::kCreateRmsHooks), 1);
  }
  EXPECT_EQ(run_.strErrorMessage,
            "TConfigureMervasco.CreateRmsHooks() Failed - Failed updating registry setting");
  // Count stays 1 while 001 already holds the whole tender registration: the values are published
  // before Count, so a refused Count leaves them above Count.
  EXPECT_EQ(Count(), "1");
  EXPECT_EQ(Stored("001"), kTender) << "the values went first";
  // Only the opening line: the job stops before logging that hooks were created.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Creating RMS Hooks (if necessary)"});
}

// Count + 1 would pass 32 bits and read back as 0, so that the next run
// appended the hook a second time at 000.
TEST_F(HooksTest, ACountThatCannotGrowFailsTheJobAndStaysAsItWas) {
  // The largest 32-bit value, so Count cannot grow by one.
  Put("", "Count", "2147483647");
  next_.lTillType = 1;
  EXPECT_EQ(Run(Job::kCreateRmsHooks), 1);
  // The job reports an overflow rather than storing a Count that wrapped.
  EXPECT_EQ(run_.strErrorMessage, "TConfigureMervasco.CreateRmsHooks() Failed - Overflow");
  EXPECT_EQ(Count(), "2147483647");
  // The tender registration is already written at index 2147483647 when the overflow is found, and
  // nothing goes to 000.
  EXPECT_EQ(Stored("2147483647"), kTender) << "the values went first";
  EXPECT_EQ(Stored("000"), std::nullopt);
}

}  // namespace
}  // namespace mervascoconfig
