/*
 * Drives a FolderWatch with real file operations in temporary folders and compares the names each
 * Read() returns. Names() turns one Read() into strings, marking folders and overflows so kinds
 * are compared as well. The second test runs its cases in order on one watch. After each it checks
 * the last reported file's content and that a further Read() reports nothing.
 */
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string_view>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

std::vector<std::string> Names(FolderWatch& watch) {
  std::vector<std::string> names;
  auto events = watch.Read();
  EXPECT_TRUE(events.ok());
  // An overflow becomes "<overflow>" and a folder "folder " plus its name; a file is its bare
  // name.
  for (const FolderEvent& e : *events)
    names.push_back(e.kind == FolderEvent::Kind::kOverflow ? "<overflow>"
                    : e.kind == FolderEvent::Kind::kFolder ? "folder " + e.name
                                                           : e.name);
  return names;
}

TEST(FolderWatchTest, FilesClosedAfterWritingOrMovedInAndFoldersMadeOrMovedIn) {
  testsupport::TempFolder folder("watched");
  testsupport::TempFolder outside("outside");
  // `sub` is made before the watch opens, so its creation is never reported.
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
  auto watch = FolderWatch::Open(folder.path());
  ASSERT_TRUE(watch.ok()) << watch.status().ToString();
  EXPECT_TRUE(Names(**watch).empty());

  testsupport::WriteText(folder / "written.txt", "x");
  testsupport::WriteText(outside / "moved.txt", "y");
  ASSERT_EQ(std::rename((outside / "moved.txt").c_str(), (folder / "moved.txt").c_str()), 0);
  // A file inside a subfolder is not watched and must not appear.
  testsupport::WriteText(folder / "sub/inner.txt", "not watched");
  ASSERT_EQ(::mkdir((folder / "newsub").c_str(), 0700), 0);
  ASSERT_EQ(std::rename((folder / "newsub").c_str(), (folder / "renamedsub").c_str()), 0);
  // Events come in the order the operations ran; renaming `newsub` reports its new name as a
  // folder as well.
  EXPECT_EQ(Names(**watch), (std::vector<std::string>{"written.txt", "moved.txt", "folder newsub",
                                                      "folder renamedsub"}));

  EXPECT_EQ(FolderWatch::Open(folder / "missing").status().code(), ENOENT);
  EXPECT_EQ(FolderWatch::Open(folder / "written.txt").status().code(), ENOTDIR);
}

// Each way a file can appear whole is reported once, when what is there is
// complete; a file still open for writing is not; a name that is not a
// regular file is not. The temporary written before a link is reported under
// its own name, as every file closed after writing is.
TEST(FolderWatchTest, AFileLinkedRenamedOrWrittenInIsReportedOnceWhenComplete) {
  testsupport::TempFolder folder("watched");
  testsupport::TempFolder outside("outside");
  auto opened = FolderWatch::Open(folder.path());
  ASSERT_TRUE(opened.ok()) << opened.status().ToString();
  FolderWatch& watch = **opened;
  const std::string text = "first part,second part,last part";

  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> reported;  // the file's own name last
  };
  const std::vector<Case> cases = {
      {"linked from a temporary beside it, the temporary then removed",
       [&] {
         testsupport::WriteText(folder / ".linked.tmp", text);
         // The temporary is closed after writing and reported under its own name. The link adds a
         // name that is never opened yet holds content, so the same Read() reports it after the
         // temporary.
         ASSERT_EQ(::link((folder / ".linked.tmp").c_str(), (folder / "linked.txt").c_str()), 0);
         ASSERT_EQ(::unlink((folder / ".linked.tmp").c_str()), 0);
       },
       {".linked.tmp", "linked.txt"}},
      {"linked in and read at once, as its publisher prints it",
       [&] {
         testsupport::WriteText(folder / ".printed.tmp", text);
         ASSERT_EQ(::link((folder / ".printed.tmp").c_str(), (folder / "printed.txt").c_str()), 0);
         ASSERT_EQ(::unlink((folder / ".printed.tmp").c_str()), 0);
         // Reading opens and closes the linked name without writing, so it is idle again by the
         // Read() and still reported.
         EXPECT_EQ(testsupport::ReadText(folder / "printed.txt"), text);
       },
       {".printed.tmp", "printed.txt"}},
      {"linked from a file in another folder, which keeps its name",
       [&] {
         testsupport::WriteText(outside / "kept.txt", text);
         // The new name has two links and content. `kept.txt` is written outside the watched
         // folder, so only also.txt is reported.
         ASSERT_EQ(::link((outside / "kept.txt").c_str(), (folder / "also.txt").c_str()), 0);
       },
       {"also.txt"}},
      {"renamed in",
       [&] {
         testsupport::WriteText(outside / "moved.txt", text);
         ASSERT_EQ(std::rename((outside / "moved.txt").c_str(), (folder / "moved.txt").c_str()), 0);
       },
       {"moved.txt"}},
      {"written in place in parts and read meanwhile, nothing reported while it is open",
       [&] {
         const int fd = ::open((folder / "written.txt").c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         // The 32 characters go in as parts of 11, 11 and 10. After each part the file has
         // content, yet nothing is reported while its writer holds it open.
         for (size_t at = 0; at < text.size(); at += 11) {
           const std::string_view part = std::string_view(text).substr(at, 11);
           EXPECT_EQ(::write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
           EXPECT_FALSE(testsupport::ReadText(folder / "written.txt").empty());
           EXPECT_TRUE(Names(watch).empty()) << "reported while open, " << at + part.size();
         }
         ::close(fd);
       },
       {"written.txt"}},
      {"a symbolic link and a pipe",
       [&] {
         // Neither a symbolic link nor a pipe is a regular file, so both names are dropped without
         // a report.
         ASSERT_EQ(::symlink((outside / "kept.txt").c_str(), (folder / "link.txt").c_str()), 0);
         ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::vector<std::string> reported = Names(watch);
    EXPECT_EQ(reported, c.reported);
    if (!reported.empty()) {
      // The last name reported must hold the whole text, so no report comes before the file is
      // complete.
      EXPECT_EQ(testsupport::ReadText(folder / reported.back()), text);
    }
    EXPECT_TRUE(Names(watch).empty()) << "reported again";
  }
}

}  // namespace
}  // namespace platform
