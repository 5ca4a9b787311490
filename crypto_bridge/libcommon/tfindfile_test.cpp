/*
 * Checks TFindFile against a small tree that SetUp builds in a temporary folder: three files at
 * the top, folders Sub1 with Sub1/deep, sub2 and stopped, and a STOPFILE inside stopped. All
 * collects every path FindNext hands out until it returns -1. log_ records the texts the search
 * logs, so each test can check which errors appeared.
 */
#include "crypto_bridge/libcommon/tfindfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::TempFolder;
using testsupport::WriteText;

class TFindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"Sub1/deep", "sub2", "stopped"}) fs::create_directories(At(d));
    for (const char* f : {"a.log", "B.LOG", "c.txt", "Sub1/d.log", "Sub1/deep/e.log", "sub2/f.log",
                          "stopped/g.log", "stopped/STOPFILE"}) {
      WriteText(At(f), "");
    }
  }
  // Full path of `name` inside the temporary folder, joined with the std::filesystem "/" operator.
  std::string At(const std::string& name) const { return folder_ / name; }

  std::vector<std::string> All(TFindFile& finder, bool skip_folders) {
    std::vector<std::string> found;
    TString path;
    while (finder.FindNext(path, skip_folders) == 0) found.emplace_back(path.GetData());
    return found;
  }

  TempFolder folder_;
  LogRecorder log_;
};

TEST_F(TFindFileTest, ListsOneFolderWithOrWithoutFolders) {
  TFindFile files;
  files.Spec = (At("*.*")).c_str();
  // Byte order puts the capital "B.LOG" first; folders are left out because skip_folders is true.
  EXPECT_THAT(All(files, true), ElementsAre(At("B.LOG"), At("a.log"), At("c.txt")));
  TFindFile everything;
  everything.Spec = (At("*.*")).c_str();
  EXPECT_THAT(All(everything, false), ElementsAre(At("B.LOG"), At("Sub1"), At("a.log"), At("c.txt"),
                                                  At("stopped"), At("sub2")));
  TFindFile folders;
  folders.Spec = (At("*")).c_str();
  folders.FoldersOnly = true;
  // FoldersOnly returns folders even though skip_folders is true.
  EXPECT_THAT(All(folders, true), ElementsAre(At("Sub1"), At("stopped"), At("sub2")));
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(TFindFileTest, RecursesBreadthFirstAndSkipsStoppedFolders) {
  TFindFile finder;
  finder.Spec = (At("*.LOG")).c_str();
  finder.Recursive = true;
  // Breadth-first order: the top folder's files come first, then Sub1 and sub2, then Sub1/deep,
  // which was queued while Sub1 was searched; stopped yields one log text and no paths.
  EXPECT_THAT(All(finder, true), ElementsAre(At("B.LOG"), At("a.log"), At("Sub1/d.log"),
                                             At("sub2/f.log"), At("Sub1/deep/e.log")));
  EXPECT_THAT(log_.Texts(),
              ElementsAre("STOPFILE exists - please fix problem and delete STOPFILE."));
  TString path = "stale";
  // After the end, further calls keep returning -1 and empty the path.
  EXPECT_EQ(finder.FindNext(path, true), -1);
  EXPECT_STREQ(path.GetData(), "");
}

TEST_F(TFindFileTest, ALinkLoopEndsTheSearch) {
  // Sub1/loop links back to the top folder; lstat keeps it out of the queue, so nothing is found
  // twice.
  fs::create_directory_symlink(folder_.path(), At("Sub1/loop"));
  TFindFile finder;
  finder.Spec = (At("*.log")).c_str();
  finder.Recursive = true;
  EXPECT_THAT(All(finder, true), ElementsAre(At("B.LOG"), At("a.log"), At("Sub1/d.log"),
                                             At("sub2/f.log"), At("Sub1/deep/e.log")));
}

TEST_F(TFindFileTest, RefusesBadSpecificationsAndGivesNames) {
  TFindFile finder;
  TString path;
  // Spec is still empty here.
  EXPECT_EQ(finder.FindNext(path, true), -1);
  finder.Spec = folder_.path().c_str();
  // A bare folder has no base pattern and is refused with its own log text.
  EXPECT_EQ(finder.FindNext(path, true), -1);
  EXPECT_THAT(log_.Texts(),
              ElementsAre("No spec specified.", "Invalid spec: " + folder_.path() +
                                                    ", need base spec and base directory."));
  TFindFile names;
  names.Spec = (At("*.txt")).c_str();
  TString name;
  EXPECT_EQ(names.FindNextName(name), 0);
  EXPECT_STREQ(name.GetData(), "c.txt");
  EXPECT_EQ(names.FindNextName(name), -1);
  EXPECT_STREQ(name.GetData(), "");
}

}  // namespace
}  // namespace vanticrypt
