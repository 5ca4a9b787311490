/*
 * Tests the download client's main module both in-process and as the built program. ClientTest
 * writes profile 1 into a temporary folder and calls Clnt::Main with scripted prompts, or starts
 * TRAVOKECLIENT_PROGRAM as a child process against a simulated download service, then reads back
 * keys of TravokeClient.ini, the client log and the files under "work". Option handling, the usage
 * text, terminal ids taken from payment-client logs, control enabling and folder changes are each
 * checked directly, and ScriptTest adds the SCRIPTS allow list and the script runner. Later groups
 * kill the child at random moments and run it against the separate download_sim program over TCP
 * and a pseudo terminal.
 */
#include "download_client/shell/travoke_clnt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/qvclient_log.h"
#include "download_client/shell/travoke_profile_testing.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "simulators/download_sim.h"
#include "tests/support/planted_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using sim::DownloadAction;
using sim::DownloadServiceOptions;
using testsupport::ReadText;
using testsupport::WriteText;
namespace Clnt = TravokeClnt;

// Splits on any whitespace, CR and LF included, so a value that holds spaces or line breaks can't
// go through Main(line) and has to be passed as a ready-made vector.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// lstat is used so a planted link or special file counts as present without being followed.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

class ClientTest : public ::testing::Test {
 protected:
  // Main and the folder routines change the process's current folder, so it is saved here and
  // restored by the destructor; otherwise later tests would resolve relative paths from a folder
  // the previous test left.
  ClientTest() { cwd_ = std::filesystem::current_path(); }
  ~ClientTest() override { std::filesystem::current_path(cwd_); }

  // Profile 1, mode 0, against `port`; `extra` lines added to it and the
  // lines of further sections after it.
  void WriteProfile(int port, const std::vector<std::string>& extra = {},
                    const std::vector<std::string>& after = {}) {
    shelltest::WriteTestProfile(root_.path(), port, extra, after);
  }

  std::string Ini() const { return root_ / "TravokeClient.ini"; }
  // Returns the value of the first line that starts with "key=", in any section of the file. The
  // trailing CR is dropped because the file may use CRLF endings, and "<missing>" keeps an absent
  // key apart from an empty value.
  std::string Key(const std::string& key) const {
    std::istringstream in(ReadText(Ini()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<missing>";
  }
  std::string Log() const { return ReadText(root_ / "log/TravokeClient.log"); }

  // In-process run: usage boxes go to prompts_, where the tests can read them back instead of
  // having them shown.
  int Main(const std::string& line) {
    std::vector<std::string> args = Split(line);
    return Clnt::Main(args, prompts_);
  }

  std::filesystem::path cwd_;
  testsupport::TempFolder root_{"dlclient"};
  platform::windows::ScriptedPrompts prompts_;
  sim::DownloadService service_;
};

// The program as a child process: a session against the service, the files
// received, exit 0.
TEST_F(ClientTest, ProgramRunsAProfileUnattended) {
  // Two files are served: a short one and a 1500-byte one, so the session carries more than a few
  // bytes.
  testsupport::TempFolder served("served");
  WriteText(served / "card.cfg", "123");
  WriteText(served / "fuel.csv", std::string(1500, 'x'));
  DownloadServiceOptions options;
  options.serve_folder = served.path();
  ASSERT_TRUE(service_.Start(options));
  WriteProfile(service_.Port());
  platform::Process client;
  ASSERT_TRUE(client
                  .Start({TRAVOKECLIENT_PROGRAM, "-configfiledir", root_.path(), "-profileid", "1",
                          "-terminalid", "T77"})
                  .ok());
  // The child gets 20 seconds. A timeout fails the assertion instead of leaving the test hanging.
  const auto waited = client.Wait(platform::Deadline::In(platform::Millis(20000)));
  ASSERT_TRUE(waited.ok() && *waited == platform::WaitResult::kEnded);
  EXPECT_EQ(client.ExitCode(), 0) << Log();
  EXPECT_EQ(ReadText(root_ / "work/card.cfg"), "123");
  EXPECT_EQ(ReadText(root_ / "work/fuel.csv"), std::string(1500, 'x'));
  EXPECT_EQ(Key("TerminalID"), "T77");
  // The first request the service receives already carries ",T77,", so the id from -terminalid is
  // written before the session sends it.
  EXPECT_NE(service_.Requests().at(0).find(",T77,"), std::string::npos);
}

// The log holds a single login line for "1234,5678", which -qvclientlogdir turns into "1234-5678".
// Together the cases trace precedence: -terminalid beats merchant and client, "M-C" comes next,
// and the log folder is used when -qvclientid is absent. -comport 3 writes both ports, while
// "COM3" is not a number and leaves them at 5 and 7. "OLD1", 5, 7 and "EFTAPP" are the values the
// written profile starts with.
TEST_F(ClientTest, OptionsWriteTheProfileBeforeTheRun) {
  testsupport::TempFolder logs("qvlogs");
  {
    common::TQVClientLog log;
    log.InitialiseLogging(logs.path(), "qvclient.log", true, false, false, false);
    log.Logit("Starting");
    log.LogitUnmasked("1234,5678 logged in, Mode=Online");
  }
  struct Case {
    std::string args;
    std::string terminal_id, client_port, server_port, application;
  };
  const std::string log_dir = logs.path();
  for (const Case& c : std::vector<Case>{
           {"-terminalid T9 -qvmerchantid M -qvclientid C", "T9", "5", "7", "EFTAPP"},
           {"-qvmerchantid M -qvclientid C -application FUEL", "M-C", "5", "7", "FUEL"},
           {"-qvmerchantid M -qvclientlogdir " + log_dir, "1234-5678", "5", "7", "EFTAPP"},
           {"-comport 3", "OLD1", "3", "3", "EFTAPP"},
           {"-comport COM3", "OLD1", "5", "7", "EFTAPP"},
       }) {
    SCOPED_TRACE(c.args);
    // The profile is rewritten for each case, so one case's writes can't carry into the next
    // case's expectations.
    WriteProfile(1);  // nothing listens: the session fails after the writes
    EXPECT_EQ(Main("-configfiledir " + root_.path() + " -profileid 1 " + c.args), 1);
    EXPECT_EQ(Key("TerminalID"), c.terminal_id);
    EXPECT_EQ(Key("ClientComPort"), c.client_port);
    EXPECT_EQ(Key("ServerComPort"), c.server_port);
    EXPECT_EQ(Key("ApplicationID"), c.application);
  }
}

// Each argument set ends before any write. The cases are a missing, zero, negative or non-numeric
// profile id, and no -configfiledir at all. Appending "-comport 4" shows these paths never reach
// the profile writes, because the file is compared byte for byte.
TEST_F(ClientTest, RunsThatEndBeforeTheSessionLeaveTheFileAlone) {
  WriteProfile(1);
  const std::string before = ReadText(Ini());
  const std::string folder = "-configfiledir " + root_.path();
  for (const std::string& args :
       {folder, folder + " -profileid", folder + " -profileid 0", folder + " -profileid -1",
        folder + " -profileid one", std::string("-profileid 1 -terminalid X")}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Main(args + " -comport 4"), 1);
    EXPECT_EQ(ReadText(Ini()), before);
  }
  // "-help" is honoured before everything else.
  EXPECT_EQ(Main(folder + " -profileid 1 -terminalid NEW -help"), 0);
  EXPECT_EQ(ReadText(Ini()), before);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, Clnt::UsageText());
  EXPECT_EQ(prompts_.Asked()[0].caption, "TravokeClient");
  // A value the file refuses: an error line, no session.
  std::vector<std::string> args = {"-configfiledir", root_.path(),
                                   "-profileid",     "1",
                                   "-terminalid",    "T1\r\nExecuteScriptFile=TRUE"};
  EXPECT_EQ(Clnt::Main(args, prompts_), 1);
  EXPECT_EQ(ReadText(Ini()), before);
  EXPECT_NE(Log().find("SetTravokeTerminalIdForProfile() Failed"), std::string::npos);
  EXPECT_FALSE(Exists(root_ / "work"));
}

TEST(UsageTest, NineLinesAsSpelled) {
  const std::string text = Clnt::UsageText();
  // "Usage: travokeclient.exe" is 24 characters, and the blank line after it brings the total to
  // 28.
  EXPECT_EQ(text.substr(0, 28), "Usage: travokeclient.exe\r\n\r\n");
  // The -comport line is matched character for character, spelling included, so any edit to the
  // usage text shows up here.
  EXPECT_NE(
      text.find(
          "\r\n[-comport              <com port to which serail device is connectedf to>]\r\n"),
      std::string::npos);
  EXPECT_EQ(text.substr(text.rfind("\r\n") + 2),
            "[-terminalid           <travokeclient terminal id to use>]");
  // Counting starts at 1 because the last line has no CRLF after it: 8 separators give 9 lines.
  size_t lines = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 9u);
}

// The first of two login lines wins. Spaces around the ids are dropped and every comma becomes
// "-", so "   7,8,9   " gives "7-8-9", and "Mode=Offline" is accepted too. A line without "logged
// in" gives empty, as do the markers in reverse order and empty text.
TEST(TerminalIdTest, FromTheFirstLoginLine) {
  struct Case {
    std::string text, id;
  };
  for (const Case& c : std::vector<Case>{
           {"x INFO   : 11,22 logged in, Mode=Online\r\nx INFO   : 33,44 logged in, Mode=Online",
            "11-22"},
           {"a\r\nb INFO   :   7,8,9   logged in, Mode=Offline", "7-8-9"},
           {"no such line\r\n INFO   : started", ""},
           {" logged in, Mode= INFO   : 1,2", ""},
           {"", ""}}) {
    EXPECT_EQ(Clnt::TerminalIdFromLogText(c.text), c.id) << c.text;
  }
}

// other.log is the newest file but has no "qvclient" in its name. The result "2-2" shows it is
// passed over and the newest qvclient log is used.
TEST(TerminalIdTest, TheNewestLogWinsAndTheFirstListedOnATie) {
  testsupport::TempFolder logs("qvlogs");
  const auto write = [&](const std::string& name, const std::string& ids, int64_t mtime) {
    {
      common::TQVClientLog log;
      log.InitialiseLogging(logs.path(), name, true, false, false, false);
      log.LogitUnmasked(ids + " logged in, Mode=Online");
    }
    // Both the access and the modification time are set to `mtime` seconds so the tests control
    // which log counts as newest.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, (logs / name).c_str(), times, 0);
  };
  write("old_qvclient.log", "1,1", 1000000000);
  write("new_qvclient.log", "2,2", 1500000000);
  write("other.log", "3,3", 1600000000);
  std::string id;
  Clnt::GetTerminalIdFromClientLog(logs.path(), id);
  EXPECT_EQ(id, "2-2");
  // On a tie the winner depends on listing order, which the test does not fix. It asks the same
  // lister for that order and expects whichever of the tied pair comes first.
  write("tie_qvclient.log", "4,4", 1500000000);
  common::FileSystem files;
  std::vector<std::string> listed;
  files.GetFilesInFolder(listed, logs.path() + "/", "*qvclient*");
  std::string first_of_tie;
  for (const std::string& name : listed)
    if (first_of_tie.empty() && (name == "new_qvclient.log" || name == "tie_qvclient.log"))
      first_of_tie = name;
  Clnt::GetTerminalIdFromClientLog(logs.path(), id);
  EXPECT_EQ(id, first_of_tie == "new_qvclient.log" ? "2-2" : "4-4");
  testsupport::TempFolder empty("nologs");
  id = "stale";
  // A folder without logs overwrites the stale value with empty instead of leaving it in place.
  Clnt::GetTerminalIdFromClientLog(empty.path(), id);
  EXPECT_EQ(id, "");
}

// A FIFO, device or folder planted as the newest log gives no id, at once.
TEST(TerminalIdTest, APlantedLogGivesNoIdWithoutWaiting) {
  for (const testsupport::PlantedKind& planted : testsupport::PlantedKinds()) {
    SCOPED_TRACE(planted.name);
    testsupport::TempFolder logs("qvlogs");
    {
      common::TQVClientLog log;
      log.InitialiseLogging(logs.path(), "old_qvclient.log", true, false, false, false);
      log.LogitUnmasked("1,1 logged in, Mode=Online");
    }
    // The old log is pushed back in time so the object planted just after it is the newest entry.
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (logs / "old_qvclient.log").c_str(), old_times, 0), 0);
    testsupport::PlantedObject object(planted.kind, logs / "new_qvclient.log");
    std::string id = "stale";
    // ReturnsWithin fails if the call blocks on the planted object, for example on opening a FIFO
    // that has no writer.
    EXPECT_TRUE(testsupport::ReturnsWithin(
        [&] { Clnt::GetTerminalIdFromClientLog(logs.path(), id); }, object));
    // A folder is not a log; anything else newest is refused.
    EXPECT_EQ(id, planted.kind == testsupport::Planted::kFolder ? "1-1" : "");
  }
}

TEST(SetControlEnabledTest, EnabledStateAndBackground) {
  platform::forms::Form form("frmProfile");
  for (const auto kind :
       {platform::forms::ControlKind::kTextBox, platform::forms::ControlKind::kDropDownList}) {
    platform::forms::Control& control = form.Add(
        kind == platform::forms::ControlKind::kTextBox ? "txtTerminal" : "cboPlatform", kind);
    // Each control kind is switched off and then back on, so both background colours are checked
    // on the same control.
    Clnt::SetControlEnabled(false, control);
    EXPECT_FALSE(control.Enabled());
    EXPECT_EQ(control.BackColour(), platform::forms::SystemColour::kButtonFace);
    Clnt::SetControlEnabled(true, control);
    EXPECT_TRUE(control.Enabled());
    EXPECT_EQ(control.BackColour(), platform::forms::SystemColour::kWindowBackground);
  }
}

TEST(FolderChangeTest, DrivesAndNetworkPaths) {
  const auto cwd = std::filesystem::current_path();
  testsupport::TempFolder logs("folderlog");
  common::TQVClientLog log;
  log.InitialiseLogging(logs.path(), "t.log", true, false, false);
  testsupport::TempFolder target("drive");
  platform::SetDriveRoot('Q', target.path());
  // With Q mapped to the temporary folder, the drive change lands on the drive's root, not on
  // "downloads" beneath it.
  EXPECT_EQ(Clnt::ChangeDriveToBaseFolderDrive("Q:\\downloads\\", log), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(target.path()));
  platform::SetDriveRoot('Q', "");
  // Once the mapping is cleared, a plain absolute path with no drive letter still returns 0.
  // Network paths in either slash style return 1 and log the extraction failure.
  EXPECT_EQ(Clnt::ChangeDriveToBaseFolderDrive(target.path() + "/", log), 0);
  EXPECT_EQ(Clnt::ChangeDriveToBaseFolderDrive("\\\\server\\share\\", log), 1);
  EXPECT_EQ(Clnt::ChangeDriveToBaseFolderDrive("//server/share/", log), 1);
  EXPECT_EQ(Clnt::ChangeDirectory(target.path(), log), 0);
  EXPECT_EQ(Clnt::ChangeDirectory(target.path() + "/missing", log), 1);
  const std::string text = ReadText(logs / "t.log");
  EXPECT_NE(
      text.find("Unable to extract drive letter from folder. [strFolder=\\\\server\\share\\]"),
      std::string::npos);
  EXPECT_NE(text.find("ChangeDirectory() Failed. [strFolder=" + target.path() +
                      "/missing] - No such file or directory"),
            std::string::npos);
  // This is a plain TEST with no fixture destructor, so the folder has to be restored here.
  std::filesystem::current_path(cwd);
}

class ScriptTest : public ClientTest {
 protected:
  // A script that records its folder and arguments into "ran.txt" beside it.
  const std::string kScript = "pwd > ran.txt\necho \"$0\" \"$@\" >> ran.txt\n";

  // Hex SHA-256 of the text, computed through a scratch file under the test folder.
  std::string Digest(const std::string& text) {
    return shelltest::Sha256Of(text, root_ / "digest-input");
  }

  // The profile names run.sh and turns execution on; the scripts_section lines are written as a
  // separate section after the profile.
  void Prepare(const std::vector<std::string>& scripts_section) {
    WriteProfile(service_.Port(), {"ScriptFileName=run.sh", "ExecuteScriptFile=TRUE"},
                 scripts_section);
  }
};

TEST_F(ScriptTest, AnAllowedScriptRunsInTheDownloadFolder) {
  DownloadServiceOptions options;
  options.script = {DownloadAction::File("run.sh", kScript), DownloadAction::Packet("S")};
  ASSERT_TRUE(service_.Start(options));
  // A non-matching "1=0000" comes before the matching "2=" entry, so the check goes past the first
  // key.
  Prepare({"[SCRIPTS]", "1=0000", "2=" + Digest(kScript)});
  EXPECT_EQ(Main("-configfiledir " + root_.path() + " -profileid 1"), 0) << Log();
  const std::string folder = std::filesystem::canonical(root_ / "work").string();
  // The script runs in the canonical "work" folder, with $0 set to run.sh's full path and no
  // further arguments.
  EXPECT_EQ(ReadText(root_ / "work/ran.txt"), folder + "\n" + root_ / "work/run.sh" + "\n");
  const std::string log = Log();
  EXPECT_NE(log.find("Script file SHA-256=" + Digest(kScript)), std::string::npos);
  EXPECT_NE(log.find("Script file exit code=0"), std::string::npos);
  EXPECT_NE(log.find("Finished downloaded script file processing"), std::string::npos);
}

TEST_F(ScriptTest, RefusedMissingAndSerialScriptsNeverRun) {
  DownloadServiceOptions options;
  options.script = {DownloadAction::File("run.sh", kScript), DownloadAction::Packet("S")};
  // Not listed.
  ASSERT_TRUE(service_.Start(options));
  // Sixty-four 'a' characters have the form of a digest but match nothing. The refusal is logged,
  // the script does not run, and the session still exits 0.
  Prepare({"[SCRIPTS]", "1=" + std::string(64, 'a')});
  EXPECT_EQ(Main("-configfiledir " + root_.path() + " -profileid 1"), 0);
  EXPECT_FALSE(Exists(root_ / "work/ran.txt"));
  EXPECT_NE(Log().find("Script file not allowed - aborting script file processing. [" +
                       root_ / "work/run.sh]"),
            std::string::npos);
  service_.Stop();
  // Missing from the download.
  options.script = {DownloadAction::Packet("S")};
  ASSERT_TRUE(service_.Start(options));
  Prepare({"[SCRIPTS]", "1=" + Digest(kScript)});
  EXPECT_EQ(Main("-configfiledir " + root_.path() + " -profileid 1"), 0);
  EXPECT_NE(Log().find("Script file not found - aborting script file processing."),
            std::string::npos);
  service_.Stop();
  // A serial session never runs it.
  options.script = {DownloadAction::File("run.sh", kScript), DownloadAction::Packet("S")};
  options.transport = DownloadServiceOptions::Transport::kPseudoTerminal;
  ASSERT_TRUE(service_.Start(options));
  // COM7 is mapped to the simulator's pseudo-terminal device for the profile's serial port.
  const testsupport::ScopedEnv devices("EFT_SERIAL_DEVICES", "COM7=" + service_.Device());
  WriteProfile(0, {"ScriptFileName=run.sh", "ExecuteScriptFile=TRUE", "Mode=1"},
               {"[SCRIPTS]", "1=" + Digest(kScript)});
  EXPECT_EQ(Main("-configfiledir " + root_.path() + " -profileid 1"), 0) << Log();
  // Serial downloads land under work/I/1. run.sh arrives there, but ran.txt never appears.
  EXPECT_TRUE(Exists(root_ / "work/I/1/run.sh"));
  EXPECT_FALSE(Exists(root_ / "work/I/1/ran.txt"));
}

TEST_F(ScriptTest, AScriptThatNeverEndsIsKilled) {
  // exec replaces the shell with sleep, so killing the started process ends the wait itself.
  const std::string forever = "exec sleep 600\n";
  WriteProfile(1, {"ScriptFileName=run.sh", "ExecuteScriptFile=TRUE"},
               {"[SCRIPTS]", "1=" + Digest(forever), "WaitSeconds=1"});
  std::filesystem::create_directories(root_ / "base");
  WriteText(root_ / "base/run.sh", forever);
  // The runner is called without a session, so the profile and the config folder it reads are
  // loaded into State() by hand.
  Clnt::State().oConfig = std::make_unique<TTravokeClientConfig>();
  ASSERT_EQ(Clnt::State().oConfig->GetConfiguration(root_.path(), 1), 0);
  Clnt::State().strConfigFileDir = root_.path();
  const auto started = std::chrono::steady_clock::now();
  Clnt::RunDownloadedScript(root_ / "base");
  // Ten seconds is far below the 600-second sleep. Finishing within it shows WaitSeconds=1 was
  // read and the process was killed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_NE(Log().find("Script file did not end within 1 seconds - killed."), std::string::npos);
}

}  // namespace
}  // namespace travoke

namespace travoke {
namespace {

// The downloaded files are a store: a client killed at any moment leaves
// each name absent or whole (what came stays in its ".part").
TEST_F(ClientTest, KilledDownloadsLeaveEachNameAbsentOrWhole) {
  testsupport::TempFolder served("served");
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 3; ++i) {
    // Three files of 40000, 47000 and 54000 bytes. Every 97th byte is replaced by its offset mod
    // 251, so the content varies along each file and misplaced blocks would not compare equal.
    std::string data(40000 + 7000 * i, static_cast<char>('a' + i));
    for (size_t at = 0; at < data.size(); at += 97) data[at] = static_cast<char>(at % 251);
    files.emplace_back("file" + std::to_string(i) + ".bin", data);
    WriteText(served / files.back().first, data);
  }
  DownloadServiceOptions options;
  options.serve_folder = served.path();
  ASSERT_TRUE(service_.Start(options));
  WriteProfile(service_.Port());
  const std::vector<std::string> argv = {TRAVOKECLIENT_PROGRAM, "-configfiledir", root_.path(),
                                         "-profileid", "1"};
  // One whole run gives the span of the kills.
  const auto started = std::chrono::steady_clock::now();
  {
    platform::Process client;
    ASSERT_TRUE(client.Start(argv).ok());
    ASSERT_TRUE(client.Wait(platform::Deadline::In(platform::Millis(20000))).ok());
    ASSERT_EQ(client.ExitCode(), 0) << Log();
  }
  // One uninterrupted run's duration bounds the kill moments, which are drawn evenly from 0 to
  // that span.
  const auto span =
      std::chrono::duration_cast<platform::Millis>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> moment(0, span.count());
  int whole = 0, absent = 0;
  for (int kill = 0; kill < 30; ++kill) {
    platform::Process client;
    ASSERT_TRUE(client.Start(argv).ok());
    const auto waited = client.Wait(platform::Deadline::In(platform::Millis(moment(random))));
    ASSERT_TRUE(waited.ok());
    // A run that ended before its moment is not killed. Either way the second wait reaps it before
    // the files are examined.
    if (*waited == platform::WaitResult::kTimedOut) client.Kill();
    ASSERT_TRUE(client.Wait(platform::Deadline::In(platform::Millis(10000))).ok());
    for (const auto& [name, data] : files) {
      const std::string path = root_ / "work/" + name;
      if (!Exists(path)) {
        ++absent;
        continue;
      }
      // Any present name must hold exactly the served bytes. A partial file under the final name
      // fails here.
      ASSERT_EQ(ReadText(path), data) << name << " after kill " << kill;
      ++whole;
    }
  }
  EXPECT_GT(whole + absent, 0);
}

}  // namespace
}  // namespace travoke

namespace travoke {
namespace {

// The program download_sim, started as a person would, until it says where
// it serves; the text after `marker` on that line.
class SimProgram {
 public:
  // Output is polled every 50 ms for up to 10 seconds. The marker only counts once its line's
  // newline has arrived, so a port or device name is never read half-written. Returns empty if the
  // program fails to start, ends first, or the deadline passes.
  std::string Start(const std::vector<std::string>& args, const std::string& marker) {
    std::vector<std::string> argv = {DOWNLOAD_SIM_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessOptions options;
    options.capture_output = true;
    if (!process_.Start(argv, options).ok()) return {};
    const platform::Deadline deadline = platform::Deadline::In(platform::Millis(10000));
    while (!deadline.Expired()) {
      const std::string& out = process_.Output();
      const size_t at = out.find(marker);
      const size_t end = at == std::string::npos ? at : out.find('\n', at);
      if (end != std::string::npos) return out.substr(at + marker.size(), end - at - marker.size());
      const auto waited = process_.Wait(platform::Deadline::In(platform::Millis(50)));
      if (!waited.ok() || *waited == platform::WaitResult::kEnded) break;
    }
    return {};
  }
  // Kills and reaps the simulator even when an assertion left the test early, so none outlives its
  // test.
  ~SimProgram() {
    process_.Kill();
    process_.Wait(platform::Deadline::In(platform::Millis(5000)));
  }
  std::string Output() const { return process_.Output(); }

 private:
  platform::Process process_;
};

// -1 means the start failed and -2 means the child did not end within 20 seconds. Both stay apart
// from the program's own 0 and 1.
int RunClient(const std::string& config_folder) {
  platform::Process client;
  if (!client.Start({TRAVOKECLIENT_PROGRAM, "-configfiledir", config_folder, "-profileid", "1"})
           .ok())
    return -1;
  const auto waited = client.Wait(platform::Deadline::In(platform::Millis(20000)));
  if (!waited.ok() || *waited != platform::WaitResult::kEnded) return -2;
  return client.ExitCode();
}

TEST_F(ClientTest, ProgramAgainstTheServiceProgramOverTcpAndAPseudoTerminal) {
  testsupport::TempFolder served("served");
  WriteText(served / "a.txt", std::string("\x02\x03\x05 data", 8));
  // The script's steps are the simulator's own commands. Whatever they send, the client must still
  // exit 0 and store the files checked below.
  WriteText(root_ / "script.txt", "nak-request\npacket MHi\nfile b.bin " + served / "a.txt" +
                                      " repeat=0\nspoil Lk\\x1cv\npacket S\n");
  {
    SimProgram sim;
    // "--port 0" lets the simulator choose a port, which is read back from its "listening on"
    // line.
    const std::string port =
        sim.Start({"--port", "0", "--script", root_ / "script.txt", "--block-size", "3"},
                  "listening on 127.0.0.1 port ");
    ASSERT_FALSE(port.empty()) << sim.Output();
    WriteProfile(std::stoi(port));
    EXPECT_EQ(RunClient(root_.path()), 0) << Log();
    EXPECT_EQ(ReadText(root_ / "work/b.bin"), std::string("\x02\x03\x05 data", 8));
    EXPECT_EQ(ReadText(root_ / "work/config.sys"), "k=v\r\n");
  }
  {
    SimProgram sim;
    // The simulator serves the folder over a pseudo terminal at 115200 baud and reports the device
    // name, which is then bound to COM7.
    const std::string device =
        sim.Start({"--serial", "--baud", "115200", "--serve", served.path()}, "serial line on ");
    ASSERT_FALSE(device.empty()) << sim.Output();
    const testsupport::ScopedEnv devices("EFT_SERIAL_DEVICES", "COM7=" + device);
    WriteProfile(0, {"Mode=1"});
    EXPECT_EQ(RunClient(root_.path()), 0) << Log();
    EXPECT_EQ(ReadText(root_ / "work/I/1/a.txt"), std::string("\x02\x03\x05 data", 8));
  }
}

}  // namespace
}  // namespace travoke
