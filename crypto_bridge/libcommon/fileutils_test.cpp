/*
 * Tests the path, folder, copy, archive, temporary-file, program-search, tree-deletion and move
 * helpers against real files in a fresh temporary folder. Each test builds files on disk, calls a
 * helper and checks both the result and the exact lines in the application log. FixedLocalTime
 * pins the clock to kNow so archive stamps and the stop marker's text are predictable. ScopedEnv
 * points TMPDIR or PATH at test folders for the duration of a block.
 */
#include "crypto_bridge/libcommon/fileutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testsupport::FixedLocalTime;
using testsupport::ReadText;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
using testsupport::WriteText;

// 2026-12-12 16:15:53 UTC; its stamp at .000 milliseconds.
constexpr std::time_t kNow = 1797092153;
constexpr char kStamp[] = "20261212-161553-000";

// Wraps GetPartOfFilename for std::string comparisons; `parts` ORs PathPart flags, e.g. 0x0C is
// kPartName|kPartExtension, so ".../app.log" gives "app.log".
std::string Part(const std::string& path, int parts) {
  TString out;
  GetPartOfFilename(path.c_str(), parts, out);
  return out.GetData();
}

// Sets both access and modification time to `when`, with zero microseconds; the result of utimes
// is not checked.
void SetModified(const std::string& path, std::time_t when) {
  const timeval times[2] = {{when, 0}, {when, 0}};
  ::utimes(path.c_str(), times);
}

// Each test gets its own temporary folder and log recorder; At joins a relative name under that
// folder.
class FileUtilsTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return folder_ / name; }

  TempFolder folder_;
  // Collects every log line written during the test, read back with Texts() and emptied with
  // Clear().
  LogRecorder log_;
};

// With an empty drive part, 0x03 (drive|folder) yields just the folder and 0x11 (drive|parent) the
// folder one level up. Whether a path is a folder is decided on disk, unless a trailing separator
// marks it.
TEST_F(FileUtilsTest, SplitsPathsByFlagsAndByWhatIsOnDisk) {
  fs::create_directories(At("logs"));
  WriteText(At("logs/app.log"), "x");
  const std::string file = At("logs/app.log");
  const std::string logs = At("logs");
  struct Case {
    std::string path;
    int parts;
    std::string expected;
    const char* why;
  } cases[] = {
      {file, 0x03, logs, "drive and folder of a file"},
      {file, 0x04, "app", "base name"},
      {file, 0x08, ".log", "extension with its dot"},
      {file, 0x0C, "app.log", "name and extension"},
      {file, 0x0F, file, "everything"},
      {file, 0x11, folder_.path(), "the folder above, without its separator"},
      {logs, 0x03, logs, "an existing folder is all folder"},
      {logs, 0x04, "", "an existing folder has no name"},
      {At("missing"), 0x04, "missing", "a missing path is a file path"},
      {At("missing") + "/", 0x03, At("missing"), "a trailing separator names a folder"},
      {"app.log", 0x03, ".", "no folder part"},
      {"/app.log", 0x03, "/", "a file in the root folder"},
      {"/nowhere/app.log", 0x10, "/", "the root above a top folder"},
      {"rel/app.log", 0x10, "..", "above a relative folder"},
      {"archive.tar.gz", 0x08, ".gz", "the extension starts at the last dot"},
  };
  // The `why` text names the failing case; none of these calls may log.
  for (const Case& c : cases) EXPECT_EQ(Part(c.path, c.parts), c.expected) << c.why;
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // An empty path counts as null input: empty result and one log line.
  EXPECT_EQ(Part("", 0x03), "");
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to GetPartOfFilename()."));
}

TEST_F(FileUtilsTest, TellsFilesFoldersAndTheRootApart) {
  WriteText(At("f"), "");
  EXPECT_EQ(GetFileType("/"), kFileTypeRoot);
  EXPECT_EQ(GetFileType(At("f").c_str()), kFileTypeFile);
  EXPECT_EQ(GetFileType((folder_.path() + "/").c_str()), kFileTypeFolder);
  EXPECT_EQ(GetFileType(At("none").c_str()), kFileTypeNone);
  EXPECT_FALSE(IsDirectory(At("none").c_str()));
  EXPECT_TRUE(IsDirectory((folder_.path() + "/").c_str()));
  // The type and folder tests stay silent for a missing path, while fsize and GetModificationTime
  // each log their failed status call.
  EXPECT_THAT(log_.Texts(), IsEmpty());
  EXPECT_EQ(fsize(At("none").c_str()), -1);
  EXPECT_EQ(GetModificationTime(At("none").c_str()), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("stat(" + At("none") + ") failed.",
                                        "_tstat(" + At("none") + ") failed."));
}

TEST_F(FileUtilsTest, ForceMkdirCreatesEveryLevelWithAPrivateMode) {
  // 0750 & ~022 is still 0750, so the expected mode survives a common mask; the old mask is
  // restored before any assertion can return.
  const mode_t old_mask = ::umask(022);
  const std::string deep = At("a/b/c");
  EXPECT_EQ(ForceMkdir(deep.c_str()), 0);
  ::umask(old_mask);
  for (const char* level : {"a", "a/b", "a/b/c"}) {
    struct stat st;
    ASSERT_EQ(::stat(At(level).c_str(), &st), 0) << level;
    EXPECT_EQ(st.st_mode & 0777, 0750u) << level;
  }
  // Far beyond any fixed work area: still ends, every level made.
  std::string longer = folder_.path();
  // Forty "/levelN" parts give a path several hundred characters long.
  for (int i = 0; i < 40; ++i) longer += "/level" + std::to_string(i);
  EXPECT_EQ(ForceMkdir(longer.c_str()), 0);
  EXPECT_TRUE(IsDirectory(longer.c_str()));

  WriteText(At("plain"), "");
  // A plain file in the chain stops creation, and the log names the full requested path, not the
  // file in the way.
  EXPECT_EQ(ForceMkdir(At("plain/sub").c_str()), -1);
  EXPECT_THAT(log_.Texts(), Contains("access(" + At("plain/sub") + ") failed."));
}

TEST_F(FileUtilsTest, VerifyDirectoryCreatesMissingFoldersAndRefusesFiles) {
  EXPECT_EQ(VerifyDirectory(At("new/inner").c_str()), 0);
  EXPECT_TRUE(IsDirectory(At("new/inner").c_str()));
  WriteText(At("file"), "");
  EXPECT_EQ(VerifyDirectory(At("file").c_str()), -1);
  // An empty folder name is treated as null input and logged after the file case.
  EXPECT_EQ(VerifyDirectory(""), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("File: '" + At("file") + "' exists and is not a directory.",
                                        "Null value(s) passed to VerifyDirectory()."));
}

TEST_F(FileUtilsTest, CopiesWholeFiles) {
  WriteText(At("empty"), "");
  std::string big(5000, 'q');
  // A zero byte at the end shows the copy is byte-exact and does not stop at a zero.
  big[4999] = '\0';
  WriteText(At("big"), big);
  EXPECT_EQ(fcopy(At("empty").c_str(), At("empty.copy").c_str()), 0);
  EXPECT_EQ(fcopy(At("big").c_str(), At("big.copy").c_str()), 0);
  EXPECT_EQ(ReadText(At("empty.copy")), "");
  EXPECT_EQ(ReadText(At("big.copy")), big);
  EXPECT_EQ(fcopy(At("none").c_str(), At("x").c_str()), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("Source file: '" + At("none") + "' does not exist."));
  // A failed copy leaves no target behind.
  EXPECT_FALSE(fs::exists(At("x")));
}

TEST_F(FileUtilsTest, ArchiveNamesAreStampedNumberedAndMadeUnique) {
  // All four names share kStamp because the clock is fixed.
  FixedLocalTime time(kNow);
  const std::string old = At("old");
  fs::create_directories(old);
  struct Case {
    std::string file;
    bool numbered;
    std::string expected;
  } cases[] = {
      {At("app.log"), false, old + "/app-" + kStamp + ".log"},
      {At("app.log"), true, old + "/app-A#1-" + kStamp + ".log"},
      {At("app-A#7-20260101-000000-000.log"), true, old + "/app-A#8-" + kStamp + ".log"},
      {At("noext"), false, old + "/noext-" + kStamp},
  };
  // A numbered name that already carries "-A#7-" is renumbered to 8 and its old stamp replaced; a
  // name without an extension gets no dot.
  for (const Case& c : cases) {
    TString out;
    BuildArchiveName(c.file.c_str(), old.c_str(), out, c.numbered);
    EXPECT_EQ(std::string(out.GetData()), c.expected) << c.file;
  }
  // Taken names get _0, _1, ... before the extension.
  WriteText(cases[0].expected, "");
  WriteText(old + "/app-" + kStamp + "_0.log", "");
  TString out;
  BuildArchiveName(At("app.log").c_str(), old.c_str(), out, false);
  EXPECT_EQ(std::string(out.GetData()), old + "/app-" + kStamp + "_1.log");
}

TEST_F(FileUtilsTest, ArchivingCopiesIntoTheFolderAndKeepsTheFile) {
  FixedLocalTime time(kNow);
  fs::create_directories(At("app/logs"));
  const std::string file = At("app/logs/x.log");
  WriteText(file, "data");
  // Subdir archives go into a folder inside the file's folder (app/logs/old); the sibling form
  // uses a folder beside it (app/old). The second call falls in the same fixed millisecond and
  // gets _0.
  EXPECT_EQ(ArchiveFileToSubdir(file.c_str(), "old", false), 0);
  EXPECT_EQ(ArchiveFileToSubdir(file.c_str(), "old", false), 0);  // same millisecond
  EXPECT_EQ(ArchiveFileToSiblingDir(file.c_str(), "old", true), 0);
  EXPECT_EQ(ReadText(file), "data");
  const std::string sub = At("app/logs/old/x-") + kStamp;
  EXPECT_EQ(ReadText(sub + ".log"), "data");
  EXPECT_EQ(ReadText(sub + "_0.log"), "data");
  EXPECT_EQ(ReadText(At("app/old/x-A#1-") + kStamp + ".log"), "data");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // An empty subfolder counts as null input; a missing source fails its access check.
  EXPECT_EQ(ArchiveFileToSubdir(file.c_str(), "", false), -1);
  EXPECT_EQ(ArchiveFileToDirectory(At("none").c_str(), At("old").c_str(), false), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to ArchiveFileToSubdir().",
                                        "Don't have read/write access to '" + At("none") +
                                            "', access() failed."));
}

TEST_F(FileUtilsTest, TemporaryFilesAreCreatedPrivatelyUnderFreshNames) {
  // TMPDIR is aimed at the test folder so the files land there and are removed with it.
  ScopedEnv tmp("TMPDIR", folder_.path());
  TString first;
  TString second;
  ASSERT_EQ(GetTempFilename(first), 0);
  ASSERT_EQ(GetTempFilename(second), 0);
  const std::string a = first.GetData();
  const std::string b = second.GetData();
  const std::string prefix = folder_.path() + "/vireline_";
  ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
  // The number after the prefix goes up by one from one call to the next, and the process id
  // follows it between underscores.
  EXPECT_EQ(std::stoi(b.substr(prefix.size())), std::stoi(a.substr(prefix.size())) + 1);
  EXPECT_THAT(a, HasSubstr("_" + std::to_string(::getpid()) + "_"));
  EXPECT_TRUE(a.ends_with(".tmp") && b.ends_with(".tmp"));
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

// Cases bracket the cleanup limits: empty files go between 20 and 25 hours old, files between
// 15,000,000 and 16,000,000 bytes and more are too big, 31 days is too old. Names without the
// library's prefix are never touched.
TEST_F(FileUtilsTest, CleansOldEmptyAndOversizedTemporaryFiles) {
  FixedLocalTime time(kNow);
  const int64_t hour = 3600;
  struct Case {
    const char* name;
    int64_t size;
    int64_t age;
    bool kept;
  } cases[] = {
      {"vireline_1_1_1.tmp", 0, 20 * hour, true},          // empty, not a day old
      {"vireline_2_1_1.tmp", 0, 25 * hour, false},         // empty and stale
      {"vireline_3_1_1.tmp", 16000000, 48 * hour, false},  // too big
      {"vireline_4_1_1.tmp", 15000000, 48 * hour, true},   // big, not too big
      {"vireline_5_1_1.tmp", 10, 31 * 24 * hour, false},   // too old
      {"vireline_6_1_1.tmp", 10, 48 * hour, true},
      {"other_7.tmp", 0, 400 * 24 * hour, true},  // not ours
  };
  for (const Case& c : cases) {
    WriteText(At(c.name), "");
    // Resizing to a given length creates files of any size without writing their content.
    fs::resize_file(At(c.name), static_cast<uintmax_t>(c.size));
    // The time is set after resizing so that the resize does not refresh it.
    SetModified(At(c.name), kNow - c.age);
  }
  CleanTempFolder(folder_.path().c_str());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(At(c.name)), c.kept) << c.name;
  EXPECT_THAT(
      log_.Texts(),
      ElementsAre("Deleting tmp file: '" + At("vireline_2_1_1.tmp") + "' (empty file).",
                  "Deleting tmp file: '" + At("vireline_3_1_1.tmp") + "' (too big:16000000).",
                  "Deleting tmp file: '" + At("vireline_5_1_1.tmp") + "' (too old)."));
}

TEST_F(FileUtilsTest, FindsProgramsOnlyAlongPath) {
  for (const char* f : {"one", "two", "cwd"}) fs::create_directories(At(f));
  WriteText(At("one/tool.bat"), "");
  WriteText(At("two/tool"), "");
  WriteText(At("two/tool.bat"), "");
  WriteText(At("cwd/here"), "");
  // The working folder holds "here" so the test can show that the current folder is not searched;
  // it is restored before the log check.
  const std::string saved_cwd = fs::current_path();
  fs::current_path(At("cwd"));
  {
    // The empty first entry and the missing folder are skipped without error.
    ScopedEnv path("PATH", ":" + At("missing") + ":" + At("one") + ":" + At("two"));
    TString out;
    // Folder by folder: one/tool.bat comes before two/tool.
    EXPECT_EQ(FindExe("tool", out), 0);
    // The folder order decides: tool.bat in the first folder wins over an exact "tool" in a later
    // folder.
    EXPECT_EQ(std::string(out.GetData()), At("one/tool.bat"));
    EXPECT_EQ(FindExe("tool.exe", out), -1);
    EXPECT_EQ(FindExe("here", out), -1);  // the current folder is not searched
    // A failed search leaves the output empty.
    EXPECT_EQ(std::string(out.GetData()), "");
    EXPECT_FALSE(fs::exists(At("missing")));  // nothing created on the way
  }
  {
    // An empty PATH reads as unset, which gives the only log line of this test.
    ScopedEnv path("PATH", "");
    TString out;
    EXPECT_EQ(FindExe("tool", out), -1);
  }
  fs::current_path(saved_cwd);
  EXPECT_THAT(log_.Texts(), ElementsAre("GetAnEnvironmentVariable(PATH) failed."));
}

TEST_F(FileUtilsTest, DeletesATreeWithoutFollowingLinks) {
  TempFolder outside;
  WriteText(outside / "keep", "k");
  fs::create_directories(At("tree/a/b"));
  WriteText(At("tree/top"), "");
  WriteText(At("tree/a/b/leaf"), "");
  // A link inside the tree points to a folder outside it; the outside file must survive deletion.
  fs::create_directory_symlink(outside.path(), At("tree/a/link"));
  EXPECT_EQ(DeleteDirectoryTree(At("tree").c_str()), 0);
  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_EQ(ReadText(outside / "keep"), "k");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Deleting a tree that is already gone still returns 0, but logs it.
  EXPECT_EQ(DeleteDirectoryTree(At("tree").c_str()), 0);
  EXPECT_THAT(log_.Texts(), ElementsAre("Directory does not exist: '" + At("tree") + "'."));
}

TEST_F(FileUtilsTest, AFailedMoveLeavesOneStopMarker) {
  FixedLocalTime time(kNow);
  fs::create_directories(At("in"));
  WriteText(At("in/good.txt"), "g");
  TList<TString> list;
  list.Append(At("in/good.txt").c_str());
  list.Append(At("in/gone.txt").c_str());
  // The good file is moved under a numbered name, the missing one fails, the result is -1 and the
  // marker is written with the fixed time.
  EXPECT_EQ(MoveFilesToDir(At("in").c_str(), At("out").c_str(), list), -1);
  EXPECT_FALSE(fs::exists(At("in/good.txt")));
  EXPECT_EQ(ReadText(At("out/good-A#1-") + kStamp + ".txt"), "g");
  EXPECT_EQ(ReadText(At("in/STOPFILE")), "Stopfile created at " + std::to_string(kNow) + ".\n");
  EXPECT_THAT(log_.Texts(),
              Contains("MoveToDir(" + At("out") + ") failed for '" + At("in/gone.txt") + "'."));
  // A second failure finds the marker already there: opening it fails and its first text stays
  // unchanged.
  log_.Clear();
  TList<TString> gone;
  gone.Append(At("in/gone.txt").c_str());
  EXPECT_EQ(MoveFilesToDir(At("in").c_str(), At("out").c_str(), gone), -1);
  EXPECT_THAT(log_.Texts(), Contains("Failed opening stopfile."));
  EXPECT_EQ(ReadText(At("in/STOPFILE")), "Stopfile created at " + std::to_string(kNow) + ".\n");
}

// A mangled name is turned into its readable form; text that is not a symbol comes back unchanged.
TEST(UndecorateNameTest, GivesReadableNamesOrTheTextItself) {
  TString out;
  UndecorateName("_ZN10vanticrypt5TFile5CloseEv", out);
  EXPECT_STREQ(out.GetData(), "vanticrypt::TFile::Close()");
  UndecorateName("not a symbol", out);
  EXPECT_STREQ(out.GetData(), "not a symbol");
}

}  // namespace
}  // namespace vanticrypt
