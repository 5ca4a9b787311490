#include "platform/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

class AppendFileTest : public ::testing::Test {
 protected:
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  testsupport::TempFolder folder_;
  std::string dir_ = folder_.path();
};

TEST_F(AppendFileTest, AppendsWholeLinesAndCreatesTheFile) {
  const std::string log = dir_ + "/client.log";
  EXPECT_EQ(AppendToFile(log, "one\r\n").code(), 0);
  EXPECT_EQ(AppendToFile(log, "two\r\n").code(), 0);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(log, text).ok());
  EXPECT_EQ(text, "one\r\ntwo\r\n");
  EXPECT_EQ(AppendToFile(dir_ + "/missing/client.log", "x").code(), ENOENT);
}

// A file made here is 0640 whatever the umask; one that existed keeps its
// mode unless it allows more, which is taken away.
TEST_F(AppendFileTest, ModesDoNotDependOnTheUmask) {
  for (const mode_t mask : {mode_t{000}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = ::umask(mask);
    const std::string folder = dir_ + "/u" + std::to_string(mask) + "/logs/old";
    ASSERT_TRUE(CreateFolders(folder).ok());
    const int appended = AppendToFile(folder + "/client.log", "x\n").code();
    ::umask(old_mask);
    ASSERT_EQ(appended, 0);
    EXPECT_EQ(ModeOf(folder + "/client.log"), 0640u);
  }
  const std::string existing = dir_ + "/existing.log";
  ASSERT_TRUE(WriteFileAtomically(existing, "", 0600).ok());
  EXPECT_EQ(AppendToFile(existing, "x\n").code(), 0);
  EXPECT_EQ(ModeOf(existing), 0600u);
  ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
  EXPECT_EQ(AppendToFile(existing, "x\n").code(), 0);
  EXPECT_EQ(ModeOf(existing), 0640u);

  // A kept descriptor: at its opening, and at the line after a chmod.
  ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
  AppendingFile file;
  EXPECT_TRUE(file.Append(existing, "x\n").ok());
  EXPECT_EQ(ModeOf(existing), 0640u);
  ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
  EXPECT_TRUE(file.Append(existing, "x\n").ok());
  EXPECT_EQ(ModeOf(existing), 0640u);
}

TEST_F(AppendFileTest, ASymbolicLinkIsNotFollowed) {
  const std::string target = dir_ + "/elsewhere.txt";
  ASSERT_TRUE(WriteFileAtomically(target, "kept", 0600).ok());
  const std::string link = dir_ + "/client.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(AppendToFile(link, "line\n").code(), ELOOP);
  EXPECT_EQ(OpenForAppend(link).status().context(), link + " is a symbolic link");
  AppendingFile file;
  EXPECT_EQ(file.Append(link, "line\n").code(), ELOOP);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(target, text).ok());
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(ModeOf(target), 0600u);
}

// Opening a FIFO for writing waits for a reader: the open must not.
TEST_F(AppendFileTest, AFifoIsRefusedWithoutWaitingForAReader) {
  const std::string fifo = dir_ + "/client.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&] { return OpenForAppend(fifo).status(); });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waits for a reader";
    // Lets the stuck open go on, so that the test ends.
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  }
  const Status status = opened.get();
  EXPECT_EQ(status.code(), EINVAL);
  EXPECT_EQ(status.context(), fifo + " is not a regular file");
}

// The descriptor stays open while the path names its file; a log moved
// aside, deleted or replaced (as log rotators do) is opened again, so each
// line lands in the file that the path names when it is written.
TEST_F(AppendFileTest, AKeptFileFollowsItsPath) {
  const std::string log = dir_ + "/client.log";
  auto text_of = [](const std::string& path) {
    std::string text;
    return ReadWholeFile(path, text).ok() ? text : "<none>";
  };
  AppendingFile file;
  Result<AppendingFile::Target> first = file.Prepare(log);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->opened);
  ASSERT_TRUE(file.Write("one\n").ok());
  Result<AppendingFile::Target> kept = file.Prepare(log);
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(kept->opened);
  EXPECT_EQ(kept->size, 4);
  ASSERT_TRUE(file.Write("two\n").ok());

  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  ASSERT_TRUE(file.Append(log, "three\n").ok());
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_TRUE(file.Append(log, "four\n").ok());
  ASSERT_TRUE(WriteFileAtomically(log + ".new", "new\n").ok());
  ASSERT_EQ(::rename((log + ".new").c_str(), log.c_str()), 0);
  ASSERT_TRUE(file.Append(log, "five\n").ok());
  // Another writer of the same file, and another path.
  AppendingFile other;
  ASSERT_TRUE(other.Append(log, "six\n").ok());
  ASSERT_TRUE(file.Append(dir_ + "/other.log", "seven\n").ok());

  EXPECT_EQ(text_of(log + ".1"), "one\ntwo\n");
  EXPECT_EQ(text_of(log), "new\nfive\nsix\n");
  EXPECT_EQ(text_of(dir_ + "/other.log"), "seven\n");
  EXPECT_EQ(file.Append(dir_ + "/missing/client.log", "x").code(), ENOENT);
}

}  // namespace
}  // namespace platform
