/*
 * Tests for the configuration run: which jobs it calls and in what order, how it carries over
 * settings the wizard leaves unset, how its counters, status and log move as it goes, and how it
 * stops at the first failure. Most tests replace the jobs with recorders through ReplaceJob, so
 * only the run's sequencing is exercised. Two tests keep the real Tallomax job and replace its
 * computer-name and command helpers through SetTallomaxSeams. Each run writes into a temporary
 * program folder, and the event pump hook is swapped per test to watch, or break, the points where
 * the run lets events through.
 */
#include "configurator/configure_mervasco.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/settings/settings_store_testing.h"
#include "configurator/jobs_testing.h"
#include "platform/event_pump.h"
#include "platform/path.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig {
namespace {

using Job = TcOnfigureMervasco::Job;
using Settings = ccaddin::TCcAddinRegistry;
using testing::LogTexts;

// The jobs in run order; the failure test indexes this array to choose the failing job and expects
// no later entry to be called.
constexpr Job kJobs[] = {Job::kConfigureTallomaxDb,   Job::kUpdateRegistry,
                         Job::kSetQvKeyFile,          Job::kUpdateQvClientFile,
                         Job::kUpdateTravokeProfiles, Job::kCreateRmsHooks};
// Names used in the recorded call lists; they match the job methods, so each expected list reads
// in the run's order.
const std::map<Job, std::string> kJobNames = {
    {Job::kConfigureTallomaxDb, "ConfigureTallomaxDb"},
    {Job::kUpdateRegistry, "UpdateRegistry"},
    {Job::kSetQvKeyFile, "SetQvKeyFile"},
    {Job::kUpdateQvClientFile, "UpdateQvClientFile"},
    {Job::kUpdateTravokeProfiles, "UpdateTravokeProfiles"},
    {Job::kCreateRmsHooks, "CreateRmsHooks"},
};

// An SC5000 on COM1 without external swipe, the one device for which the Tallomax job can run; a
// test changes one field to trigger it.
Settings Sc5000() {
  Settings s(Settings::Edition::Configurator);
  s.strChipDeviceName = "VeriFone SC5000";
  s.strComPort = "COM1";
  s.bExternalSwipe = false;
  return s;
}

// Installs a pump hook for a scope.
class ScopedPump {
 public:
  // SetPumpHook hands back the hook it replaced. That hook is kept so the destructor can restore
  // it and later tests see the pump unchanged.
  explicit ScopedPump(platform::PumpHook hook)
      : previous_(platform::SetPumpHook(std::move(hook))) {}
  ~ScopedPump() { platform::SetPumpHook(std::move(previous_)); }

 private:
  platform::PumpHook previous_;
};

// A run in a program folder of its own, on the fake clock, whose jobs all
// record their calls (the Tallomax job too, unless a test keeps the real one).
class ConfigureTest : public ::testing::Test {
 protected:
  // Every replaced job records its name and returns 0. With but_tallomax the real Tallomax job
  // stays in place so its seams can be watched.
  void RecordEveryJob(bool but_tallomax = false) {
    for (Job job : kJobs) {
      if (but_tallomax && job == Job::kConfigureTallomaxDb) continue;
      run_.ReplaceJob(job, [this, job](const TcOnfigureMervasco::RunContext&) {
        called_.push_back(kJobNames.at(job));
        return 0;
      });
    }
  }
  int32_t Configure(const Settings& current, Settings& next) {
    return run_.Configure(current, next, app_.path());
  }
  std::vector<std::string> LogLines() const { return LogTexts(app_ / "MervascoConfig.log"); }

  // Each fixture gets its own folder, so the log read by LogLines holds only this run's lines.
  testsupport::TempFolder app_{"mervascoconfig"};
  // On the fake clock the ten-second service wait passes at once, but its length can still be
  // measured.
  platform::ScopedFakeClock clock_;
  TcOnfigureMervasco run_;
  std::vector<std::string> called_;
};

TEST_F(ConfigureTest, TheTallomaxJobRunsForAChangedSc5000Only) {
  struct Case {
    const char* why;
    std::function<void(Settings& current, Settings& next)> change;
    bool runs;
  } cases[] = {
      {"SC5000, nothing changed", [](Settings&, Settings&) {}, false},
      {"SC5000 to VX810", [](Settings&, Settings& n) { n.strChipDeviceName = "Verifone VX810"; },
       false},
      {"VX810 to SC5000", [](Settings& c, Settings&) { c.strChipDeviceName = "Verifone VX810"; },
       true},
      {"only the COM port", [](Settings&, Settings& n) { n.strComPort = "COM2"; }, true},
      {"only the swipe", [](Settings&, Settings& n) { n.bExternalSwipe = true; }, true},
      {"the device in other letter case",
       [](Settings& c, Settings& n) {
         // Both sides are in lower case and only the port changes. The device must match the
         // SC5000 text exactly, so the job does not run even though the port differs.
         c.strChipDeviceName = n.strChipDeviceName = "verifone sc5000";
         n.strComPort = "COM2";
       },
       false},
      {"stored idle prompts, a wizard with none",
       [](Settings& c, Settings&) {
         // The wizard gives no idle prompts, but the current ones are copied into the new settings
         // before the comparison, so nothing differs and the job is skipped.
         c.strIdlePrompt1 = "WELCOME";
         c.strIdlePrompt2 = "INSERT CARD";
       },
       false},
  };
  // A fresh run for each case, because the replaced jobs and the counters belong to the object.
  for (const Case& c : cases) {
    TcOnfigureMervasco run;
    std::vector<std::string> called;
    for (Job job : kJobs) {
      run.ReplaceJob(job, [&called, job](const TcOnfigureMervasco::RunContext& context) {
        // The port is taken from the context so the check below can tell that the job saw the new
        // settings and not the current ones.
        called.push_back(kJobNames.at(job) + " " + context.oNewSettings.strComPort);
        return 0;
      });
    }
    Settings current = Sc5000(), next = Sc5000();
    c.change(current, next);
    EXPECT_EQ(run.Configure(current, next, app_.path()), 0) << c.why;
    ASSERT_FALSE(called.empty()) << c.why;
    EXPECT_EQ(called.front() == "ConfigureTallomaxDb " + next.strComPort, c.runs)
        << c.why << ": before the add-in settings, with the new port";
    // Six calls when the Tallomax job runs and five when it is skipped; in both cases the run
    // returns 0.
    EXPECT_EQ(called.size(), c.runs ? 6u : 5u) << c.why;
  }
}

// What the wizard does not set comes from the current settings, by number;
// what it sets stays the wizard's.
TEST_F(ConfigureTest, SettingsTheWizardDoesNotSetAreKept) {
  RecordEveryJob();
  Settings current(Settings::Edition::Configurator);
  // FillEverySetting gives every current setting a value, so a setting copied by mistake would
  // differ from the wizard's default.
  ccaddin::fakes::FillEverySetting(current);
  Settings next(Settings::Edition::Configurator);
  ASSERT_EQ(Configure(current, next), 0);
  Settings wizard(Settings::Edition::Configurator);
  // The expected result: the wizard's defaults, with only the settings the wizard does not set
  // taken from the current object.
  Settings kept = wizard;
  kept.lBaseCurrencyExponent = current.lBaseCurrencyExponent;
  kept.strBaseCurrencyName = current.strBaseCurrencyName;
  kept.strConfigFileLocation = current.strConfigFileLocation;
  kept.strConfigFileName = current.strConfigFileName;
  kept.lDeleteReceiptDays = current.lDeleteReceiptDays;
  kept.strLastReceiptDeleteDate = current.strLastReceiptDeleteDate;
  kept.strLastZReportDate = current.strLastZReportDate;
  kept.strQuorvanePassword = current.strQuorvanePassword;
  kept.strReceiptFileLocation = current.strReceiptFileLocation;
  kept.strReportFileLocation = current.strReportFileLocation;
  kept.strRmsCashTenderType = current.strRmsCashTenderType;
  kept.strRmsCcTenderType = current.strRmsCcTenderType;
  kept.bSaveReceipts = current.bSaveReceipts;
  kept.strIdlePrompt1 = current.strIdlePrompt1;
  kept.strIdlePrompt2 = current.strIdlePrompt2;
  kept.strDccFormTitle = current.strDccFormTitle;
  kept.bMailOrderOnly = current.bMailOrderOnly;
  kept.strLastTmsCallDate = current.strLastTmsCallDate;
  kept.bCardReaderStatus = current.bCardReaderStatus;
  kept.bCardEnquiry = current.bCardEnquiry;
  kept.bAutoDeclinePinBypass = current.bAutoDeclinePinBypass;
  kept.strPedLanguageCode = current.strPedLanguageCode;
  kept.bE2eeStoreTransactionOnPed = current.bE2eeStoreTransactionOnPed;
  kept.bE2eeObscureCardNumberOfflineMode = current.bE2eeObscureCardNumberOfflineMode;
  kept.bObscureCardNumberOfflineMode = current.bObscureCardNumberOfflineMode;
// CCADDIN_REGISTRY_SETTINGS expands this once for each numbered setting, so every setting is
// compared, including any not named above; the value name labels a failure.
#define EXPECT_SETTING(number, value_name, type, property, rule) \
  EXPECT_EQ(next.property, kept.property) << value_name;
  CCADDIN_REGISTRY_SETTINGS(EXPECT_SETTING)
#undef EXPECT_SETTING
}

TEST_F(ConfigureTest, CountersStepOnWithEventsLetThrough) {
  RecordEveryJob();
  EXPECT_EQ(run_.lTotalJobsToDo, 0);
  EXPECT_EQ(run_.lJobsDone, 0);
  std::vector<int32_t> seen;
  // Each pump records lJobsDone*100+lTotalJobsToDo; for example, 208 means 2 steps counted out of
  // 8.
  ScopedPump pump([&] { seen.push_back(run_.lJobsDone * 100 + run_.lTotalJobsToDo); });
  Settings current = Sc5000(), next = Sc5000();
  EXPECT_EQ(Configure(current, next), 0);
  // Five pumps for five steps. The Tallomax step is skipped here, yet the count already stands at
  // 2 before the first job and jumps from 4 to 6 at the last.
  EXPECT_EQ(seen, (std::vector<int32_t>{208, 208, 308, 408, 608}));
  EXPECT_EQ(called_,
            (std::vector<std::string>{"UpdateRegistry", "SetQvKeyFile", "UpdateQvClientFile",
                                      "UpdateTravokeProfiles", "CreateRmsHooks"}));
  EXPECT_EQ(run_.lJobsDone, 6);
  EXPECT_EQ(run_.lTotalJobsToDo, 8);
  // The replaced jobs set no status, and a run without the Tallomax job leaves the status empty.
  EXPECT_EQ(run_.strStatus, "");
  EXPECT_EQ(run_.strErrorMessage, "");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Starting Mervasco Configuration",
                                                  "Ending Mervasco Configuration"}));
  EXPECT_EQ(clock_->Slept(), platform::Millis(0)) << "no wait without the Tallomax job";
}

// A job that fails stops the run; the counters still reach 6.
TEST_F(ConfigureTest, TheFirstFailingJobEndsTheRun) {
  const std::map<Job, std::string> prefixes = {
      {Job::kConfigureTallomaxDb, "TConfigureMervasco.ConfigureTallomaxDb() Failed - "},
      {Job::kUpdateRegistry, "TConfigureMervasco.UpdateRegistry() Failed - "},
      {Job::kSetQvKeyFile, "TConfigureMervasco.SetQvKeyFile() Failed - "},
      {Job::kUpdateQvClientFile, "TConfgureMervasco.UpdateQvClientFile() Failed - "},
      {Job::kUpdateTravokeProfiles, "TConfigureMervasco.UpdateTravokeProfiles() Failed - "},
      {Job::kCreateRmsHooks, "TConfigureMervasco.CreateRmsHooks() Failed - "},
  };
  // Each job fails in turn, once by throwing and once by returning 1; a port change makes the
  // Tallomax job run.
  for (size_t failing = 0; failing < std::size(kJobs); ++failing) {
    for (const bool throws : {true, false}) {
      TcOnfigureMervasco run;
      std::vector<std::string> called;
      for (size_t i = 0; i < std::size(kJobs); ++i) {
        run.ReplaceJob(kJobs[i], [&called, i, failing, throws](const auto&) -> int32_t {
          called.push_back(kJobNames.at(kJobs[i]));
          if (i != failing) return 0;
          if (throws) throw std::runtime_error("disk full");
          return 1;
        });
      }
      testsupport::TempFolder app("mervascoconfig");
      Settings current = Sc5000(), next = Sc5000();
      next.strComPort = "COM2";  // the Tallomax job runs
      const std::string why = kJobNames.at(kJobs[failing]) + (throws ? " throws" : " returns 1");
      // The folder is passed with its separator already at the end, and the log still lands in it.
      EXPECT_EQ(run.Configure(current, next, app.path() + "/"), 1) << why;
      EXPECT_EQ(called.size(), failing + 1) << why << ": later jobs are not called";
      // A returned 1 leaves strErrorMessage empty and logs an empty failure line; only a throw
      // gets the job's prefix and the exception's text.
      const std::string message = throws ? prefixes.at(kJobs[failing]) + "disk full" : "";
      EXPECT_EQ(run.strErrorMessage, message) << why;
      // The counters reach 6 even when the run stops at the first job.
      EXPECT_EQ(run.lJobsDone, 6) << why;
      const std::vector<std::string> texts = LogTexts(app / "MervascoConfig.log");
      ASSERT_GE(texts.size(), 3u) << why;
      EXPECT_EQ(texts[texts.size() - 2], message) << why << ": the failure line";
      EXPECT_EQ(texts.back(), "Ending Mervasco Configuration") << why;
    }
  }
}

TEST_F(ConfigureTest, AFailureOutsideTheJobsEndsTheRunAtOnce) {
  RecordEveryJob();
  // The first pump comes after the skipped Tallomax step and before UpdateRegistry, so the throw
  // lands outside every job.
  ScopedPump pump([] { throw std::runtime_error("no events"); });
  Settings current = Sc5000(), next = Sc5000();
  EXPECT_EQ(Configure(current, next), 1);
  EXPECT_EQ(run_.strErrorMessage, "TConfigureMervasco.Configure() Failed - no events");
  EXPECT_TRUE(called_.empty()) << "the events after the Tallomax step come before any job";
  // Only the start line: when the run itself fails, both the failure line and the closing line are
  // skipped.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Starting Mervasco Configuration"}))
      << "neither the failure line nor the end";
}

// The Tallomax job with its service and database control, the helpers
// answering by what they are asked: the sequence, and the job's text.
TEST_F(ConfigureTest, TheTallomaxJobStopsWritesAndStartsTheService) {
  const std::string kJob = "TConfigureMervasco.ConfigureTallomaxDb() Failed - ";
  struct Case {
    const char* why;
    std::string failing;  // "stop", "sql", "start", "name" or none
    std::vector<std::string> ran;
    std::string message;
  } cases[] = {
      {"all succeed", "", {"stop", "sql", "start"}, ""},
      {"the stop fails: the database is not touched, the service is started",
       "stop",
       {"stop", "start"},
       kJob + "TInstallTallomax.StopTallomax() Failed - stop failed"},
      {"the database fails: the service is started",
       "sql",
       {"stop", "sql", "start"},
       kJob + "TInstallTallomax.ConfigDatabase() Failed - sql failed"},
      {"the start fails",
       "start",
       {"stop", "sql", "start"},
       kJob + "TInstallTallomax.StartTallomax() Failed - start failed"},
      {"no computer name", "name", {"stop", "start"}, kJob + "Failed getting computer name"},
  };
  for (const Case& c : cases) {
    TcOnfigureMervasco run;
    std::vector<std::string> ran;
    // The first seam gives the computer name, or nothing to make the job fail. The second runs a
    // command and returns nullopt on success or its error text.
    run.SetTallomaxSeams(
        {[&c]() -> std::optional<std::string> {
           if (c.failing == "name") return std::nullopt;
           return "TILL01";
         },
         [&c, &ran](const std::vector<std::string>& argv) -> std::optional<std::string> {
           // The database command is recognised by its program name, and the stop and start
           // commands by their third argument.
           const std::string what =
               platform::BaseName(argv.at(0)) == "executesql" ? "sql" : argv.at(2);
           ran.push_back(what);
           if (what == c.failing) return what + " failed";
           return std::nullopt;
         }});
    std::vector<std::string> later;
    for (Job job : kJobs) {
      if (job == Job::kConfigureTallomaxDb) continue;
      run.ReplaceJob(job, [&later, job](const auto&) {
        later.push_back(kJobNames.at(job));
        return 0;
      });
    }
    testsupport::TempFolder app("mervascoconfig");
    Settings current = Sc5000(), next = Sc5000();
    next.strComPort = "COM2";
    // The idle prompt exists only in the current settings and is logged after being copied over;
    // IdlePrompt2 stays empty.
    current.strIdlePrompt1 = "WELCOME";
    EXPECT_EQ(run.Configure(current, next, app.path()), c.message.empty() ? 0 : 1) << c.why;
    EXPECT_EQ(ran, c.ran) << c.why;
    EXPECT_EQ(run.strErrorMessage, c.message) << c.why;
    EXPECT_EQ(later.size(), c.message.empty() ? 5u : 0u) << c.why;
    // The replaced jobs set no status, so the Tallomax job's text remains whether or not the job
    // failed.
    EXPECT_EQ(run.strStatus, "Configuring Tallomax database") << c.why;
    // Log lines end in CRLF, and the finished line appears only when the job succeeded.
    const std::string log = testsupport::ReadText(app / "MervascoConfig.log");
    for (const char* line : {"Starting configuration of Tallomax databaase\r\n", "ComPort=COM2\r\n",
                             "IdlePrompt1=WELCOME\r\n", "IdlePrompt2=\r\n"})
      EXPECT_NE(log.find(line), std::string::npos) << c.why << ": " << line;
    EXPECT_EQ(log.find("Finsihed configuring Tallomax database") != std::string::npos,
              c.message.empty())
        << c.why;
  }
}

// About ten seconds between the stop and the database, with events let
// through all the while; none without the job.
TEST_F(ConfigureTest, TheStoppedServiceIsGivenTenSeconds) {
  RecordEveryJob(/*but_tallomax=*/true);
  std::map<std::string, platform::MonoClock::time_point> at;
  run_.SetTallomaxSeams({[] { return std::optional<std::string>("TILL01"); },
                         [&](const std::vector<std::string>& argv) -> std::optional<std::string> {
                           // The database command's third argument is "tallomaxdb", so each
                           // command's fake time is stored under stop, tallomaxdb or start.
                           at[argv.size() > 2 ? argv[2] : argv[0]] = clock_->Now();
                           return std::nullopt;
                         }});
  int pumped_while_waiting = 0;
  ScopedPump pump([&] {
    // Counts only the pumps between the stop and the database write, which is the wait.
    if (at.count("stop") && !at.count("tallomaxdb")) ++pumped_while_waiting;
  });
  Settings current = Sc5000(), next = Sc5000();
  next.bExternalSwipe = true;
  ASSERT_EQ(Configure(current, next), 0);
  ASSERT_EQ(at.size(), 3u);
  // On the fake clock the gap is exactly kServiceStopWait, and the start follows the database with
  // no wait.
  EXPECT_EQ(at["tallomaxdb"] - at["stop"], TcOnfigureMervasco::kServiceStopWait);
  EXPECT_EQ(at["start"], at["tallomaxdb"]);
  // 10000 ms / 10 = 1000, which means at least one pump for every 10 ms of waiting.
  EXPECT_GE(pumped_while_waiting, 10000 / 10) << "at least every 10 ms";
}

TEST(AddTrailingBackslash, AppendsTheSeparatorToAFolder) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/a", "/a/"},
      {"/a/", "/a/"},
      {"", ""},
      {"C:\\x\\", "C:\\x\\"},
  };
  // A path that already ends in a separator, "/" or "\\", comes back unchanged; an empty path
  // stays empty.
  for (const Case& c : cases) EXPECT_EQ(AddTrailingBackslash(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace mervascoconfig
