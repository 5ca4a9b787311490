/*
 * Tests TTravokeClientConfig against a real profile file in a fresh temporary folder. Each test
 * writes INI text with CRLF line ends and calls the class with the folder path. It then reads keys
 * back through platform::GetProfileString and GetProfileSection, so what lands in the file is
 * checked apart from the class's own reader. The cases cover a round trip of every key, how values
 * are parsed, failure codes and message prefixes, numbering of new profiles, the single-key
 * setters, a file name in another letter case, the profile and application lists, the platform
 * table, upload file bits and two threads saving at once.
 */
#include "download_client/profile/travoke_client_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ini_profile.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// Lines as a Windows tool writes them.
std::string IniText(const std::vector<std::string>& lines) {
  // Every line ends in "\r\n", the last one included, so the class must read lines that carry a
  // carriage return.
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Every key of a profile, in the order the class writes them, with values
// that come back unchanged.
const std::vector<std::pair<std::string, std::string>> kFullProfile = {
    {"ProfileName", "Shop 12 pass-through"},
    {"Mode", "2"},
    {"WorkingFolder", "/var/lib/travoke/work"},
    {"PlatformName", "VX520"},
    {"DownloadType", "F"},
    {"ApplicationID", "EFTAPP"},
    {"TerminalID", "T0001"},
    {"PTID", "PT42"},
    {"EpromID", "EP7"},
    {"BlockSize", "1024"},
    {"FolderPerDownloadAttempt", "TRUE"},
    {"DeleteFolderAfterDownloadAttempt", "FALSE"},
    {"ScriptFileName", "after.sh"},
    {"ExecuteScriptFile", "TRUE"},
    {"MemorySize", "4096"},
    {"TmsAppListFile", "applist.txt"},
    {"TmsAppFolder", "/var/lib/travoke/tms"},
    {"LogFilePath", "/var/log/travoke"},
    {"LogFileName", "travoke.log"},
    {"LoggingEnabled", "TRUE"},
    {"LogControlPackets", "FALSE"},
    {"LogProcessingPackets", "TRUE"},
    {"ServerMode", "1"},
    {"ServerIPAddress1", "10.0.0.1"},
    {"ServerIPAddress2", "10.0.0.2"},
    {"ServerIPAddress3", "10.0.0.3"},
    {"ServerPortNo1", "7001"},
    {"ServerPortNo2", "7002"},
    {"ServerPortNo3", "7003"},
    {"ServerBlockedSocket", "TRUE"},
    {"ServerComPort", "3"},
    {"ServerBaudRate", "9600"},
    {"ServerParity", "ODD"},
    {"ServerDatabits", "7"},
    {"ServerStopbit", "2"},
    {"ServerFlowControl", "2"},
    {"ServerConnectTimeout", "30"},
    {"ClientMode", "1"},
    {"ClientIPAddress1", "192.168.1.1"},
    {"ClientIPAddress2", "192.168.1.2"},
    {"ClientIPAddress3", "192.168.1.3"},
    {"ClientPortNo1", "8001"},
    {"ClientPortNo2", "8002"},
    {"ClientPortNo3", "8003"},
    {"ClientBlockedSocket", "FALSE"},
    {"ClientComPort", "12"},
    {"ClientBaudRate", "57600"},
    {"ClientParity", "NONE"},
    {"ClientDatabits", "8"},
    {"ClientStopbit", "1.5"},
    {"ClientFlowControl", "1"},
    {"ClientConnectTimeout", "45"},
    {"ReadPacketAttempts", "3"},
    {"SendPacketAttempts", "4"},
    {"CharTimeout", "5"},
    {"ConnectAttempts", "6"},
    {"ReadPacketTimeout", "60"},
    {"ConfigTitle", "Config A"},
    {"ReleaseTitle", "Release 3.1"},
    {"Autobaud", "TRUE"},
    {"InjectPublicKeyFile", "TRUE"},
    {"PublicKeyFileLocation", "/etc/travoke/keys"},
    {"PassThruType", "1"},
    {"UploadFileTypes", "3"},
};

class TravokeClientConfigTest : public ::testing::Test {
 protected:
  // The file the class is expected to open when given only the folder.
  std::string Path() const { return folder_ / "TravokeClient.ini"; }
  void WriteIni(const std::vector<std::string>& lines) { WriteText(Path(), IniText(lines)); }
  // Reads one key without going through the class; "<missing>" tells an absent key apart from an
  // empty value, and 10000 matches kReadBufferSize.
  std::string Value(const std::string& section, const std::string& key) const {
    return platform::GetProfileString(section, key, "<missing>", 10000, Path());
  }

  // Each test gets its own folder_ and a default config_, so no file or property carries over from
  // another test.
  TempFolder folder_;
  TTravokeClientConfig config_;
};

TEST_F(TravokeClientConfigTest, EveryKeyIsReadAndWrittenBackUnchanged) {
  // Profile 1 holds all 64 keys of kFullProfile in the listed order, and Profilecount is 1.
  std::vector<std::string> lines = {"[GENERAL]", "Profilecount=1", "[PROFILE_1]"};
  for (const auto& [key, value] : kFullProfile) lines.push_back(key + "=" + value);
  WriteIni(lines);

  // "DownloadType=F" must load as lDownloadType 0 (full), and "ServerStopbit=2" as the double 2.
  ASSERT_EQ(config_.GetConfiguration(folder_.path(), 1), 0) << config_.strErrorMessage;
  EXPECT_EQ(config_.strProfileName, "Shop 12 pass-through");
  EXPECT_EQ(config_.lOperatingMode, 2);
  EXPECT_EQ(config_.lDownloadType, 0);
  EXPECT_TRUE(config_.bServerBlockedSocket);
  EXPECT_EQ(config_.iClientComPort, 12);
  EXPECT_EQ(config_.dClientStopBit, 1.5);
  EXPECT_EQ(config_.dServerStopBit, 2);
  EXPECT_EQ(config_.strClientIPAddress3, "192.168.1.3");
  EXPECT_EQ(config_.lUploadFileType, 3);
  EXPECT_TRUE(config_.bAutoBaud);

  // Written as profile 2, the section holds the same keys, values and order.
  ASSERT_EQ(config_.SaveConfiguration(folder_.path(), 2, false), 0) << config_.strErrorMessage;
  // The whole section is compared as a list of pairs, so each key's spelling and order and each
  // value's written form ("F", "TRUE", "1.5") must match what was read.
  EXPECT_EQ(platform::GetProfileSection("PROFILE_2", Path()), kFullProfile);
  // Saving into number 2 without bNewProfile leaves Profilecount at 1, even though 2 is beyond it.
  EXPECT_EQ(Value("GENERAL", "Profilecount"), "1") << "an existing number is not counted";
  // Only a save with bNewProfile sets lNewProfileId.
  EXPECT_EQ(config_.lNewProfileId(), 0);

  // A fresh object reads profile 2, which shows the class can read what it writes.
  TTravokeClientConfig again;
  ASSERT_EQ(again.GetConfiguration(folder_.path(), 2), 0);
  EXPECT_EQ(again.strTmsAppFolder, config_.strTmsAppFolder);
  EXPECT_EQ(again.bServerBlockedSocket, true);
}

TEST_F(TravokeClientConfigTest, MissingFileGivesEmptyValuesAndPartialDownload) {
  // These non-default values show that a load overwrites each property even when its key is
  // absent.
  config_.strProfileName = "old";
  config_.lServerBaudRate = 9600;
  config_.bLoggingEnabled = true;
  config_.dClientStopBit = 1.5;
  config_.lDownloadType = 0;

  // With no file the load still succeeds; each key reads as empty, and an empty DownloadType is
  // not "F", so it counts as partial (1).
  ASSERT_EQ(config_.GetConfiguration(folder_.path(), 1), 0);
  EXPECT_EQ(config_.strProfileName, "");
  EXPECT_EQ(config_.lServerBaudRate, 0);
  EXPECT_FALSE(config_.bLoggingEnabled);
  EXPECT_EQ(config_.dClientStopBit, 0);
  EXPECT_EQ(config_.lDownloadType, 1);
}

// Each row is one line of PROFILE_1 and the property it must produce. DownloadType is trimmed and
// matched without regard to case, flags ignore case but are not trimmed, WorkingFolder is trimmed
// while PlatformName and ConfigTitle keep their blanks, and a number that does not parse, or does
// not fit in 16 bits, reads as 0.
TEST_F(TravokeClientConfigTest, ValueForms) {
  struct Case {
    const char* line;
    std::function<bool(const TTravokeClientConfig&)> check;
    const char* why;
  } cases[] = {
      {"DownloadType=f", [](auto& c) { return c.lDownloadType == 0; }, "full in lower case"},
      {"DownloadType=\" F \"", [](auto& c) { return c.lDownloadType == 0; }, "full with blanks"},
      {"DownloadType=Full", [](auto& c) { return c.lDownloadType == 1; }, "anything else partial"},
      {"LoggingEnabled=True", [](auto& c) { return c.bLoggingEnabled; }, "flag in mixed case"},
      {"LoggingEnabled=1", [](auto& c) { return !c.bLoggingEnabled; }, "1 is not TRUE"},
      {"LoggingEnabled=yes", [](auto& c) { return !c.bLoggingEnabled; }, "yes is not TRUE"},
      {"LoggingEnabled=\" TRUE\"", [](auto& c) { return !c.bLoggingEnabled; }, "not trimmed"},
      {"WorkingFolder=\"  /work  \"", [](auto& c) { return c.strWorkingFolder == "/work"; },
       "trimmed text"},
      {"PlatformName=\" VX 520 \"", [](auto& c) { return c.strPlatformName == " VX 520 "; },
       "untrimmed text"},
      {"ConfigTitle=\" A \"", [](auto& c) { return c.strConfigTitle == " A "; }, "untrimmed text"},
      {"Mode=\" 3 \"", [](auto& c) { return c.lOperatingMode == 3; }, "number with blanks"},
      {"BlockSize=12abc", [](auto& c) { return c.lBlockSize == 0; }, "bad number reads 0"},
      {"ServerDatabits=40000", [](auto& c) { return c.iServerDatabits == 0; },
       "16-bit overflow reads 0"},
      {"ClientStopbit=1.5", [](auto& c) { return c.dClientStopBit == 1.5; }, "double"},
  };
  // The file is rewritten with only the row's line, and a fresh object loads it, so no property is
  // left over from an earlier row.
  for (const auto& c : cases) {
    WriteIni({"[PROFILE_1]", c.line});
    TTravokeClientConfig config;
    ASSERT_EQ(config.GetConfiguration(folder_.path(), 1), 0) << c.why;
    EXPECT_TRUE(c.check(config)) << c.line << ": " << c.why;
  }
}

// Unlike ServerDatabits=40000, which reads as 0, a ServerComPort that overflows 16 bits fails the
// whole load with "Overflow". Keys load in file order, so one before it is already set and one
// after it is never reached.
TEST_F(TravokeClientConfigTest, ComPortBeyond16BitsStopsTheLoad) {
  WriteIni(
      {"[PROFILE_1]", "ServerBlockedSocket=TRUE", "ServerComPort=40000", "ServerBaudRate=9600"});
  config_.lServerBaudRate = 1200;

  EXPECT_EQ(config_.GetConfiguration(folder_.path(), 1), 1);
  EXPECT_EQ(config_.lErrorCode, 1000000);
  EXPECT_EQ(config_.strErrorMessage, "TTravokeClientConfig.GetConfiguration() Failed - Overflow");
  EXPECT_TRUE(config_.bServerBlockedSocket) << "read before the failure";
  EXPECT_EQ(config_.lServerBaudRate, 1200) << "not reached";
}

// With bNewProfile the 99 is ignored. With no file the count reads as 0, so the profile gets
// number 1 and Profilecount becomes 1.
TEST_F(TravokeClientConfigTest, NewProfileTakesTheNextNumber) {
  config_.strProfileName = "first";
  ASSERT_EQ(config_.SaveConfiguration(folder_.path(), 99, true), 0);
  EXPECT_EQ(config_.lNewProfileId(), 1);
  EXPECT_EQ(Value("GENERAL", "Profilecount"), "1");
  EXPECT_EQ(Value("PROFILE_1", "ProfileName"), "first");
  EXPECT_EQ(Value("PROFILE_99", "ProfileName"), "<missing>");

  // Profilecount=3 with no profile sections still puts the next new profile at 4; the number comes
  // from the count, not from existing sections.
  WriteIni({"[GENERAL]", "Profilecount=3"});
  config_.strProfileName = "fourth";
  ASSERT_EQ(config_.SaveConfiguration(folder_.path(), 1, true), 0);
  EXPECT_EQ(config_.lNewProfileId(), 4);
  EXPECT_EQ(Value("GENERAL", "Profilecount"), "4");
  EXPECT_EQ(Value("PROFILE_4", "ProfileName"), "fourth");
  // The counted profile comes back in the list of names.
  std::vector<std::string> names;
  int32_t count = 0;
  // The name list has one entry per counted profile, and profiles with no section give empty
  // names.
  ASSERT_EQ(config_.GetProfileNamesAndCount(folder_.path(), names, count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(names, (std::vector<std::string>{"", "", "", "fourth"}));
}

// A value the file cannot hold is reported, and a new profile is not counted.
TEST_F(TravokeClientConfigTest, UnwritableValueFailsTheSave) {
  WriteIni({"[GENERAL]", "Profilecount=1"});
  // CR LF cannot be held in one INI value, so this must fail instead of writing a second line.
  config_.strConfigTitle = "two\r\nlines";

  EXPECT_EQ(config_.SaveConfiguration(folder_.path(), 1, true), 1);
  EXPECT_EQ(config_.lErrorCode, 1000000);
  EXPECT_EQ(config_.strErrorMessage.rfind("TTravokeClientConfig.SaveConfiguration() Failed - ", 0),
            0u)
      << config_.strErrorMessage;
  // The message names the key that could not be written.
  EXPECT_NE(config_.strErrorMessage.find("ConfigTitle"), std::string::npos);
  // A failed new-profile save neither bumps Profilecount, nor writes any key of PROFILE_2, nor
  // sets lNewProfileId.
  EXPECT_EQ(Value("GENERAL", "Profilecount"), "1");
  EXPECT_EQ(Value("PROFILE_2", "ProfileName"), "<missing>") << "nothing of the profile is written";
  EXPECT_EQ(config_.lNewProfileId(), 0);
}

// The setters change only the file; properties loaded earlier keep their old values.
TEST_F(TravokeClientConfigTest, SingleKeySettersWriteTheFileOnly) {
  WriteIni({"[PROFILE_2]", "ClientComPort=1", "ServerComPort=1", "ClientBaudRate=1200"});
  ASSERT_EQ(config_.GetConfiguration(folder_.path(), 2), 0);

  // One call sets both ClientComPort and ServerComPort.
  config_.SetComPortForProfile(folder_.path(), 2, 5);
  config_.SetBaudRateForProfile(folder_.path(), 2, 19200);
  config_.SetTravokeTerminalIdForProfile(folder_.path(), 2, "TRV9");
  config_.SetApplicationForProfile(folder_.path(), 2, "APP2");

  EXPECT_EQ(Value("PROFILE_2", "ClientComPort"), "5");
  EXPECT_EQ(Value("PROFILE_2", "ServerComPort"), "5");
  EXPECT_EQ(Value("PROFILE_2", "ClientBaudRate"), "19200");
  EXPECT_EQ(Value("PROFILE_2", "TerminalID"), "TRV9");
  EXPECT_EQ(Value("PROFILE_2", "ApplicationID"), "APP2");
  EXPECT_EQ(config_.iClientComPort, 1);
  EXPECT_EQ(config_.lClientBaudRate, 1200);
  EXPECT_EQ(config_.strTerminalId, "");
}

// A value the file cannot hold is refused whole: the file stays byte for
// byte as it was (no second line slips in as a key of its own) and the
// setter's failure is kept for the caller to see.
TEST_F(TravokeClientConfigTest, SettersRefuseValuesTheFileCannotHold) {
  // Each value tries to slip in a line that would read as a key of its own, such as
  // ExecuteScriptFile or ScriptFileName.
  const struct {
    const char* method;
    std::function<void(TTravokeClientConfig&, const std::string&)> set;
  } cases[] = {
      {"SetTravokeTerminalIdForProfile",
       [](auto& c, const std::string& folder) {
         c.SetTravokeTerminalIdForProfile(folder, 1, "T1\r\nExecuteScriptFile=TRUE");
       }},
      {"SetApplicationForProfile",
       [](auto& c, const std::string& folder) {
         c.SetApplicationForProfile(folder, 1, "APP\nScriptFileName=evil.sh");
       }},
      {"SetTravokeTerminalIdForProfile",
       [](auto& c, const std::string& folder) {
         // Built with an explicit length of 4 so the NUL stays inside the string instead of ending
         // a C string.
         c.SetTravokeTerminalIdForProfile(folder, 1, std::string("T1\0X", 4));
       }},
  };
  WriteIni({"[PROFILE_1]", "TerminalID=T0", "ApplicationID=A0", "ExecuteScriptFile=FALSE"});
  // Taken once before the loop, so a row that changed the file would also fail every later row.
  const std::string before = ReadText(Path());
  for (const auto& c : cases) {
    TTravokeClientConfig config;
    c.set(config, folder_.path());
    // The setters return nothing, so the only signs of refusal are the file left unchanged and
    // lErrorCode and strErrorMessage set on that object.
    EXPECT_EQ(ReadText(Path()), before) << c.method;
    EXPECT_EQ(config.lErrorCode, 1000000) << c.method;
    const std::string prefix = std::string("TTravokeClientConfig.") + c.method + "() Failed - ";
    EXPECT_EQ(config.strErrorMessage.rfind(prefix, 0), 0u) << config.strErrorMessage;
    // The prefix alone is not enough; a reason must follow it.
    EXPECT_GT(config.strErrorMessage.size(), prefix.size()) << "with the reason";
  }
}

// A file spelled as a Windows tool writes it is the profile file: read,
// saved and updated in place, with no second file beside it.
TEST_F(TravokeClientConfigTest, FileInAnotherLetterCaseIsUpdatedInPlace) {
  // Only a lower-case file exists; the class must use it rather than create "TravokeClient.ini"
  // beside it.
  const std::string lower = folder_ / "travokeclient.ini";
  WriteText(lower, IniText({"[GENERAL]", "Profilecount=1", "[PROFILE_1]", "ProfileName=Lower",
                            "TerminalID=T0"}));

  ASSERT_EQ(config_.GetConfiguration(folder_.path(), 1), 0) << config_.strErrorMessage;
  EXPECT_EQ(config_.strProfileName, "Lower");
  config_.strProfileName = "Saved";
  ASSERT_EQ(config_.SaveConfiguration(folder_.path(), 1, false), 0) << config_.strErrorMessage;
  // A new-profile save from id 0 takes the count from 1 to 2, which is why profile 2 and
  // Profilecount=2 are checked below.
  ASSERT_EQ(config_.SaveConfiguration(folder_.path(), 0, true), 0) << config_.strErrorMessage;
  config_.SetTravokeTerminalIdForProfile(folder_.path(), 1, "T9");
  config_.SetComPortForProfile(folder_.path(), 1, 4);
  // The setters report failure only through lErrorCode, so 0 here means all four writes succeeded.
  EXPECT_EQ(config_.lErrorCode, 0) << config_.strErrorMessage;

  std::vector<std::string> files;
  // Exactly one .ini file, still in lower case, proves that no save or setter created a second
  // file.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    if (entry.path().extension() == ".ini") files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"travokeclient.ini"});
  const auto keys = [&](const std::string& section) {
    return platform::GetProfileSection(section, lower);
  };
  // The section had two keys; a save writes all 64, and the later setters only replace existing
  // keys.
  EXPECT_EQ(keys("PROFILE_1").size(), 64u);
  EXPECT_EQ(platform::GetProfileString("PROFILE_1", "ProfileName", "", 100, lower), "Saved");
  EXPECT_EQ(platform::GetProfileString("PROFILE_1", "TerminalID", "", 100, lower), "T9");
  EXPECT_EQ(platform::GetProfileString("PROFILE_1", "ServerComPort", "", 100, lower), "4");
  EXPECT_EQ(platform::GetProfileString("GENERAL", "Profilecount", "", 100, lower), "2");
  EXPECT_EQ(keys("PROFILE_2").size(), 64u);
}

TEST_F(TravokeClientConfigTest, ProfileNamesFollowTheCount) {
  // The stale entry and -1 show that the method replaces both outputs rather than adding to them.
  std::vector<std::string> names = {"stale"};
  int32_t count = -1;
  WriteIni({"[GENERAL]", "Profilecount=2", "[PROFILE_1]", "ProfileName=Main"});
  ASSERT_EQ(config_.GetProfileNamesAndCount(folder_.path(), names, count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names, (std::vector<std::string>{"Main", ""}));

  // A negative count gives 0 profiles and an empty list, not a failure.
  WriteIni({"[GENERAL]", "Profilecount=-3"});
  ASSERT_EQ(config_.GetProfileNamesAndCount(folder_.path(), names, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(names.empty());

  // A damaged count fails at once instead of listing a billion names; what
  // the caller held stays.
  WriteIni({"[GENERAL]", "Profilecount=1000000000", "[PROFILE_1]", "ProfileName=Main"});
  names = {"kept"};
  count = 1;
  EXPECT_EQ(config_.GetProfileNamesAndCount(folder_.path(), names, count), 1);
  EXPECT_EQ(config_.lErrorCode, 1000000);
  EXPECT_EQ(config_.strErrorMessage,
            "TTravokeClientConfig.GetProfileNamesAndCount() Failed - Out of memory");
  // On failure the caller's list and count are left as they were.
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_EQ(count, 1);
}

TEST_F(TravokeClientConfigTest, ApplicationsEndAtTheFirstEmptyValue) {
  // Quoted blanks in key 2 are a non-empty value kept untrimmed; key 4 is absent, so reading stops
  // there and key 5 is never read.
  WriteIni({"[APPLICATION]", "1=EFT", "2=\"  \"", "3=LOYALTY", "5=AFTER GAP"});
  std::vector<std::string> apps;
  int32_t count = 0;
  ASSERT_EQ(config_.ReadApplications(folder_.path(), apps, count), 0);
  EXPECT_EQ(count, 3) << "blanks count as a value";
  EXPECT_EQ(apps, (std::vector<std::string>{"EFT", "  ", "LOYALTY"}));
}

TEST_F(TravokeClientConfigTest, PlatformTable) {
  // Only entries 1, 2 and 5 become platforms. Entries 3, 4 and 6 are skipped without ending the
  // scan, and the absent key 7 ends it, so entry 8 is never read. In entry 2 the name is trimmed
  // and the empty id between the two colons is dropped.
  WriteIni({"[PLATFORMS]", "1=VX520,A:B,X", "2=  P2 , A::B , Y:Z  ", "3=P3,A,", "4=P4,A",
            "5=P5,\"\"\" \"\"\",X", "6=P6,\"unclosed,X", "8=AFTER GAP,A,X"});
  // A second read gives the same three platforms, so GetPlatforms rebuilds the table rather than
  // appending to it.
  for (int round = 0; round < 2; ++round) {  // a second read gives the same table
    config_.GetPlatforms(folder_.path());
    ASSERT_EQ(config_.lPlatformCount(), 3);
    EXPECT_EQ(config_.GetPlatFormName(0), "VX520");
    EXPECT_EQ(config_.GetEpromCount(0), 2);
    EXPECT_EQ(config_.GetEpromName(0, 1), "B");
    EXPECT_EQ(config_.GetApplicationCount(0), 1);
    EXPECT_EQ(config_.GetApplicationName(0, 0), "X");

    EXPECT_EQ(config_.GetPlatFormName(1), "P2");
    EXPECT_EQ(config_.GetEpromCount(1), 2) << "A::B holds two ids";
    EXPECT_EQ(config_.GetApplicationName(1, 1), "Z");

    EXPECT_EQ(config_.GetPlatFormName(2), "P5");
    EXPECT_EQ(config_.GetEpromCount(2), 0) << "a field of blanks gives no ids";
    EXPECT_EQ(config_.GetApplicationCount(2), 1);
  }
  // Indexes past the end or negative give "" or 0 instead of failing.
  EXPECT_EQ(config_.GetPlatFormName(3), "");
  EXPECT_EQ(config_.GetPlatFormName(-1), "");
  EXPECT_EQ(config_.GetEpromCount(7), 0);
  EXPECT_EQ(config_.GetEpromName(0, 2), "");
  EXPECT_EQ(config_.GetApplicationName(9, 0), "");
}

TEST(TravokeClientConfig, UploadFileTypes) {
  TTravokeClientConfig config;
  // Types 1 and 2 are OR-ed into bits 0 and 1 to give 3; 7 is not a known type and changes
  // nothing; 0 clears everything back to "all files".
  config.AddUploadFileType(1);
  EXPECT_EQ(config.lUploadFileType, 1);
  config.AddUploadFileType(2);
  EXPECT_EQ(config.lUploadFileType, 3);
  config.AddUploadFileType(7);
  EXPECT_EQ(config.lUploadFileType, 3);
  config.AddUploadFileType(0);
  EXPECT_EQ(config.lUploadFileType, 0);
}

// Two programs saving different profiles at once lose none of each other's keys.
TEST_F(TravokeClientConfigTest, ConcurrentSavesOfTwoProfilesKeepBoth) {
  // Each thread uses its own object; only the file is shared.
  auto save = [this](int32_t id) {
    TTravokeClientConfig config;
    config.strProfileName = "profile " + std::to_string(id);
    config.lUploadFileType = id;
    EXPECT_EQ(config.SaveConfiguration(folder_.path(), id, false), 0) << config.strErrorMessage;
  };
  // Each save rewrites the whole file, so one save must not be built on a copy read before the
  // other save landed, or one profile's section would be lost.
  std::thread first(save, 1);
  std::thread second(save, 2);
  first.join();
  second.join();
  for (int32_t id : {1, 2}) {
    const auto keys = platform::GetProfileSection("PROFILE_" + std::to_string(id), Path());
    // Both sections must hold all 64 keys and each its own UploadFileTypes, so neither save
    // overwrote the other.
    EXPECT_EQ(keys.size(), 64u);
    EXPECT_EQ(Value("PROFILE_" + std::to_string(id), "UploadFileTypes"), std::to_string(id));
  }
}

}  // namespace
}  // namespace travoke
