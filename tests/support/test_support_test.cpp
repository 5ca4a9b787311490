// The shared test support itself: what every other test relies on.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/throwaway_root.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// TMPDIR points at another temporary folder so the new folder's parent can be checked. Read-only
// folders and a link back out are then added to show that removal neither stops at them nor
// follows the link.
TEST(TempFolderTest, MadePrivatelyUnderTmpdirAndRemovedWithoutFollowingLinks) {
  TempFolder outer;
  ScopedEnv tmpdir("TMPDIR", outer.path());
  WriteText(outer / "kept", "outside the folder");
  std::string path;
  {
    TempFolder folder("probe");
    path = folder.path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(outer.path()));
    // rfind starting at position 0 can only match at the start, so this checks that the name
    // begins with "probe-".
    EXPECT_EQ(fs::path(path).filename().string().rfind("probe-", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // mkdtemp creates the folder with mode 0700, readable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directories(folder / "locked/inner");
    WriteText(folder / "locked/inner/file", "x");
    ::chmod((folder / "locked/inner").c_str(), 0500);
    ::chmod((folder / "locked").c_str(), 0500);
    // This links back to the outer folder; if removal followed the link, the "kept" file would be
    // gone afterwards.
    fs::create_directory_symlink(outer.path(), folder / "link");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(ReadText(outer / "kept"), "outside the folder");
}

// The program runs as the user, changes what the user owns below the root
// and nothing of the host's folders bound there.
TEST(ThrowawayRootTest, RunsAsTheUserWithTheHostReadOnly) {
  // The test needs root, because both the user and the chown calls below require it.
  const ScopedUser user("eft-support-root");
  if (!user.ok()) GTEST_SKIP() << user.why();
  TempFolder t("throwaway");
  const std::string root = t / "root";
  std::filesystem::create_directories(root);
  ASSERT_EQ(::chown(root.c_str(), user.uid(), user.gid()), 0);
  // A host folder the user may write: only the read-only mount keeps it
  // unchanged (/usr and /etc refuse the user anyway).
  const std::string own = t / "own";
  std::filesystem::create_directories(own);
  ASSERT_EQ(::chown(own.c_str(), user.uid(), user.gid()), 0);
  const auto touch = [&](const std::string& path) {
    return RunInThrowawayRoot(root, {"/usr", "/etc", own}, user, {"/usr/bin/touch", path},
                              {"PATH=/usr/bin"}, std::chrono::seconds(30));
  };
  // The test skips when the namespace or the mounts cannot be made; once those succeed, a failure
  // to start is a real failure.
  const ThrowawayRun made = touch("/made");
  if (made.cannot_isolate) GTEST_SKIP() << made.why;
  ASSERT_TRUE(made.started) << made.why;
  EXPECT_EQ(made.exit_code, 0);
  struct stat info {};
  ASSERT_EQ(::stat((root + "/made").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, user.uid());
  // /usr is bound read-only, so touch fails there and no file appears on the host either.
  EXPECT_NE(touch("/usr/made").exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists("/usr/made"));
  EXPECT_NE(touch("/etc/made").exit_code, 0);
  EXPECT_NE(touch(own + "/made").exit_code, 0);
  // An empty listing shows that nothing reached the host folder through the bind.
  EXPECT_THAT(FilesIn(own), IsEmpty());
  // The program starts and fails by itself, so the run counts as started and carries a nonzero
  // exit code.
  const ThrowawayRun missing = touch("/no/such/folder/x");
  EXPECT_TRUE(missing.started);
  EXPECT_NE(missing.exit_code, 0);
}

// The scopes nest: remove, then set, and each destructor restores what was there before it, ending
// with the caller's value.
TEST(ScopedEnvTest, SetsOrRemovesAndRestores) {
  ::setenv("TS_PROBE", "caller", 1);
  {
    ScopedEnv removed("TS_PROBE", std::nullopt);
    EXPECT_EQ(std::getenv("TS_PROBE"), nullptr);
    {
      ScopedEnv set("TS_PROBE", "inner");
      EXPECT_STREQ(std::getenv("TS_PROBE"), "inner");
    }
    EXPECT_EQ(std::getenv("TS_PROBE"), nullptr);
  }
  EXPECT_STREQ(std::getenv("TS_PROBE"), "caller");
  ::unsetenv("TS_PROBE");
}

// Returns the connected descriptor, or the errno negated (for example -ECONNREFUSED) so a caller
// can tell a refusal apart from other failures.
int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

TEST(ScopedUserTest, RunsAProgramAsTheNewUserAndIsRemovedAfter) {
  std::string name;
  {
    const ScopedUser user("eftts");
    if (!user.ok()) GTEST_SKIP() << user.why();
    name = user.name();
    EXPECT_NE(user.uid(), 0u);
    platform::Process id;
    platform::ProcessOptions options;
    options.capture_output = true;
    ASSERT_TRUE(id.Start(user.RunAs({"id", "-u"}), options).ok());
    id.Wait(platform::Deadline::In(platform::Millis(20000)));
    // id -u prints the numeric uid followed by a newline.
    EXPECT_EQ(id.Output(), std::to_string(user.uid()) + "\n");
  }
  // This is checked after the scope ends, so the destructor's userdel has already run.
  EXPECT_EQ(::getpwnam(name.c_str()), nullptr) << "removed";
}

TEST(LoopbackListenerTest, AcceptsAndWritesOrRefuses) {
  LoopbackListener listener;
  EXPECT_EQ(listener.Accept(platform::Millis(0)), -1);  // nobody yet
  const int client = ConnectTo(listener.port());
  ASSERT_GE(client, 0);
  ASSERT_GE(listener.Accept(), 0);
  ASSERT_TRUE(listener.Write("abc"));
  char buffer[4] = {};
  EXPECT_EQ(::read(client, buffer, sizeof buffer), 3);
  listener.ClosePeer();
  // A read of 0 is end of file: ClosePeer closed the accepted side.
  EXPECT_EQ(::read(client, buffer, sizeof buffer), 0);
  ::close(client);

  LoopbackListener refusing(LoopbackListener::kRefusing);
  // ConnectTo returns the errno negated, so a refused connection shows as -ECONNREFUSED.
  EXPECT_EQ(ConnectTo(refusing.port()), -ECONNREFUSED);
}

TEST(LogFileCaptureTest, LinesAddedSinceTheStartInNameOrder) {
  TempFolder folder;
  // This line exists before the capture starts and must not appear; the lines expected later come
  // back without their \r\n endings.
  WriteText(folder / "a.log", "before\r\n");
  LogFileCapture capture(folder.path());
  EXPECT_THAT(capture.Lines(), IsEmpty());
  WriteText(folder / "a.log", "before\r\nafter\r\n");
  WriteText(folder / "b.log", "new file\n");
  // The expected lines below leave out c.txt's line and keep a.log before b.log.
  WriteText(folder / "c.txt", "not a log\n");
  EXPECT_THAT(capture.Lines(), ElementsAre("after", "new file"));
}

TEST(OutputCaptureTest, CatchesWhatTheDescriptorGetsAndRestoresIt) {
  std::string text;
  {
    OutputCapture standard_error;
    std::fputs("to standard error\n", stderr);
    // Output from stdio and a raw write to descriptor 2 are both expected, in order.
    ASSERT_EQ(::write(2, "raw\n", 4), 4);
    text = standard_error.Text();
  }
  EXPECT_EQ(text, "to standard error\nraw\n");
}

TEST(LogCaptureTest, RecordsFormattedEntriesInOrder) {
  LogCapture capture;
  capture.Record(1, 2, "first");
  // A variadic lambda that is called at once builds a real va_list for RecordV.
  [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    capture.RecordV(4, 0, format, args);
    va_end(args);
  }("n=%d", 7);
  // A stack dump is counted separately and adds no text entry.
  capture.RecordStackDump();
  EXPECT_THAT(capture.Texts(), ElementsAre("first", "n=7"));
  EXPECT_EQ(capture.Entries()[0].flags, 2u);
  EXPECT_EQ(capture.StackDumps(), 1);
  capture.Clear();
  EXPECT_THAT(capture.Texts(), IsEmpty());
}

}  // namespace
}  // namespace testsupport
