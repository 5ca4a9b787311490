#include "platform/message_bus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/scoped_fd.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

// The runtime folder of every test: a short private XDG_RUNTIME_DIR.
class MessageBusTest : public ::testing::Test {
 protected:
  testsupport::TempFolder runtime_{"rt"};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
};

using testsupport::RecordingEndpoint;

// What the tests' endpoints answer: ten times the byte count plus the code.
int64_t Answer(const CopyData& message) {
  return static_cast<int64_t>(message.bytes.size()) * 10 + message.code;
}

// Opens `name`; the test fails when it does not open.
std::unique_ptr<RecordingEndpoint> Endpoint(std::string_view name, std::vector<uid_t> uids = {}) {
  auto endpoint = std::make_unique<RecordingEndpoint>(name, std::move(uids), Answer);
  EXPECT_TRUE(endpoint->status().ok()) << endpoint->status().ToString();
  return endpoint;
}

// Another user the tests' endpoints serve, so that they open the way in
// for other users; no process of it ever sends.
constexpr uid_t kOtherServedUid = 54321;

Deadline Soon() {
  return Deadline::In(Millis(10000));
}

// A raw connection to an endpoint, for bytes that SendCopyData never sends.
int RawConnect(const std::string& name) {
  const std::string path = *EndpointPath(name);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

TEST_F(MessageBusTest, GoldenFrames) {
  const std::string message = BuildMessageFrame(0x01020304, "till", "ab");
  EXPECT_EQ(message,
            "EFTM\x04\x03\x02\x01\x04\x00till\x02\x00\x00\x00"
            "ab"s);
  Result<CopyData> parsed = ParseMessageFrame(message);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->code, 0x01020304u);
  EXPECT_EQ(parsed->sender, "till");
  EXPECT_EQ(parsed->bytes, "ab");

  const std::string reply = BuildReplyFrame(-2);
  EXPECT_EQ(reply, "EFTR\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s);
  EXPECT_EQ(ParseReplyFrame(reply), int64_t{-2});
  EXPECT_FALSE(ParseReplyFrame("EFTR\x01"s).ok());
}

TEST_F(MessageBusTest, PayloadSizesAndSenderDetails) {
  auto recorder = Endpoint("sizes");
  const std::string largest(kMaxPayload, '\xA3');
  EXPECT_EQ(SendCopyData("sizes", 7, "", "me", Soon()), int64_t{7});
  EXPECT_EQ(SendCopyData("sizes", 1, largest, "", Soon()), int64_t{kMaxPayload * 10 + 1});
  Result<int64_t> too_long = SendCopyData("sizes", 1, largest + "x", "me", Soon());
  EXPECT_EQ(too_long.status().code(), EMSGSIZE);

  const auto messages = recorder->Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].sender, "me");
  EXPECT_EQ(messages[0].pid, ::getpid());
  EXPECT_EQ(messages[0].uid, ::geteuid());
  EXPECT_EQ(messages[1].bytes, largest);
  EXPECT_EQ(messages[1].sender, "");
}

TEST_F(MessageBusTest, UnknownAndLeftBehindEndpointsAreNotFound) {
  EXPECT_EQ(SendCopyData("nobody", 1, "x", "", Soon()).status().code(), ENOENT);
  EXPECT_EQ(ReachEndpoint("nobody", ::geteuid(), Soon()).code(), ENOENT);
  EXPECT_FALSE(FindEndpoint("nobody"));
  // A socket that nobody serves any more.
  const std::string path = *EndpointPath("ended");
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  EXPECT_EQ(SendCopyData("ended", 1, "x", "", Soon()).status().code(), ENOENT);
  EXPECT_FALSE(FindEndpoint("ended"));

  // Its name is taken over by the next endpoint; a live name is not.
  auto endpoint = Endpoint("ended");
  EXPECT_TRUE(FindEndpoint("ended"));
  EXPECT_TRUE(ReachEndpoint("ended", ::geteuid(), Soon()).ok());
  EXPECT_EQ(SendCopyData("ended", 1, "x", "", Soon()), int64_t{11});
  EXPECT_EQ(RecordingEndpoint("ended").status().code(), EADDRINUSE);
  EXPECT_EQ(SendCopyData("ended", 2, "x", "", Soon()), int64_t{12}) << "the first still serves";
  EXPECT_TRUE(endpoint->Diagnostics().empty()) << "a look is no fault";

  endpoint->Close();
  EXPECT_FALSE(FindEndpoint("ended"));
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "Close removes the socket file";

  testsupport::WriteText(*EndpointPath("plainfile"), "x");
  EXPECT_EQ(RecordingEndpoint("plainfile").status().code(), EEXIST);
}

TEST_F(MessageBusTest, HandlerSlowerThanTheDeadline) {
  auto recorder = Endpoint("slow");
  recorder->Hold();
  {
    ScopedFakeClock clock;
    const auto start = clock->Now();
    Result<int64_t> sent = SendCopyData("slow", 1, "x", "", Deadline::In(Millis(10000)));
    EXPECT_EQ(sent.status().code(), ETIMEDOUT);
    EXPECT_GE(clock->Now() - start, Millis(10000));
    // The endpoint's thread reads the clock until its handler holds the message.
    EXPECT_TRUE(recorder->WaitForMessages(1));
  }
  recorder->Release();
  EXPECT_EQ(SendCopyData("slow", 2, "", "", Soon()), int64_t{2}) << "the endpoint serves on";
}

TEST_F(MessageBusTest, SenderOutsideTheAllowedUidsIsRefused) {
  auto recorder = Endpoint("strict", {::geteuid() + 12345});
  Result<int64_t> sent = SendCopyData("strict", 1, "secret", "", Soon());
  EXPECT_EQ(sent.status().code(), kPeerClosedError);
  EXPECT_TRUE(recorder->Messages().empty());
  EXPECT_TRUE(recorder->WaitForDiagnostics(1));
  const auto lines = recorder->Diagnostics();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("refused a message from uid " + std::to_string(::geteuid())),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

TEST_F(MessageBusTest, MalformedFramesAreDroppedAndTheEndpointServesOn) {
  auto recorder = Endpoint("robust");
  const struct {
    std::string frame;
    const char* why;
  } cases[] = {
      {"EFT", "shorter than the fixed part"},
      {"EFTX\x01\0\0\0\0\0\0\0\0\0"s, "wrong magic"},
      {"EFTR\x01\0\0\0\0\0\0\0\0\0"s, "a reply is no message"},
      {"EFTM\x01\0\0\0\x05\0ab\0\0\0\0"s, "sender name longer than the frame"},
      {"EFTM\x01\0\0\0\x02\0.a\0\0\0\0"s, "sender is no endpoint name"},
      {"EFTM\x01\0\0\0\0\0\x03\0\0\0ab"s, "payload shorter than its length"},
      {"EFTM\x01\0\0\0\0\0\x01\0\0\0abc"s, "bytes after the payload"},
      {"EFTM\x01\0\0\0\0\0\x01\0\x02\0"s + std::string(0x20001, 'p'), "payload over the limit"},
      {"EFTM"s + std::string(kMaxPayload + 200, 'q'), "frame over the limit"},
  };
  size_t diagnostics = 0;
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseMessageFrame(c.frame).ok()) << c.why;
    const int fd = RawConnect("robust");
    ASSERT_EQ(::send(fd, c.frame.data(), c.frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.frame.size()))
        << c.why;
    char reply[16];
    EXPECT_EQ(::recv(fd, reply, sizeof(reply), 0), 0) << c.why << ": closed without a reply";
    ::close(fd);
    ASSERT_TRUE(recorder->WaitForDiagnostics(++diagnostics)) << c.why;
    const auto lines = recorder->Diagnostics();
    ASSERT_EQ(lines.size(), diagnostics) << c.why;
    EXPECT_NE(lines.back().find("malformed frame"), std::string::npos) << lines.back();
  }
  EXPECT_TRUE(recorder->Messages().empty());
  EXPECT_EQ(SendCopyData("robust", 3, "ok", "", Soon()), int64_t{23});
}

TEST_F(MessageBusTest, SilentConnectionGivesWayToTheNextSender) {
  auto recorder = Endpoint("patient");
  ScopedFakeClock clock;
  const int silent = RawConnect("patient");
  // Waiting for the reply moves the fake clock on in slices, and with it
  // the endpoint's wait for the silent connection's frame.
  Result<int64_t> sent = SendCopyData("patient", 4, "", "", Deadline::In(std::chrono::hours(1)));
  EXPECT_EQ(sent, int64_t{4}) << sent.status().ToString();
  ASSERT_TRUE(recorder->WaitForDiagnostics(1));
  const auto lines = recorder->Diagnostics();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no frame within 1 s"), std::string::npos) << lines[0];
  ::close(silent);
}

// Connections of another user to an endpoint that send nothing, from a
// thread of their own that takes that user's identity: the raw calls change
// the calling thread alone, and SO_PEERCRED names the user of the thread
// that connected. With `renew`, each connection the endpoint closes is made
// again at once, until the object goes.
class SilentConnections {
 public:
  SilentConnections(const testsupport::ScopedUser& user, const std::string& endpoint, size_t count,
                    bool renew)
      : path_(*EndpointPath(endpoint)), count_(count), renew_(renew) {
    thread_ = std::thread([this, uid = user.uid(), gid = user.gid()] { Hold(uid, gid); });
  }
  ~SilentConnections() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_.get(), &one, sizeof(one));
    thread_.join();
  }

  // Waits until all `count` are made, or the thread failed.
  bool WaitUntilMade() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return made_ || failed_; });
    return made_;
  }
  // Waits until the endpoint closed `count` connections in all.
  bool WaitForClosed(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return closed_ >= count || failed_;
    }) && closed_ >= count;
  }

 private:
  int ConnectOne() {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  void Fail() {
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }
  void Hold(uid_t uid, gid_t gid) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, -1, gid, -1) != 0 ||
        ::syscall(SYS_setresuid, -1, uid, -1) != 0)
      return Fail();
    std::vector<pollfd> fds(count_ + 1, pollfd{-1, POLLIN, 0});
    fds[count_].fd = stop_.get();
    for (size_t i = 0; i < count_; ++i)
      if ((fds[i].fd = ConnectOne()) < 0) return Fail();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      made_ = true;
      changed_.notify_all();
    }
    while (::poll(fds.data(), fds.size(), -1) >= 0 && fds[count_].revents == 0) {
      for (size_t i = 0; i < count_; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ::close(fds[i].fd);
        fds[i].fd = renew_ ? ConnectOne() : -1;
        const std::lock_guard<std::mutex> lock(mutex_);
        ++closed_;
        changed_.notify_all();
      }
    }
    for (const pollfd& p : fds)
      if (p.fd >= 0 && p.fd != stop_.get()) ::close(p.fd);
  }

  const std::string path_;
  const size_t count_;
  const bool renew_;
  ScopedFd stop_{::eventfd(0, EFD_CLOEXEC)};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool made_ = false;
  bool failed_ = false;
  size_t closed_ = 0;
  std::thread thread_;
};

// Waits, in real time, until the endpoint has closed our connection `fd`.
bool ClosedByEndpoint(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, 20000) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The diagnostics that refuse uid `uid`.
size_t RefusalsOf(RecordingEndpoint& endpoint, uid_t uid) {
  const std::string refused = "refused a message from uid " + std::to_string(uid) + " ";
  size_t count = 0;
  for (const std::string& line : endpoint.Diagnostics())
    count += line.find(refused) != std::string::npos ? 1 : 0;
  return count;
}

// An endpoint that takes messages from other users can be reached by every
// local user. Ten connections of a user it does not serve that send
// nothing, each made again as soon as it is closed, hold up no sender it
// serves: the endpoint closes them as it takes them, where it used to wait
// kFrameWait for each one's frame.
TEST_F(MessageBusTest, AnUnservedUsersSilentConnectionsHoldUpNoServedSender) {
  const testsupport::ScopedUser other("eftmbo");
  if (!other.ok()) GTEST_SKIP() << "a connection of another user: " << other.why();
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0711), 0) << "other users' way in";
  auto recorder = Endpoint("guarded", {::geteuid(), kOtherServedUid});

  SilentConnections silent(other, "guarded", 10, true);
  ASSERT_TRUE(silent.WaitUntilMade());
  for (uint32_t code = 1; code <= 3; ++code) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendCopyData("guarded", code, "", "till", Deadline::In(Millis(5000))), int64_t{code});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kFrameWait)
        << "message " << code << " waited behind the silent connections";
  }
  EXPECT_TRUE(silent.WaitForClosed(20)) << "each connection was closed at once, and again";
  EXPECT_EQ(recorder->Messages().size(), 3u);
  EXPECT_EQ(RefusalsOf(*recorder, other.uid()), 1u) << "told once within the minute";
}

// A refused user's connections are told to the diagnostic at most once a
// minute for each user id.
TEST_F(MessageBusTest, RefusedConnectionsAreToldOnceAMinuteForEachUser) {
  const testsupport::ScopedUser other("eftmbr");
  if (!other.ok()) GTEST_SKIP() << "a connection of another user: " << other.why();
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0711), 0) << "other users' way in";
  // Neither the other user nor our own is served.
  auto recorder = Endpoint("strict", {kOtherServedUid});
  ScopedFakeClock clock;
  const auto refuse_both = [&] {
    {
      SilentConnections silent(other, "strict", 10, false);
      ASSERT_TRUE(silent.WaitForClosed(10)) << "closed at once, whatever the clock";
    }
    for (int i = 0; i < 3; ++i) {
      const ScopedFd ours(RawConnect("strict"));
      ASSERT_TRUE(ClosedByEndpoint(ours.get()));
    }
  };
  ASSERT_NO_FATAL_FAILURE(refuse_both());
  EXPECT_EQ(RefusalsOf(*recorder, other.uid()), 1u);
  EXPECT_EQ(RefusalsOf(*recorder, ::geteuid()), 1u) << "each user id is told";
  clock->Advance(kRefusalReportInterval - Millis(1));
  ASSERT_NO_FATAL_FAILURE(refuse_both());
  EXPECT_EQ(recorder->Diagnostics().size(), 2u) << "nothing more within the minute";
  clock->Advance(Millis(1));
  ASSERT_NO_FATAL_FAILURE(refuse_both());
  EXPECT_EQ(RefusalsOf(*recorder, other.uid()), 2u);
  EXPECT_EQ(RefusalsOf(*recorder, ::geteuid()), 2u);
  EXPECT_TRUE(recorder->Messages().empty());
}

TEST_F(MessageBusTest, ThreeThreadsSendAtOnce) {
  auto recorder = Endpoint("busy");
  std::atomic<int> right{0};
  std::vector<std::thread> senders;
  for (uint32_t t = 1; t <= 3; ++t) {
    senders.emplace_back([t, &right] {
      for (int i = 0; i < 20; ++i) {
        const std::string bytes(static_cast<size_t>(i), 'b');
        if (SendCopyData("busy", t, bytes, "sender" + std::to_string(t), Soon()) ==
            int64_t{i * 10 + t})
          ++right;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(right.load(), 60);
  EXPECT_EQ(recorder->Messages().size(), 60u);
}

TEST_F(MessageBusTest, NamesAndPaths) {
  const struct {
    std::string name;
    bool valid;
  } names[] = {
      {"CastruneEFTApp", true},
      {"till-1.main_x", true},
      {"a", true},
      {std::string(64, 'n'), true},
      {"", false},
      {std::string(65, 'n'), false},
      {".hidden", false},
      {"with space", false},
      {"slash/name", false},
      {"\xA3pound", false},
  };
  for (const auto& n : names) {
    EXPECT_EQ(IsValidEndpointName(n.name), n.valid) << n.name;
    EXPECT_EQ(EndpointPath(n.name).ok(), n.valid) << n.name;
  }
  EXPECT_EQ(RecordingEndpoint("bad name").status().code(), EINVAL);
  EXPECT_EQ(SendCopyData("x", 1, "", "bad name", Soon()).status().code(), EINVAL);

  // A runtime folder so deep that the longest name does not fit a socket address.
  testsupport::TempFolder deep("rt");
  const std::string long_folder = deep / std::string(60, 'd');
  ASSERT_EQ(::mkdir(long_folder.c_str(), 0700), 0);
  testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", long_folder);
  EXPECT_EQ(EndpointPath(std::string(64, 'n')).status().code(), ENAMETOOLONG);
  EXPECT_EQ(RecordingEndpoint(std::string(64, 'n')).status().code(), ENAMETOOLONG);
}

TEST_F(MessageBusTest, RuntimeFolderRefusals) {
  const std::string folder = runtime_ / "eft";
  Result<std::string> made = RuntimeFolder();
  ASSERT_TRUE(made.ok()) << made.status().ToString();
  EXPECT_EQ(*made, folder);
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::rmdir(folder.c_str()), 0);

  testsupport::TempFolder elsewhere("rt-target");
  const struct {
    std::function<void()> make;
    int code;
    const char* says;
  } cases[] = {
      {[&] { EXPECT_EQ(::symlink(elsewhere.path().c_str(), folder.c_str()), 0); }, EPERM,
       "symbolic link"},
      {[&] {
         EXPECT_EQ(::mkdir(folder.c_str(), 0750), 0);
         ::chmod(folder.c_str(), 0750);
       },
       EPERM, "open to its group or others"},
      {[&] {
         EXPECT_EQ(::mkdir(folder.c_str(), 0703), 0);
         ::chmod(folder.c_str(), 0703);
       },
       EPERM, "open to its group or others"},
      {[&] { testsupport::WriteText(folder, "x"); }, ENOTDIR, "not a folder"},
  };
  for (const auto& c : cases) {
    c.make();
    Result<std::string> refused = RuntimeFolder();
    EXPECT_EQ(refused.status().code(), c.code) << c.says;
    EXPECT_NE(refused.status().context().find(c.says), std::string::npos)
        << refused.status().context();
    EXPECT_EQ(SendCopyData("any", 1, "", "", Soon()).status().code(), c.code) << c.says;
    testsupport::RemoveTree(folder);
  }
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
    EXPECT_NE(RuntimeFolder().status().context().find("belongs to another user"),
              std::string::npos);
  }
}

// Anyone can make "eft-<uid>" in the shared temporary folder first: without
// XDG_RUNTIME_DIR the folder is the user's own runtime folder or none, so
// what is planted there cannot stop or catch an endpoint.
TEST_F(MessageBusTest, WithoutXdgRuntimeDirTheUsersOwnRuntimeFolderOrNone) {
  testsupport::TempFolder temp("tmp");
  testsupport::ScopedEnv tmpdir("TMPDIR", temp.path());
  testsupport::TempFolder elsewhere("rt-target");
  const std::string planted = temp / ("eft-" + std::to_string(::geteuid()));
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), planted.c_str()), 0);

  testsupport::TempFolder users("users");
  const std::string own = users / std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  EXPECT_EQ(RuntimeFolderFrom(nullptr, users.path()), own + "/eft");
  EXPECT_EQ(RuntimeFolderFrom("", users.path()), own + "/eft");
  testsupport::RemoveTree(own);

  const struct {
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {[] {}, "missing"},
      {[&] { ASSERT_EQ(::symlink(elsewhere.path().c_str(), own.c_str()), 0); }, "a link"},
      {[&] {
         ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
         ::chmod(own.c_str(), 0755);
       },
       "readable by others"},
  };
  for (const auto& c : cases) {
    c.make();
    Result<std::string> none = RuntimeFolderFrom(nullptr, users.path());
    EXPECT_EQ(none.status().code(), ENOENT) << c.why;
    EXPECT_NE(none.status().context().find("XDG_RUNTIME_DIR is not set"), std::string::npos)
        << c.why << ": " << none.status().context();
    testsupport::RemoveTree(own);
  }
  EXPECT_TRUE(testsupport::FilesIn(elsewhere.path()).empty())
      << "nothing went where the link leads";
}

// Root's endpoint that takes another user's messages: the way in for other
// users, and a folder of that user's own for its endpoints, which only that
// user may serve.
TEST_F(MessageBusTest, AnEndpointForAnotherUserOpensTheWayAndHandsItAFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
  constexpr uid_t kGuest = 54321;
  const std::string folder = runtime_ / "eft";
  auto own_only = Endpoint("own");
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "without other users nothing is opened";

  auto bridge = Endpoint("bridge", {::geteuid(), kGuest});
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0711u);
  ASSERT_EQ(::stat((folder + "/bridge").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  const std::string guest = folder + "/.uid-54321";
  ASSERT_EQ(::lstat(guest.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, kGuest);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(EndpointPath("till", kGuest), guest + "/till");
  EXPECT_TRUE(RuntimeFolder().ok()) << "a folder others may pass through is still ours";

  // A socket of ours under the guest's name is not the guest's endpoint.
  testsupport::RecordingEndpoint ours("till");
  ASSERT_EQ(::symlink((folder + "/till").c_str(), (guest + "/till").c_str()), 0);
  EXPECT_EQ(SendCopyData("till", kGuest, 1, "x", "", Soon()).status().code(), EACCES);
  EXPECT_EQ(ReachEndpoint("till", kGuest, Soon()).code(), EACCES);
  EXPECT_TRUE(ours.Messages().empty());
}

}  // namespace
}  // namespace platform
