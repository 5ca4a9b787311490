#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

std::vector<std::string> Names(FolderWatch& watch) {
  std::vector<std::string> names;
  auto events = watch.Read();
  EXPECT_TRUE(events.ok());
  for (const FolderEvent& e : *events)
    names.push_back(e.kind == FolderEvent::Kind::kOverflow ? "<overflow>"
                    : e.kind == FolderEvent::Kind::kFolder ? "folder " + e.name
                                                           : e.name);
  return names;
}

TEST(FolderWatchTest, FilesClosedAfterWritingOrMovedInAndFoldersMadeOrMovedIn) {
  testsupport::TempFolder folder("watched");
  testsupport::TempFolder outside("outside");
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
  auto watch = FolderWatch::Open(folder.path());
  ASSERT_TRUE(watch.ok()) << watch.status().ToString();
  EXPECT_TRUE(Names(**watch).empty());

  testsupport::WriteText(folder / "written.txt", "x");
  testsupport::WriteText(outside / "moved.txt", "y");
  ASSERT_EQ(std::rename((outside / "moved.txt").c_str(), (folder / "moved.txt").c_str()), 0);
  testsupport::WriteText(folder / "sub/inner.txt", "not watched");
  ASSERT_EQ(::mkdir((folder / "newsub").c_str(), 0700), 0);
  ASSERT_EQ(std::rename((folder / "newsub").c_str(), (folder / "renamedsub").c_str()), 0);
  EXPECT_EQ(Names(**watch), (std::vector<std::string>{"written.txt", "moved.txt", "folder newsub",
                                                      "folder renamedsub"}));

  EXPECT_EQ(FolderWatch::Open(folder / "missing").status().code(), ENOENT);
  EXPECT_EQ(FolderWatch::Open(folder / "written.txt").status().code(), ENOTDIR);
}

}  // namespace
}  // namespace platform
