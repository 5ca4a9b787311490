// The jobs that write files of the program folder: the payment client's
// configuration file, the key file and the download profiles; and whole
// runs over a prepared program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "addin/settings/registry_access.h"
#include "configurator/configure_mervasco.h"
#include "configurator/connection_info.h"
#include "configurator/jobs_testing.h"
#include "configurator/update_qvclient_cfg.h"
#include "payment_client/qvclient.h"
#include "platform/clock.h"
#include "platform/ini_profile.h"
#include "platform/registry.h"

namespace mervascoconfig {
namespace {

using testing::JobsTest;
using testing::LogTexts;
using testing::ScopedPublishHook;
using testing::Settings;
using Job = TcOnfigureMervasco::Job;

// Two connections follow the count, each made of a leading field, the name matched against
// strMervascoID, three addresses and three ports.
constexpr char kConnections[] =
    "[GENERAL]\r\n"
    "Count=2\r\n"
    "1=1,Test switch,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002\r\n"
    "2=0,Live switch,192.168.1.1,192.168.1.2,192.168.1.3,5000,5001,5002\r\n";

// A payment client's file with keys of its own, comments and blank lines.
constexpr char kQvClientConfig[] =
    "; the payment client's settings\r\n"
    "[CLIENT INFO]\r\n"
    "ClientID=0042\r\n"
    "MerchantID=M1234567\r\n"
    "AutomaticDcc=TRUE\r\n"
    "\r\n"
    "[OPERATING MODE]\r\n"
    "Mode=0\r\n"
    "[SERIAL COMMUNICATIONS]\r\n"
    "ComPort=1\r\n"
    "BaudRate=9600\r\n"
    "[TCPIP COMMUNICATIONS]\r\n"
    "IPAddress1=1.1.1.1\r\n"
    "PortNo1=1\r\n"
    "ConnectTimeout=30\r\n"
    "[LOCAL RESPONSES]\r\n"
    "EndSession=TRUE\r\n"
    "; keep this note\r\n"
    "[TALLOMAX]\r\n"
    "BaudRate=115200\r\n"
    "TXComPort=9\r\n"
    "[LOG FILE INFO]\r\n"
    "FileName=QvClient.log\r\n";

constexpr char kFileName[] = "QvClientConfig.ini";

// The settings a VX810 wizard leaves, their file in the program folder.
Settings Vx810(const std::string& folder) {
  // "Live switch" is the default connection, so unchanged cases expect the 192.168.1.x addresses.
  Settings s(Settings::Edition::Configurator);
  s.strChipDeviceName = "VeriFone VX810";
  s.strComPort = "COM3";
  s.strMervascoID = "Live switch";
  s.strConfigFileLocation = folder;
  s.strConfigFileName = kFileName;
  return s;
}

class QvClientFileTest : public JobsTest {
 protected:
  QvClientFileTest() {
    Write("connectioninfo.ini", kConnections);
    Write(kFileName, kQvClientConfig);
    // The folder is given without a trailing separator, and the job adds one.
    next_ = Vx810(app_path_);  // no trailing separator: the job adds it
  }
  // The file is read again on each call. A missing key gives nullopt, so an expectation of ""
  // requires the key to be present and empty.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    const platform::IniSnapshot file(Read(kFileName));
    const auto v = file.Find(section, key);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
};

TEST_F(QvClientFileTest, TheWizardsChoicesGoToTheirKeys) {
  struct Case {
    const char* why;
    std::function<void(Settings&)> set;
    std::map<std::pair<std::string, std::string>, std::string> expected;
  } cases[] = {
      {"serial mode, COM3",
       [](Settings& s) { s.lOperatingMode = 1; },
       {{{"OPERATING MODE", "Mode"}, "1"},
        {{"LOCAL RESPONSES", "Login"}, "TRUE"},
        {{"LOCAL RESPONSES", "Logout"}, "TRUE"},
        {{"LOCAL RESPONSES", "ChangePassword"}, "TRUE"},
        {{"SERIAL COMMUNICATIONS", "ComPort"}, "3"},
        {{"ENCRYPTION", "MakeSecure"}, "FALSE"},
        {{"ENCRYPTION", "Type"}, "0"},
        {{"TALLOMAX", "OfflineModeEnabled"}, "FALSE"},
        {{"TRANSACTION CONFIRMATION", "LocalConfirmationEnabled"}, "FALSE"}}},
      {"TCP/IP mode: the serial port is left alone",
       [](Settings& s) { s.lOperatingMode = 0; },
       {{{"OPERATING MODE", "Mode"}, "0"},
        {{"LOCAL RESPONSES", "Login"}, "FALSE"},
        {{"LOCAL RESPONSES", "Logout"}, "FALSE"},
        {{"LOCAL RESPONSES", "ChangePassword"}, "FALSE"},
        {{"SERIAL COMMUNICATIONS", "ComPort"}, "1"},
        {{"ENCRYPTION", "MakeSecure"}, "TRUE"},
        {{"ENCRYPTION", "Type"}, "3"},
        {{"TRANSACTION CONFIRMATION", "LocalConfirmationEnabled"}, "TRUE"}}},
      {"serial mode with offline mode: Tallomax's setting wins",
       [](Settings& s) {
         // Serial mode together with the offline flag writes OfflineModeEnabled as TRUE.
         s.lOperatingMode = 1;
         s.bOfflineMode = true;
       },
       {{{"TALLOMAX", "OfflineModeEnabled"}, "TRUE"}}},
      {"the SC5000 is reached over TCP/IP",
       [](Settings& s) { s.strChipDeviceName = "VeriFone SC5000"; },
       {{{"TALLOMAX", "TXOperatingMode"}, "0"}}},
      {"the VX810 over its COM port, the swipe and E2EE on",
       [](Settings& s) {
         // The swipe and end-to-end encryption flags appear as ExternalSwipe TRUE and E2EEMode 1.
         s.bExternalSwipe = true;
         s.bE2EEEnabled = true;
       },
       {{{"TALLOMAX", "TXOperatingMode"}, "1"},
        {{"TALLOMAX", "TXComPort"}, "3"},
        {{"TALLOMAX", "ExternalSwipe"}, "TRUE"},
        {{"TALLOMAX", "E2EEMode"}, "1"},
        {{"TALLOMAX", "StoreOfflineTransactionsOnPed"}, "FALSE"}}},
      {"COM12", [](Settings& s) { s.strComPort = "COM12"; }, {{{"TALLOMAX", "TXComPort"}, "12"}}},
      {"no COM port",
       [](Settings& s) {
         // With no COM port both port keys are written empty, even in serial mode.
         s.strComPort = "";
         s.lOperatingMode = 1;
       },
       {{{"TALLOMAX", "TXComPort"}, ""},
        {{"SERIAL COMMUNICATIONS", "ComPort"}, ""},
        {{"TALLOMAX", "ExternalSwipe"}, "FALSE"},
        {{"TALLOMAX", "E2EEMode"}, "0"}}},
      {"DCC type 1",
       [](Settings& s) { s.lDccType = 1; },
       {{{"CLIENT INFO", "AutomaticDcc"}, "FALSE"}}},
      {"DCC type 2",
       [](Settings& s) { s.lDccType = 2; },
       {{{"CLIENT INFO", "AutomaticDcc"}, "TRUE"}}},
      {"the switch's addresses",
       [](Settings& s) { s.strMervascoID = "Test switch"; },
       {{{"TCPIP COMMUNICATIONS", "IPAddress1"}, "10.0.0.1"},
        {{"TCPIP COMMUNICATIONS", "IPAddress2"}, "10.0.0.2"},
        {{"TCPIP COMMUNICATIONS", "IPAddress3"}, "10.0.0.3"},
        {{"TCPIP COMMUNICATIONS", "PortNo1"}, "4000"},
        {{"TCPIP COMMUNICATIONS", "PortNo2"}, "4001"},
        {{"TCPIP COMMUNICATIONS", "PortNo3"}, "4002"}}},
  };
  for (const Case& c : cases) {
    // The original file and the default settings are restored for each case, so earlier writes
    // cannot carry into the next case.
    Write(kFileName, kQvClientConfig);
    next_ = Vx810(app_path_);
    c.set(next_);
    ASSERT_EQ(Run(Job::kUpdateQvClientFile), 0) << c.why << ": " << run_.strErrorMessage;
    // Only the keys listed for a case are checked, and MerchantID, which no case touches, must
    // stay as it was.
    for (const auto& [at, value] : c.expected)
      EXPECT_EQ(Value(at.first, at.second), value) << c.why << ": " << at.second;
    EXPECT_EQ(Value("CLIENT INFO", "MerchantID"), "M1234567") << c.why;
    // The job writes the folder back into the settings, and it must then equal Folder().
    EXPECT_EQ(next_.strConfigFileLocation, Folder()) << "stored back with its separator";
  }
}

// The folders quoted, and every line the job does not write kept byte for
// byte, in its order.
TEST_F(QvClientFileTest, FoldersAreQuotedAndOtherLinesStay) {
  ASSERT_EQ(Run(Job::kUpdateQvClientFile), 0) << run_.strErrorMessage;
  const std::string text = Read(kFileName);
  const std::string quoted = "\"" + Folder() + "\"";
  // Each folder key must be a whole CRLF-ended line holding the folder in double quotes.
  for (const char* line : {"ConfigFileLocation=", "TransFileLocation=", "ConfirmFileLocation=",
                           "FuelConfigFilelocation=", "KeyFileLocation=", "FilePath="})
    EXPECT_NE(text.find(std::string("\r\n") + line + quoted + "\r\n"), std::string::npos) << line;

  const std::set<std::string> written = {
      "Mode=", "AutomaticDcc=", "ComPort=", "IPAddress1=", "PortNo1=", "TXComPort="};
  // getline splits only at \n, so each line keeps its \r, and searching for line + "\n" matches
  // the CRLF-ended line in the output.
  std::istringstream original(kQvClientConfig);
  size_t at = 0;
  for (std::string line; std::getline(original, line);) {
    // For a comment or section line find returns npos, and npos + 1 wraps to 0, so the key is
    // empty, never in the written set, and the line must be kept.
    const std::string key = line.substr(0, line.find('=') + 1);
    if (written.count(key)) continue;
    const size_t found = text.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "kept in order: " << line;
    // The search position moves past each found line, so the next kept line must appear later in
    // the file.
    at = found + line.size();
  }
}

TEST_F(QvClientFileTest, StatusAndLogFollowTheSteps) {
  next_.lOperatingMode = 1;
  next_.bExternalSwipe = true;
  ASSERT_EQ(Run(Job::kUpdateQvClientFile), 0);
  // The status shows the last step the job ran.
  EXPECT_EQ(run_.strStatus, "Updating Tallomax settings in configuration file");
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{
                "Updating operating mode section in QvClientConfig.ini", "Mode=1", "COM Port=COM3",
                "Updating Tallomax section in QvClientConfig.ini", "Device=VeriFone VX810",
                "COM Port=COM3", "External Swipe=True", "Tallomax section update complete"}));
}

TEST_F(QvClientFileTest, AMissingFileIsCreatedWithTheseKeysOnly) {
  std::remove((app_ / kFileName).c_str());
  ASSERT_EQ(Run(Job::kUpdateQvClientFile), 0);
  struct stat st;
  ASSERT_EQ(stat((app_ / kFileName).c_str(), &st), 0);
  // A file created by the job gets permissions 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const platform::IniSnapshot file(Read(kFileName));
  size_t keys = 0;
  for (const char* section : {"OPERATING MODE", "LOCAL RESPONSES", "ENCRYPTION", "TALLOMAX",
                              "TRANSACTION CONFIRMATION", "CLIENT INFO", "TCPIP COMMUNICATIONS",
                              "FUEL PROCESSING", "LOG FILE INFO", "SERIAL COMMUNICATIONS"})
    keys += file.GetSection(section).size();
  // 7 of the mode, 1 + 1, 6 of the device (OfflineModeEnabled counted once),
  // 6 addresses, 6 folders.
  EXPECT_EQ(keys, 7u + 1 + 1 + 5 + 6 + 6);
}

TEST_F(QvClientFileTest, AFileInAnotherLetterCaseIsEditedInPlace) {
  std::remove((app_ / kFileName).c_str());
  // Only a lower-case copy exists; the job must edit it rather than create a second file, leaving
  // just its lock file beside it.
  Write("qvclientconfig.ini", kQvClientConfig);
  ASSERT_EQ(Run(Job::kUpdateQvClientFile), 0);
  EXPECT_EQ(testsupport::FilesIn(app_.path()),
            (std::vector<std::string>{"MervascoConfig.log", "connectioninfo.ini",
                                      "qvclientconfig.ini", "qvclientconfig.ini.lock"}));
  EXPECT_NE(Read("qvclientconfig.ini").find("IPAddress1=192.168.1.1\r\n"), std::string::npos);
}

// No connection of the name: nothing written, whichever way it is missing.
TEST_F(QvClientFileTest, AnUnknownConnectionWritesNothing) {
  // The connection is missing either by an unknown name or because the list file has been removed.
  for (const bool list_missing : {false, true}) {
    if (list_missing) std::remove((app_ / "connectioninfo.ini").c_str());
    next_.strMervascoID = list_missing ? "Live switch" : "Nowhere";
    const std::string expected =
        "TUpdateQvClientConfig.SetConnectionInfo() Failed - Connection not found - " +
        next_.strMervascoID;
    EXPECT_EQ(Run(Job::kUpdateQvClientFile), 1);
    EXPECT_EQ(run_.strErrorMessage, expected);
    EXPECT_EQ(Read(kFileName), kQvClientConfig) << "byte for byte";

    // Calling SetConnectionInfo directly gives the same result and text, and it also writes
    // nothing.
    TUpDateQvClientCfg cfg;
    TConnectionInfo connections;
    connections.ReadConfiguration(Folder());
    EXPECT_EQ(cfg.SetConnectionInfo(next_, connections), 1);
    EXPECT_EQ(cfg.strErrorMessage, expected);
    EXPECT_EQ(Read(kFileName), kQvClientConfig);
  }
}

// A write refused at the publish step ends the job with that update's text.
TEST_F(QvClientFileTest, ARefusedWriteStopsAtItsUpdate) {
  const std::string failed = "Failed writing " + Folder() + kFileName;
  // One publish per update, in this order, so the prefix at index i belongs to the update refused
  // at publish i + 1.
  const std::string prefixes[] = {
      "TUpdateQvClientConfig.UpdateOperatingModeSection() Failed - ",
      "TUpdateQvClientConfig.UpdateConfirmationSection() Failed - ",
      "TUpdateQvClientConfig.UpdateAutomaticDcc() Failed - ",
      "TUpdateQvClientConfig.UpdateVX810comPort() Failed - ",
      "TUpdateQvClientConfig.SetConnectionInfo() Failed - ",
      "TUpdateQvClientConfig.UpdateFolders() Failed - ",
  };
  // These are static so that the lambda without captures can reach them.
  static int refused_at = 0, publishes = 0;
  for (int i = 0; i < 6; ++i) {
    refused_at = i + 1;
    publishes = 0;
    Write(kFileName, kQvClientConfig);
    {
      // Only the refused_at-th publish is refused; for example i = 2 refuses the third publish,
      // the one for the automatic DCC update.
      ScopedPublishHook refuse([](const std::string&) { return ++publishes != refused_at; });
      EXPECT_EQ(Run(Job::kUpdateQvClientFile), 1) << i;
    }
    EXPECT_EQ(run_.strErrorMessage, prefixes[i] + failed);
    // The count stops at the refused publish, so no later update tried to write.
    EXPECT_EQ(publishes, i + 1) << "nothing after it";
  }
}

TEST_F(QvClientFileTest, ThePaymentClientReadsTheResultBack) {
  next_.lOperatingMode = 1;
  next_.strComPort = "COM12";
  next_.bExternalSwipe = true;
  ASSERT_EQ(Run(Job::kUpdateQvClientFile), 0);
  qvclient::QVClientParms parms;
  // The payment client's own parser reads the written file, checking that the values and the
  // quoted folders read back.
  parms.SetSettingsFromConfigFile(Folder(), kFileName);
  EXPECT_EQ(static_cast<int>(parms.lOperatingMode), 1);
  EXPECT_EQ(parms.iComPort, 12);
  EXPECT_EQ(parms.iTallomaxComPort, 12);
  EXPECT_EQ(static_cast<int>(parms.lTallomaxOperatingMode), 1);
  EXPECT_EQ(parms.strIPAddress1, "192.168.1.1");
  EXPECT_EQ(parms.strIPAddress3, "192.168.1.3");
  EXPECT_EQ(parms.lPort1, 5000);
  EXPECT_EQ(parms.lPort3, 5002);
  EXPECT_TRUE(parms.bExternalSwipe);
  for (const std::string* folder :
       {&parms.strOfflineConfigFileLocation, &parms.strOfflineTransFileLocation,
        &parms.strConfirmFileLocation, &parms.strFuelConfigFileLocation,
        &parms.strEncryptionKeyFileLocation, &parms.strLogFilePath})
    EXPECT_EQ(*folder, Folder());
}

// ---- the key file ------------------------------------------------------------

class KeyFileTest : public JobsTest {
 protected:
  KeyFileTest() {
    Write("qvkeyfile_test.txt", "[KEY]\r\nKey=TEST\r\n");
    Write("qvkeyfile_live.txt", "[KEY]\r\nKey=LIVE\r\n");
    Write("qvkeyfile.txt", "[KEY]\r\nKey=OLD\r\n");
  }
};

TEST_F(KeyFileTest, TheChosenSwitchsKeyFileReplacesTheKeyFile) {
  // The true, false, true order makes each run replace the key file written by the run before.
  for (const bool test : {true, false, true}) {
    next_.bTestMode = test;
    ASSERT_EQ(Run(Job::kSetQvKeyFile), 0) << run_.strErrorMessage;
    EXPECT_EQ(Read("qvkeyfile.txt"),
              test ? Read("qvkeyfile_test.txt") : Read("qvkeyfile_live.txt"));
  }
  struct stat st;
  ASSERT_EQ(stat((app_ / "qvkeyfile.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(run_.strStatus, "");
  // No status is set and no log file is created, so this job writes no log.
  EXPECT_FALSE(Exists("MervascoConfig.log"));
}

TEST_F(KeyFileTest, AMissingCopyFailsAndKeepsTheKeyFile) {
  std::remove((app_ / "qvkeyfile_live.txt").c_str());
  next_.bTestMode = false;
  EXPECT_EQ(Run(Job::kSetQvKeyFile), 1);
  EXPECT_TRUE(run_.strErrorMessage.starts_with(
      "TConfigureMervasco.SetQvKeyFile() Failed - CopyFile() Failed - "))
      << run_.strErrorMessage;
  EXPECT_TRUE(run_.strErrorMessage.ends_with("No such file or directory")) << run_.strErrorMessage;
  // The failed copy leaves the old key file untouched.
  EXPECT_EQ(Read("qvkeyfile.txt"), "[KEY]\r\nKey=OLD\r\n");
}

// ---- the download profiles -----------------------------------------------------

constexpr char kFiveProfiles[] =
    "[GENERAL]\r\nProfilecount=5\r\n"
    "[PROFILE_1]\r\nProfileName=one\r\nWorkingFolder=/old/\r\n"
    "[PROFILE_2]\r\nProfileName=two\r\nTmsAppFolder=/old/apps/\r\n"
    "[PROFILE_3]\r\nProfileName=three\r\n"
    "[PROFILE_4]\r\nProfileName=four\r\nWorkingFolder=/four/\r\n"
    "[PROFILE_5]\r\nProfileName=five\r\nLogFilePath=/five/\r\n";

class ProfilesTest : public JobsTest {
 protected:
  ProfilesTest() { next_.strConfigFileLocation = app_path_; }
  std::vector<std::pair<std::string, std::string>> Section(std::string_view name) const {
    return platform::IniSnapshot(Read("TravokeClient.ini")).GetSection(name);
  }
};

TEST_F(ProfilesTest, TheFirstThreeProfilesPointAtTheProgramFolder) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // The run is made once over an existing file of five profiles and once with no file at all.
  for (const bool existing : {true, false}) {
    if (existing)
      Write("TravokeClient.ini", kFiveProfiles);
    else
      std::remove((app_ / "TravokeClient.ini").c_str());
    ASSERT_EQ(Run(Job::kUpdateTravokeProfiles), 0) << run_.strErrorMessage;
    const std::string work = Folder() + "work/";
    const std::string one = existing ? "one" : "", two = existing ? "two" : "",
                      three = existing ? "three" : "";
    // Without a file, the profiles get only the folder keys, in this order.
    Entries p1 = {{"WorkingFolder", work}, {"LogFilePath", Folder()}};
    Entries p2 = {{"WorkingFolder", work}, {"LogFilePath", Folder()}, {"TmsAppFolder", Folder()}};
    Entries p3 = p1;
    if (existing) {
      p1.insert(p1.begin(), {"ProfileName", "one"});
      // In an existing profile, the TmsAppFolder key keeps its place with the new folder, and the
      // other keys follow it.
      p2 = {{"ProfileName", "two"},
            {"TmsAppFolder", Folder()},
            {"WorkingFolder", work},
            {"LogFilePath", Folder()}};
      p3.insert(p3.begin(), {"ProfileName", "three"});
    }
    EXPECT_EQ(Section("PROFILE_1"), p1) << existing;
    EXPECT_EQ(Section("PROFILE_2"), p2) << existing;
    EXPECT_EQ(Section("PROFILE_3"), p3) << existing;
    if (existing) {
      // With an existing file, the count and profiles 4 and 5 are left as they were.
      EXPECT_EQ(Section("GENERAL"), (Entries{{"Profilecount", "5"}}));
      EXPECT_EQ(Section("PROFILE_4"),
                (Entries{{"ProfileName", "four"}, {"WorkingFolder", "/four/"}}));
      EXPECT_EQ(Section("PROFILE_5"),
                (Entries{{"ProfileName", "five"}, {"LogFilePath", "/five/"}}));
    } else {
      // With no file, no GENERAL entries are written.
      EXPECT_EQ(Section("GENERAL"), Entries{});
    }
  }
}

TEST_F(ProfilesTest, ARefusedWriteFailsWithItsText) {
  Write("TravokeClient.ini", kFiveProfiles);
  {
    // Every publish is refused, so the file is never replaced.
    ScopedPublishHook refuse([](const std::string&) { return false; });
    EXPECT_EQ(Run(Job::kUpdateTravokeProfiles), 1);
  }
  EXPECT_EQ(run_.strErrorMessage,
            "TConfigureMervasco.UpdateTravokeProfiles() Failed - Failed writing " + Folder() +
                "TravokeClient.ini");
  EXPECT_EQ(Read("TravokeClient.ini"), kFiveProfiles);
}

// ---- whole runs ------------------------------------------------------------------

constexpr char kFuelInfo[] = "[GENERAL]\r\nCount=1\r\n1=FuelCo,FC\r\n";

// A prepared program folder and an empty registry; the Tallomax helpers
// answer through the run's seams.
class WholeRunTest : public JobsTest {
 protected:
  WholeRunTest() {
    Write("fuelinfo.ini", kFuelInfo);
    Write("connectioninfo.ini", kConnections);
    Write("qvkeyfile_test.txt", "[KEY]\r\nKey=TEST\r\n");
    Write("qvkeyfile_live.txt", "[KEY]\r\nKey=LIVE\r\n");
    Write(kFileName, kQvClientConfig);
    Write("TravokeClient.ini", kFiveProfiles);
  }
  // The first seam answers with a fixed name; the second records the argument list of each helper
  // call and answers with nullopt.
  int32_t Configure(const Settings& current, Settings& next) {
    TcOnfigureMervasco run;
    run.SetTallomaxSeams(
        {[] { return std::optional<std::string>("TILL01"); },
         [this](const std::vector<std::string>& argv) -> std::optional<std::string> {
           helpers_.push_back(argv);
           return std::nullopt;
         }});
    const int32_t result = run.Configure(current, next, app_path_);
    error_ = run.strErrorMessage;
    return result;
  }
  // Every file of the program folder and the registry, by name.
  std::map<std::string, std::string> Files(const std::string& registry_root) const {
    std::map<std::string, std::string> files;
    for (const std::string& name : testsupport::FilesIn(app_.path()))
      if (name != "MervascoConfig.log") files[name] = Read(name);
    for (const std::string& name : testsupport::FilesIn(registry_root))
      files["registry/" + name] = testsupport::ReadText(registry_root + "/" + name);
    return files;
  }

  std::vector<std::vector<std::string>> helpers_;
  std::string error_;
  platform::ScopedFakeClock clock_;  // the stopped service's wait
};

TEST_F(WholeRunTest, ARunWritesEverythingAndASecondRunChangesNothing) {
  for (const char* device : {"VeriFone VX810", "VeriFone SC5000"}) {
    // Each device gets a fresh registry store, so the first run starts from empty settings.
    ccaddin::fakes::ScopedSettingsStore registry(/*create_key=*/false);
    // The configuration file is restored, because the previous device's runs rewrote it.
    Write(kFileName, kQvClientConfig);
    helpers_.clear();
    Settings wizard = testing::Wizard();
    wizard.strChipDeviceName = device;
    wizard.strMervascoID = "Test switch";
    wizard.bTestMode = true;
    wizard.strbaseCurrency = "EUR";

    Settings current(Settings::Edition::Configurator);
    current.ReadRegistry();
    Settings next = wizard;
    ASSERT_EQ(Configure(current, next), 0) << device << ": " << error_;
    const bool sc5000 = std::string(device) == "VeriFone SC5000";
    // Only the second device's run calls the helper, three times, for the database job.
    EXPECT_EQ(helpers_.size(), sc5000 ? 3u : 0u) << device << ": the database job";

    ccaddin::TRegistry store;
    std::string text;
    const std::pair<const char*, std::string> values[] = {
        {"ConfigFileLocation", Folder()},
        {"ConfigFileName", "QvClientConfig.ini"},
        {"ChipDeviceName", device},
        {"BaseCurrencyName", "European Euro"},
        {"BaseCurrencyExponent", "2"},
        {"Mode", "1"},
        {"RmsTill", "1"},
        {"MervascoID", "Test switch"},
    };
    for (const auto& [name, value] : values) {
      EXPECT_EQ(store.GetRegistryValue(ccaddin::kCcAddinRegistryKey, name, text), 0) << name;
      EXPECT_EQ(text, value) << device << ": " << name;
    }
    // The password is stored as a secret value rather than a plain one.
    EXPECT_EQ(store.GetSecretValue(ccaddin::kCcAddinRegistryKey, "QuorvanePassword", text), 0);
    EXPECT_EQ(text, "brovy");
    EXPECT_EQ(Read("qvkeyfile.txt"), Read("qvkeyfile_test.txt"));
    const platform::IniSnapshot config(Read(kFileName));
    EXPECT_EQ(config.Find("TALLOMAX", "TXOperatingMode"), sc5000 ? "0" : "1");
    EXPECT_EQ(config.Find("TCPIP COMMUNICATIONS", "IPAddress1"), "10.0.0.1");
    EXPECT_EQ(config.Find("ENCRYPTION", "KeyFileLocation"), Folder());
    const platform::IniSnapshot profiles(Read("TravokeClient.ini"));
    EXPECT_EQ(profiles.Find("PROFILE_2", "TmsAppFolder"), Folder());
    EXPECT_EQ(store.GetRegistryValue(
                  "SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Hooks\\",
                  "Count", text),
              0);
    EXPECT_EQ(text, "2");

    // The same choices again, from the settings as stored now.
    const std::map<std::string, std::string> before = Files(registry.root());
    Settings stored(Settings::Edition::Configurator);
    stored.ReadRegistry();
    next = wizard;
    helpers_.clear();
    // The second run starts from what the first run stored and repeats the same choices.
    ASSERT_EQ(Configure(stored, next), 0) << device << ": " << error_;
    EXPECT_EQ(Files(registry.root()), before) << device << ": every file but the log as it was";
    EXPECT_EQ(helpers_.size(), 0u) << device << ": no database job";
    const std::vector<std::string> lines = LogLines();
    // The log must say exactly once that the registry was not changed, and it must end with the
    // closing line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No changes made to the registry"), 1)
        << device;
    EXPECT_EQ(lines.back(), "Ending Mervasco Configuration");
    // The log is removed so the next device's run starts a fresh one.
    std::remove((app_ / "MervascoConfig.log").c_str());
  }
}

}  // namespace
}  // namespace mervascoconfig
