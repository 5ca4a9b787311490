/*
 * Tests the sockets layer against a loopback listener from the test support. A Pair connects its
 * client through ConnectTcp and accepts the server end, and each test then drives receives, a peer
 * close or a refused connect. The receive test runs twice, once on the system clock and once under
 * a ScopedFakeClock, so the same steps show a real wait and the clock time a fake clock records.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "tests/support/loopback.h"

namespace platform {
namespace {

// A loopback listener and a client connected to it through ConnectTcp.
struct Pair {
  explicit Pair(
      testsupport::LoopbackListener::Mode mode = testsupport::LoopbackListener::kListening)
      : listener(mode) {}
  testsupport::LoopbackListener listener;
  // -1 when CreateTcpSocket fails, so the destructor's close then only gets -1.
  int client = CreateTcpSocket().value_or(-1);
  int server = -1;
  int Connect() {
    in_addr loopback{};
    ParseIPv4("127.0.0.1", &loopback);
    const Status s = ConnectTcp(client, loopback, listener.port(), Deadline::In(Millis(5000)));
    // The server end is accepted only after a connect that succeeded; otherwise it stays -1.
    if (s.ok()) server = listener.Accept();
    // 0 on success, since an ok Status has code 0.
    return s.code();
  }
  ~Pair() { ::close(client); }
};

TEST(SocketTest, ReceiveWithinWaitsOneSliceReadsAndSeesThePeerClose) {
  for (bool fake : {false, true}) {
    SCOPED_TRACE(fake ? "fake clock" : "system clock");
    Pair pair;
    ASSERT_EQ(pair.Connect(), 0);
    // The fake clock starts only after the connect, so the connect's wait of up to five seconds
    // runs on the system clock and Slept() counts only the receive's wait.
    std::unique_ptr<ScopedFakeClock> clock;
    if (fake) clock = std::make_unique<ScopedFakeClock>();
    char buf[16];
    // Nothing has been written yet, so the receive waits its one slice and returns 0, not a
    // failure; 99 would mean a failure.
    EXPECT_EQ(ReceiveWithin(pair.client, buf, sizeof buf, kReceiveSlice).value_or(99), 0u);
    if (fake) {
      EXPECT_EQ((*clock)->Slept(), kReceiveSlice);
    }
    ASSERT_EQ(::write(pair.server, "abc", 3), 3);
    // Waiting until the three bytes have arrived keeps the counts below independent of timing: max
    // 2 takes two, and ReceiveWaiting then gets the one left.
    ASSERT_EQ(WaitReadable(pair.client, Millis(2000)), 1);
    EXPECT_EQ(ReceiveWithin(pair.client, buf, 2, kReceiveSlice).value_or(99), 2u);
    EXPECT_EQ(ReceiveWaiting(pair.client, buf, sizeof buf).value_or(99), 1u);
    pair.listener.ClosePeer();
    const Result<size_t> closed = ReceiveWithin(pair.client, buf, sizeof buf, kReceiveSlice);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.status().code(), kPeerClosedError);
    EXPECT_TRUE(IsBrokenConnectionError(closed.status().code()));
  }
}

TEST(SocketTest, RefusedConnectFailsWithoutWaiting) {
  Pair pair(testsupport::LoopbackListener::kRefusing);
  ScopedFakeClock clock;
  EXPECT_EQ(pair.Connect(), ECONNREFUSED);
  // The refusal is seen at once, so no clock time was spent waiting.
  EXPECT_EQ(clock->Slept(), Millis(0));
}

}  // namespace
}  // namespace platform
