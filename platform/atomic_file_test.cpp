#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/ini_profile.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/support/no_replace_calls.h"
#include "tests/support/planted_file.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetBeforePublishHook(nullptr);
    SetNoReplaceCalls({});
    SetFileSystemNotice(nullptr);
  }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (const dirent* e = readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
          names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  testsupport::TempFolder folder_;
  std::string dir_ = folder_.path();
};

// The pid of a process that has ended and been reaped.
pid_t GonePid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string ReadLink(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// The one open of every file another user could have put something else in
// place of: whatever the access asked, a FIFO (which would hold the open
// until a peer comes), a terminal, a device, a folder or a link to one of
// them is refused at once and left as it was; O_NOFOLLOW refuses any link.
TEST_F(AtomicFileTest, OpenRegularFileRefusesAnythingElseAtOnce) {
  const struct {
    const char* what;
    int flags;
  } accesses[] = {
      {"read", O_RDONLY},
      {"write", O_WRONLY | O_CREAT | O_TRUNC},
      {"append", O_WRONLY | O_CREAT | O_APPEND},
      {"read, no link", O_RDONLY | O_NOFOLLOW},
  };
  for (const auto& access : accesses) {
    for (const testsupport::PlantedKind& kind : testsupport::PlantedKinds()) {
      SCOPED_TRACE(std::string(access.what) + " of " + kind.name);
      const std::string path = dir_ + "/planted";
      testsupport::PlantedObject planted(kind.kind, path);
      struct stat before;
      ASSERT_EQ(lstat(path.c_str(), &before), 0);
      std::optional<Result<int>> opened;
      EXPECT_TRUE(testsupport::ReturnsWithin(
          [&] { opened.emplace(OpenRegularFile(path, access.flags)); }, planted));
      ASSERT_TRUE(opened.has_value());
      ASSERT_FALSE(opened->ok());
      EXPECT_TRUE(IsNotRegularFile(opened->status()));
      const bool link_refused = (access.flags & O_NOFOLLOW) && S_ISLNK(before.st_mode);
      EXPECT_EQ(opened->status().context(),
                path + " " + std::string(link_refused ? kSymbolicLinkText : kNotRegularFileText));
      struct stat after;
      ASSERT_EQ(lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }

  // A regular file opens as asked, also through a link unless O_NOFOLLOW.
  const std::string file = dir_ + "/file.txt";
  const std::string link = dir_ + "/link.txt";
  ASSERT_TRUE(WriteFileAtomically(file, "text").ok());
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    Result<int> opened = OpenRegularFile(path);
    ASSERT_TRUE(opened.ok()) << opened.status().ToString();
    std::string text;
    EXPECT_TRUE(ReadWholeFile(*opened, path, text).ok());
    EXPECT_EQ(text, "text");
    close(*opened);
  }
  Result<int> appended = OpenRegularFile(file, O_WRONLY | O_APPEND);
  ASSERT_TRUE(appended.ok());
  EXPECT_EQ(write(*appended, "+", 1), 1);
  close(*appended);
  Result<int> created = OpenRegularFile(dir_ + "/new.txt", O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(created.ok());
  close(*created);
  EXPECT_EQ(ModeOf(dir_ + "/new.txt") & 0077, 0u);
  EXPECT_EQ(OpenRegularFile(link, O_RDONLY | O_NOFOLLOW).status().context(),
            link + " " + std::string(kSymbolicLinkText));
  EXPECT_EQ(OpenRegularFile(dir_ + "/none").status().code(), ENOENT);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, text).ok());
  EXPECT_EQ(text, "text+");
}

TEST_F(AtomicFileTest, WritesReplacesAndKeepsMode) {
  const std::string path = dir_ + "/store.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0600).ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(WriteFileAtomically(path, "new\r\n", 0644).ok());
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "new\r\n");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A '\\' is a character of a name to the system: the file is made beside
// its temporary under that very name, never in a folder the name would be
// in on Windows.
TEST_F(AtomicFileTest, ANameHoldingABackslashIsWrittenInItsOwnFolder) {
  const std::set<std::string> names = {"x\\a.csv", "..\\up.csv", "\\"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Status written = WriteFileAtomically(dir_ + "/" + name, name);
    ASSERT_TRUE(written.ok()) << written.ToString();
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir_ + "/" + name, text).ok());
    EXPECT_EQ(text, name);
  }
  EXPECT_EQ(Listing(), names);
}

// What is at a store's path decides what a reader and a writer may do:
// neither waits on a FIFO or a socket, neither takes a folder for a file,
// and a writer never goes through a link, which keeps the target's mode
// (and content) out of the store.
TEST_F(AtomicFileTest, PathsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  const std::string target = dir_ + "/target.txt";
  ASSERT_TRUE(WriteFileAtomically(target, "target\r\n", 0644).ok());
  struct Case {
    const char* what;
    std::function<int(const std::string& path)> make;
    bool readable;  // read through, as any file is
    std::string_view refusal;
  } cases[] = {
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, false,
       kNotRegularFileText},
      {"socket",
       [](const std::string& p) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
         const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
         close(fd);
         return bound;
       },
       false, kNotRegularFileText},
      {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0700); }, false,
       kNotRegularFileText},
      {"link to a world-readable file",
       [&](const std::string& p) { return symlink(target.c_str(), p.c_str()); }, true,
       kSymbolicLinkText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/s.ini";
    ASSERT_EQ(c.make(path), 0) << strerror(errno);
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    std::string text;
    const Status read = ReadWholeFile(path, text);
    EXPECT_EQ(read.ok(), c.readable) << read.ToString();
    if (!c.readable) {
      EXPECT_TRUE(IsNotRegularFile(read));
      EXPECT_EQ(read.context(), path + " " + std::string(kNotRegularFileText));
    }
    const Status checked = CheckStorePath(path);
    EXPECT_TRUE(IsNotRegularFile(checked));
    EXPECT_EQ(checked.context(), path + " " + std::string(c.refusal));
    for (const Status& written :
         {WriteFileAtomically(path, "new"), WriteProfileString("S", "K", "v", path)}) {
      EXPECT_TRUE(IsNotRegularFile(written)) << written.ToString();
      EXPECT_EQ(written.context(), path + " " + std::string(c.refusal));
    }
    AtomicFileWriter writer;
    EXPECT_TRUE(IsNotRegularFile(writer.Open(path)));

    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the object at the path is left as it was";
    EXPECT_EQ(after.st_mode, before.st_mode);
    ASSERT_TRUE(ReadWholeFile(target, text).ok());
    EXPECT_EQ(text, "target\r\n");
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_EQ(Listing(), (std::set<std::string>{"s.ini", "s.ini.lock", "target.txt"}))
        << "no temporary left";
    std::filesystem::remove_all(path);
  }
}

// Opened from a folder's descriptor without following links: a link at
// any step of the path is refused, whatever it leads to; followed, a link
// to a regular file is read through. A path ending in '/' names a folder,
// as the system reads it: a file there is not opened.
TEST_F(AtomicFileTest, OpenRegularFileWithoutLinks) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  testsupport::WriteText(dir_ + "/sub/f", "f");
  ASSERT_EQ(symlink("sub/f", (dir_ + "/ln").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir_ + "/lsub").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    const char* path;
    bool no_links;
    int error;  // 0: opened
  } cases[] = {
      {"sub/f", true, 0},        {"./sub//f", true, 0},      {"ln", false, 0},
      {"lsub/f", false, 0},      {"ln", true, ELOOP},        {"lsub/f", true, ELOOP},
      {"fifo", true, EINVAL},    {"sub", true, EINVAL},      {"sub/gone", true, ENOENT},
      {"gone/f", true, ENOENT},  {"sub/f/x", true, ENOTDIR}, {"sub/../sub/f", true, EPERM},
      {"sub/f/", true, ENOTDIR}, {"sub/f/", false, ENOTDIR}, {"sub/f/.", true, ENOTDIR},
      {"sub/", true, EINVAL},    {"lsub/", true, ELOOP},     {"ln/", true, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<int> opened = OpenRegularFileAt(folder, c.path, c.no_links);
    EXPECT_EQ(opened.ok() ? 0 : opened.status().code(), c.error) << opened.status().ToString();
    if (opened.ok()) {
      std::string text;
      EXPECT_TRUE(ReadWholeFile(*opened, c.path, text).ok());
      EXPECT_EQ(text, "f");
      close(*opened);
    } else if (c.error == ELOOP || c.error == EINVAL) {
      EXPECT_TRUE(IsNotRegularFile(opened.status()));
    }
  }
  // The system would read the name only up to its NUL ("sub/f"): refused.
  for (const bool no_links : {true, false}) {
    const Result<int> opened = OpenRegularFileAt(folder, std::string("sub/f\0x", 7), no_links);
    EXPECT_EQ(opened.ok() ? 0 : opened.status().code(), EINVAL);
    if (opened.ok()) close(*opened);
  }
  close(folder);
}

// A publish that finds a link where the store was (put there after the
// writer opened) refuses it too.
TEST_F(AtomicFileTest, LinkPutInPlaceWhileWritingIsRefusedAtPublish) {
  const std::string path = dir_ + "/store.csv";
  const std::string target = dir_ + "/target.txt";
  ASSERT_TRUE(WriteFileAtomically(target, "target", 0644).ok());
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(path).ok());
  ASSERT_TRUE(writer.Append("store").ok());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  const Status published = writer.Publish();
  EXPECT_EQ(published.context(), path + " " + std::string(kSymbolicLinkText));
  EXPECT_EQ(ReadLink(path), target);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(target, text).ok());
  EXPECT_EQ(text, "target");
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(Listing(), (std::set<std::string>{"store.csv", "target.txt"}));
}

// An existing file keeps its mode without the bits the writer does not
// grant: a store left open to others is tightened, a private one stays so.
TEST_F(AtomicFileTest, ExistingFileIsTightenedNeverLoosened) {
  const struct {
    mode_t existing, asked, now;
  } cases[] = {
      {0666, kStoreFileMode, 0640},
      {0644, kStoreFileMode, 0640},
      {0600, kStoreFileMode, 0600},
      {0644, 0600, 0600},
  };
  const std::string path = dir_ + "/store.csv";
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
    ASSERT_EQ(chmod(path.c_str(), c.existing), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "new", c.asked).ok());
    EXPECT_EQ(ModeOf(path), c.now) << std::oct << c.existing << " asked " << c.asked;
  }
}

TEST_F(AtomicFileTest, NewFileNeverReplacesOne) {
  const std::string path = dir_ + "/copy.csv";
  ASSERT_TRUE(WriteNewFileAtomically(path, "first").ok());
  const Status again = WriteNewFileAtomically(path, "second");
  EXPECT_EQ(again.code(), EEXIST);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "first");
  EXPECT_EQ(Listing(), std::set<std::string>{"copy.csv"});
}

// A reader that does not hold a file's lock removes what dead writers left
// only once it has the lock; the temporaries of files named by a rule (dated
// copies) go in one pass of the folder.
TEST_F(AtomicFileTest, ReadersRemoveDeadWritersTemporariesUnderTheLock) {
  const std::string gone = std::to_string(GonePid());
  const std::string path = dir_ + "/store.csv";
  const std::string left = ".store.csv.tmp-" + gone + "-aB3dE9";
  ASSERT_TRUE(WriteFileAtomically(dir_ + "/" + left, "x").ok());

  FileLock held;
  ASSERT_TRUE(held.Lock(LockPathFor(path), Millis(0)).ok());
  const pid_t child = fork();  // another process holds the lock meanwhile
  if (child == 0) _exit(RemoveLeftOverTemporaries(path, Millis(0)) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "nothing removed without the lock";
  EXPECT_EQ(Listing().count(left), 1u);
  held.Unlock();
  EXPECT_EQ(RemoveLeftOverTemporaries(path, Millis(0)), 1u);
  EXPECT_EQ(Listing().count(left), 0u);

  const std::set<std::string> dated = {".20150305_140709_2_copy.csv.tmp-" + gone + "-Zz0Zz0",
                                       ".a.tmp-1.csv.tmp-" + gone + "-Zz0Zz0"};
  for (const std::string& name : dated)
    ASSERT_TRUE(WriteFileAtomically(dir_ + "/" + name, "x").ok());
  const std::set<std::string> before = Listing();
  EXPECT_EQ(RemoveLeftOverTemporaries(
                dir_, [](std::string_view target) { return target.ends_with(".csv"); }),
            2u);
  std::set<std::string> expected = before;
  for (const std::string& name : dated) expected.erase(name);
  EXPECT_EQ(Listing(), expected);
}

TEST_F(AtomicFileTest, FailureBeforePublishLeavesOldFileAndNoTemporary) {
  const std::string path = dir_ + "/store.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
  SetBeforePublishHook([](const std::string&) { return false; });
  Status r = WriteFileAtomically(path, "new");
  EXPECT_FALSE(r.ok());
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "old");
  std::string listing;
  FILE* p = popen(("ls -A " + dir_).c_str(), "r");
  char buf[256];
  while (fgets(buf, sizeof buf, p)) listing += buf;
  pclose(p);
  EXPECT_EQ(listing, "store.csv\n");
}

TEST_F(AtomicFileTest, StreamingWriterPublishesOnlyWhenAsked) {
  const std::string path = dir_ + "/report.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old").ok());
  const std::set<std::string> before = Listing();

  // Discarded, destroyed unpublished, or stopped at the publish step: the
  // old file stays and no temporary is left.
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Append("new").ok());
    EXPECT_EQ(Listing().size(), before.size() + 1);
    w.Discard();
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Append("more").ok());
  }
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Append("new").ok());
  }
  SetBeforePublishHook([](const std::string&) { return false; });
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Append("new").ok());
    EXPECT_FALSE(w.Publish().ok());
    EXPECT_FALSE(w.IsOpen());
  }
  SetBeforePublishHook(nullptr);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "old");
  EXPECT_EQ(Listing(), before);

  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(path).ok());
  ASSERT_TRUE(w.Append("line 1\r\n").ok());
  ASSERT_TRUE(w.Append("line 2\r\n").ok());
  ASSERT_TRUE(w.Publish().ok());
  EXPECT_FALSE(w.IsOpen());
  ASSERT_TRUE(ReadWholeFile(path, text).ok());
  EXPECT_EQ(text, "line 1\r\nline 2\r\n");
  EXPECT_EQ(Listing(), before);

  AtomicFileWriter missing;
  const Status r = missing.Open(dir_ + "/no/such/file");
  EXPECT_EQ(r.code(), ENOENT);
  EXPECT_FALSE(missing.IsOpen());
}

TEST_F(AtomicFileTest, MissingFolderFailsWithMessage) {
  Status r = WriteFileAtomically(dir_ + "/no/such/file", "x");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ENOENT);
  EXPECT_NE(r.ToString().find("/no/such/file"), std::string::npos);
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
    if (!held.Lock(lock_path, Millis(1000)).ok()) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  FileLock mine;
  EXPECT_FALSE(mine.Lock(lock_path, Millis(0)).ok());
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(mine.Lock(lock_path, Millis(1000)).ok());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A writer's temporary names its machine; a sweep judges by process id the
// temporaries of this machine and those of the earlier form, which name
// none, and leaves another machine's alone, whatever their age.
TEST_F(AtomicFileTest, WriterRemovesOnlyTheTemporariesOfItsFileLeftByCrashedWriters) {
  const std::string gone = std::to_string(GonePid());
  const std::string alive = std::to_string(getppid());
  const std::string here = TemporaryMachine();
  const std::string there = here == "till02_effffffc" ? "till03_effffffc" : "till02_effffffc";
  struct Case {
    std::string name;
    bool removed;
    bool old = false;
    const char* why;
  } cases[] = {
      {".store.csv.tmp-" + here + "-" + gone + "-aB3dE9", true, false, "this machine's, gone"},
      {".store.csv.tmp-" + here + "-" + alive + "-aB3dE9", false, false, "this machine's, alive"},
      {".store.csv.tmp-" + there + "-" + gone + "-aB3dE9", false, false, "another machine's"},
      {".store.csv.tmp-" + there + "-" + gone + "-Zz0Zz0", false, true, "another's, however old"},
      {".store.csv.tmp-" + gone + "-aB3dE9", true, false, "writer gone"},
      {".store.csv.tmp-" + alive + "-aB3dE9", false, false, "writer may still be writing"},
      {".store.csv.tmp-" + alive + "-Zz0Zz0", true, true, "writer alive but ten minutes old"},
      {".other.csv.tmp-" + gone + "-aB3dE9", false, false, "another file's temporary"},
      {".store.csv.abcdef", false, true, "not named by this writer"},
      {"store.csv.tmp-" + gone + "-aB3dE9", false, true, "no leading dot"},
      {".store.csv.tmp-" + gone + "-aB3dE9x", false, true, "random part too long"},
      {".store.csv.tmp-" + gone + "x-aB3dE9", false, true, "process id not a number"},
      {".store.csv.tmp--aB3dE9", false, true, "no process id"},
      {".store.csv.tmp-" + gone + "-aB3.E9", false, true, "random part not letters and digits"},
      {".store.csv.tmp-a.b-" + gone + "-aB3dE9", false, true, "no machine has a '.'"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileAtomically(dir_ + "/" + c.name, "x").ok());
    if (c.old) {
      const timespec eleven_minutes_ago[2] = {{time(nullptr) - 660, 0}, {time(nullptr) - 660, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/" + c.name).c_str(), eleven_minutes_ago, 0), 0);
    }
  }
  ASSERT_EQ(mkdir((dir_ + "/.store.csv.tmp-" + gone + "-Dir000").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomically(dir_ + "/store.csv", "data").ok());
  const std::set<std::string> left = Listing();
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.why;
  EXPECT_EQ(left.count(".store.csv.tmp-" + gone + "-Dir000"), 1u) << "only files";
  EXPECT_EQ(left.count("store.csv"), 1u);
  EXPECT_EQ(left.size(), std::size(cases) - 3 + 2) << "kept cases, the folder and the store";

  const std::string mine = ".store.csv.tmp-" + here + "-" + std::to_string(getpid()) + "-";
  const std::string name_max_long(NAME_MAX - 20, 'n');
  for (const std::string& name : {std::string("store.csv"), name_max_long}) {
    SCOPED_TRACE(name.size());
    const std::set<std::string> before = Listing();
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(dir_ + "/" + name).ok());
    std::vector<std::string> temporaries;
    for (const std::string& listed : Listing())
      if (!before.count(listed) && IsTemporaryOf(listed, name)) temporaries.push_back(listed);
    ASSERT_EQ(temporaries.size(), 1u);
    if (name == "store.csv")
      EXPECT_EQ(temporaries[0].substr(0, mine.size()), mine) << "names its machine";
    else
      EXPECT_LE(temporaries[0].size(), std::size_t{NAME_MAX}) << "the earlier form where too long";
    EXPECT_TRUE(writer.Publish().ok());
  }
}

// Temporaries of files that take a new name each time are swept from their
// folder once in a process for each kind: a second sweep of the same folder
// and kind reads nothing, another kind or folder is swept.
TEST_F(AtomicFileTest, FolderSweepRunsOnceForEachFolderAndKind) {
  const std::string gone = std::to_string(GonePid());
  const auto plant = [&](const std::string& target) {
    ASSERT_TRUE(WriteFileAtomically(dir_ + "/." + target + ".tmp-" + gone + "-aB3dE9", "x").ok());
  };
  const auto receipts = [](std::string_view target) { return target.ends_with(".rcpt"); };
  const auto reports = [](std::string_view target) { return target.starts_with("RPT_"); };
  plant("M_1.rcpt");
  plant("RPT_1.txt");
  plant("other.csv");
  EXPECT_EQ(RemoveLeftOverTemporariesOnce(dir_, "receipts", receipts), 1u);
  plant("M_2.rcpt");
  EXPECT_EQ(RemoveLeftOverTemporariesOnce(dir_ + "/", "receipts", receipts), 0u) << "done before";
  EXPECT_EQ(RemoveLeftOverTemporariesOnce(dir_, "reports", reports), 1u);
  EXPECT_EQ(Listing(), (std::set<std::string>{".M_2.rcpt.tmp-" + gone + "-aB3dE9",
                                              ".other.csv.tmp-" + gone + "-aB3dE9"}));
}

// Copies that must all be kept are published without replacing anything:
// under their own name while it is free, else under the first free
// numbered one, whatever holds the others (a link is passed over, not
// followed); with every name taken nothing is published or left.
TEST_F(AtomicFileTest, PublishUnderFreeNameReplacesNothing) {
  const struct {
    const char* path;
    int k;
    const char* numbered;
  } names[] = {
      {"a/RPT_x.txt", 1, "a/RPT_x_1.txt"},
      {"a.b/x", 2, "a.b/x_2"},
      {"a/.profile", 1, "a/.profile_1"},
      {"f.tar.gz", 12, "f.tar_12.gz"},
  };
  for (const auto& n : names) EXPECT_EQ(NumberedName(n.path, n.k), n.numbered) << n.path;

  const std::string path = dir_ + "/r.txt";
  const auto publish = [&](const std::string& text, int most = 3) {
    AtomicFileWriter writer;
    std::string published;
    Status s = writer.Open(path);
    if (s.ok()) s = writer.Append(text);
    if (s.ok()) s = writer.PublishUnderFreeName(published, {}, most);
    return s.ok() ? BaseName(published) : s.ToString();
  };
  ASSERT_EQ(symlink((dir_ + "/gone").c_str(), (dir_ + "/r_2.txt").c_str()), 0);
  EXPECT_EQ(publish("one"), "r.txt");
  EXPECT_EQ(publish("two"), "r_1.txt");
  EXPECT_EQ(publish("three"), "r_3.txt");
  EXPECT_EQ(publish("four").find("no free name for"), 0u);
  const auto next = [&](int k) { return dir_ + "/copy-" + std::to_string(k); };
  AtomicFileWriter writer;
  std::string published;
  ASSERT_TRUE(writer.Open(path).ok());
  ASSERT_TRUE(writer.PublishUnderFreeName(published, next).ok());
  EXPECT_EQ(published, next(1)) << "names of the caller's form";
  for (const char* name : {"r.txt", "r_1.txt", "r_3.txt"}) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir_ + "/" + name, text).ok());
    EXPECT_EQ(text, name == std::string("r.txt")     ? "one"
                    : name == std::string("r_1.txt") ? "two"
                                                     : "three");
    EXPECT_EQ(ModeOf(dir_ + "/" + name), kStoreFileMode);
  }
  EXPECT_EQ(ReadLink(dir_ + "/r_2.txt"), dir_ + "/gone");
  EXPECT_EQ(Listing(), (std::set<std::string>{"copy-1", "r.txt", "r_1.txt", "r_2.txt", "r_3.txt"}))
      << "no temporary left";
}

// A link made whose answer was lost: the call sent again finds the name.
int LinkAnsweredTwice(const char* from, const char* to) {
  if (link(from, to) == 0) errno = EEXIST;
  return -1;
}

std::vector<std::string> g_notices;
void KeepNotice(const std::string& line) {
  g_notices.push_back(line);
}

// Whatever the file system offers, a file is published and never replaces
// one: a new file's name taken is refused, a numbered name taken is passed
// over for the next, and nothing is left beside them. Where names cannot be
// protected at all, one notice for the folder says so. A folder is moved
// to a free name only, and into itself never, without a notice: hard links
// are not for folders. Two names of one file are both kept, as the name
// moved to is taken.
TEST_F(AtomicFileTest, PublishesWithoutReplacingOnEveryFileSystem) {
  const struct {
    const char* file_system;
    NoReplaceCalls calls;
    bool notice;
  } file_systems[] = {
      {"local", {}, false},
      {"NFS", {&testsupport::RenameFlagRefused, nullptr}, false},
      {"NFS, a link's answer lost", {&testsupport::RenameFlagRefused, &LinkAnsweredTwice}, false},
      {"neither the rename nor hard links",
       {&testsupport::RenameUnknown, &testsupport::HardLinksRefused},
       true},
  };
  SetFileSystemNotice(&KeepNotice);
  for (const auto& fs : file_systems) {
    SCOPED_TRACE(fs.file_system);
    const std::string folder = dir_ + "/" + std::to_string(&fs - file_systems);
    ASSERT_TRUE(CreateFolders(folder).ok());
    SetNoReplaceCalls(fs.calls);
    g_notices.clear();

    ASSERT_TRUE(WriteNewFileAtomically(folder + "/copy.csv", "first").ok());
    EXPECT_EQ(WriteNewFileAtomically(folder + "/copy.csv", "second").code(), EEXIST);
    const auto publish = [&](const std::string& text) {
      AtomicFileWriter writer;
      std::string published;
      Status s = writer.Open(folder + "/r.txt");
      if (s.ok()) s = writer.Append(text);
      if (s.ok()) s = writer.PublishUnderFreeName(published);
      return s.ok() ? BaseName(published) : s.ToString();
    };
    ASSERT_EQ(symlink((folder + "/gone").c_str(), (folder + "/r_2.txt").c_str()), 0);
    EXPECT_EQ(publish("one"), "r.txt");
    EXPECT_EQ(publish("two"), "r_1.txt");
    EXPECT_EQ(publish("three"), "r_3.txt");

    const std::pair<const char*, const char*> kept[] = {
        {"copy.csv", "first"}, {"r.txt", "one"}, {"r_1.txt", "two"}, {"r_3.txt", "three"}};
    for (const auto& [name, text] : kept) {
      std::string read;
      EXPECT_TRUE(ReadWholeFile(folder + "/" + name, read).ok()) << name;
      EXPECT_EQ(read, text);
      EXPECT_EQ(ModeOf(folder + "/" + name), kStoreFileMode) << name;
    }
    EXPECT_EQ(ReadLink(folder + "/r_2.txt"), folder + "/gone");
    EXPECT_EQ(testsupport::FilesIn(folder),
              (std::vector<std::string>{"copy.csv", "r.txt", "r_1.txt", "r_2.txt", "r_3.txt"}))
        << "no temporary left";

    const std::string others = folder + "-others";
    ASSERT_TRUE(CreateFolders(others + "/tree/sub").ok());
    EXPECT_EQ(RenameWithoutReplacing(others + "/tree", others + "/tree/sub/tree").code(), EINVAL);
    testsupport::WriteText(others + "/one", "one");
    EXPECT_EQ(RenameWithoutReplacing(others + "/tree", others + "/one").code(), EEXIST);
    EXPECT_TRUE(RenameWithoutReplacing(others + "/tree", others + "/moved").ok());
    ASSERT_EQ(link((others + "/one").c_str(), (others + "/same").c_str()), 0);
    EXPECT_EQ(RenameWithoutReplacing(others + "/same", others + "/one").code(), EEXIST);
    EXPECT_EQ(testsupport::FileTree(others),
              (std::map<std::string, std::string>{{others + "/moved", "<folder>"},
                                                  {others + "/moved/sub", "<folder>"},
                                                  {others + "/one", "one"},
                                                  {others + "/same", "one"}}));
    EXPECT_EQ(g_notices, fs.notice
                             ? std::vector<std::string>{FormatText(kNamesNotProtectedText, folder)}
                             : std::vector<std::string>{});
  }
}

// The mode of the temporary seen at the moment of publishing.
mode_t g_temporary_mode = 0;

TEST_F(AtomicFileTest, StoresTheirFoldersAndTemporariesHaveFixedModesWhateverTheUmask) {
  SetBeforePublishHook([](const std::string& target) {
    DIR* d = opendir(DirName(target).c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
      if (IsTemporaryOf(e->d_name, BaseName(target)))
        g_temporary_mode = ModeOf(DirName(target) + "/" + e->d_name);
    if (d) closedir(d);
    return true;
  });
  for (mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = umask(mask);
    const std::string sub = dir_ + "/u" + std::to_string(mask);
    ASSERT_TRUE(CreateFolders(sub + "/a/b").ok());
    EXPECT_EQ(ModeOf(sub), 0750u);
    EXPECT_EQ(ModeOf(sub + "/a/b"), 0750u);

    g_temporary_mode = 0;
    ASSERT_TRUE(WriteFileAtomically(sub + "/store.bin", "x").ok());
    EXPECT_EQ(ModeOf(sub + "/store.bin"), 0640u);
    EXPECT_EQ(g_temporary_mode, 0600u);

    g_temporary_mode = 0;
    ASSERT_TRUE(WriteProfileString("S", "K", "v", sub + "/Config.ini").ok());
    EXPECT_EQ(ModeOf(sub + "/Config.ini"), 0640u);
    EXPECT_EQ(g_temporary_mode, 0600u);

    SetRegistryRoot(sub + "/registry");
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
    EXPECT_EQ(ModeOf(sub + "/registry"), 0750u);
    EXPECT_EQ(ModeOf(HiveFilePath(RegHive::LocalMachine)), 0600u);
    SetRegistryRoot("");
    umask(saved);
  }
}

}  // namespace
}  // namespace platform
