#include "platform/trusted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

// The ways a walk ends that the bridge's placement tests do not reach.
TEST(TrustedFileTest, WalkEndings) {
  testsupport::TempFolder folder("trusted");
  const std::string at = folder.path();
  testsupport::WriteText(folder / "file", "x");
  ASSERT_EQ(::chmod((folder / "file").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("loop2", (folder / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (folder / "loop2").c_str()), 0);
  ASSERT_EQ(::symlink(at.c_str(), (folder / "sub/up").c_str()), 0);
  const struct {
    std::string path;
    int error;  // 0: opened
    std::string said;
  } cases[] = {
      {at + "/sub/../sub/./up/file", 0, ""},
      {at + "/sub/up/sub/..//file", 0, ""},
      {at + "/loop1", ELOOP, at + "/loop1: too many symbolic links"},
      {at + "/file/x", ENOTDIR, "open " + at + "/file"},
      {at + "/missing/file", ENOENT, "open " + at + "/missing"},
      {at + "/sub", EINVAL, at + "/sub is not a regular file"},
      {"/", EINVAL, "/ is not a regular file"},
  };
  for (const auto& c : cases) {
    Result<int> opened = OpenTrustedFile(c.path);
    if (c.error == 0) {
      ASSERT_TRUE(opened.ok()) << c.path << ": " << opened.status().ToString();
      struct stat st {};
      EXPECT_EQ(::fstat(*opened, &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.path;
      ::close(*opened);
      continue;
    }
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.status().code(), c.error) << c.path;
    EXPECT_EQ(opened.status().context(), c.said) << c.path;
  }
}

}  // namespace
}  // namespace platform
