/*
 * Exercises TFile through gtest cases that each work inside a fresh temporary folder. Each case
 * checks return codes, file contents and the exact ERROR entries the application log received. The
 * fixture pairs a TempFolder with a LogRecorder, and tests clear the recorder where only later
 * entries matter. Support helpers plant non-regular files, write and read whole files, and fix the
 * local clock so archive names can be predicted.
 */
#include "crypto_bridge/libcommon/tfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

#include "crypto_bridge/libcommon/fileutils.h"
#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/planted_file.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::FixedLocalTime;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

class TFileTest : public ::testing::Test {
 protected:
  // At gives a plain string path inside the temporary folder for std::filesystem checks, and Path
  // gives the same path as a TString for TFile calls.
  std::string At(const std::string& name) const { return folder_ / name; }
  TString Path(const std::string& name) const { return At(name).c_str(); }

  TempFolder folder_;
  LogRecorder log_;
};

// Each case sets whether f.txt exists beforehand, the open mode, the expected result, the single
// log entry expected (or none), and the content left afterwards, where null means the file must
// not exist.
TEST_F(TFileTest, OpenModesRefuseWhatWouldLoseOrInventData) {
  struct Case {
    bool exists;
    int32_t mode;
    int result;
    const char* entry;
    const char* content_after;
  } cases[] = {
      {true, TFile::kRead, 0, nullptr, "old"},
      {true, TFile::kAppend, 0, nullptr, "old"},
      {true, TFile::kWrite, -1,
       "Can't open_for_writing file that already exists. File would be destroyed.", "old"},
      {false, TFile::kRead, -1, "Can't read from file that doesn't exist.", nullptr},
      {false, TFile::kAppend, 0, nullptr, ""},
      {false, TFile::kWrite, 0, nullptr, ""},
      {true, 7, -1, "Unrecognised open mode: 7.", "old"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    // Removing and rewriting f.txt each round keeps one case's file from leaking into the next.
    fs::remove(At("f.txt"));
    if (c.exists) WriteText(At("f.txt"), "old");
    TFile file(Path("f.txt"));
    EXPECT_EQ(file.Open(c.mode, false), c.result) << c.mode << " " << c.exists;
    // Close runs even after a failed open, so it must be harmless on an object that never opened.
    file.Close();
    if (c.entry) {
      EXPECT_THAT(log_.Texts(), ElementsAre(c.entry));
    } else {
      EXPECT_THAT(log_.Texts(), IsEmpty());
    }
    if (c.content_after) {
      EXPECT_EQ(ReadText(At("f.txt")), c.content_after);
    } else {
      // A failed read must not create the file as a side effect.
      EXPECT_FALSE(fs::exists(At("f.txt")));
    }
  }
}

// What another user put where a file is read (a FIFO, a terminal, a device,
// a folder, a link to a FIFO) fails the read at once.
TEST_F(TFileTest, ReadersRefuseWhatIsNotARegularFileAtOnce) {
  // Every planted kind is checked for two things: the open and the copy must come back without
  // blocking, as an open for reading on a FIFO with no writer would.
  for (const testsupport::PlantedKind& kind : testsupport::PlantedKinds()) {
    SCOPED_TRACE(kind.name);
    testsupport::PlantedObject planted(kind.kind, At("planted"));
    int opened = 0, copied = 0;
    EXPECT_TRUE(testsupport::ReturnsWithin(
        [&] {
          TFile file(Path("planted"));
          opened = file.Open(TFile::kRead, false);
          file.Close();
          // fcopy must refuse the same objects, returning -1 and leaving no copy behind.
          copied = fcopy(Path("planted"), Path("copy"));
        },
        planted));
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(copied, -1);
    EXPECT_FALSE(fs::exists(At("copy")));
  }
}

TEST_F(TFileTest, NamesAndStandardStreams) {
  // The name stdout combined with a folder gives an object that is not created, and opening it
  // logs that fact.
  TFile out(folder_.path().c_str(), "stdout");
  EXPECT_FALSE(out.IsCreated());
  EXPECT_EQ(out.Open(TFile::kAppend, false), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("TFile object not successfully created."));

  // The working directory is switched only around the constructor and restored at once; an empty
  // folder gives a path starting with ./.
  const std::string saved = fs::current_path();
  fs::current_path(folder_.path());
  TFile here("", "name.txt");
  fs::current_path(saved);
  EXPECT_STREQ(here.GetPath().GetData(), "./name.txt");

  // Constructing from a path whose folders are missing creates those folders.
  TFile made(Path("sub/deeper/file.txt"));
  EXPECT_TRUE(made.IsCreated());
  EXPECT_TRUE(fs::is_directory(At("sub/deeper")));

  fs::create_directories(At("dir"));
  log_.Clear();
  TFile folder_named(folder_.path().c_str(), "dir");
  EXPECT_FALSE(folder_named.IsCreated());
  EXPECT_THAT(log_.Texts(), ElementsAre("File: 'dir' is a directory."));
}

// Append ends each line with a newline; with escape set, control and high bytes become <0x..>
// text, as the expected content shows for 0x02 and 0xff. AppendBinary takes pairs of hex digits in
// either case and rejects an odd length or a non-hex digit, logging each.
TEST_F(TFileTest, WritesEscapedTextAndBinary) {
  TFile file(Path("out.bin"));
  ASSERT_EQ(file.Open(TFile::kWrite, true), 0);
  EXPECT_EQ(file.Append("plain\x01", false), 0);
  EXPECT_EQ(file.Append("a\x02z\xff", true), 0);
  EXPECT_EQ(file.AppendBinary("0A1b"), 0);
  EXPECT_EQ(file.AppendBinary("0A1"), -1);
  EXPECT_EQ(file.AppendBinary("0G"), -1);
  file.Close();
  EXPECT_EQ(ReadText(At("out.bin")), std::string("plain\x01\na<0x2>z<0xff>\n\x0a\x1b"));
  EXPECT_THAT(log_.Texts(),
              ElementsAre("Invalid ascii hex string: '0A1'.", "Invalid ascii hex string: '0G'."));
  log_.Clear();
  // After Close, a write fails with its own log entry.
  EXPECT_EQ(file.Append("closed", false), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("File not correctly opened."));
}

TEST_F(TFileTest, ReadsLinesDataLinesAndBinary) {
  WriteText(At("in.txt"), "first\r\n  value  # note\n\n   # only a comment\nlast");
  TFile file(Path("in.txt"));
  ASSERT_EQ(file.Open(TFile::kRead, false), 0);
  // The final unterminated line is counted too, giving 5.
  EXPECT_EQ(file.CountLines(), 5);
  TString line;
  EXPECT_EQ(file.ReadLine(line), 0);
  EXPECT_STREQ(line.GetData(), "first");
  // ReadDataLine skips blank and comment-only lines, cuts text from # on and trims spaces, so '
  // value  # note' gives value.
  EXPECT_EQ(file.ReadDataLine(line), 0);
  EXPECT_STREQ(line.GetData(), "value");
  EXPECT_EQ(file.ReadDataLine(line), 0);
  EXPECT_STREQ(line.GetData(), "last");
  // At end of file ReadLine returns -1 and also empties the line.
  EXPECT_EQ(file.ReadLine(line), -1);
  EXPECT_STREQ(line.GetData(), "");
  EXPECT_EQ(file.Seek(-1), -1);
  // Seek(2) lands on the r of first; reading up to \r\n takes 5 bytes, so Tell reports 2 + 5 = 7.
  EXPECT_EQ(file.Seek(2), 0);
  TString upto;
  EXPECT_EQ(file.ReadUptoString("\r\n", upto), 0);
  EXPECT_STREQ(upto.GetData(), "rst\r\n");
  EXPECT_EQ(file.Tell(), 7);
  EXPECT_THAT(log_.Texts(), ElementsAre("Invalid position: -1."));

  WriteText(At("comments.txt"), "\n# a\n \t#b\n");
  TFile only_comments(Path("comments.txt"));
  ASSERT_EQ(only_comments.Open(TFile::kRead, false), 0);
  // Pre-filling the line shows that a failed ReadDataLine clears it rather than leaving old text.
  line = "stale";
  EXPECT_EQ(only_comments.ReadDataLine(line), -1);
  EXPECT_STREQ(line.GetData(), "");

  WriteText(At("big.bin"), std::string(2000, 'b'));
  TFile big(Path("big.bin"));
  ASSERT_EQ(big.Open(TFile::kRead, true), 0);
  TByteString bytes;
  // A request above kMaxBinaryRead is capped at 511 bytes even though 2000 are available.
  EXPECT_EQ(big.ReadBinary(bytes, 1000), 511);
  EXPECT_EQ(bytes.GetLength(), 511u);
}

TEST_F(TFileTest, RenameNeverReplacesAFile) {
  WriteText(At("a"), "A");
  WriteText(At("b"), "B");
  TFile a(Path("a"));
  EXPECT_EQ(a.Rename(Path("b")), -1);
  EXPECT_EQ(ReadText(At("a")), "A");
  EXPECT_EQ(ReadText(At("b")), "B");
  EXPECT_THAT(log_.Texts(), ElementsAre("Target file (" + At("b") + ") already exists."));
  EXPECT_EQ(a.Rename(Path("new/c")), 0);
  EXPECT_EQ(ReadText(At("new/c")), "A");
  EXPECT_FALSE(fs::exists(At("a")));
  // The object keeps its old name after a successful rename.
  EXPECT_STREQ(a.GetPath().GetData(), At("a").c_str());
}

TEST_F(TFileTest, RenameAcrossFileSystemsCopiesAndDeletes) {
  // The test runs only when /dev/shm is writable and on another device than the temporary folder,
  // so rename(2) cannot move the file and the copy-and-delete path is taken.
  struct stat here;
  struct stat shm;
  if (::stat(folder_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "needs /dev/shm on another file system";
  }
  // The process id keeps concurrent runs from colliding in the shared folder.
  const std::string target = "/dev/shm/vc_tfile_" + std::to_string(::getpid());
  WriteText(At("a"), "across");
  TFile a(Path("a"));
  EXPECT_EQ(a.Rename(target.c_str()), 0);
  EXPECT_EQ(ReadText(target), "across");
  EXPECT_FALSE(fs::exists(At("a")));
  fs::remove(target);
}

TEST_F(TFileTest, CopyFromOnlyIfNewer) {
  auto set_time = [](const std::string& path, time_t when) {
    const timeval times[2] = {{when, 0}, {when, 0}};
    ::utimes(path.c_str(), times);
  };
  WriteText(At("src"), "new");
  WriteText(At("dst"), "old");
  TFile source(Path("src"));
  TFile target(Path("dst"));
  // Both times are reset each round on the same two objects; only the last case copies, so earlier
  // cases still read old. With only_if_newer false an existing target is refused, logged once.
  struct Case {
    time_t source_time;
    time_t target_time;
    bool only_if_newer;
    int result;
    const char* content;
  } cases[] = {
      {1000, 1000, true, 0, "old"},    // equal times: nothing to do
      {1000, 2000, true, 0, "old"},    // target newer
      {1000, 1000, false, -1, "old"},  // refused outright
      {2000, 1000, true, 0, "new"},    // target older: copied
  };
  for (const Case& c : cases) {
    set_time(At("src"), c.source_time);
    set_time(At("dst"), c.target_time);
    EXPECT_EQ(target.CopyFrom(source, c.only_if_newer), c.result);
    EXPECT_EQ(ReadText(At("dst")), c.content);
  }
  EXPECT_THAT(log_.Texts(), ElementsAre("Target file already exists."));
  // A target that does not exist is written even without only_if_newer.
  TFile fresh(Path("fresh"));
  EXPECT_EQ(fresh.CopyFrom(source, false), 0);
  EXPECT_EQ(ReadText(At("fresh")), "new");
}

TEST_F(TFileTest, ArchivesAtTheLimitAndAgainAfterwards) {
  // The fixed clock makes the archive name below predictable.
  FixedLocalTime time(1797092153);
  TFile file;
  ASSERT_EQ(file.Initialise(folder_.path().c_str(), "app.log", 10), 0);
  ASSERT_EQ(file.Open(TFile::kAppend, false), 0);
  EXPECT_EQ(file.Append("123456789", false), 0);  // exactly 10 bytes now
  EXPECT_EQ(file.Size(), 10);
  // The limit check runs before each append: the file holds 10 bytes, at the limit, so it is
  // archived under old/ and reopened empty before second is written.
  EXPECT_EQ(file.Append("second", false), 0);
  EXPECT_EQ(file.Append("third", false), 0);  // 13 bytes: over the limit
  // second and third brought the file to 13 bytes, so this append archives again; a second archive
  // with the same time stamp gets the _0 suffix.
  EXPECT_EQ(file.Append("fourth", false), 0);
  file.Close();
  EXPECT_EQ(ReadText(At("app.log")), "fourth\n");
  const std::string old = At("old/app-20261212-161553-000");
  EXPECT_EQ(ReadText(old + ".log"), "123456789\n");
  EXPECT_EQ(ReadText(old + "_0.log"), "second\nthird\n");
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(TFileTest, MoveAndDeleteLeaveTheObjectOnItsName) {
  WriteText(At("m.txt"), "m");
  TFile file(Path("m.txt"));
  // The object stays bound to m.txt after the move, so it is still created and can reopen that
  // name for writing, making a fresh file that Delete then removes while the moved copy stays in
  // done.
  EXPECT_EQ(file.MoveToSubdir("done", true), 0);
  EXPECT_FALSE(file.Exists());
  EXPECT_TRUE(file.IsCreated());
  EXPECT_EQ(file.Open(TFile::kWrite, false), 0);
  file.Close();
  EXPECT_EQ(file.Delete(), 0);
  EXPECT_FALSE(fs::exists(At("m.txt")));
  EXPECT_EQ(std::distance(fs::directory_iterator(At("done")), fs::directory_iterator()), 1);
}

TEST(GetByteValueTest, ConvertsTwoHexDigits) {
  LogRecorder log;
  // Seeding the byte with 9 shows that a result of 0 is really written.
  uint8_t byte = 9;
  EXPECT_EQ(GetByteValue("ff", byte), 0);
  EXPECT_EQ(byte, 0xff);
  EXPECT_EQ(GetByteValue("00", byte), 0);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(GetByteValue("zz", byte), -1);
  EXPECT_EQ(GetByteValue("1", byte), -1);
  // The failed conversion is logged on the upper-cased digits.
  EXPECT_THAT(log.Texts(), Contains("ExplicitAtoi(ZZ) failed."));
  EXPECT_THAT(log.Texts(), Contains("Null value(s) passed to GetByteValue()."));
}

}  // namespace
}  // namespace vanticrypt
