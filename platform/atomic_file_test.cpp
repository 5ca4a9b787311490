#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/atomictestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    SetBeforePublishHook(nullptr);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

TEST_F(AtomicFileTest, WritesReplacesAndKeepsMode) {
  const std::string path = dir_ + "/store.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0600));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(WriteFileAtomically(path, "new\r\n", 0644));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  EXPECT_EQ(text, "new\r\n");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, FailureBeforePublishLeavesOldFileAndNoTemporary) {
  const std::string path = dir_ + "/store.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  SetBeforePublishHook([](const std::string&) { return false; });
  FileResult r = WriteFileAtomically(path, "new");
  EXPECT_FALSE(r.ok);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  EXPECT_EQ(text, "old");
  std::string listing;
  FILE* p = popen(("ls -A " + dir_).c_str(), "r");
  char buf[256];
  while (fgets(buf, sizeof buf, p)) listing += buf;
  pclose(p);
  EXPECT_EQ(listing, "store.csv\n");
}

TEST_F(AtomicFileTest, MissingFolderFailsWithMessage) {
  FileResult r = WriteFileAtomically(dir_ + "/no/such/file", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ENOENT);
  EXPECT_NE(r.message.find("/no/such/file"), std::string::npos);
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
    if (!held.Lock(lock_path, Millis(1000))) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  FileLock mine;
  EXPECT_FALSE(mine.Lock(lock_path, Millis(0)));
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(mine.Lock(lock_path, Millis(1000)));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace platform
