/*
 * Tests the print port against a RecordingEndpoint till living in a temporary XDG_RUNTIME_DIR.
 * Each test starts a server on a system-chosen port, connects plain TCP clients and checks the
 * texts the till received (each ending in NUL) and the diagnostic lines. For the deadline tests,
 * StepClock replaces the global clock so that fake time moves only on Advance, while its Poll
 * still waits on the real descriptors. Its per-peer-port wait counts let a test advance time only
 * once the server is waiting on a given connection.
 */
#include "till_bridge/print_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace halcyra {
namespace {

using platform::Deadline;
using platform::Millis;

// The sender names itself kBridge; till_ serves the endpoint kTill.
constexpr char kBridge[] = "bridge";
constexpr char kTill[] = "till";

// A connected client of the print port, or -1.
int Connect(const char* address, uint16_t port) {
  platform::Result<int> fd = platform::CreateTcpSocket();
  if (!fd.ok()) return -1;
  in_addr at{};
  platform::ParseIPv4(address, &at);
  if (!platform::ConnectTcp(*fd, at, port, Deadline::In(Millis(5000))).ok()) {
    ::close(*fd);
    return -1;
  }
  return *fd;
}

bool Send(int fd, const std::string& bytes) {
  return platform::SendAll(fd, bytes.data(), bytes.size(), Deadline::In(Millis(5000))).ok();
}

// The local port of a connected socket.
uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A fake clock whose time moves only when the test says, and whose waits
// end when a descriptor is ready or that time has passed; it counts the
// waits on each connection by the peer's port, so a test knows when the
// server waits on one.
class StepClock final : public platform::FakeClock {
 public:
  // Installs itself as the global clock and keeps the previous one to restore on destruction.
  StepClock() : previous_(&platform::GetClock()) { platform::SetClock(this); }
  ~StepClock() override { platform::SetClock(previous_ == this ? nullptr : previous_); }

  int Poll(pollfd* fds, nfds_t count, Millis timeout) override {
    // The end of the wait is measured in fake time.
    const auto until = Now() + timeout;
    if (count > 0) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      // Only the first descriptor is looked at; a listening socket has no peer, so accept waits
      // are not counted, only waits on connections.
      if (::getpeername(fds[0].fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
          peer.sin_family == AF_INET) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++waits_[ntohs(peer.sin_port)];
        changed_.notify_all();
      }
    }
    for (;;) {
      // Polls the real descriptors in 10 ms slices, so a readable socket returns at once, while a
      // timeout only ends once Advance has moved Now past until.
      const int n = ::poll(fds, count, 10);
      if (n != 0 || Now() >= until) return n;
    }
  }
  // Waits (in real time, boundedly) for more than `seen` waits on `port`.
  bool AwaitWait(uint16_t port, size_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The 20 s bound is real time, so a test fails rather than hangs; operator[] starts an unseen
    // port at zero.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waits_[port] > seen; });
  }

 private:
  platform::Clock* previous_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint16_t, size_t> waits_;
};

class PrintServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The till endpoint must be serving before the sender is pointed at it.
    ASSERT_TRUE(till_.status().ok()) << till_.status().ToString();
    sender_.SetTillEndpoint(kTill);
  }
  // Server and sender lines go to one list, locked because the server thread writes it.
  std::unique_ptr<CTCPSocketServer> Server(PrintPortSettings settings) {
    return std::make_unique<CTCPSocketServer>(sender_, std::move(settings),
                                              [this](const std::string& line) { Say(line); });
  }
  void Say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    diagnostics_.push_back(line);
  }
  std::vector<std::string> Diagnostics() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return diagnostics_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    // Every message must be a print message from kBridge; bytes keep the trailing NUL.
    for (const platform::CopyData& message : till_.Messages()) {
      EXPECT_EQ(message.code, kPrintMessageCode);
      EXPECT_EQ(message.sender, kBridge);
      texts.push_back(message.bytes);
    }
    return texts;
  }

  std::mutex mutex_;
  std::vector<std::string> diagnostics_;
  // Members are built in order: the folder, then the environment variable, then the till endpoint
  // inside it, then the sender.
  testsupport::TempFolder runtime_{"rt"};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  testsupport::RecordingEndpoint till_{kTill};
  PrintSender sender_{kBridge, [this](const std::string& line) { Say(line); }};
};

TEST_F(PrintServerTest, ChunksArriveInOrderCutAtNulAndAClientWaitsForTheOneBefore) {
  // Port 0 lets the system pick a free port, which Port() then reports.
  auto server = Server({"127.0.0.1", 0, {}});
  ASSERT_TRUE(server->Start());
  ASSERT_TRUE(server->Running());
  const int first = Connect("127.0.0.1", server->Port());
  ASSERT_GE(first, 0);
  // The second client is accepted by the system but not served yet.
  const int second = Connect("127.0.0.1", server->Port());
  ASSERT_GE(second, 0);
  // These bytes wait in the socket until the server takes the second client.
  ASSERT_TRUE(Send(second, "second client"));

  std::string big;
  for (int i = 0; i < 25000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  // One chunk at a time: each receive is one message, at most 10000 bytes.
  ASSERT_TRUE(Send(first, big.substr(0, 10000)));
  ASSERT_TRUE(till_.WaitForMessages(1));
  ASSERT_TRUE(Send(first, big.substr(10000, 10000)));
  ASSERT_TRUE(till_.WaitForMessages(2));
  ASSERT_TRUE(Send(first, big.substr(20000)));
  ASSERT_TRUE(till_.WaitForMessages(3));
  // Eight bytes with a NUL inside: only "cut" reaches the till, "here" is dropped.
  ASSERT_TRUE(Send(first, std::string("cut\0here", 8)));
  ASSERT_TRUE(till_.WaitForMessages(4));
  // Still four: the second client is not served while the first is open.
  EXPECT_EQ(till_.Messages().size(), 4u) << "the second client was served too early";
  ::close(first);
  // Closing the first lets the server accept the second, whose buffered text arrives as message
  // five.
  ASSERT_TRUE(till_.WaitForMessages(5));
  ::close(second);

  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  // 25000 bytes come as 10000, 10000 and 5000.
  EXPECT_EQ(texts[0], big.substr(0, 10000) + '\0');
  EXPECT_EQ(texts[1], big.substr(10000, 10000) + '\0');
  EXPECT_EQ(texts[2], big.substr(20000) + '\0');
  EXPECT_EQ(texts[3], std::string("cut") + '\0');
  EXPECT_EQ(texts[4], std::string("second client") + '\0');
  EXPECT_TRUE(server->Stop());
  EXPECT_FALSE(server->Running());
}

TEST_F(PrintServerTest, ALargeSendReachesTheTillInChunksOfAtMost10000Bytes) {
  auto server = Server({"127.0.0.1", 0, {}});
  ASSERT_TRUE(server->Start());
  const int client = Connect("127.0.0.1", server->Port());
  ASSERT_GE(client, 0);
  const std::string big(25000, 'x');
  ASSERT_TRUE(Send(client, big));
  ::close(client);
  // The end of the connection is known once the server waits for the next.
  size_t total = 0;
  // TCP may split the sends differently, so sizes are summed (minus each NUL) over at most 100
  // messages.
  for (int i = 0; total < big.size() && i < 100; ++i) {
    if (!till_.WaitForMessages(i + 1)) break;
    const std::string text = till_.Messages()[i].bytes;
    // At most kMaxPrintChunk bytes plus the NUL.
    EXPECT_LE(text.size(), kMaxPrintChunk + 1);
    total += text.size() - 1;
  }
  EXPECT_EQ(total, big.size());
}

TEST_F(PrintServerTest, BoundAddressAndAllowedPeers) {
  // Bound to 127.0.0.2: 127.0.0.1 is refused by the system.
  auto bound = Server({"127.0.0.2", 0, {}});
  ASSERT_TRUE(bound->Start());
  EXPECT_LT(Connect("127.0.0.1", bound->Port()), 0);
  const int on_bound = Connect("127.0.0.2", bound->Port());
  EXPECT_GE(on_bound, 0);
  ::close(on_bound);
  EXPECT_TRUE(bound->Stop());

  // Listening everywhere, allowing 127.0.0.3 alone.
  auto allowing = Server({"0.0.0.0", 0, {"127.0.0.3"}});
  ASSERT_TRUE(allowing->Start());
  // The system completes the connect; only the server's address check turns it away.
  const int refused = Connect("127.0.0.1", allowing->Port());
  ASSERT_GE(refused, 0);
  char byte = 0;
  // Closed at once: the read sees the end.
  EXPECT_EQ(platform::WaitReadable(refused, Millis(5000)), 1);
  // 0 for an orderly close, negative for a reset: either shows the end.
  EXPECT_LE(::recv(refused, &byte, 1, 0), 0);
  ::close(refused);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  platform::ParseIPv4("127.0.0.3", &from.sin_addr);
  ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(allowing->Port());
  platform::ParseIPv4("127.0.0.1", &to.sin_addr);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_TRUE(Send(client, "allowed"));
  ASSERT_TRUE(till_.WaitForMessages(1));
  EXPECT_EQ(Texts()[0], std::string("allowed") + '\0');
  ::close(client);
  EXPECT_TRUE(allowing->Stop());
  const std::vector<std::string> lines = Diagnostics();
  // Exactly one line: the refusal of 127.0.0.1.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "print port: refused a connection from 127.0.0.1");
}

TEST_F(PrintServerTest, APortInUseGivesADiagnosticAndNoServer) {
  auto first = Server({"127.0.0.1", 0, {}});
  ASSERT_TRUE(first->Start());
  // Same address and port as the running server, so listening fails.
  auto second = Server({"127.0.0.1", first->Port(), {}});
  EXPECT_FALSE(second->Start());
  EXPECT_FALSE(second->Running());
  // A server that never started has thread_ended_ true from construction, so Stop returns true at
  // once.
  EXPECT_TRUE(second->Stop());
  const std::vector<std::string> lines = Diagnostics();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("print port: cannot listen on 127.0.0.1:"), std::string::npos);
  EXPECT_TRUE(first->Running());
}

TEST_F(PrintServerTest, StopEndsAQuietConnectionAtOnce) {
  auto server = Server({"127.0.0.1", 0, {}});
  ASSERT_TRUE(server->Start());
  const int client = Connect("127.0.0.1", server->Port());
  ASSERT_GE(client, 0);
  ASSERT_TRUE(Send(client, "x"));
  ASSERT_TRUE(till_.WaitForMessages(1));
  // Measured on the real clock, not the fake one.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(server->Stop());
  // Shutting down the connection wakes its read at once instead of after the 10 s read deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_FALSE(server->Running());
  ::close(client);
}

TEST_F(PrintServerTest, ASilentOrStalledConnectionIsClosedAfterItsDeadlineAndTheNextServed) {
  for (const bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "stalled after a chunk" : "silent from the start");
    // A new StepClock for each pass, restored to the previous clock at the end of the pass.
    StepClock clock;
    // till_ keeps the messages of earlier passes, so counts and texts are offset by `before`.
    const size_t before = till_.Messages().size();
    auto server = Server({"127.0.0.1", 0, {}});
    ASSERT_TRUE(server->Start());
    const int quiet = Connect("127.0.0.1", server->Port());
    ASSERT_GE(quiet, 0);
    const uint16_t quiet_port = LocalPort(quiet);
    const int next = Connect("127.0.0.1", server->Port());
    ASSERT_GE(next, 0);
    ASSERT_TRUE(Send(next, "receipt"));
    if (stalled) {
      ASSERT_TRUE(Send(quiet, "first"));
      ASSERT_TRUE(till_.WaitForMessages(before + 1));
    }
    // Once the server waits on the quiet connection (again, after the
    // chunk it forwarded), the deadline passes.
    ASSERT_TRUE(clock.AwaitWait(quiet_port, stalled ? 1 : 0));
    // 10000 ms brings Now to the end of the read wait, so the read deadline expires while the
    // 30000 ms receipt deadline has not.
    clock.Advance(kPrintReadDeadline);
    ASSERT_TRUE(till_.WaitForMessages(before + (stalled ? 2 : 1)));
    std::vector<std::string> expected = {std::string("receipt") + '\0'};
    if (stalled) expected.insert(expected.begin(), std::string("first") + '\0');
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<ptrdiff_t>(before), texts.end()),
              expected);
    // The quiet one was closed by the server.
    char byte = 0;
    EXPECT_EQ(platform::WaitReadable(quiet, Millis(5000)), 1);
    // 0 means the server closed the connection in order.
    EXPECT_EQ(::recv(quiet, &byte, 1, 0), 0);
    ::close(quiet);
    ::close(next);
    EXPECT_TRUE(server->Stop());
    const std::vector<std::string> lines = Diagnostics();
    // One line per pass, the silent line; the list is cleared before the next pass.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "print port: connection from 127.0.0.1 closed: nothing received for 10000 ms");
    const std::lock_guard<std::mutex> lock(mutex_);
    diagnostics_.clear();
  }
}

// A sender that drips a byte every 3 s is never silent for 10 s, yet it is
// closed 30 s after it was taken, and the next sender's receipt is served.
TEST_F(PrintServerTest, ADrippingSenderIsClosedAtItsWholeReceiptDeadlineAndTheNextServed) {
  StepClock clock;
  auto server = Server({"127.0.0.1", 0, {}});
  ASSERT_TRUE(server->Start());
  const int dripping = Connect("127.0.0.1", server->Port());
  ASSERT_GE(dripping, 0);
  const uint16_t dripping_port = LocalPort(dripping);
  const int next = Connect("127.0.0.1", server->Port());
  ASSERT_GE(next, 0);
  ASSERT_TRUE(Send(next, "receipt"));
  const Millis drip{3000};
  // 30000 / 3000 = 10 drips.
  const size_t drips = kPrintReceiptDeadline / drip;
  for (size_t i = 0; i < drips; ++i) {
    ASSERT_TRUE(Send(dripping, "x"));
    ASSERT_TRUE(till_.WaitForMessages(i + 1));
    // The server waits for the next byte: time passes.
    ASSERT_TRUE(clock.AwaitWait(dripping_port, i + 1));
    // 3000 ms stays below the 10000 ms read deadline, which each byte restarts; ten advances reach
    // the 30000 ms receipt deadline.
    clock.Advance(drip);
  }
  // The next client's receipt arrives only after the dripping one was closed.
  ASSERT_TRUE(till_.WaitForMessages(drips + 1)) << "the next sender was never served";
  std::vector<std::string> expected(drips, std::string("x") + '\0');
  expected.push_back(std::string("receipt") + '\0');
  EXPECT_EQ(Texts(), expected);
  char byte = 0;
  EXPECT_EQ(platform::WaitReadable(dripping, Millis(5000)), 1);
  EXPECT_EQ(::recv(dripping, &byte, 1, 0), 0) << "the dripping sender was closed";
  ::close(dripping);
  ::close(next);
  EXPECT_TRUE(server->Stop());
  // The only line is the too-long one: no gap ever reached the read deadline.
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"print port: connection from 127.0.0.1 closed: "
                                                    "its receipt did not end within 30000 ms"});
}

}  // namespace
}  // namespace halcyra
