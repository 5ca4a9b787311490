/*
 * Tests CheckDailyTmsCall against a fake TMS script installed in a temporary folder. Whether the
 * script started is seen from a marker file it leaves. For each combination of the daily setting
 * and the stored last date, the tests check whether the script starts and whether LastTmsCallDate
 * is stored. A script that cannot start must store no date and write exactly one error line to the
 * add-in log. The fixture points the settings copies at the folder, turns the daily call on, and
 * resets the copies after each test.
 */
#include "addin/core/daily_tms_call.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "addin/core/addin_log.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/settings_store_testing.h"
#include "addin/settings/tms_call_testing.h"
#include "platform/event_pump.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::CreditCardCommon {
namespace {

namespace fs = std::filesystem;

// 05 Mar 2015 14:07:09, local time UTC.
constexpr const char* kNow = "20150305140709";

class DailyTmsCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings().Reset();
    Settings().strConfigFileLocation = dir_.path();
    Settings().bDailyTmsCall = true;
  }
  void TearDown() override { Settings().Reset(); }

  // Runs the check on the fixed day.
  static void CheckToday() {
    // Local time is fixed at testsupport::kLogTime, which kNow spells out as stored text.
    testsupport::FixedLocalTime time(testsupport::kLogTime);
    CheckDailyTmsCall();
  }
  std::optional<std::string> StoredDate() const { return store_.StoredText("LastTmsCallDate"); }
  bool MarkerAppears() const {
    // The marker may appear only after the call returns, so events are pumped until it exists or
    // ten seconds pass.
    return platform::PumpUntil([&] { return fs::exists(dir_ / fakes::kTmsCallMarker); },
                               platform::Deadline::In(platform::Millis(10000)));
  }
  std::string Log() const { return testsupport::ReadText(dir_ / "mervascocreditcard.log"); }

  fakes::ScopedSettingsStore store_;
  testsupport::TempFolder dir_;
};

TEST_F(DailyTmsCallTest, StartsOnceADayAndStoresTheDate) {
  struct Case {
    const char* what;
    bool daily;
    const char* last;
    bool starts;
  } cases[] = {
      {"today", true, "20150305093000", false},  {"today, the date alone", true, "20150305", false},
      {"a later day", true, "20150306", false},  {"yesterday", true, "20150304235959", true},
      {"not a number", true, "yesterday", true}, {"never", true, "", true},
      {"off", false, "20150304", false},         {"off, never", false, "", false},
  };
  // Only the first eight characters are compared. A same-day value with a time still suppresses
  // the call, and so does a later day. Text that is not a number reads as 0, so it is before
  // today. An empty date always starts the script when the setting is on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::InstallTmsScript(dir_.path());
    // The stored date is removed first, so any stored value can only come from this case.
    store_.Remove("LastTmsCallDate");
    Settings().bDailyTmsCall = c.daily;
    Settings().strLastTmsCallDate = c.last;
    CheckToday();
    if (c.starts) {
      EXPECT_TRUE(MarkerAppears());
      EXPECT_EQ(StoredDate(), kNow);
    } else {
      EXPECT_EQ(StoredDate(), std::nullopt);
      EXPECT_FALSE(fs::exists(dir_ / fakes::kTmsCallMarker));
    }
    // The check reads the copy but never writes it; the new date goes only to the registry.
    EXPECT_EQ(Settings().strLastTmsCallDate, c.last) << "the copy is not changed";
    fs::remove(dir_ / fakes::kTmsCallMarker);
  }
  EXPECT_EQ(Log(), "") << "nothing to report";
}

TEST_F(DailyTmsCallTest, AScriptThatCannotStartStoresNoDateAndIsLogged) {
  const std::string path = dir_ / "tmscall.vbs";
  for (const fakes::UnrunnableScript& c : fakes::UnrunnableScripts(dir_.path())) {
    SCOPED_TRACE(c.what);
    fakes::InstallTmsScript(dir_.path());
    c.arrange();
    // The log is removed each time so the comparison sees only this case's line.
    testsupport::RemoveTree(dir_ / "mervascocreditcard.log");
    CheckToday();
    EXPECT_EQ(StoredDate(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / fakes::kTmsCallMarker));
    // The expected line is the fixed prefix, the level, the message, the script path and the
    // reason, ended by CRLF.
    EXPECT_EQ(Log(), std::string(testsupport::kLogPrefix) + "ERROR  : TMS SCRIPT NOT STARTED - " +
                         path + " - " + c.reason + "\r\n");
    fakes::RemoveTmsScript(dir_.path());
  }
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon
