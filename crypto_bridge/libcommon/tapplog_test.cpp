/*
 * Exercises TAppLog with googletest. Most tests build a log over a fresh temporary folder and
 * write entries. They then let the log go out of scope so its file is closed, read the file back
 * line by line and compare. FixedLocalTime pins the clock so dates, millisecond marks and archive
 * names are predictable, while OutputCapture and LogRecorder collect what reaches the standard
 * streams and the log channel. The remaining cases cover folder checks, open fallbacks, archiving
 * at the size limit, card masking and the choice of the default folder.
 */
#include "crypto_bridge/libcommon/tapplog.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "crypto_bridge/libcommon/fileutils.h"
#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcommon/tcriticalsection.h"
#include "platform/path.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testsupport::FilesIn;
using testsupport::FixedLocalTime;
using testsupport::ReadText;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
using testsupport::WriteText;

// Fixed clock reading for FixedLocalTime; the expected date text and archive names below depend on
// it.
constexpr std::time_t kNow = 1797092153;  // 2026-12-12 16:15:53 UTC

// Splits the text at newlines and drops them; a last line without a newline is still returned.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TAppLogTest : public ::testing::Test {
 protected:
  // Folder ends in "/" because OpenLog joins Folder and FileName with nothing between them.
  TLogSettings Settings(const std::string& name = "app.log") const {
    TLogSettings settings;
    settings.Folder = folder_.path() + "/";
    settings.FileName = name;
    return settings;
  }
  // Right only for the default name "app.log".
  std::string LogPath() const { return folder_ / "app.log"; }

  TempFolder folder_;
  // Reports of the log's own file operations outside its writing.
  LogRecorder reports_;
};

// Advancing the fixed clock 123 ms makes the milliseconds print as 123. The thread prefix uses the
// log's own format, so the expected text matches on any thread.
TEST_F(TAppLogTest, LineLayoutFollowsTheFlags) {
  FixedLocalTime time(kNow);
  time.clock().Advance(std::chrono::milliseconds(123));
  char thread[16];
  std::snprintf(thread, sizeof thread, "[0x%04x] ", CurrentThreadId());
  const std::string full_prefix = std::string("12-12-26 16:15:53.123 ") + thread;
  struct Case {
    uint32_t level;
    uint32_t flags;
    int error;
    const char* source;
    const char* format;
    std::string expected;
  } cases[] = {
      {LOG_ERROR, 0, 0, "aesfns", "message text",
       full_prefix + "[ERROR] [aesfns:(123)] message text"},
      {LOG_INFO, NoDate | NoThread, 0, "aesfns", "m", "[INFO] [aesfns:(123)] m"},
      {LOG_ERROR, NoDate | NoSource | NoThread, 0, "aesfns", "m", "[ERROR] m"},
      {LOG_ERROR, NoDate | NoSource | NoThread | NoLevel, 0, "aesfns", "m", "m"},
      {3, NoDate | NoThread | NoSource, 0, "x", "m", "[UNKNOWN] m"},
      {LOG_ERROR, 0x2c | NoLevel | AddErrno, 2, "x", "m", "m (errno=2 - ENOENT)"},
      {LOG_ERROR, 0x2c | NoLevel | AddErrno, 15, "x", "m", "m (errno=15 - Undefined)"},
      {LOG_ERROR, 0x2c | NoLevel | AddSocketError, ECONNREFUSED, "x", "m",
       "m [socket error='ECONNREFUSED' (error number=" + std::to_string(ECONNREFUSED) + ")]"},
      {LOG_ERROR, 0x2c | NoLevel | EscapeControl, 0, "x",
       "a\x01"
       "b\xff",
       "a<0x1>b<0xff>"},
      {LOG_ERROR, NoDate | NoThread | NoLevel, 0, nullptr, nullptr,
       "[<NULL FILENAME>:(123)] <NULL FORMAT STRING>"},
  };
  {
    TAppLog log(Settings());
    for (const Case& c : cases) {
      // LogV reads errno on entry, so this value is what AddErrno and AddSocketError print.
      errno = c.error;
      // The case text goes through "%s" and is not read as a format. A null case text passes a
      // null format, to show the placeholder.
      log.Log(c.source, 123, c.level, c.flags, c.format ? "%s" : nullptr, c.format);
    }
  }
  // The log was destroyed above, so its file is closed and complete before it is read.
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.expected);
  EXPECT_EQ(Lines(LogPath()), expected);
}

TEST_F(TAppLogTest, LevelMaskAndSettingsFlags) {
  TLogSettings settings = Settings();
  // Only ERROR and SECURITY entries pass. The settings' flags shape every entry, including those
  // that LogSecurity and LogNullArguments make.
  settings.LevelMask = LOG_ERROR | LOG_SECURITY;
  settings.Flags = NoDate | NoThread | NoSource;
  {
    TAppLog log(settings);
    log.Log("x", 1, LOG_INFO, 0, "dropped");
    log.Log("x", 1, LOG_ERROR, 0, "kept");
    log.LogSecurity("x", 1, TSecurityPeer{"user", "host", 0x0A000102}, "%d tries", 3);
    log.LogNullArguments("x", 1, "TFile::Rename");
  }
  EXPECT_THAT(Lines(LogPath()),
              ElementsAre("[ERROR] kept", "[SECURITY] [10.0.1.2] [host:user] 3 tries",
                          "[ERROR] Null value(s) passed to TFile::Rename()."));
}

// Runs of 13 or more digits keep only their last four. 12 digits stay as they are, 13 leave nine
// stars and 20 leave sixteen. Escape markers around a run do not stop it being masked.
TEST(MaskCardNumbersTest, EveryLongDigitRunKeepsOnlyItsLastFour) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"card 4111111111111111 ok", "card ************1111 ok"},
      {"ref 123456789012 ok", "ref 123456789012 ok"},
      {"12345678901234567890", "****************7890"},
      {"1234567890123", "*********0123"},
      // No run is left readable for what surrounds it.
      {"<0x2>123456789012345678<0x1c>padding padding padding",
       "<0x2>**************5678<0x1c>padding padding padding"},
      {"a 1234567890 and 9876543210987", "a 1234567890 and *********0987"},
  };
  for (const Case& c : cases) {
    TString line = c.in.c_str();
    MaskCardNumbers(line);
    EXPECT_EQ(std::string(line.GetData()), c.out) << c.in;
  }
}

// NoMask on one call turns masking off for that entry only; the first entry is still masked.
TEST_F(TAppLogTest, MasksUnlessToldNotTo) {
  TLogSettings settings = Settings();
  settings.Flags = 0x2c | NoLevel;
  {
    TAppLog log(settings);
    log.Log("x", 1, LOG_ERROR, 0, "pan=%s", "4111111111111111");
    log.Log("x", 1, LOG_ERROR, NoMask, "pan=%s", "4111111111111111");
  }
  EXPECT_THAT(Lines(LogPath()), ElementsAre("pan=************1111", "pan=4111111111111111"));
}

// A link placed at the log's name is not followed. The O_NOFOLLOW open fails, TFile reports it
// through the log channel, and OpenLog takes a unique variant of the name. The folder ends up
// holding the link and the new file.
TEST_F(TAppLogTest, CreatesItsFolderPrivatelyAndNeverFollowsALink) {
  TLogSettings settings = Settings();
  settings.Folder = folder_ / "logs/deeper/";
  settings.Flags = 0x2c | NoLevel;
  TempFolder elsewhere;
  WriteText(elsewhere / "target", "precious\n");
  // The deeper folder must exist first so the link can be placed inside it.
  ASSERT_EQ(ForceMkdir((folder_ / "logs/deeper").c_str()), 0);
  fs::create_symlink(elsewhere / "target", folder_ / "logs/deeper/app.log");
  {
    TAppLog log(settings);
    log.Log("x", 1, LOG_ERROR, 0, "line");
    // The link stays as it was; the log took a fresh, stamped name beside it.
    EXPECT_THAT(log.GetSettings().FileName, StartsWith("app-"));
  }
  EXPECT_THAT(reports_.Texts(),
              ElementsAre("_tfopen(" + (folder_ / "logs/deeper/app.log") + ") failed."));
  EXPECT_EQ(ReadText(elsewhere / "target"), "precious\n");
  EXPECT_EQ(FilesIn(folder_ / "logs/deeper").size(), 2u);

  // Whatever the umask, a folder the log makes is 0750 and its file 0640.
  for (const mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(mask);
    TempFolder fresh;
    settings.Folder = fresh / "new/";
    // The umask is changed only for the log's lifetime and put back before the checks, so later
    // cases and tests keep the process's mask.
    const mode_t old_mask = ::umask(mask);
    {
      TAppLog log(settings);
      log.Log("x", 1, LOG_ERROR, 0, "line");
    }
    ::umask(old_mask);
    struct stat st;
    ASSERT_EQ(::stat((fresh / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(::stat((fresh / "new/app.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

// A log folder another user could swap or fill is refused: the entries go
// nowhere, and the refusal is reported once however many entries follow.
struct FolderCase {
  const char* name;
  // Makes the folder under the given temporary folder and returns its path without a trailing "/".
  std::function<std::string(const TempFolder&)> make;  // the folder to log into
  bool refused;
  const char* reason;
};

// Two entries are written, so a refused folder must be reported exactly once. Standard error is
// captured over the log's whole life, from construction to destruction.
void CheckLogFolder(const FolderCase& c) {
  SCOPED_TRACE(c.name);
  TempFolder folder;
  const std::string target = c.make(folder);
  TLogSettings settings;
  settings.Folder = target + "/";
  settings.FileName = "app.log";
  settings.Flags = 0x2c | NoLevel;
  std::string errors;
  {
    testsupport::OutputCapture standard_error;
    {
      TAppLog log(settings);
      log.Log("x", 1, LOG_ERROR, 0, "first");
      log.Log("x", 1, LOG_ERROR, 0, "second");
    }
    errors = standard_error.Text();
  }
  if (c.refused) {
    // The message repeats the folder as configured, with its "/". No file may appear in the folder
    // or, in the link case, in the link's target.
    EXPECT_EQ(errors, "Log folder " + target + "/ refused: " + c.reason + "; nothing is logged.\n");
    EXPECT_THAT(FilesIn(target), IsEmpty());
    EXPECT_FALSE(fs::exists(folder / "elsewhere/app.log"));
  } else {
    EXPECT_EQ(errors, "");
    EXPECT_THAT(Lines(target + "/app.log"), ElementsAre("first", "second"));
  }
}

// mkdir's mode is cut by the umask, so chmod afterwards sets the exact mode, including the sticky
// bit in 01777.
std::string MakeFolder(const TempFolder& folder, const char* name, mode_t mode) {
  const std::string path = folder / name;
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

// The missing folder is made by the log itself and accepted. The sticky bit does not save a folder
// that anybody may write to.
TEST(LogFolderTest, RefusesFoldersThatAreNotTheUsersOwn) {
  const FolderCase cases[] = {
      {"own private folder", [](const TempFolder& f) { return MakeFolder(f, "logs", 0750); }, false,
       ""},
      {"missing folder, made", [](const TempFolder& f) { return f / "new/logs"; }, false, ""},
      {"symbolic link to a good folder",
       [](const TempFolder& f) {
         MakeFolder(f, "elsewhere", 0700);
         fs::create_directory_symlink(f / "elsewhere", f / "link");
         return f / "link";
       },
       true, "it is a symbolic link"},
      {"group may write", [](const TempFolder& f) { return MakeFolder(f, "logs", 0770); }, true,
       "its group or other users may write to it"},
      {"anybody may write", [](const TempFolder& f) { return MakeFolder(f, "logs", 01777); }, true,
       "its group or other users may write to it"},
  };
  for (const FolderCase& c : cases) CheckLogFolder(c);
}

TEST(LogFolderTest, RefusesAnotherUsersFolder) {
  // Giving a folder to another user needs root, so this case runs only as root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  CheckLogFolder({"another user's folder",
                  [](const TempFolder& f) {
                    const std::string path = MakeFolder(f, "logs", 0750);
                    EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                    return path;
                  },
                  true, "it belongs to another user"});
}

// blocked is a plain file, so blocked/sub can be neither made nor opened. The folder check lets it
// through, both opens there fail, and the log lands in a temporary file under TMPDIR, which
// GetSettings then reports.
TEST_F(TAppLogTest, FallsBackToATemporaryFileWhenTheFolderIsUnusable) {
  ScopedEnv tmpdir("TMPDIR", folder_.path());
  WriteText(folder_ / "blocked", "");
  TLogSettings settings = Settings();
  settings.Folder = folder_ / "blocked/sub/";
  settings.Flags = 0x2c | NoLevel;
  testsupport::OutputCapture standard_error;
  {
    TAppLog log(settings);
    log.Log("x", 1, LOG_ERROR, 0, "still written");
    const TLogSettings in_force = log.GetSettings();
    EXPECT_THAT(in_force.FileName, StartsWith("vireline_"));
    EXPECT_EQ(in_force.Folder, folder_.path() + "/");
    EXPECT_THAT(Lines(in_force.Folder + in_force.FileName), ElementsAre("still written"));
  }
}

// Each line is 15 bytes with its newline, so under a 20-byte limit a file of two lines is archived
// when the next entry arrives. The first archive's stamp ends in 002, the clock reading for the
// third entry after two 1 ms advances.
TEST_F(TAppLogTest, ArchivesAtTheLimitEveryTime) {
  FixedLocalTime time(kNow);
  TLogSettings settings = Settings();
  settings.Flags = 0x2c | NoLevel;
  settings.MaximumSize = 20;
  {
    TAppLog log(settings);
    for (int i = 0; i < 5; ++i) {
      log.Log("x", 1, LOG_ERROR, 0, "line %d of ten.", i);  // 15 bytes a line
      time.clock().Advance(std::chrono::milliseconds(1));
    }
  }
  EXPECT_THAT(Lines(LogPath()), ElementsAre("line 4 of ten."));
  const std::vector<std::string> archived = FilesIn(folder_ / "old");
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(archived[0], "app-20261212-161553-002.log");
  EXPECT_THAT(Lines(folder_ / ("old/" + archived[0])),
              ElementsAre("line 0 of ten.", "line 1 of ten."));
  EXPECT_THAT(Lines(folder_ / ("old/" + archived[1])),
              ElementsAre("line 2 of ten.", "line 3 of ten."));
}

// A file named old blocks the archive folder, and a 1-byte limit makes every entry after the first
// try to archive. With this log as the process's sink, failure reports arrive while lock_ is held
// and are dropped. The second entry then fails twice and is printed on standard error.
TEST_F(TAppLogTest, ReportsMadeWhileWritingAreDropped) {
  TLogSettings settings = Settings();
  settings.Flags = 0x2c | NoLevel;
  settings.MaximumSize = 1;
  WriteText(folder_ / "old", "a file where the archive folder should be");
  testsupport::OutputCapture standard_error;
  {
    TAppLog log(settings);
    SetAppLogSink(&log);
    log.Log("x", 1, LOG_ERROR, 0, "first");
    log.Log("x", 1, LOG_ERROR, 0, "second");  // the archive fails every time
    SetAppLogSink(nullptr);
  }
  const std::string errors = standard_error.Text();
  EXPECT_THAT(Lines(LogPath()), ElementsAre("first"));
  EXPECT_THAT(errors, HasSubstr("TFile::Append(second) failed.\n"));
}

// On standard output, the tab is escaped as <0x9>. A file log that gets no entry leaves no file
// behind.
TEST_F(TAppLogTest, StandardOutputAndEmptyLogs) {
  std::string written;
  {
    // Test results go to standard output too: they are checked afterwards.
    testsupport::OutputCapture standard_output(1);
    {
      TLogSettings settings = Settings(TAppLog::kStandardOutput);
      settings.Flags = 0x2c | NoLevel;
      TAppLog log(settings);
      log.Log("x", 1, LOG_ERROR, EscapeControl, "to\tstdout");
    }
    written = standard_output.Text();
  }
  EXPECT_EQ(written, "to<0x9>stdout\n");
  { TAppLog unused(Settings()); }
  EXPECT_THAT(FilesIn(folder_.path()), IsEmpty());
}

// Default flags keep the level, and the stack flags drop date, thread and source, so each line
// starts "[ERROR] n: 0x". The file part is always empty.
TEST_F(TAppLogTest, DumpsTheCallingThreadsStack) {
  TLogSettings settings = Settings();
  {
    TAppLog log(settings);
    log.DumpStack();
  }
  const std::vector<std::string> lines = Lines(LogPath());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[0], StartsWith("[ERROR] 0: 0x"));
  EXPECT_THAT(lines[1], StartsWith("[ERROR] 1: 0x"));
  EXPECT_THAT(lines[0], HasSubstr(" file: , line: 0."));
}

// The user's own state folder by default; the setting and the variable
// name another.
TEST(DefaultLogFolderTest, TheUsersStateFolderUnlessASettingNamesAnother) {
  TempFolder folder;
  // TMPDIR points into a temporary folder and the folder variable is removed, so only
  // XDG_STATE_HOME and HOME decide the cases.
  ScopedEnv tmpdir("TMPDIR", folder.path());
  ScopedEnv variable("EFT_VANTICRYPT_LOG_FOLDER", std::nullopt);
  // The last resort is a folder under TMPDIR named with the effective user id.
  const std::string temporary = folder / ("vanticrypt-" + std::to_string(::geteuid())) + "/";
  const struct {
    std::optional<std::string> state_home;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"/state", "/home/till", "/state/vanticrypt/"},
      {std::nullopt, "/home/till", "/home/till/.local/state/vanticrypt/"},
      {"relative/state", "/home/till", "/home/till/.local/state/vanticrypt/"},
      {std::nullopt, std::nullopt, temporary},
      {"", "relative", temporary},
  };
  // A relative XDG_STATE_HOME is passed over for HOME. When HOME is missing or relative, the
  // temporary folder is used. Every result ends in "/".
  for (const auto& c : cases) {
    ScopedEnv state_home("XDG_STATE_HOME", c.state_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultLogFolder(), c.expected)
        << c.state_home.value_or("-") << " " << c.home.value_or("-");
  }
  {
    // The variable wins over the state folders, a folder set in code wins over the variable, and
    // setting it empty restores the variable.
    ScopedEnv set("EFT_VANTICRYPT_LOG_FOLDER", "/srv/logs");
    EXPECT_EQ(DefaultLogFolder(), "/srv/logs/");
    SetDefaultLogFolder("/var/log/vanticrypt");
    EXPECT_EQ(TLogSettings().Folder, "/var/log/vanticrypt/");
    SetDefaultLogFolder("");
    EXPECT_EQ(DefaultLogFolder(), "/srv/logs/");
  }
}

#ifdef VC_APPLOG_MODULE
// Loading the library with the folder variable set makes its process-wide log there at once, under
// a name starting "default-". Unloading closes that empty log, which removes its file.
TEST(LoadedLibraryLogTest, MadeAtLoadAndDeletedAtUnloadWhenEmpty) {
  TempFolder folder;
  const std::string logs = folder / "logs";
  void* library;
  {
    ScopedEnv variable("EFT_VANTICRYPT_LOG_FOLDER", logs);
    library = ::dlopen(VC_APPLOG_MODULE, RTLD_NOW | RTLD_LOCAL);
  }
  ASSERT_NE(library, nullptr) << ::dlerror();
  const std::vector<std::string> made = FilesIn(logs);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_THAT(made[0], StartsWith("default-"));
  ::dlclose(library);
  EXPECT_THAT(FilesIn(logs), IsEmpty());
}
#endif

}  // namespace
}  // namespace vanticrypt
