// The working folders whose deletion would harm the machine itself: the
// root, its own folders and the folders above the program, each spelled
// in any way or reached through a link. The real program runs against each
// as an unprivileged user in a throw-away root, which is all that a fault
// could reach there; every file of that root must survive. So does a
// working folder of another user that the client is pointed at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "download_client/shell/travoke_profile_testing.h"
#include "platform/path.h"
#include "tests/support/temp_folder.h"
#include "tests/support/throwaway_root.h"

namespace travoke {
namespace {

using testsupport::FileTree;
using testsupport::ReadText;
using testsupport::WriteText;

constexpr auto kTimeLimit = std::chrono::seconds(60);

// Gives `path` and everything below it to the user, following no link.
void GiveTo(const std::string& path, const testsupport::ScopedUser& user) {
  ASSERT_EQ(::lchown(path.c_str(), user.uid(), user.gid()), 0) << path;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(entry.path().c_str(), user.uid(), user.gid()), 0) << entry.path();
}

TEST(ThrowawayRootTest, WorkingFoldersWhoseDeletionHarmsTheMachineAreRefused) {
  const testsupport::ScopedUser user("eft-wf-root");
  if (!user.ok()) GTEST_SKIP() << user.why();
  testsupport::TempFolder t("throwaway");
  const std::string root = t / "root";
  const std::string program = TRAVOKECLIENT_PROGRAM;
  const std::string program_folder = platform::DirName(program);
  const std::string program_parent = platform::DirName(program_folder);
  // Files that must survive, all the user's own, so that a fault would
  // show; the program's folder and the one above it hold some too.
  for (const std::string& folder :
       {std::string("/tmp"), std::string("/cfg"), std::string("/log"), user.home(), program_folder})
    std::filesystem::create_directories(root + folder);
  for (const std::string& file :
       {std::string("/keep.txt"), std::string("/tmp/keep.txt"), user.home() + "/keep.txt",
        program_folder + "/keep.txt", program_parent + "/keep.txt"})
    WriteText(root + file, "keep");
  std::filesystem::create_directory_symlink("/", root + "/to-root");
  std::filesystem::create_directory_symlink(program_parent, root + "/to-program");
  std::filesystem::create_directory_symlink(user.home(), root + "/to-home");
  const std::vector<std::string> read_only = {"/usr", "/etc", program};
  const std::vector<std::string> argv = {program, "-configfiledir", "/cfg", "-profileid", "1"};
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + user.home(),
                                                "ASAN_OPTIONS=detect_leaks=0"};
  // A first run makes the mount points and shows that the root works.
  const auto help = testsupport::RunInThrowawayRoot(root, read_only, user, {program, "-help"},
                                                    environment, kTimeLimit);
  if (help.cannot_isolate) GTEST_SKIP() << help.why;
  ASSERT_TRUE(help.started) << help.why;
  ASSERT_EQ(help.exit_code, 0);

  for (const std::string& folder :
       {std::string("/"), std::string("//"), std::string("/."), std::string("/tmp"),
        std::string("/tmp/.."), std::string("/tmp/./../."), std::string("\\"), std::string("C:\\"),
        std::string("/to-root"), std::string("/to-root/"), std::string("/to-home"), program_folder,
        program_folder + "/", program_parent, std::string("/to-program"), std::string("/usr/..")}) {
    SCOPED_TRACE(folder);
    shelltest::WriteTestProfile(root + "/cfg", 1, {"WorkingFolder=" + folder, "LogFilePath=/log"});
    GiveTo(root, user);
    const auto before = FileTree(root);
    const auto run =
        testsupport::RunInThrowawayRoot(root, read_only, user, argv, environment, kTimeLimit);
    ASSERT_TRUE(run.started) << run.why;
    EXPECT_EQ(run.exit_code, 1);
    const std::string log = root + "/log/TravokeClient.log";
    EXPECT_NE(
        ReadText(log).find("Error Code=1000026, Error Message=Working folder refused : " + folder),
        std::string::npos)
        << ReadText(log);
    ::unlink(log.c_str());
    EXPECT_EQ(FileTree(root), before);
  }
}

// Run as an unprivileged user with its working folder in a shared sticky
// folder: its own 0750 folder is emptied and used as before; a folder of
// another user there, even one the client could write in, is refused with
// nothing of it deleted or written.
TEST(ThrowawayRootTest, OnlyAWorkingFolderOfTheClientsOwnIsUsed) {
  const testsupport::ScopedUser user("eft-wf-own");
  if (!user.ok()) GTEST_SKIP() << user.why();
  const testsupport::ScopedUser other("eft-wf-other");
  if (!other.ok()) GTEST_SKIP() << other.why();
  testsupport::TempFolder t("throwaway");
  const std::string root = t / "root";
  const std::string program = TRAVOKECLIENT_PROGRAM;
  for (const char* folder : {"/cfg", "/log", "/shared/own", "/shared/theirs"})
    std::filesystem::create_directories(root + folder);
  const std::vector<std::string> read_only = {"/usr", "/etc", program};
  const std::vector<std::string> argv = {program, "-configfiledir", "/cfg", "-profileid", "1"};
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + user.home(),
                                                "ASAN_OPTIONS=detect_leaks=0"};
  struct Case {
    const char* folder;
    mode_t mode;
    bool theirs;
  };
  for (const Case& c : {Case{"/shared/theirs", 0777, true}, Case{"/shared/theirs", 0755, true},
                        Case{"/shared/own", 0750, false}}) {
    SCOPED_TRACE(c.folder);
    const std::string folder = root + c.folder;
    WriteText(folder + "/old.txt", "old");
    shelltest::WriteTestProfile(root + "/cfg", 1,
                                {std::string("WorkingFolder=") + c.folder, "LogFilePath=/log"});
    GiveTo(root, user);
    ASSERT_EQ(::chmod((root + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(::chown((root + "/shared").c_str(), 0, 0), 0);
    if (c.theirs) GiveTo(folder, other);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const auto before = FileTree(folder);
    const auto run =
        testsupport::RunInThrowawayRoot(root, read_only, user, argv, environment, kTimeLimit);
    if (run.cannot_isolate) GTEST_SKIP() << run.why;
    ASSERT_TRUE(run.started) << run.why;
    EXPECT_EQ(run.exit_code, 1);  // no download service: the connection fails
    const std::string log = root + "/log/TravokeClient.log";
    const bool refused =
        ReadText(log).find(
            std::string("Error Code=1000026, Error Message=Working folder refused : ") +
            c.folder) != std::string::npos;
    EXPECT_EQ(refused, c.theirs) << ReadText(log);
    ::unlink(log.c_str());
    if (c.theirs) {
      EXPECT_EQ(FileTree(folder), before);
    } else {
      EXPECT_EQ(testsupport::FilesIn(folder), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace travoke
