#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/ini_profile.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetBeforePublishHook(nullptr); }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (const dirent* e = readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
          names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  testsupport::TempFolder folder_;
  std::string dir_ = folder_.path();
};

// The pid of a process that has ended and been reaped.
pid_t GonePid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(AtomicFileTest, WritesReplacesAndKeepsMode) {
  const std::string path = dir_ + "/store.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0600).ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(WriteFileAtomically(path, "new\r\n", 0644).ok());
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "new\r\n");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, FailureBeforePublishLeavesOldFileAndNoTemporary) {
  const std::string path = dir_ + "/store.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
  SetBeforePublishHook([](const std::string&) { return false; });
  Status r = WriteFileAtomically(path, "new");
  EXPECT_FALSE(r.ok());
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "old");
  std::string listing;
  FILE* p = popen(("ls -A " + dir_).c_str(), "r");
  char buf[256];
  while (fgets(buf, sizeof buf, p)) listing += buf;
  pclose(p);
  EXPECT_EQ(listing, "store.csv\n");
}

TEST_F(AtomicFileTest, StreamingWriterPublishesOnlyWhenAsked) {
  const std::string path = dir_ + "/report.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
  const std::set<std::string> before = Listing();

  // Discarded, destroyed unpublished, or stopped at the publish step: the
  // old file stays and no temporary is left.
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Append("new").ok());
    EXPECT_EQ(Listing().size(), before.size() + 1);
    w.Discard();
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Append("more").ok());
  }
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Append("new").ok());
  }
  SetBeforePublishHook([](const std::string&) { return false; });
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Append("new").ok());
    EXPECT_FALSE(w.Publish().ok());
    EXPECT_FALSE(w.IsOpen());
  }
  SetBeforePublishHook(nullptr);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "old");
  EXPECT_EQ(Listing(), before);

  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(path).ok());
  ASSERT_TRUE(w.Append("line 1\r\n").ok());
  ASSERT_TRUE(w.Append("line 2\r\n").ok());
  ASSERT_TRUE(w.Publish().ok());
  EXPECT_FALSE(w.IsOpen());
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "line 1\r\nline 2\r\n");
  EXPECT_EQ(Listing(), before);

  AtomicFileWriter missing;
  const Status r = missing.Open(dir_ + "/no/such/file");
  EXPECT_EQ(r.code(), ENOENT);
  EXPECT_FALSE(missing.IsOpen());
}

TEST_F(AtomicFileTest, MissingFolderFailsWithMessage) {
  Status r = WriteFileAtomically(dir_ + "/no/such/file", "x");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ENOENT);
  EXPECT_NE(r.ToString().find("/no/such/file"), std::string::npos);
}

TEST_F(AtomicFileTest, LockIsExclusiveBetweenProcesses) {
  const std::string lock_path = dir_ + "/x.lock";
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held;
    if (!held.Lock(lock_path, Millis(1000)).ok()) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  FileLock mine;
  EXPECT_FALSE(mine.Lock(lock_path, Millis(0)).ok());
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(mine.Lock(lock_path, Millis(1000)).ok());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(AtomicFileTest, WriterRemovesOnlyTheTemporariesOfItsFileLeftByCrashedWriters) {
  const std::string gone = std::to_string(GonePid());
  const std::string alive = std::to_string(getppid());
  struct Case {
    std::string name;
    bool removed;
    bool old = false;
    const char* why;
  } cases[] = {
      {".store.csv.tmp-" + gone + "-aB3dE9", true, false, "writer gone"},
      {".store.csv.tmp-" + alive + "-aB3dE9", false, false, "writer may still be writing"},
      {".store.csv.tmp-" + alive + "-Zz0Zz0", true, true, "writer alive but ten minutes old"},
      {".other.csv.tmp-" + gone + "-aB3dE9", false, false, "another file's temporary"},
      {".store.csv.abcdef", false, true, "not named by this writer"},
      {"store.csv.tmp-" + gone + "-aB3dE9", false, true, "no leading dot"},
      {".store.csv.tmp-" + gone + "-aB3dE9x", false, true, "random part too long"},
      {".store.csv.tmp-" + gone + "x-aB3dE9", false, true, "process id not a number"},
      {".store.csv.tmp--aB3dE9", false, true, "no process id"},
      {".store.csv.tmp-" + gone + "-aB3.E9", false, true, "random part not letters and digits"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileAtomically(dir_ + "/" + c.name, "x").ok());
    if (c.old) {
      const timespec eleven_minutes_ago[2] = {{time(nullptr) - 660, 0}, {time(nullptr) - 660, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/" + c.name).c_str(), eleven_minutes_ago, 0), 0);
    }
  }
  ASSERT_EQ(mkdir((dir_ + "/.store.csv.tmp-" + gone + "-Dir000").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomically(dir_ + "/store.csv", "data").ok());
  const std::set<std::string> left = Listing();
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.why;
  EXPECT_EQ(left.count(".store.csv.tmp-" + gone + "-Dir000"), 1u) << "only files";
  EXPECT_EQ(left.count("store.csv"), 1u);
  EXPECT_EQ(left.size(), std::size(cases) - 2 + 2) << "kept cases, the folder and the store";
}

// The mode of the temporary seen at the moment of publishing.
mode_t g_temporary_mode = 0;

TEST_F(AtomicFileTest, StoresTheirFoldersAndTemporariesHaveFixedModesWhateverTheUmask) {
  SetBeforePublishHook([](const std::string& target) {
    DIR* d = opendir(DirName(target).c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
      if (IsTemporaryOf(e->d_name, BaseName(target)))
        g_temporary_mode = ModeOf(DirName(target) + "/" + e->d_name);
    if (d) closedir(d);
    return true;
  });
  for (mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = umask(mask);
    const std::string sub = dir_ + "/u" + std::to_string(mask);
    ASSERT_TRUE(CreateFolders(sub + "/a/b").ok());
    EXPECT_EQ(ModeOf(sub), 0750u);
    EXPECT_EQ(ModeOf(sub + "/a/b"), 0750u);

    g_temporary_mode = 0;
    ASSERT_TRUE(WriteFileAtomically(sub + "/store.bin", "x").ok());
    EXPECT_EQ(ModeOf(sub + "/store.bin"), 0640u);
    EXPECT_EQ(g_temporary_mode, 0600u);

    g_temporary_mode = 0;
    ASSERT_TRUE(WriteProfileString("S", "K", "v", sub + "/Config.ini").ok());
    EXPECT_EQ(ModeOf(sub + "/Config.ini"), 0640u);
    EXPECT_EQ(g_temporary_mode, 0600u);

    SetRegistryRoot(sub + "/registry");
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
    EXPECT_EQ(ModeOf(sub + "/registry"), 0750u);
    EXPECT_EQ(ModeOf(HiveFilePath(RegHive::LocalMachine)), 0600u);
    SetRegistryRoot("");
    umask(saved);
  }
}

}  // namespace
}  // namespace platform
