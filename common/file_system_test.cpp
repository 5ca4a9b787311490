/*
 * Runs common::FileSystem against real files in a fresh temporary folder per test, covering handle
 * numbering and text streams, pattern listings and their part-way failures, Windows paths mapped
 * onto the temporary folder, whole-file replacement by CopyFile, folder operations, file times and
 * the refusal of what is not a regular file. Several tests replace process-wide state (the
 * folder-entry reader, the wall clock, the drive root, the publish hook, the working folder), and
 * each puts it back before it ends so that later tests see the defaults.
 */
#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "tests/support/planted_file.h"
#include "tests/support/temp_folder.h"

namespace common {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// dir_ is declared before fs_, so fs_ is destroyed first and closes any stream a test left open
// before the temporary folder object goes.
class FileSystemTest : public ::testing::Test {
 protected:
  TempFolder dir_;
  FileSystem fs_;
};

// Opens take 1 and 2; closing 1 keeps its slot marked used, so the next open gets 3 rather than 1.
TEST_F(FileSystemTest, HandlesAreNumberedFromOneAndReusedOnlyWhenAllAreClosed) {
  WriteText(dir_ / "a.txt", "x");
  EXPECT_EQ(fs_.OpenFile(dir_ / "a.txt", FileSystem::kForReading), 1);
  EXPECT_EQ(fs_.OpenFile(dir_ / "a.txt", FileSystem::kForReading), 2);
  fs_.CloseFile(1);
  EXPECT_EQ(fs_.OpenFile(dir_ / "a.txt", FileSystem::kForReading), 3) << "closed 1 not reused";
  fs_.CloseFile(2);
  fs_.CloseFile(2);  // a second close changes nothing
  // This open gets 4 rather than 1, which shows that the repeated close of 2 did not lower the
  // open count a second time and empty the table early.
  EXPECT_EQ(fs_.OpenFile(dir_ / "a.txt", FileSystem::kForReading), 4);
  fs_.CloseFile(3);
  fs_.CloseFile(4);
  // After 3 and 4 are closed no stream is open, so the table is emptied and numbering restarts.
  EXPECT_EQ(fs_.OpenFile(dir_ / "a.txt", FileSystem::kForReading), 1) << "table emptied";

  // A failed open gives 0 and its position goes to the next open.
  const std::string missing = dir_ / "missing.txt";
  EXPECT_EQ(fs_.OpenFile(missing, FileSystem::kForReading), 0);
  // The message is the fixed prefix, the path as given, " - " and the system's description.
  EXPECT_EQ(fs_.strErrorMessage(), "Error Open File : " + missing + " - No such file or directory");
  // Handle 1 is still open, so the failed open's slot was not marked used and the next open takes
  // position 2.
  EXPECT_EQ(fs_.OpenFile(dir_ / "a.txt", FileSystem::kForReading), 2);
}

// "tw" is written without a line end and the appended "o" completes it, so the file reads "two"
// only if appending continues at the current end.
TEST_F(FileSystemTest, TextStreamsWriteAppendAndRead) {
  const std::string path = dir_ / "t.txt";
  int32_t h = fs_.OpenFile(path, FileSystem::kForWriting);
  ASSERT_GT(h, 0);
  EXPECT_EQ(fs_.WriteData(h, "one", true), 0);
  EXPECT_EQ(fs_.WriteData(h, "tw", false), 0);
  std::string unread;
  // A handle opened for writing cannot be read; the call fails with the mode message instead of
  // reading.
  EXPECT_EQ(fs_.ReadData(h, unread, true, 0), 1);
  EXPECT_EQ(fs_.strErrorMessage(), "ReadData() Failed - Bad file mode");
  fs_.CloseFile(h);
  // Mode 2 is neither kForReading nor kForWriting, so it appends.
  h = fs_.OpenFile(path, 2);  // any other mode appends
  EXPECT_EQ(fs_.WriteData(h, "o", true), 0);
  EXPECT_EQ(fs_.WriteData(h, "three", false), 0);
  fs_.CloseFile(h);
  EXPECT_EQ(ReadText(path), "one\r\ntwo\r\nthree");

  h = fs_.OpenFile(path, FileSystem::kForReading);
  std::string s = "stale";
  EXPECT_EQ(fs_.ReadData(h, s, true, 0), 0);
  EXPECT_EQ(s, "one");
  // After the first line the position is at "two"; three characters take exactly "two" and leave
  // "\r\nthree".
  EXPECT_EQ(fs_.ReadData(h, s, false, 3), 0);
  EXPECT_EQ(s, "two");
  // With bLineInput false and lNoChars 0 the rest is read as it stands, including the CR LF left
  // after "two".
  EXPECT_EQ(fs_.ReadData(h, s, false, 0), 0);
  EXPECT_EQ(s, "\r\nthree") << "the rest of the file";
  EXPECT_TRUE(fs_.Eof(h));
  EXPECT_EQ(fs_.ReadData(h, s, true, 0), 1);
  // A failed read empties the output; s held "\r\nthree" before.
  EXPECT_EQ(s, "");
  EXPECT_EQ(fs_.strErrorMessage(), "ReadData() Failed - Input past end of file");
  EXPECT_EQ(fs_.WriteData(h, "x", true), 1);
  EXPECT_EQ(fs_.strErrorMessage(), "WriteData() Failed - Bad file mode");
  fs_.CloseFile(h);

  // Once closed, the handle is unknown: WriteData reports that with 1, while Eof throws.
  EXPECT_EQ(fs_.WriteData(h, "x", true), 1) << "closed handle";
  EXPECT_THROW(fs_.Eof(h), RuntimeFailure);
  h = fs_.OpenFile(path, FileSystem::kForWriting);
  EXPECT_EQ(ReadText(path), "") << "writing mode empties the file";
}

// Both LF and CR LF end a line, a last line without a line end still counts, and a final line end
// adds no empty line; "\r\n\r\n" is two empty lines.
TEST_F(FileSystemTest, CountLinesReadsToTheEnd) {
  struct Case {
    const char* text;
    int32_t lines;
  } cases[] = {{"", 0}, {"a", 1}, {"a\r\nb\r\n", 2}, {"a\nb\nc", 3}, {"\r\n\r\n", 2}};
  for (const auto& c : cases) {
    WriteText(dir_ / "c.txt", c.text);
    int32_t h = fs_.OpenFile(dir_ / "c.txt", FileSystem::kForReading);
    EXPECT_EQ(fs_.CountLines(h), c.lines) << c.text;
    EXPECT_TRUE(fs_.Eof(h));
    fs_.CloseFile(h);
  }
  // Handle 9 was never opened, so the count is -1.
  EXPECT_EQ(fs_.CountLines(9), -1);
}

TEST_F(FileSystemTest, ListingsMatchPatternsWithoutRegardToCase) {
  WriteText(dir_ / "a.txt", "1");
  WriteText(dir_ / "B.TXT", "22");
  WriteText(dir_ / "notes", "333");
  std::filesystem::create_directory(dir_ / "sub");
  WriteText(dir_ / "sub/inner.txt", "4444");

  std::vector<std::string> names;
  // B.TXT matches "*.txt" without regard to case, while sub/inner.txt is not found because the
  // listing does not descend; two names plus the closing empty element give three.
  EXPECT_EQ(fs_.GetFilesInFolder(names, dir_.path(), "*.txt"), 0);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.back(), "") << "one empty element after the names";
  // The empty last element is left out of the sort; in byte order "B.TXT" comes before "a.txt".
  std::sort(names.begin(), names.end() - 1);
  EXPECT_EQ(names[0], "B.TXT");
  EXPECT_EQ(names[1], "a.txt");

  // Nothing matches, so 2 is returned and the vector holds only the empty element; the trailing
  // separator on the folder is accepted.
  EXPECT_EQ(fs_.GetFilesInFolder(names, dir_ / "sub/", "*.csv"), 2);
  EXPECT_EQ(names, std::vector<std::string>{""});
  // A folder that cannot be listed is a failure with its reason, not
  // "nothing found".
  const std::pair<std::string, const char*> unlisted[] = {
      {dir_ / "nowhere", "No such file or directory"}, {dir_ / "notes", "Not a directory"}};
  for (const auto& [folder, reason] : unlisted) {
    // Both a missing path and a regular file given as folder return 1, and the vector is reset to
    // the single empty element.
    EXPECT_EQ(fs_.GetFilesInFolder(names, folder, ""), 1) << folder;
    EXPECT_EQ(names, std::vector<std::string>{""});
    EXPECT_EQ(fs_.strErrorMessage(),
              std::string("Error in FileSystem::GetFilesByPattern - ") + reason);
  }
  // Only the folder sub matches, and folders are not listed, so the result is 0 with no names, not
  // 2 for "nothing matches".
  EXPECT_EQ(fs_.GetFilesInFolder(names, dir_.path(), "su*"), 0) << "only a folder matches";
  EXPECT_EQ(names, std::vector<std::string>{""});

  // The empty pattern counts a.txt, B.TXT and notes, 3, while the folder sub is left out.
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_.path(), ""), 3) << "*.* takes names without a full stop";
  // "?" stands for one character, so inner.txt in sub would not match even if the listing
  // descended.
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_.path(), "?.txt"), 2);
  // A folder that cannot be searched counts 0 here, not -1.
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_ / "nowhere", ""), 0);

  // Both .txt files go whatever their case; only notes remains, and the folder sub is untouched.
  EXPECT_TRUE(fs_.DeleteFilesInFolder(dir_.path(), "*.TXT"));
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_.path(), ""), 1);
  EXPECT_TRUE(fs_.FolderExists(dir_ / "sub"));
  EXPECT_TRUE(fs_.DeleteFilesInFolder(dir_ / "nowhere", "*.txt")) << "nothing matched";
}

// A folder whose reading fails part-way is a failure of every listing, with
// its reason where the listing gives one, never the entries read so far
// taken for the whole folder.
TEST_F(FileSystemTest, AListingThatFailsPartWayIsAFailure) {
  // Each case runs on a new folder of five .csv files with the entry reader made to fail on its
  // fifth call.
  struct Case {
    const char* why;
    // The listing's answer, as text, over a folder of five *.csv files.
    std::function<std::string(FileSystem&, const std::string&)> answer;
    std::string expected;
    std::string message;
  };
  const Case cases[] = {
      {"the names: none of them",
       [](FileSystem& fs, const std::string& folder) {
         std::vector<std::string> names;
         const int32_t result = fs.GetFilesInFolder(names, folder, "*.csv");
         // The failure leaves only the empty element, not the names read before it.
         return std::to_string(result) + " with " + std::to_string(names.size()) + " element";
       },
       "1 with 1 element", "Error in FileSystem::GetFilesByPattern - Input/output error"},
      {"the count",
       [](FileSystem& fs, const std::string& folder) {
         return std::to_string(fs.NoOfFilesInFolder(folder, "*.csv"));
       },
       "-1", "Error in FileSystem::NoOfFilesInFolder - Input/output error"},
      {"the deletion",
       [](FileSystem& fs, const std::string& folder) {
         // The deletion's listing failure is reported with the NoOfFilesInFolder prefix, as the
         // expected message shows.
         return std::string(fs.DeleteFilesInFolder(folder, "*.csv") ? "true" : "false");
       },
       "false", "Error in FileSystem::NoOfFilesInFolder - Input/output error"},
      {"the deletion by age",
       [](FileSystem& fs, const std::string& folder) {
         return std::string(fs.DeleteFilesInFolderByDay(folder, "*.csv", 0) ? "true" : "false");
       },
       "false", "Error in FileSystem::DeleteFilesInFolderByDay - Input/output error"},
      {"a wildcard's existence, nothing found before the failure",
       [](FileSystem& fs, const std::string& folder) {
         // The search fails before any name is found, so the answer is false with the error
         // message rather than "does not exist".
         return std::string(fs.FileExists(folder + "/*.txt") ? "true" : "false");
       },
       "false", "Error in FileExists - Input/output error"},
      {"the subfolders' copy: the source cannot be searched",
       [](FileSystem& fs, const std::string& folder) {
         // CopySubFolders reports the part-way failure as 2 with an empty message, the same as a
         // source that cannot be searched.
         return std::to_string(fs.CopySubFolders(folder, folder + "/copy", true));
       },
       "2", ""},
  };
  // Static so that the lambda below can reach it without capturing; only a lambda with no captures
  // converts to the ReadFolderEntry function pointer.
  static int reads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempFolder folder;
    for (const char* name : {"a.csv", "b.csv", "c.csv", "d.csv", "e.csv"})
      WriteText(folder / name, "x");
    FileSystem fs;
    reads = 0;
    // Four real entries come from readdir, then null with errno set to EIO; a listing must tell
    // that apart from the end of the folder, where readdir returns null without setting errno.
    SetReadFolderEntry([](DIR* d) -> dirent* {
      if (++reads <= 4) return ::readdir(d);
      errno = EIO;
      return nullptr;
    });
    const std::string answer = c.answer(fs, folder.path());
    // The reader is restored before the next case and before the whole-folder checks below.
    SetReadFolderEntry(nullptr);
    // Five calls show that the operation went on reading after four entries and reached the
    // failure.
    EXPECT_EQ(reads, 5) << "the failure came after some entries";
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(fs.strErrorMessage(), c.message);
  }

  // The same folder read whole.
  for (const char* name : {"a.csv", "b.csv", "c.csv", "d.csv"}) WriteText(dir_ / name, "x");
  std::vector<std::string> names;
  // dir_ holds four .csv files here, so four names and the closing empty element make five.
  EXPECT_EQ(fs_.GetFilesInFolder(names, dir_.path(), "*.csv"), 0);
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_.path(), "*.csv"), 4);
  EXPECT_TRUE(fs_.DeleteFilesInFolder(dir_.path(), "*.csv"));
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_.path(), "*.csv"), 0);
}

// Entries are told apart without following links: a link to a folder is a
// name of the file listings (whose callers refuse links themselves), and
// neither deleted nor followed by the operations on files or subfolders.
TEST_F(FileSystemTest, ALinkToAFolderIsNoFolderOfTheListings) {
  const std::string src = dir_ / "src";
  ASSERT_EQ(fs_.CreateFolder(src), 0);
  ASSERT_EQ(fs_.CreateFolder(dir_ / "elsewhere"), 0);
  WriteText(dir_ / "elsewhere/inner.csv", "x");
  // linked.csv is a symbolic link to the folder elsewhere, while real.csv is a real folder, so the
  // .csv pattern meets a file, a folder and a link to a folder.
  ASSERT_EQ(::symlink("../elsewhere", (src + "/linked.csv").c_str()), 0);
  ASSERT_EQ(fs_.CreateFolder(src + "/real.csv"), 0);
  WriteText(src + "/plain.csv", "x");

  std::vector<std::string> names;
  EXPECT_EQ(fs_.GetFilesInFolder(names, src, "*.csv"), 0);
  std::sort(names.begin(), names.end());
  // The link is listed as a file beside plain.csv and the real folder is not; the empty element
  // sorts first.
  EXPECT_EQ(names, (std::vector<std::string>{"", "linked.csv", "plain.csv"}));
  EXPECT_EQ(fs_.NoOfFilesInFolder(src, "*.csv"), 2);

  ASSERT_EQ(fs_.CreateFolder(dir_ / "target"), 0);
  // Only real.csv is copied; the link to a folder is neither copied nor followed.
  EXPECT_EQ(fs_.CopySubFolders(src, dir_ / "target", false), 0);
  EXPECT_TRUE(fs_.FolderExists(dir_ / "target/real.csv"));
  EXPECT_FALSE(fs_.FileExists(dir_ / "target/linked.csv")) << "the link was followed";

  EXPECT_TRUE(fs_.DeleteFilesInFolder(src, "*.csv"));
  // Even age 0, which takes every matching file, leaves the link alone.
  EXPECT_TRUE(fs_.DeleteFilesInFolderByDay(src, "*.csv", 0));
  // The path through the link still reaches inner.csv, so neither the link nor the folder it
  // points at was removed.
  EXPECT_TRUE(fs_.FileExists(src + "/linked.csv/inner.csv")) << "the link and its folder stay";
  EXPECT_FALSE(fs_.FileExists(src + "/plain.csv"));
}

TEST_F(FileSystemTest, WildcardWithoutAFolderSearchesTheWorkingFolder) {
  WriteText(dir_ / "here.TXT", "x");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  EXPECT_TRUE(fs_.FileExists("*.txt"));
  EXPECT_FALSE(fs_.FileExists("*.csv"));
  // The working folder is put back so that later tests start where they expect.
  std::filesystem::current_path(previous);
}

TEST_F(FileSystemTest, DeleteFilesInFolderByDayComparesCalendarDays) {
  WriteText(dir_ / "old.log", "x");
  WriteText(dir_ / "keep.dat", "x");
  // The fake clock moves only the date that ages are measured from; the files' creation dates stay
  // the real ones.
  platform::ScopedFakeClock clock;
  const auto now = platform::WallClock::now();
  clock->SetWall(now + std::chrono::hours(24));
  // One calendar day is less than 7, so the file stays.
  EXPECT_TRUE(fs_.DeleteFilesInFolderByDay(dir_.path(), "*.log", 7));
  EXPECT_TRUE(fs_.FileExists(dir_ / "old.log")) << "a day old";
  clock->SetWall(now + std::chrono::hours(24 * 8));
  // Eight days is at least 7, so old.log is deleted.
  EXPECT_TRUE(fs_.DeleteFilesInFolderByDay(dir_.path(), "*.log", 7));
  EXPECT_FALSE(fs_.FileExists(dir_ / "old.log")) << "eight days old";
  EXPECT_TRUE(fs_.FileExists(dir_ / "keep.dat")) << "pattern not matched";
  clock->SetWall(now);
  // With the clock back at the creation day, 0 days old meets iDaysOld 0, so every file matched by
  // the empty pattern goes, keep.dat included.
  EXPECT_TRUE(fs_.DeleteFilesInFolderByDay(dir_.path(), "", 0)) << "age 0 deletes all";
  EXPECT_EQ(fs_.NoOfFilesInFolder(dir_.path(), ""), 0);
}

// The extension starts after the first full stop ("tar.gz"); a leading full stop does not start
// one (".profile"); GetFileNameFromPath is empty without a separator and also when the only
// separator is the first character, as in "\\root.ini".
TEST_F(FileSystemTest, NameOperations) {
  struct Case {
    const char* in;
    const char* no_ext;
    const char* from_path;
    const char* extension;
  } cases[] = {
      {"C:\\dir\\file.txt", "C:\\dir\\file", "file.txt", "txt"},
      {"file.txt", "file", "", "txt"},
      {"archive.tar.gz", "archive", "", "tar.gz"},
      {".profile", ".profile", "", ""},
      {"\\root.ini", "\\root", "", "ini"},
      {"/var/log/qv.log", "/var/log/qv", "qv.log", "log"},
      {"noext", "noext", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSystem::GetFileNameNoExt(c.in), c.no_ext) << c.in;
    EXPECT_EQ(FileSystem::GetFileNameFromPath(c.in), c.from_path) << c.in;
    EXPECT_EQ(FileSystem::GetFileExtension(c.in), c.extension) << c.in;
  }
}

TEST_F(FileSystemTest, FilesAreCopiedMovedAndDeletedWithWindowsPaths) {
  // Drive c is mapped onto the temporary folder, so "C:\\DATA" reaches dir_/Data.
  platform::SetDriveRoot('c', dir_.path());
  std::filesystem::create_directory(dir_ / "Data");
  WriteText(dir_ / "Data/Offline.txt", "12345");

  // Drive letter, backslashes and another letter case reach the same file.
  const std::string src = "C:\\DATA\\offline.TXT";
  EXPECT_TRUE(fs_.FileExists(src));
  // A successful check also sets the message.
  EXPECT_EQ(fs_.strErrorMessage(), src + " already exists");
  EXPECT_TRUE(fs_.FileExists("C:\\data\\*.txt"));
  EXPECT_TRUE(fs_.FileExists("C:\\data")) << "a folder counts";
  EXPECT_FALSE(fs_.FileExists("C:\\data\\*.csv"));
  EXPECT_EQ(fs_.strErrorMessage(), "C:\\data\\*.csv does not exist");
  // "12345" is five bytes.
  EXPECT_EQ(fs_.GetFileSize(src), 5);
  EXPECT_EQ(fs_.GetFileSize("C:\\data\\none.txt"), -1);
  EXPECT_EQ(fs_.strErrorMessage(), "GetFileSize() Failed - No such file or directory");

  WriteText(dir_ / "Data/backup.txt", "old content");
  EXPECT_EQ(fs_.CopyFile(src, "C:\\data\\backup.txt"), 0);
  EXPECT_EQ(ReadText(dir_ / "Data/backup.txt"), "12345") << "target overwritten";
  // A target ending in a separator names the folder, which resolves to the source file itself, so
  // the copy fails.
  EXPECT_EQ(fs_.CopyFile(src, "C:\\data\\"), 1) << "same file";

  // MoveFile refuses an existing target rather than replacing it.
  EXPECT_EQ(fs_.MoveFile("C:\\data\\backup.txt", src), 1) << "target exists";
  EXPECT_EQ(fs_.strErrorMessage(), "MoveFile() Failed - File exists");
  EXPECT_EQ(fs_.MoveFile("C:\\data\\backup.txt", "C:\\data\\moved.txt"), 0);
  EXPECT_FALSE(fs_.FileExists(dir_ / "Data/backup.txt"));
  EXPECT_EQ(ReadText(dir_ / "Data/moved.txt"), "12345");

  EXPECT_EQ(fs_.DeleteFile("C:\\data\\moved.txt"), 0);
  EXPECT_EQ(fs_.DeleteFile("C:\\data\\moved.txt"), 1);
  EXPECT_EQ(fs_.strErrorMessage(), "DeleteFile() Failed - No such file or directory");
  // The path names a folder, so there is no file to delete.
  EXPECT_EQ(fs_.DeleteFile("C:\\data"), 1) << "not a file";

  EXPECT_TRUE(fs_.SetFileAttributes(src, kFileAttributeReadOnly));
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "Data/Offline.txt").c_str(), &st), 0);
  // Read-only clears every write bit: 0222 covers owner, group and others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(fs_.SetFileAttributes(src, 0));
  ASSERT_EQ(::stat((dir_ / "Data/Offline.txt").c_str(), &st), 0);
  // Clearing the bit gives the owner write permission again; only S_IWUSR is checked.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(fs_.SetFileAttributes("C:\\data\\none.txt", 0));
  // This message names the path and carries no system description.
  EXPECT_EQ(fs_.strErrorMessage(), "Failed setting attributes for file - C:\\data\\none.txt");
  // The drive mapping is reset so that later tests do not resolve "C:" into this folder.
  platform::SetDriveRoot('c', "");
}

// A copy replaces its target in one step: a reader that has the old file
// open keeps reading it whole, and a failed copy leaves the target as it was
// with no temporary file beside it.
TEST_F(FileSystemTest, CopyFileReplacesItsTargetWhole) {
  const std::string src = dir_ / "new.cfg";
  const std::string dst = dir_ / "out/card.cfg";
  std::filesystem::create_directory(dir_ / "out");
  WriteText(src, std::string(200000, 'n'));
  ::chmod(src.c_str(), 0604);
  WriteText(dst, "old");
  ::chmod(dst.c_str(), 0600);
  // The reader is opened on the old target before the copy, to show below which file it holds
  // afterwards.
  FILE* reader = std::fopen(dst.c_str(), "rb");
  ASSERT_NE(reader, nullptr);

  EXPECT_EQ(fs_.CopyFile(src, dst), 0);
  EXPECT_EQ(ReadText(dst), std::string(200000, 'n'));
  char old[8] = {};
  // The reader still sees the three old bytes, so the target was replaced by another file rather
  // than overwritten in place.
  EXPECT_EQ(std::fread(old, 1, sizeof old, reader), 3u);
  EXPECT_STREQ(old, "old") << "the old file was replaced, not rewritten in place";
  std::fclose(reader);
  struct stat st;
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  // The existing target keeps 0600 and does not take the source's 0604.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "an existing target keeps its mode";
  EXPECT_EQ(fs_.CopyFile(src, dir_ / "out/fresh.cfg"), 0);
  ASSERT_EQ(::stat((dir_ / "out/fresh.cfg").c_str(), &st), 0);
  // A target that did not exist gets 0640 regardless of the source's mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "a new target is a store, whatever the source's mode";

  struct Failure {
    const char* why;
    std::string source;
    std::string target;
    std::string message;
  };
  // dangling.cfg points at gone, which does not exist, so it is a link with nothing behind it.
  ASSERT_EQ(::symlink((dir_ / "gone").c_str(), (dir_ / "dangling.cfg").c_str()), 0);
  std::filesystem::create_directory(dir_ / "folder.cfg");
  const Failure failures[] = {
      {"missing source", dir_ / "none.cfg", dst, "CopyFile() Failed - No such file or directory"},
      {"dangling link", dir_ / "dangling.cfg", dst,
       "CopyFile() Failed - No such file or directory"},
      {"a folder as source", dir_ / "folder.cfg", dst,
       "CopyFile() Failed - " + dir_ / "folder.cfg is not a regular file"},
      {"onto itself", dst, dst, "CopyFile() Failed - File exists"},
      {"missing target folder", src, dir_ / "nowhere/card.cfg",
       "CopyFile() Failed - No such file or directory"},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(fs_.CopyFile(f.source, f.target), 1) << f.why;
    EXPECT_EQ(fs_.strErrorMessage(), f.message) << f.why;
  }
  // The hook returning false makes the final publish step fail, which is reported as an
  // input/output error.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  WriteText(src, "newer");
  EXPECT_EQ(fs_.CopyFile(src, dst), 1) << "failed at the publish step";
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(fs_.strErrorMessage(), "CopyFile() Failed - Input/output error");
  // The failed copy left the earlier content, and the listing shows no temporary file beside the
  // two targets.
  EXPECT_EQ(ReadText(dst), std::string(200000, 'n'));
  EXPECT_EQ(testsupport::FilesIn(dir_ / "out"),
            (std::vector<std::string>{"card.cfg", "fresh.cfg"}));
}

TEST_F(FileSystemTest, FoldersAreCreatedCopiedSizedAndDeleted) {
  const std::string src = dir_ / "src";
  EXPECT_EQ(fs_.CreateFolder(src), 0);
  // Creating an existing folder fails with the system's reason.
  EXPECT_EQ(fs_.CreateFolder(src), 1);
  EXPECT_EQ(fs_.strErrorMessage(), "CreateFolder() Failed - File exists");
  // The missing parent is not created, so the call fails.
  EXPECT_EQ(fs_.CreateFolder(dir_ / "no/parent"), 1);
  // A trailing backslash on the folder is accepted.
  EXPECT_TRUE(fs_.FolderExists(src + "\\"));

  WriteText(src + "/top.txt", "12");
  ASSERT_EQ(fs_.CreateFolder(src + "/one"), 0);
  WriteText(src + "/one/f.txt", "345");
  ASSERT_EQ(fs_.CreateFolder(src + "/one/deep"), 0);
  WriteText(src + "/one/deep/g.txt", "6789");
  // The size sums files at every depth: 2 + 3 + 4 = 9.
  EXPECT_EQ(fs_.GetFolderSize(src), 9);
  EXPECT_EQ(fs_.GetFolderSize(dir_ / "none"), -1);

  EXPECT_TRUE(fs_.CopyFolder(src, dir_ / "copy", false));
  EXPECT_EQ(ReadText(dir_ / "copy/one/deep/g.txt"), "6789");
  // Without overwriting, the first existing file stops the copy.
  EXPECT_FALSE(fs_.CopyFolder(src, dir_ / "copy", false)) << "existing files, no overwrite";
  EXPECT_EQ(fs_.strErrorMessage(), "Error in FileSystem::CopyFolder - File exists");
  WriteText(src + "/top.txt", "changed");
  EXPECT_TRUE(fs_.CopyFolder(src, dir_ / "copy", true));
  EXPECT_EQ(ReadText(dir_ / "copy/top.txt"), "changed");
  ASSERT_EQ(fs_.CreateFolder(dir_ / "into"), 0);
  // The trailing separator copies src into into, as into/src.
  EXPECT_TRUE(fs_.CopyFolder(src, dir_ / "into/", false)) << "trailing separator: copy into";
  EXPECT_TRUE(fs_.FileExists(dir_ / "into/src/top.txt"));

  ASSERT_EQ(fs_.CreateFolder(dir_ / "target"), 0);
  // The subfolder one is copied with its own subfolder deep, while the source's own file top.txt
  // is not.
  EXPECT_EQ(fs_.CopySubFolders(src, dir_ / "target", false), 0);
  EXPECT_EQ(ReadText(dir_ / "target/one/deep/g.txt"), "6789");
  EXPECT_FALSE(fs_.FileExists(dir_ / "target/top.txt")) << "files of the source stay";
  // A second run without overwriting meets existing files and fails.
  EXPECT_EQ(fs_.CopySubFolders(src, dir_ / "target", false), 1);
  EXPECT_EQ(fs_.CopySubFolders(src, dir_ / "target", true), 0);
  // A missing source cannot be searched, hence 2.
  EXPECT_EQ(fs_.CopySubFolders(dir_ / "none", dir_ / "target", true), 2);

  // The trailing separator is ignored and the folder goes with all it holds.
  EXPECT_EQ(fs_.DeleteFolder(src + "/"), 0);
  EXPECT_FALSE(fs_.FolderExists(src));
  EXPECT_EQ(fs_.DeleteFolder(src), 1);
  EXPECT_EQ(fs_.strErrorMessage(), "DeleteFolder() Failed - No such file or directory");
}

TEST_F(FileSystemTest, FileTimesAreReadToTheSecond) {
  const std::string path = dir_ / "t.txt";
  WriteText(path, "x");
  const std::time_t modified = 1425564429;  // 05 Mar 2015 14:07:09 UTC
  const std::filesystem::file_time_type when =
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(modified));
  std::filesystem::last_write_time(path, when);

  FileDateTime created, accessed, written;
  // With bLocalTime false the fields are UTC and match the time set on the file.
  ASSERT_TRUE(fs_.GetFileTimes(path, created, accessed, written, false));
  EXPECT_EQ(written, (FileDateTime{2015, 3, 5, 14, 7, 9}));
  // The creation time is either the file's birth during this test or the modification time set
  // above, so its year is 2015 or later.
  EXPECT_GE(created.year, 2015);

  const FileDateTime untouched{1, 2, 3, 4, 5, 6};
  FileDateTime a = untouched, b = untouched, c = untouched;
  // Both a missing path and a folder fail and leave every output as it was.
  EXPECT_FALSE(fs_.GetFileTimes(dir_ / "none", a, b, c, true));
  EXPECT_FALSE(fs_.GetFileTimes(dir_.path(), a, b, c, true)) << "a folder";
  EXPECT_EQ(a, untouched);
  EXPECT_EQ(c, untouched);
}

// What another user put where a file is opened (a FIFO, a terminal, a
// device, a folder, a link to a FIFO) fails each opener at once, with the
// path named as not a regular file, and is left as it was.
TEST_F(FileSystemTest, OpenersFailAtOnceOnWhatIsNotARegularFile) {
  const std::string copy = dir_ / "copy.txt";
  const struct {
    const char* what;
    std::function<std::string(FileSystem& fs, const std::string& path)> open;  // its failure
  } openers[] = {
      {"OpenFile for reading",
       [](FileSystem& fs, const std::string& path) {
         return fs.OpenFile(path, FileSystem::kForReading) == 0 ? fs.strErrorMessage() : "opened";
       }},
      {"OpenFile for writing",
       [](FileSystem& fs, const std::string& path) {
         return fs.OpenFile(path, FileSystem::kForWriting) == 0 ? fs.strErrorMessage() : "opened";
       }},
      {"OpenFile for appending",
       [](FileSystem& fs, const std::string& path) {
         return fs.OpenFile(path, FileSystem::kForAppending) == 0 ? fs.strErrorMessage() : "opened";
       }},
      {"GetFileTimes",
       [](FileSystem& fs, const std::string& path) {
         FileDateTime c, a, m;
         return fs.GetFileTimes(path, c, a, m, false) ? "read" : "";
       }},
      {"CopyFile",
       [&copy](FileSystem& fs, const std::string& path) {
         return fs.CopyFile(path, copy) != 0 ? fs.strErrorMessage() : "copied";
       }},
  };
  for (const auto& opener : openers) {
    for (const testsupport::PlantedKind& kind : testsupport::PlantedKinds()) {
      SCOPED_TRACE(std::string(opener.what) + " of " + kind.name);
      const std::string path = dir_ / "planted.txt";
      // Each planted kind is put at the same path in turn for every opener.
      testsupport::PlantedObject planted(kind.kind, path);
      struct stat before {};
      // lstat is used so that a planted link is described itself, and its inode and size are kept
      // for comparison after the call.
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      FileSystem fs;
      std::string failure = "none";
      // ReturnsWithin checks that the opener does not block, as opening a FIFO with no peer would.
      EXPECT_TRUE(testsupport::ReturnsWithin([&] { failure = opener.open(fs, path); }, planted));
      if (std::string_view(opener.what) == "GetFileTimes") {
        // The lambda returns "" whenever GetFileTimes is false, so only the result is checked
        // here.
        EXPECT_EQ(failure, "") << "false, with no message";
      } else {
        EXPECT_TRUE(failure.ends_with(" - " + path + " is not a regular file")) << failure;
      }
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      // An unchanged inode and size show the planted object was neither replaced nor emptied, as
      // writing mode would empty a file.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_FALSE(std::filesystem::exists(copy));
    }
  }
}

}  // namespace
}  // namespace common
