/*
 * Tests the module's shared functions against files in one temporary folder. Each fixture test
 * starts with a fresh shared configuration that has filtering on. TearDown resets the whole
 * process state and wipes the saved secrets, so no status, log, configuration or password carries
 * over to the next test. The tests cover error filtering and retry-error matching from
 * "FilterError.ini", status localisation and the status file, file operations that retry and log
 * each failure, the saved login and card data, the configuration flags, and the text functions.
 */
#include "payment_client/link/qvclient_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "common/failure.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace qvclient::QVClient {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

// A shared configuration whose error filter, status and configuration
// folders are one temporary folder.
class QVClientModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State().oParms = std::make_unique<QVClientParms>();
    parms().bFilterErrors = true;
    parms().strFilterErrorFilePath = dir_.path();
    parms().strConfigFileLocation = dir_.path();
    parms().strStatusFileLocation = dir_.path() + "/";
  }
  void TearDown() override {
    // Replacing the whole ModuleState drops the configuration, log, controller, status and POS
    // features together. The saved password and card data are not members of ModuleState, so they
    // need their own wipe on the next line.
    State() = ModuleState{};
    gWipeSavedSecrets();
  }
  QVClientParms& parms() { return *State().oParms; }
  void FilterFile(const std::string& text) { WriteText(dir_ / "FilterError.ini", text); }

  testsupport::TempFolder dir_;
};

TEST_F(QVClientModuleTest, FilterErrorTable) {
  // 30073 is not a listed server error: the lists hold [3007] and [300730], which differ from it,
  // so only its family's alternate message applies. List10 is still searched although List3 to
  // List9 are missing.
  FilterFile(
      "[ALTERNATE MESSAGES]\r\n300=Switch unavailable\r\n5=never\r\n"
      "[SERVER ERRORS]\r\nList1=[30001][3007][300730]\r\nList10=x[30074]y\r\nList2=[5]\r\n");
  struct Case {
    bool filter;
    int32_t code;
    int32_t code_out;
    const char* text_out;
    const char* why;
  } cases[] = {
      {false, 30073, 30073, "switch text", "filtering off"},
      {true, 30073, 30073, "Switch unavailable", "family 300 has an alternate message"},
      {true, 30001, 99999, "Switch unavailable", "listed server error"},
      {true, 30074, 99999, "Switch unavailable", "found in the tenth list"},
      {true, 5, 5, "switch text", "single digit: no family, no server error"},
      {true, 30173, 30173, "switch text", "family without a message"},
  };
  for (const auto& c : cases) {
    parms().bFilterErrors = c.filter;
    // Each case starts from -1 and "unset", so an output the function never wrote would show as a
    // failure.
    int32_t code = -1;
    std::string text = "unset";
    gFilterError(c.code, "switch text", code, text);
    EXPECT_EQ(code, c.code_out) << c.why;
    EXPECT_EQ(text, c.text_out) << c.why;
  }

  // The caller's own properties as inputs and outputs.
  int32_t code = 30001;
  std::string text = "switch text";
  // The outputs are the same variables as the inputs. 30001 still becomes 99999 with the family
  // text, so the function reads its inputs correctly even when they alias its outputs.
  gFilterError(code, text, code, text);
  EXPECT_EQ(code, 99999);
  EXPECT_EQ(text, "Switch unavailable");
}

TEST_F(QVClientModuleTest, FilterErrorWithoutItsFile) {
  int32_t code = 0;
  std::string text;
  gFilterError(30073, "t", code, text);
  EXPECT_EQ(code, 30073);
  EXPECT_EQ(text, "t");
  // The file now lists 30073, but with an empty folder path it is not read, so the code comes back
  // unchanged.
  parms().strFilterErrorFilePath = "";
  FilterFile("[SERVER ERRORS]\r\nList1=[30073]\r\n");
  gFilterError(30073, "t", code, text);
  EXPECT_EQ(code, 30073) << "empty folder";
  State().oParms.reset();
  gFilterError(30073, "t", code, text);
  EXPECT_EQ(code, 30073) << "no shared configuration";
}

// A code matches a retry error by its hundreds, rounded with halves to the
// even number; keys missing up to NumRetryErrors read as 0.
TEST_F(QVClientModuleTest, RetryErrorsMatchByRoundedHundreds) {
  // Worked example: 30073/100 is 300.73, which rounds to 301. So 30149 (301.49) matches, while
  // 30150 (301.5) rounds to the even 302 and does not.
  struct Case {
    const char* file;
    int32_t code;
    bool retry;
    const char* why;
  } cases[] = {
      {"NumRetryErrors=1\r\nRetryError1=30073", 30073, true, "301"},
      {"NumRetryErrors=1\r\nRetryError1=30073", 30051, true, "300.51 rounds to 301"},
      {"NumRetryErrors=1\r\nRetryError1=30073", 30050, false, "300.5 rounds to the even 300"},
      {"NumRetryErrors=1\r\nRetryError1=30073", 30150, false, "301.5 rounds to 302"},
      {"NumRetryErrors=1\r\nRetryError1=30073", 30149, true, "301.49"},
      {"NumRetryErrors=1\r\nRetryError1=30150", 30250, true, "302.5 and 301.5 both give 302"},
      {"NumRetryErrors=1\r\nRetryError1=30150", 30249, true, "302.49 rounds to 302"},
      {"NumRetryErrors=1\r\nRetryError1=30150", 30251, false, "302.51 rounds to 303"},
      {"NumRetryErrors=1\r\nRetryError1=30150", 30100, false, "301 is 30150's hundreds truncated"},
      {"NumRetryErrors=2\r\nRetryError1=1\r\nRETRYERROR2=30073", 30100, true, "any case"},
      {"NumRetryErrors=1\r\nRetryError2=30073", 30073, false, "beyond the count"},
      {"NumRetryErrors=0\r\nRetryError1=30073", 30073, false, "none counted"},
      {"RetryError1=30073", 30073, false, "no count"},
      {"NumRetryErrors=x\r\nRetryError1=30073", 30073, false, "a count that is no number"},
      {"NumRetryErrors=2\r\nRetryError1=30073", 49, true, "RetryError2 missing reads as 0"},
      {"NumRetryErrors=2\r\nRetryError1=30073", 50, true, "0.5 rounds to 0"},
      {"NumRetryErrors=2\r\nRetryError1=30073", -50, true, "-0.5 rounds to 0"},
      {"NumRetryErrors=2\r\nRetryError1=30073", 51, false, "0.51 rounds to 1"},
      {"NumRetryErrors=2\r\nRetryError1=30073\r\nRetryError2=5", 49, true, "5 reads as 0"},
      {"NumRetryErrors=2\r\nRetryError1=30073\r\nRetryError2=900", 49, false, "all present"},
      {"NumRetryErrors=2\r\nRetryError1=30073\r\nRetryError02=900", 49, true, "02 is no key"},
      {"NumRetryErrors=1\r\nRetryError1=x", 20, true, "a value that is no number reads as 0"},
      {"NumRetryErrors=2147483647\r\nRetryError1=30073", 30073, true, "the largest count"},
      {"NumRetryErrors=2147483647\r\nRetryError1=30073", 20000, false, "the largest count"},
      {"NumRetryErrors=2147483647\r\nRetryError1=30073", 0, true, "2147483646 keys missing"},
  };
  for (const Case& c : cases) {
    FilterFile(std::string("[RETRY ERRORS]\r\n") + c.file + "\r\n");
    // The largest count has 2147483646 missing keys that each read as 0. Finishing within five
    // seconds shows the section is parsed once rather than once per counted key.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(gIsRetryError(c.code), c.retry) << c.code << ": " << c.why;
    // One read of the section, whatever the count says.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.why;
  }

  FilterFile(
      "[RETRY ERRORS]\r\nNumRetryErrors=1\r\nRetryError1=30073\r\n"
      "RetryDeclinedLogin=true\r\nLoginOnRetry=yes\r\n");
  EXPECT_TRUE(gRetryDeclinedLogin());
  EXPECT_FALSE(gLoginOnRetry());
  // The file is unchanged, yet with filtering off both the retry test and RetryDeclinedLogin
  // answer false.
  parms().bFilterErrors = false;
  EXPECT_FALSE(gIsRetryError(30073));
  EXPECT_FALSE(gRetryDeclinedLogin());
  parms().bFilterErrors = true;
  parms().strFilterErrorFilePath = "";
  EXPECT_FALSE(gIsRetryError(30073));
}

TEST_F(QVClientModuleTest, StatusIsLocalisedWhileTheFileKeepsTheReceivedText) {
  const std::string status_file = dir_ / "QvStatus.txt";
  parms().bWriteToStatusFile = true;
  gSetStatus("REMOVE CARD", 17);
  EXPECT_EQ(gGetStatusCode(), 17);
  EXPECT_EQ(gGetStatusMessage(), "REMOVE CARD");
  // The file holds "code,text" followed by CRLF and is created with mode 0640.
  EXPECT_EQ(ReadText(status_file), "17,REMOVE CARD\r\n");
  struct stat st;
  ASSERT_EQ(stat(status_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  gClearStatus();
  EXPECT_EQ(gGetStatusCode(), 0);
  EXPECT_EQ(gGetStatusMessage(), "");
  EXPECT_FALSE(std::filesystem::exists(status_file));

  // The Locale key names the section that holds the localised texts. A code missing from that
  // section (18 below) keeps the received text.
  WriteText(dir_ / "StatusMessage.ini",
            "[GENERAL]\r\nLocale=Welsh\r\n[Welsh]\r\n17=TYNNWCH Y CERDYN\r\n");
  gSetStatus("REMOVE CARD", 17);
  EXPECT_EQ(gGetStatusMessage(), "TYNNWCH Y CERDYN");
  EXPECT_EQ(ReadText(status_file), "17,REMOVE CARD\r\n");
  gSetStatus("INSERT CARD", 18);
  EXPECT_EQ(gGetStatusMessage(), "INSERT CARD");
  EXPECT_EQ(ReadText(status_file), "18,INSERT CARD\r\n") << "rewritten whole";

  // With status-file writing off, clearing leaves the old file in place and setting does not
  // rewrite it, but the in-memory status still changes (code 19).
  parms().bWriteToStatusFile = false;
  gClearStatus();
  EXPECT_TRUE(std::filesystem::exists(status_file)) << "the file is left alone";
  gSetStatus("AGAIN", 19);
  EXPECT_EQ(ReadText(status_file), "18,INSERT CARD\r\n");
  EXPECT_EQ(gGetStatusCode(), 19);
}

TEST_F(QVClientModuleTest, FileOperationsRetryAndLogEachFailure) {
  // Pins the local time so the log is written with a fixed timestamp.
  testsupport::FixedLocalTime time(testsupport::kLogTime);
  State().oLog = std::make_unique<common::TQVClientLog>();
  State().oLog->InitialiseLogging(dir_ / "logs", "QvClient.log", true, false, false, false);
  WriteText(dir_ / "source.txt", "data");
  common::FileSystem fs;

  const std::string target = dir_ / "missing/target.txt";
  // The target's folder does not exist, so all five attempts fail and each one logs a line.
  EXPECT_EQ(gCopyFile(fs, dir_ / "source.txt", target, 5), 1);
  EXPECT_EQ(gCopyFile(fs, dir_ / "source.txt", dir_ / "copy.txt", 5), 0);
  // Opening a missing file fails twice and gives handle 0.
  EXPECT_EQ(gOpenFile(fs, 0, dir_ / "none.txt", 2), 0);
  const int32_t handle = gOpenFile(fs, 0, dir_ / "copy.txt", 2);
  EXPECT_GT(handle, 0);
  fs.CloseFile(handle);
  EXPECT_EQ(gDeleteFile(fs, dir_ / "copy.txt", 3), 0);
  // The file was deleted on the line above, so the single attempt fails.
  EXPECT_EQ(gDeleteFile(fs, dir_ / "copy.txt", 1), 1);

  std::istringstream log(ReadText(dir_ / "logs/QvClient.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    const auto error = line.find("ERROR  : ");
    ASSERT_NE(error, std::string::npos) << line;
    // Keeps the text after "ERROR  : " (9 characters) and drops the line's last character.
    lines.push_back(line.substr(error + 9, line.size() - error - 10));
  }
  // Eight lines: five copy failures, two open failures and one delete failure. The successful
  // copy, open and first delete log nothing. lines[5], the first open attempt, is not checked.
  ASSERT_EQ(lines.size(), 8u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(lines[i], "Failed copying file " + dir_ / "source.txt" + " -> " + target +
                            " , attempt=" + std::to_string(i + 1) +
                            " [CopyFile() Failed - No such file or directory]");
  EXPECT_EQ(lines[6], "Failed opening file " + dir_ / "none.txt" +
                          " , attempt=2 [Error Open File : " + dir_ / "none.txt" +
                          " - No such file or directory]");
  EXPECT_EQ(lines[7], "Failed deleting file " + dir_ / "copy.txt" +
                          " , attempt=1 [DeleteFile() Failed - No such file or directory]");
}

TEST_F(QVClientModuleTest, SavedSecretsAreKeptUntilWiped) {
  gSaveLoginDetails("pa55word", 3);
  gSaveCardData("4761739001010119", "4761739001010119=15122011143804489");
  std::string password, pan, track;
  int32_t type = 0;
  gGetLoginDetails(password, type);
  gGetSavedCardData(pan, track);
  EXPECT_EQ(password, "pa55word");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(pan, "4761739001010119");
  EXPECT_EQ(track, "4761739001010119=15122011143804489");

  // Clearing the card data leaves the saved login alone.
  gClearSavedCardData();
  gGetSavedCardData(pan, track);
  EXPECT_EQ(pan + track, "");
  gGetLoginDetails(password, type);
  EXPECT_EQ(password, "pa55word") << "a card enquiry keeps the login";

  // The full wipe empties the password and sets the client type back to 0.
  gWipeSavedSecrets();
  gGetLoginDetails(password, type);
  EXPECT_EQ(password, "");
  EXPECT_EQ(type, 0);
}

TEST_F(QVClientModuleTest, StateFlagsFollowTheSharedConfiguration) {
  parms().bAutoResponseLogin = true;
  parms().bConvertReportFieldsToVerbose = true;
  EXPECT_TRUE(gAutoResponseLogin());
  EXPECT_FALSE(gAutoResponseLogout());
  EXPECT_TRUE(gConvertReportFieldsToVerbose());
  EXPECT_FALSE(gConvertReportDates());
  // With no shared configuration, every flag reads false.
  State().oParms.reset();
  EXPECT_FALSE(gAutoResponseLogin());
  EXPECT_FALSE(gConvertReportFieldsToVerbose());
  // The fixture never creates a connection controller.
  EXPECT_FALSE(gIsCommsObjectCreated());
  // POS features are held in the state itself, so they still work without a configuration.
  gSetPosFeatures(0x41);
  EXPECT_EQ(gGetPosFeatures(), 0x41);
}

// A plain test with no fixture: these functions need no shared configuration.
TEST(QVClientTextTest, TextFunctions) {
  EXPECT_EQ(gAddTrailingBackslash("C:\\data"), "C:\\data\\");
  EXPECT_EQ(gAddTrailingBackslash("C:\\data\\"), "C:\\data\\");
  EXPECT_EQ(gAddTrailingBackslash("/var/qv/"), "/var/qv/");
  EXPECT_THROW(gAddTrailingBackslash(""), common::RuntimeFailure);

  struct Token {
    const char* card;
    bool keyed;
    bool token;
  } tokens[] = {{"tok:1234", true, true},
                {"TOK:", true, true},
                {"tok:1234", false, false},
                {"TOK", true, false},
                {"4761TOK:", true, false}};
  // A token must be keyed and must start with the prefix. "TOK" without the colon and a prefix in
  // the middle of the number do not count.
  for (const auto& t : tokens) EXPECT_EQ(gIsTokenCardNumber(t.card, t.keyed), t.token) << t.card;

  // A 10-character text kept 6 at the front and 4 at the back comes back all stars.
  EXPECT_EQ(gObscureString("0123456789", 6, 4), "**********");
  EXPECT_EQ(gRepeatStar(2), "**");
  EXPECT_EQ(gObscureNumericStrings("card 4761739001010119"), "card 476173******0119")
      << "a number that ends the text is masked whole";
  // 27 digits keep 123456 and 4567, and the other 17 digits become stars.
  EXPECT_EQ(gObscureNumericStrings("123456789012345678901234567"), "123456*****************4567");
}

}  // namespace
}  // namespace qvclient::QVClient
