/*
 * Exercises TInstallTxManager end to end against a folder of fake helper programs and a
 * controllable clock. It checks the argument vectors the helpers receive, the stored error
 * messages, the log lines and the collection of a hung helper. The computer name is injected
 * through Seams so the statements are predictable, while run_helper stays empty so the real runner
 * starts the fakes. TestLog reads back the log file the manager writes, and ZombieChildren scans
 * /proc to show killed helpers were collected. The last two tests check HelperFolder's environment
 * setting and LocalComputerName against gethostname.
 */
#include "configurator/install_tx_manager.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configurator/tallomax_helpers_testing.h"
#include "platform/format.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig {
namespace {

using Argv = std::vector<std::string>;
using testing::FakeHelperFolder;
using testing::HelperClock;

// ConfigDatabase reads only strComPort and bExternalSwipe, so only those two are set.
ccaddin::TCcAddinRegistry Device(const std::string& port, bool swiped_on_till) {
  ccaddin::TCcAddinRegistry settings(ccaddin::TCcAddinRegistry::Edition::Configurator);
  settings.strComPort = port;
  settings.bExternalSwipe = swiped_on_till;
  return settings;
}

TInstallTxManager::Seams NamedComputer(std::optional<std::string> name) {
  // The second member stays null, so the constructor substitutes RunHelperProgram and the fake
  // helpers really run.
  return {[name] { return name; }, nullptr};
}

// A log of the manager's lines in a temporary folder.
struct TestLog {
  testsupport::TempFolder folder{"tallomax-log"};
  common::Logging log{common::kDeliverableLog};
  TestLog() {
    // The log file lies in this object's own temporary folder, so each TestLog starts without
    // earlier lines.
    log.strLogFileDirAndName = folder / "MervascoConfig.log";
    log.bLoggingEnabled = true;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadText(folder / "MervascoConfig.log"));
    for (std::string line; std::getline(in, line);) {
      // A trailing CR is dropped, so lines compare equal whether the log ends them with CRLF or
      // LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  std::string Text() const {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }
};

// The processes that are our children and have ended without being
// collected.
int ZombieChildren() {
  int zombies = 0;
  DIR* proc = ::opendir("/proc");
  // Returns -1 when /proc cannot be opened, which fails a comparison with zero.
  if (proc == nullptr) return -1;
  while (const dirent* entry = ::readdir(proc)) {
    // Entries that are not process folders have no stat file; getline fails on them and they are
    // skipped.
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (name) state ppid ...: the name may hold blanks, so read after ")".
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    // After ")" come the state letter and then the parent's pid, for example " Z 1234 ...".
    rest >> state >> parent;
    if (parent == ::getpid() && state == 'Z') ++zombies;
  }
  ::closedir(proc);
  return zombies;
}

TEST(TInstallTxManager, RunsTheHelpersWithTheirArgumentVectors) {
  FakeHelperFolder helpers;
  HelperClock clock;
  // olog stays null, so this test checks only the results and the argument vectors.
  TInstallTxManager manager(NamedComputer("TILL01"));
  EXPECT_EQ(manager.StopTallomax(), 0);
  // The two ConfigDatabase calls differ in port length as well as swipe, so a two-digit port is
  // shown to pass.
  EXPECT_EQ(manager.ConfigDatabase(Device("COM1", true)), 0);
  EXPECT_EQ(manager.ConfigDatabase(Device("COM12", false)), 0);
  EXPECT_EQ(manager.StartTallomax(), 0);
  EXPECT_EQ(manager.strErrorMessage, "");
  const std::string svc = helpers.path() + "svccontrol";
  const std::string sql = helpers.path() + "executesql";
  EXPECT_EQ(helpers.Runs(),
            (std::vector<Argv>{
                {svc, "-verb", "stop", "-name", "tallomax"},
                {sql, "-dsn", "tallomaxdb", "-command",
                 "UPDATE SmartcardReaders_T SET Localhost='TILL01', DeviceName='COM1', "
                 "Hostname='', SmartCardReaderType=1, ReaderCapabilities=4;"},
                {sql, "-dsn", "tallomaxdb", "-command",
                 "UPDATE SmartcardReaders_T SET Localhost='TILL01', DeviceName='COM12', "
                 "Hostname='', SmartCardReaderType=1, ReaderCapabilities=6;"},
                {svc, "-verb", "start", "-name", "tallomax"},
            }))
      << "swiped on the till: the device reads chip cards only (4); else swipes too (6)";
}

// Values that would change the statement, and a computer without a name:
// refused before any helper runs.
TEST(TInstallTxManager, RefusesValuesThatDoNotFitTheStatement) {
  const std::string kFailed = "TInstallTallomax.ConfigDatabase() Failed - ";
  struct Case {
    const char* why;
    std::optional<std::string> computer;
    std::string port;
    std::string message;
  } cases[] = {
      {"an apostrophe in the port", "TILL01", "COM1'", kFailed + "Invalid COM port"},
      {"a parallel port", "TILL01", "LPT1", kFailed + "Invalid COM port"},
      {"four digits", "TILL01", "COM1234", kFailed + "Invalid COM port"},
      {"lower case", "TILL01", "com1", kFailed + "Invalid COM port"},
      {"an apostrophe in the name", "TILL'01", "COM1", kFailed + "Invalid computer name"},
      {"a blank in the name", "TILL 01", "COM1", kFailed + "Invalid computer name"},
      {"an empty name", "", "COM1", kFailed + "Invalid computer name"},
      {"no name at all", std::nullopt, "COM1", "Failed getting computer name"},
  };
  // Each case gets a fresh helper folder and log, so an empty Runs() proves that this case ran
  // nothing.
  for (const Case& c : cases) {
    FakeHelperFolder helpers;
    TestLog log;
    TInstallTxManager manager(NamedComputer(c.computer));
    manager.olog = &log.log;
    EXPECT_EQ(manager.ConfigDatabase(Device(c.port, false)), 1) << c.why;
    EXPECT_EQ(manager.strErrorMessage, c.message) << c.why;
    EXPECT_TRUE(helpers.Runs().empty()) << c.why;
    // With a name, the failure passes through Operation and its failure line comes last. Without
    // one, ConfigDatabase logs the bare text itself and returns before Operation's handler.
    const std::string last = c.computer ? "Failed configuring Tallomax database [" + c.message + "]"
                                        : "Failed getting computer name";
    ASSERT_FALSE(log.Lines().empty()) << c.why;
    // Only the end of the line is compared, because each line begins with a time stamp followed by
    // " : ".
    EXPECT_TRUE(log.Lines().back().ends_with(" : " + last)) << c.why << ": " << log.Text();
  }
}

// A helper that is missing or fails: the operation fails with the reason,
// logs its error line and returns 1.
TEST(TInstallTxManager, AHelpersFailureFailsTheOperation) {
  using Operation = std::function<int32_t(TInstallTxManager&)>;
  // The operations are held as functions, so one loop drives the stop, start and database cases.
  const Operation stop = [](TInstallTxManager& m) { return m.StopTallomax(); };
  const Operation start = [](TInstallTxManager& m) { return m.StartTallomax(); };
  const Operation config = [](TInstallTxManager& m) {
    return m.ConfigDatabase(Device("COM1", false));
  };
  struct Case {
    const char* why;
    const char* helper;
    const char* act;  // null: the helper is missing
    Operation operation;
    std::string message;
    std::string line;
  } cases[] = {
      {"stop, no helper", "svccontrol", nullptr, stop,
       "TInstallTallomax.StopTallomax() Failed - Cannot start svccontrol - No such file or "
       "directory",
       "Error stopping Tallomax. [{}]"},
      {"start, no helper", "svccontrol", nullptr, start,
       "TInstallTallomax.StartTallomax() Failed - Cannot start svccontrol - No such file or "
       "directory",
       "Failed starting Tallomax [{}]"},
      {"stop, exit code 3", "svccontrol", "3", stop,
       "TInstallTallomax.StopTallomax() Failed - svccontrol ended with exit code 3",
       "Error stopping Tallomax. [{}]"},
      {"start, exit code 3", "svccontrol", "3", start,
       "TInstallTallomax.StartTallomax() Failed - svccontrol ended with exit code 3",
       "Failed starting Tallomax [{}]"},
      {"database, exit code 3", "executesql", "3", config,
       "TInstallTallomax.ConfigDatabase() Failed - executesql ended with exit code 3",
       "Failed configuring Tallomax database [{}]"},
  };
  for (const Case& c : cases) {
    FakeHelperFolder helpers;
    HelperClock clock;
    // A null act removes the helper, so starting it fails with "No such file or directory"; the
    // cases with act "3" expect exit code 3.
    if (c.act) {
      helpers.Act(c.helper, c.act);
    } else {
      helpers.Remove(c.helper);
    }
    TestLog log;
    TInstallTxManager manager(NamedComputer("TILL01"));
    manager.olog = &log.log;
    EXPECT_EQ(c.operation(manager), 1) << c.why;
    EXPECT_EQ(manager.strErrorMessage, c.message) << c.why;
    // The expected line is built from the same format text the manager uses, with the stored
    // message inside the brackets.
    const std::string line = platform::FormatText(c.line, c.message);
    ASSERT_FALSE(log.Lines().empty()) << c.why;
    EXPECT_TRUE(log.Lines().back().ends_with(" : " + line)) << c.why << ": " << log.Text();
  }
}

TEST(TInstallTxManager, AHelperThatHangsIsKilledAfter120Seconds) {
  FakeHelperFolder helpers;
  helpers.Act("svccontrol", "hang");
  // Fake time until the time-out, then real waits while it is collected.
  HelperClock clock(TInstallTxManager::kHelperTimeLimit);
  const auto began = clock.Now();
  // Default Seams give the real host name and runner; StopTallomax needs no name.
  TInstallTxManager manager;
  EXPECT_EQ(manager.StopTallomax(), 1);
  EXPECT_EQ(manager.strErrorMessage,
            "TInstallTallomax.StopTallomax() Failed - svccontrol did not end within 120 seconds");
  // The clock must have moved at least kHelperTimeLimit, 120000 ms, before the helper was killed.
  EXPECT_GE(clock.Now() - began, TInstallTxManager::kHelperTimeLimit);
  // Zero zombies shows that the collecting wait after Kill reaped the helper.
  EXPECT_EQ(ZombieChildren(), 0) << "killed and collected";
}

TEST(TInstallTxManager, LogsEachStep) {
  FakeHelperFolder helpers;
  // executesql is removed, so a failure appears in the log between two successful service steps.
  helpers.Remove("executesql");
  testsupport::FixedLocalTime time(testsupport::kLogTime);
  // A still clock at 0 with its wall time set to kLogTime, together with FixedLocalTime, gives
  // every line the same kLogPrefix.
  HelperClock clock(platform::Millis(0), /*still=*/true);
  clock.SetWall(platform::WallClock::from_time_t(testsupport::kLogTime));
  TestLog log;
  TInstallTxManager manager(NamedComputer("TILL01"));
  manager.olog = &log.log;
  manager.StopTallomax();
  manager.ConfigDatabase(Device("COM1", false));
  manager.StartTallomax();
  const std::string at = testsupport::kLogPrefix;
  const std::string folder = helpers.path();
  // The failure in ConfigDatabase does not stop the later StartTallomax. kConfigured is missing
  // because the helper failed before it could be logged.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                at + "Stopping Tallomax",
                at + "About to shell [" + folder + "svccontrol -verb stop -name tallomax]",
                at + "Stopping process finished",
                at + "Starting confgiuration of Tallomax database",
                at + "About to shell [" + folder +
                    "executesql -dsn \"tallomaxdb\" -command \"UPDATE SmartcardReaders_T SET "
                    "Localhost='TILL01', DeviceName='COM1', Hostname='', SmartCardReaderType=1, "
                    "ReaderCapabilities=6;\"]",
                at + "Failed configuring Tallomax database [TInstallTallomax.ConfigDatabase() "
                     "Failed - Cannot start executesql - No such file or directory]",
                at + "Starting Tallomax",
                at + "About to shell [" + folder + "svccontrol -verb start -name tallomax]",
                at + "Starting Tallomax process finished",
            }));
}

TEST(TInstallTxManager, TheHelpersFolderIsASetting) {
  struct Case {
    std::optional<std::string> setting;
    std::string folder;
  } cases[] = {
      {std::nullopt, "/mervasco/vireline/bin/"},
      {"", "/mervasco/vireline/bin/"},
      {"/opt/tallomax", "/opt/tallomax/"},
      {"C:\\Tallomax\\bin\\", "/Tallomax/bin/"},
  };
  for (const Case& c : cases) {
    // The unset and empty cases both expect the built-in folder, with its drive prefix and
    // backslashes normalised away.
    testsupport::ScopedEnv variable("EFT_TALLOMAX_FOLDER", c.setting);
    EXPECT_EQ(TInstallTxManager::HelperFolder(), c.folder) << c.setting.value_or("(unset)");
  }
}

TEST(TInstallTxManager, TheComputerNameIsTheHostsShortNameInCapitals) {
  const std::optional<std::string> name = LocalComputerName();
  ASSERT_TRUE(name.has_value());
  char host[256] = {};
  // The expected name is recomputed independently from the same host name: cut at the first dot,
  // kept to 15 characters and put in upper case.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string expected(host);
  expected = expected.substr(0, expected.find('.')).substr(0, 15);
  // Truncating before or after upper-casing gives the same result, since the length does not
  // change.
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(*name, expected);
}

}  // namespace
}  // namespace mervascoconfig
