/*
 * Checks the folder walk on a real temporary tree: `in` to open, empty and remove, and `outside`
 * as the target of every planted link. Each case ends by checking that `outside` is whole, so a
 * call that followed a link shows up as lost files.
 */
#include "platform/folder_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using testsupport::FilesIn;
using testsupport::ReadText;
using testsupport::WriteText;

class FolderWalkTest : public ::testing::Test {
 protected:
  FolderWalkTest() {
    std::filesystem::create_directories(root_ / "in/sub");
    std::filesystem::create_directories(root_ / "outside/deep");
    WriteText(root_ / "outside/keep.txt", "keep");
    WriteText(root_ / "outside/deep/keep.txt", "keep");
    // Every call under test starts from this descriptor of the root, not from a path.
    top_.reset(::open(root_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  int Top() const { return top_.get(); }
  void ExpectOutsideWhole() const {
    EXPECT_EQ(FilesIn(root_ / "outside"), (std::vector<std::string>{"deep", "keep.txt"}));
    EXPECT_EQ(ReadText(root_ / "outside/keep.txt"), "keep");
    EXPECT_EQ(ReadText(root_ / "outside/deep/keep.txt"), "keep");
  }

  testsupport::TempFolder root_{"walk"};
  ScopedFd top_;
};

TEST_F(FolderWalkTest, OpensOnlyARealFolderOfOneName) {
  std::filesystem::create_directory_symlink(root_ / "outside", root_ / "link");
  WriteText(root_ / "file", "x");
  ::mkfifo((root_ / "fifo").c_str(), 0600);
  struct Case {
    const char* name;
    int error;  // 0: opens
  };
  // Each name and the error it must give: a link ELOOP, a file or a pipe ENOTDIR, nothing ENOENT.
  // Any name that is not a single name gives EINVAL, including "in/sub" for its separator.
  for (const Case& c : {Case{"in", 0}, Case{"link", ELOOP}, Case{"file", ENOTDIR},
                        Case{"fifo", ENOTDIR}, Case{"missing", ENOENT}, Case{"", EINVAL},
                        Case{".", EINVAL}, Case{"..", EINVAL}, Case{"in/sub", EINVAL}}) {
    SCOPED_TRACE(c.name);
    const Result<ScopedFd> folder = OpenFolderAt(Top(), c.name);
    if (c.error == 0) {
      ASSERT_TRUE(folder.ok()) << folder.status().ToString();
      EXPECT_GE(folder->get(), 0);
    } else {
      ASSERT_FALSE(folder.ok());
      EXPECT_EQ(folder.status().code(), c.error) << folder.status().ToString();
    }
  }
  // The system would read "..\0x" as "..": not one name.
  const Result<ScopedFd> cut = OpenFolderAt(Top(), std::string("..\0x", 4));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.status().code(), EINVAL);
}

TEST_F(FolderWalkTest, MakesAMissingFolderWithItsModeAndNeverEntersALink) {
  // With umask 077, a plain mkdir of 0750 would give 0700, so getting 0750 shows the mode is set
  // exactly. The umask is restored before any assertion can return early.
  const mode_t umask_before = ::umask(077);
  bool made = false;
  Result<ScopedFd> folder = OpenOrMakeFolderAt(Top(), "new", 0750, &made);
  ::umask(umask_before);
  ASSERT_TRUE(folder.ok()) << folder.status().ToString();
  EXPECT_TRUE(made);
  struct stat info {};
  ASSERT_EQ(::fstat(folder->get(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  // Made through the descriptor: a name inside lands in that folder.
  Result<ScopedFd> inner = OpenOrMakeFolderAt(folder->get(), "inner", 0700, &made);
  ASSERT_TRUE(inner.ok());
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "new/inner"));
  // The folder exists now, so it is only opened and `made` is false.
  ASSERT_TRUE(OpenOrMakeFolderAt(Top(), "new", 0700, &made).ok());
  EXPECT_FALSE(made);

  std::filesystem::create_directory_symlink(root_ / "outside", root_ / "link");
  // A link at the name is neither entered nor replaced by a new folder.
  const Result<ScopedFd> through = OpenOrMakeFolderAt(Top(), "link", 0750, &made);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.status().code(), ELOOP);
  EXPECT_FALSE(made);
  ExpectOutsideWhole();
}

TEST_F(FolderWalkTest, RemovesATreeWithoutFollowingItsLinks) {
  WriteText(root_ / "in/a.txt", "a");
  WriteText(root_ / "in/sub/b.txt", "b");
  std::filesystem::create_directory_symlink(root_ / "outside", root_ / "in/sub/to-folder");
  std::filesystem::create_symlink(root_ / "outside/keep.txt", root_ / "in/to-file");
  // Links of each form out of the tree, all to folders of this test's own
  // root: a walk that followed one would empty "outside".
  std::filesystem::create_directory_symlink("../../outside/deep", root_ / "in/sub/to-relative");
  ::mkfifo((root_ / "in/sub/fifo").c_str(), 0600);

  {
    const Result<ScopedFd> in = OpenFolderAt(Top(), "in");
    ASSERT_TRUE(in.ok());
    // EmptyFolder leaves `in` itself in place, and the next check finds it empty.
    ASSERT_TRUE(EmptyFolder(in->get()).ok());
  }
  EXPECT_EQ(FilesIn(root_ / "in"), std::vector<std::string>{});
  WriteText(root_ / "in/again.txt", "x");
  // RemoveAt takes the folder together with the file written into it since.
  ASSERT_TRUE(RemoveAt(Top(), "in").ok());
  EXPECT_FALSE(std::filesystem::exists(root_ / "in"));
  ExpectOutsideWhole();

  // A link at the name itself goes, its target stays; nothing there is fine.
  std::filesystem::create_directory_symlink(root_ / "outside", root_ / "link");
  ASSERT_TRUE(RemoveAt(Top(), "link").ok());
  EXPECT_FALSE(std::filesystem::is_symlink(root_ / "link"));
  // A second removal of the same name finds nothing and still succeeds.
  ASSERT_TRUE(RemoveAt(Top(), "link").ok());
  ExpectOutsideWhole();
  // ".." is refused before anything on disk is touched.
  EXPECT_EQ(RemoveAt(Top(), "..").code(), EINVAL);
}

}  // namespace
}  // namespace platform
