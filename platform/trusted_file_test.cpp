/*
 * Tests how a trusted walk ends, for both opens, in a temporary folder that holds a file, a
 * subfolder and several links. The links are a loop, an absolute link from the subfolder back up
 * to the folder, and a relative link to the file. Each case gives the errno and context expected,
 * or 0 when the file must open.
 */
#include "platform/trusted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

// The ways a walk ends that the bridge's placement tests do not reach, for
// both opens; the one to read gives the file's bytes.
TEST(TrustedFileTest, WalkEndings) {
  testsupport::TempFolder folder("trusted");
  const std::string at = folder.path();
  testsupport::WriteText(folder / "file", "x");
  ASSERT_EQ(::chmod((folder / "file").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("loop2", (folder / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (folder / "loop2").c_str()), 0);
  // An absolute target restarts the walk at "/", so the folder's own parents are walked again.
  ASSERT_EQ(::symlink(at.c_str(), (folder / "sub/up").c_str()), 0);
  // Resolved from sub, where ".." leads back to the folder that holds "file".
  ASSERT_EQ(::symlink("../file", (folder / "sub/last").c_str()), 0);
  // In the second case, "up" leads back to the folder, "sub/.." then returns there, and the empty
  // name between the slashes changes nothing.
  const struct {
    std::string path;
    int error;  // 0: opened
    std::string said;
  } cases[] = {
      {at + "/sub/../sub/./up/file", 0, ""},
      {at + "/sub/up/sub/..//file", 0, ""},
      {at + "/sub/last", 0, ""},
      {at + "/loop1", ELOOP, at + "/loop1: too many symbolic links"},
      {at + "/file/x", ENOTDIR, "open " + at + "/file"},
      {at + "/missing/file", ENOENT, "open " + at + "/missing"},
      {at + "/sub", EINVAL, at + "/sub is not a regular file"},
      {"/", EINVAL, "/ is not a regular file"},
  };
  for (const bool to_read : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + (to_read ? " to read" : ""));
      Result<int> opened = to_read ? OpenTrustedFileToRead(c.path) : OpenTrustedFile(c.path);
      if (c.error == 0) {
        ASSERT_TRUE(opened.ok()) << opened.status().ToString();
        struct stat st {};
        EXPECT_EQ(::fstat(*opened, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        char byte = 0;
        // read on an O_PATH descriptor fails, leaving byte at 0; the descriptor opened to read
        // gives the file's one byte, 'x'.
        EXPECT_EQ(::read(*opened, &byte, 1), to_read ? 1 : -1);
        EXPECT_EQ(byte, to_read ? 'x' : '\0');
        ::close(*opened);
        continue;
      }
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.status().code(), c.error);
      EXPECT_EQ(opened.status().context(), c.said);
    }
  }
}

}  // namespace
}  // namespace platform
