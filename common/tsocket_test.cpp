/*
 * Tests TSocket against loopback listeners: return values, error codes for both users, failure
 * texts, and elapsed time under a fake clock for the time-out cases. The Connection fixture opens
 * and accepts a connection, so the read and send tests start already connected. IsIPAddress and
 * name resolution are checked with tables and with the name localhost.
 */
#include "common/tsocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/clock.h"
#include "platform/socket.h"
#include "tests/support/loopback.h"

namespace common {
namespace {

using testsupport::LoopbackListener;

// A connected pair: TSocket's socket number and the listener's peer.
struct Connection {
  // Members are built in declaration order, so the listener exists and has its port before the
  // constructor opens the socket, and it is destroyed after the socket.
  LoopbackListener listener;
  TSocket socket;
  int32_t number = -1;
  Connection() {
    // The connection uses a 5 s time-out in non-blocking mode.
    EXPECT_EQ(socket.OpenSocket("", "127.0.0.1", listener.port(), 5, number, false, true), 0)
        << socket.strErrorMessage();
    EXPECT_GE(listener.Accept(), 0);
  }
  ~Connection() {
    // A failed open leaves number at -1, so only a real socket is closed.
    if (number > 0) socket.CloseSocket(number);
  }
};

TEST(TSocketOpenTest, PortZeroFailsWithoutTryingAndClosesTheSocket) {
  TSocket s;
  int32_t number = 0;
  // Port 0 fails before any connect, with the payment client's bad-port code.
  EXPECT_EQ(s.OpenSocket("", "127.0.0.1", 0, 5, number, false, true), 1);
  EXPECT_EQ(s.lErrorCode(), 30010);
  EXPECT_EQ(s.strErrorMessage(), "Failed to resolve to remote port number");
  EXPECT_EQ(number, -1);

  TSocket download(TSocket::Codes::kDownloadClient);
  // 65536 is cut to port 0, so the download client reports its own bad-port code.
  EXPECT_EQ(download.OpenSocket("", "127.0.0.1", 65536, 5, number, false, true), 1);
  EXPECT_EQ(download.lErrorCode(), 1000003);
}

TEST(TSocketOpenTest, RefusedConnectionFailsAtOnceInBothModes) {
  LoopbackListener bound_only(LoopbackListener::kRefusing);
  for (bool blocking : {false, true}) {
    platform::ScopedFakeClock clock;
    const auto start = clock->Now();
    TSocket s;
    int32_t number = 0;
    EXPECT_EQ(s.OpenSocket("", "127.0.0.1", bound_only.port(), 30, number, blocking, true), 1);
    EXPECT_EQ(s.lErrorCode(), 30011);
    EXPECT_EQ(s.strErrorMessage(),
              "Timed out waiting for connection to remote machine - WSA Error Code=" +
                  std::to_string(ECONNREFUSED) + " WSA Error Message=");
    EXPECT_EQ(number, -1);
    // A refusal ends at once in both modes: the fake clock shows under 1 s, including the pause of
    // the blocking mode.
    EXPECT_LT(clock->Now() - start, std::chrono::seconds(1)) << "blocking=" << blocking;
  }
}

// A connection attempt that nobody waits for: the socket, non-blocking.
int StartConnect(int port) {
  // The socket is non-blocking, so connect returns at once and its result is ignored.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

TEST(TSocketOpenTest, UnansweredConnectTimesOutAndClosesTheSocket) {
  // A listener whose queue is full drops further handshakes unanswered. The
  // first connection fills it (its handshake ends at once on loopback); the
  // second covers kernels that queue one more. Nobody waits for the second.
  LoopbackListener full(0);
  const int f1 = StartConnect(full.port());
  pollfd p{f1, POLLOUT, 0};
  // The first socket becomes writable once its handshake completes, which fills the listener's
  // queue.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  const int f2 = StartConnect(full.port());

  platform::ScopedFakeClock clock;
  const auto start = clock->Now();
  TSocket s;
  int32_t number = 0;
  // A time-out of 2.4 s rounds to 2 s, so the elapsed time must lie between 2 s and 3 s.
  ASSERT_EQ(s.OpenSocket("", "127.0.0.1", full.port(), 2.4, number, false, true), 1);
  EXPECT_EQ(s.lErrorCode(), 30011);
  EXPECT_EQ(s.strErrorMessage(),
            "Timed out waiting for connection to remote machine - WSA Error Code=" +
                std::to_string(ETIMEDOUT) + " WSA Error Message=");
  EXPECT_EQ(number, -1);
  EXPECT_GE(clock->Now() - start, std::chrono::seconds(2));  // rounded to whole seconds
  EXPECT_LT(clock->Now() - start, std::chrono::seconds(3));
  ::close(f1);
  ::close(f2);
}

TEST(TSocketOpenTest, ConnectsInBothModesAndCloses) {
  for (bool blocking : {false, true}) {
    LoopbackListener listener;
    TSocket s;
    int32_t number = -1;
    ASSERT_EQ(s.OpenSocket("ignored", "127.0.0.1", listener.port(), 5, number, blocking, true), 0);
    EXPECT_GT(number, 0);
    EXPECT_GE(listener.Accept(), 0);
    EXPECT_EQ(s.CloseSocket(number), 0);
    // The first close released the number, so closing it again fails.
    EXPECT_EQ(s.CloseSocket(number), 1);
    EXPECT_EQ(s.lErrorCode(), 30012);
    EXPECT_EQ(s.strErrorMessage(), "Failed closing socket");
  }
}

TEST(TSocketReadTest, ReadnBytesTakesNoMoreThanAskedAndReadTakesTheRest) {
  Connection c;
  EXPECT_TRUE(c.listener.Write("abcde"));
  std::string text;
  int32_t count = -1;
  // The test waits until the bytes have arrived, because Read waits only briefly and returns 0
  // when nothing is queued.
  ASSERT_EQ(platform::WaitReadable(c.number, platform::Millis(2000)), 1);
  // With largest 1 only "a" is taken, and "bcde" stays queued for the next Read.
  EXPECT_EQ(c.socket.ReadnBytes(text, 1, count, c.number), 0);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(c.socket.Read(text, count, c.number), 0);
  EXPECT_EQ(text, "bcde");
  EXPECT_EQ(count, 4);
  // Nothing waiting: success with nothing read.
  EXPECT_EQ(c.socket.Read(text, count, c.number), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(count, 0);
  // With bytes waiting a largest number below 1 is an unexpected failure.
  EXPECT_TRUE(c.listener.Write("x"));
  ASSERT_EQ(platform::WaitReadable(c.number, platform::Millis(2000)), 1);
  EXPECT_EQ(c.socket.ReadnBytes(text, 0, count, c.number), 1);
  EXPECT_EQ(c.socket.lErrorCode(), 30000);
  // rfind(prefix, 0) == 0 means the message starts with that prefix.
  EXPECT_EQ(c.socket.strErrorMessage().rfind("TSocket.ReadnBytes() Failed - ", 0), 0u);
}

TEST(TSocketReadTest, OrderlyCloseByThePeerIsABrokenConnection) {
  Connection c;
  EXPECT_TRUE(c.listener.Write("z"));
  c.listener.ClosePeer();
  std::string text;
  int32_t count = 0;
  ASSERT_EQ(platform::WaitReadable(c.number, platform::Millis(2000)), 1);
  EXPECT_EQ(c.socket.Read(text, count, c.number), 0);  // the last byte still arrives
  EXPECT_EQ(text, "z");
  // After the last byte, the next read sees the close and reports the read failure 30013 with the
  // peer-closed error code.
  EXPECT_EQ(c.socket.ReadnBytes(text, 10, count, c.number), 1);
  EXPECT_EQ(c.socket.lErrorCode(), 30013);
  EXPECT_EQ(c.socket.strErrorMessage(), "Failed reading from socket - WSA Error Code=" +
                                            std::to_string(platform::kPeerClosedError) +
                                            " WSA Error Message=");
  // The timed read also stops at the broken connection, with its own code 30015, instead of
  // waiting out its 5 s.
  EXPECT_EQ(c.socket.ReadNumBytesTimed(text, 5, 2, c.number), 1);
  EXPECT_EQ(c.socket.lErrorCode(), 30015);
}

TEST(TSocketReadTest, TimedReadKeepsWhatArrivedAndTakesOnlyTheWantedCount) {
  struct Case {
    const char* arrived;
    int32_t wanted;
    int32_t status;
    const char* received;
    const char* reason;
  } cases[] = {
      {"ab", 4, -1, "ab", "short by the deadline: the two bytes are kept, never NULs"},
      {"abcd", 4, 0, "abcd", "exactly the wanted count"},
      {"abcdef", 4, 0, "abcd", "more than wanted: the rest stays waiting"},
      {"", 3, -1, "", "nothing at all"},
  };
  for (const auto& k : cases) {
    // Each case gets a fresh connection, so bytes left over from "abcdef" cannot reach the next
    // case.
    Connection c;
    if (*k.arrived) {
      EXPECT_TRUE(c.listener.Write(k.arrived));
    }
    platform::ScopedFakeClock clock;
    const auto start = clock->Now();
    // The "stale" text checks that the read clears its output before filling it.
    std::string text = "stale";
    EXPECT_EQ(c.socket.ReadNumBytesTimed(text, 3, k.wanted, c.number), k.status) << k.reason;
    EXPECT_EQ(text, k.received) << k.reason;
    if (k.status == -1) {
      // A -1 result must come only after the whole 3 s time-out on the fake clock.
      EXPECT_GE(clock->Now() - start, std::chrono::seconds(3)) << k.reason;
    }
  }
}

TEST(TSocketReadTest, TimedReadWithZeroTimeOutPollsOnceAndRefusesZeroWanted) {
  Connection c;
  EXPECT_TRUE(c.listener.Write("xy"));
  ASSERT_EQ(platform::WaitReadable(c.number, platform::Millis(2000)), 1);
  std::string text;
  // Both bytes are already queued, so the single poll made with a zero time-out gets them.
  EXPECT_EQ(c.socket.ReadNumBytesTimed(text, 0, 2, c.number), 0);
  EXPECT_EQ(text, "xy");
  // wanted 0 is refused by a throw inside the read and so reports the unexpected failure 30000.
  EXPECT_EQ(c.socket.ReadNumBytesTimed(text, 0, 0, c.number), 1);
  EXPECT_EQ(c.socket.lErrorCode(), 30000);
  EXPECT_EQ(c.socket.strErrorMessage().rfind("TSocket.ReadNumBytesTimed() Failed - ", 0), 0u);
}

TEST(TSocketSendTest, SendsTheWholeBufferOrFails) {
  Connection c;
  // An empty send fails with code 0 instead of a code from the table.
  EXPECT_EQ(c.socket.Send("", c.number), 1);
  EXPECT_EQ(c.socket.lErrorCode(), 0);
  EXPECT_EQ(c.socket.strErrorMessage(), "Failed sending data to socket");

  // Far more than the socket buffers hold: the send must wait for room.
  std::string big(2 << 20, '\0');
  // 2 << 20 is 2 MiB. The byte pattern i * 7, cut to char, makes any lost or reordered bytes show
  // in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string got;
  // The peer is drained on another thread; without it the send would stall once the socket buffers
  // are full.
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < big.size()) {
      const ssize_t n = ::recv(c.listener.peer(), buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  EXPECT_EQ(c.socket.Send(big, c.number), 0);
  reader.join();
  EXPECT_TRUE(got == big);

  // Once the peer has gone, a send fails with the send's own result.
  c.listener.ClosePeer();
  int32_t status = 0;
  // The first sends after the close may still go into the local buffer, so up to 50 sends of 4096
  // bytes are tried until one fails.
  for (int i = 0; i < 50 && status == 0; ++i)
    status = c.socket.Send(std::string(4096, 'x'), c.number);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(c.socket.lErrorCode(), -1);
}

TEST(TSocketAddressTest, IsIPAddressTable) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"10.0.0.1", true}, {"300.1.1.1", true}, {"1.2.3.4.5", true}, {" 1 . 2.3.4 ", true},
      {"-1.2.3.4", true}, {"1.2.3", false},    {"1..2.3", false},   {"1.2.3.", false},
      {"a.b.c.d", false}, {"", false},         {"1.2.3.4x", false}, {"host.example.com", false},
  };
  TSocket s;
  // The table shows that blanks, a sign, values over 255 and an extra piece joined by a decimal
  // point all pass, while fewer than four pieces, an empty piece and trailing text fail.
  for (const auto& k : cases) EXPECT_EQ(s.IsIPAddress(k.text), k.expected) << k.text;
}

TEST(TSocketAddressTest, OpenSocketToResolvesANameFirst) {
  LoopbackListener listener;
  // The download client's codes are chosen, so an unresolved name reports 1000009.
  TSocket s(TSocket::Codes::kDownloadClient);
  int32_t number = -1;
  ASSERT_EQ(s.OpenSocketTo("localhost", listener.port(), 5, number, false), 0)
      << s.strErrorMessage();
  EXPECT_GE(listener.Accept(), 0);
  EXPECT_EQ(s.CloseSocket(number), 0);
  EXPECT_EQ(s.OpenSocketTo("no-such-host.invalid", listener.port(), 5, number, false), 1);
  EXPECT_EQ(s.lErrorCode(), 1000009);
  EXPECT_EQ(s.strErrorMessage(), "Unable to resolve host name - no-such-host.invalid");
}

TEST(TSocketAddressTest, GetIPAddressResolvesOrReportsTheName) {
  TSocket s;
  std::string address = "stale";
  EXPECT_EQ(s.GetIPAddress("localhost", address), 0);
  EXPECT_EQ(address, "127.0.0.1");
  // An empty host name resolves to this machine; the result is checked only for being dotted.
  EXPECT_EQ(s.GetIPAddress("", address), 0);
  EXPECT_TRUE(s.IsIPAddress(address)) << address;
  EXPECT_EQ(s.GetIPAddress("no-such-host.invalid", address), 1);
  // The failed call cleared the address left by the previous call.
  EXPECT_EQ(address, "");
  EXPECT_EQ(s.lErrorCode(), 30074);
  EXPECT_EQ(s.strErrorMessage(), "Unable to resolve host name - no-such-host.invalid");
}

}  // namespace
}  // namespace common
