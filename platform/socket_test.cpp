#include "platform/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace platform {
namespace {

// A loopback listener and a client connected to it through ConnectTcp.
struct Pair {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int client = CreateTcpSocket();
  int server = -1;
  uint16_t port = 0;
  Pair() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  int Connect() {
    in_addr loopback{};
    ParseIPv4("127.0.0.1", &loopback);
    const int err = ConnectTcp(client, loopback, port, Deadline::In(Millis(5000)));
    if (err == 0) server = ::accept(listener, nullptr, nullptr);
    return err;
  }
  ~Pair() {
    if (server >= 0) ::close(server);
    ::close(client);
    ::close(listener);
  }
};

TEST(SocketTest, ReceiveWithinWaitsOneSliceReadsAndSeesThePeerClose) {
  for (bool fake : {false, true}) {
    SCOPED_TRACE(fake ? "fake clock" : "system clock");
    Pair pair;
    ASSERT_EQ(pair.Connect(), 0);
    std::unique_ptr<ScopedFakeClock> clock;
    if (fake) clock = std::make_unique<ScopedFakeClock>();
    char buf[16];
    int error = 0;
    EXPECT_EQ(ReceiveWithin(pair.client, buf, sizeof buf, kReceiveSlice, &error), 0);
    if (fake) {
      EXPECT_EQ((*clock)->Slept(), kReceiveSlice);
    }
    ASSERT_EQ(::write(pair.server, "abc", 3), 3);
    ASSERT_EQ(WaitReadable(pair.client, Millis(2000)), 1);
    EXPECT_EQ(ReceiveWithin(pair.client, buf, 2, kReceiveSlice, &error), 2);
    EXPECT_EQ(ReceiveWaiting(pair.client, buf, sizeof buf, &error), 1);
    ::close(pair.server);
    pair.server = -1;
    EXPECT_EQ(ReceiveWithin(pair.client, buf, sizeof buf, kReceiveSlice, &error), -1);
    EXPECT_EQ(error, kPeerClosedError);
    EXPECT_TRUE(IsBrokenConnectionError(error));
  }
}

TEST(SocketTest, RefusedConnectFailsWithoutWaiting) {
  Pair pair;
  ::close(pair.listener);
  pair.listener = ::socket(AF_INET, SOCK_STREAM, 0);  // the port now refuses
  ScopedFakeClock clock;
  EXPECT_EQ(pair.Connect(), ECONNREFUSED);
  EXPECT_EQ(clock->Slept(), Millis(0));
}

}  // namespace
}  // namespace platform
