#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
// mode.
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
}

TEST_F(AppendFileTest, ASymbolicLinkIsNotFollowed) {
  const std::string target = dir_ + "/elsewhere.txt";
  ASSERT_TRUE(WriteFileAtomically(target, "kept", 0600).ok());
  const std::string link = dir_ + "/client.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(AppendToFile(link, "line\n").code(), ELOOP);
  EXPECT_EQ(OpenForAppend(link).status().code(), ELOOP);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(target, text).ok());
  EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace platform
