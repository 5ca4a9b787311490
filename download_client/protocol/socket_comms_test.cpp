/*
 * Tests TSocketComms on the loopback address. Refusing listeners check the order of addresses
 * across attempts, and a refusing and a listening port together show that a refused address is
 * left at once. A scripted peer checks framed exchanges through TIsoProtocol and a peer that
 * closes mid-frame. TcpLinkTest starts the peer with its script, connects the channel to the
 * peer's port with one attempt, and sets up the protocol object on that channel.
 */
#include "download_client/protocol/socket_comms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/link_testing.h"
#include "platform/format.h"
#include "simulators/download_link_peer.h"
#include "tests/support/loopback.h"

namespace travoke {
namespace {

using sim::LinkStep;

// Only the attempt count and a five-second connect time-out are set; each test adds the addresses
// and ports.
std::shared_ptr<common::TConnectionInfo> Settings(int32_t attempts) {
  auto info = std::make_shared<common::TConnectionInfo>();
  info->lConnectionAttempts = attempts;
  info->lConnectTimeout = 5;
  return info;
}

TEST(TSocketCommsTest, AttemptsTakeTheAddressesInTurn) {
  // Each refusing listener gives a distinct loopback port that turns connections away, so every
  // attempt fails fast and its port shows in the log.
  testsupport::LoopbackListener p1(testsupport::LoopbackListener::kRefusing);
  testsupport::LoopbackListener p2(testsupport::LoopbackListener::kRefusing);
  testsupport::LoopbackListener p3(testsupport::LoopbackListener::kRefusing);
  const int a = p1.port(), b = p2.port(), c = p3.port();
  const struct {
    const char* name;
    int addresses;
    int32_t attempts;
    std::vector<int> ports;
  } cases[] = {
      {"only the first address: it takes every attempt", 1, 3, {a, a, a}},
      {"three addresses, five attempts", 3, 5, {a, b, c, a, b}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LinkLog log;
    auto info = Settings(k.attempts);
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = a;
    if (k.addresses == 3) {
      info->strIPAddress2 = info->strIPAddress3 = "127.0.0.1";
      info->lIPPortNo2 = b;
      info->lIPPortNo3 = c;
    }
    TSocketComms link;
    EXPECT_EQ(link.Connect(info, log.log()), 1);
    EXPECT_EQ(link.lErrorCode(), kSocketConnectCode);
    // The text comes from the last failed attempt, since each failure overwrites the error.
    EXPECT_EQ(link.strErrorMessage(),
              "Timed out waiting for connection to remote machine - WSA Error Code=111 WSA Error "
              "Message=");
    std::vector<std::string> want;
    for (size_t n = 0; n < k.ports.size(); ++n)
      want.push_back(platform::FormatText(
          "INFO   : Attempting connection to 127.0.0.1, Port {}, Connection attempt {}", k.ports[n],
          n + 1));
    EXPECT_EQ(log.Starting("INFO   : Attempting"), want);
    // One ERROR line for each attempt, since each failure is logged before the next attempt.
    EXPECT_EQ(log.Starting("ERROR  : ").size(), k.ports.size());
    // Empty addresses were given the first one.
    EXPECT_EQ(info->strIPAddress3, "127.0.0.1");
    EXPECT_EQ(info->lIPPortNo2, k.addresses == 3 ? b : a);
  }
}

TEST(TSocketCommsTest, NoAttemptsIsASettingsError) {
  TSocketComms link;
  auto info = Settings(0);
  info->strIPAddress1 = "127.0.0.1";
  EXPECT_EQ(link.Connect(info, nullptr), 1);
  EXPECT_EQ(link.lErrorCode(), kBadAttemptsCode);
  EXPECT_EQ(link.strErrorMessage(), "Connection Attempts configuration value is invalid");
}

TEST(TSocketCommsTest, ARefusedAddressIsLeftAtOnceForTheNext) {
  testsupport::LoopbackListener refusing(testsupport::LoopbackListener::kRefusing);
  testsupport::LoopbackListener listening;
  LinkLog log;
  auto info = Settings(3);
  info->strIPAddress1 = "127.0.0.1";
  info->lIPPortNo1 = refusing.port();
  // The second address is a host name, so it checks that a name is resolved before connecting.
  info->strIPAddress2 = "localhost";  // resolved by name
  info->lIPPortNo2 = listening.port();
  // A 30-second connect time-out with a 10-second bound below shows that a refused connection does
  // not wait for the time-out.
  info->lConnectTimeout = 30;
  TSocketComms link;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(link.Connect(info, log.log()), 0) << link.strErrorMessage();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The connection data is the address text as configured, not the resolved address.
  EXPECT_EQ(link.strConnectionData(), "localhost");
  const auto connected = log.Starting("INFO   : Connected to localhost, Port ");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_NE(connected[0].find(", Socket "), std::string::npos);
  EXPECT_EQ(link.Connect(info, log.log()), 0);  // already connected: nothing more
  // Two attempts: the refused first and the successful second; the repeated Connect added none.
  EXPECT_EQ(log.Starting("INFO   : Attempting").size(), 2u);
  ASSERT_EQ(link.Disconnect(), 0);
  // One close line is logged, and the later Disconnect on a closed link logs nothing more.
  EXPECT_EQ(log.Starting("INFO   : Connection Closed, Socket ").size(), 1u);
  EXPECT_EQ(link.Disconnect(), 0);  // not connected
}

// A download link over TCP to the scripted peer.
class TcpLinkTest : public ::testing::Test {
 protected:
  void Start(std::vector<LinkStep> steps) {
    std::string error;
    // The peer gets default options, so it listens over TCP and reports its port.
    ASSERT_TRUE(peer_.Start({}, std::move(steps), &error)) << error;
    auto info = Settings(1);
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = peer_.Port();
    ASSERT_EQ(channel_->Connect(info, log_.log()), 0) << channel_->strErrorMessage();
    // The protocol object shares the channel, so both tests read through `iso_` and write straight
    // to `channel_`.
    iso_.InitialiseObject(channel_, log_.log(), 2, 30, 5, 5, kStx, 3, 3, false, true);
  }

  sim::ScriptedLinkPeer peer_;
  LinkLog log_;
  std::shared_ptr<TSocketComms> channel_ = std::make_shared<TSocketComms>();
  TIsoProtocol iso_;
};

TEST_F(TcpLinkTest, FramesBothWays) {
  // The block data holds bytes equal to control characters, so framing must carry them through
  // unchanged.
  const std::string block = sim::WriteBlockPacket(0, std::string("\x02\x03\x05\x06\x15", 5));
  Start({LinkStep::Enq(), LinkStep::ExpectFrame("Ddownload request"), LinkStep::Ack(),
         LinkStep::SendFrame("Ofile.txt"), LinkStep::ExpectByte(kAck), LinkStep::SendFrame(block),
         LinkStep::ExpectByte(kAck)});
  ASSERT_EQ(iso_.WaitForEnq(), 0) << iso_.strErrorMessage();
  ASSERT_EQ(iso_.SendPacket("Ddownload request"), 0) << iso_.strErrorMessage();
  std::string packet;
  ASSERT_EQ(iso_.ReadPacket(packet, ""), 0) << iso_.strErrorMessage();
  EXPECT_EQ(packet, "Ofile.txt");
  ASSERT_EQ(iso_.ReadPacket(packet, ""), 0) << iso_.strErrorMessage();
  EXPECT_EQ(packet, block);
  EXPECT_TRUE(peer_.WaitDone());
  EXPECT_EQ(peer_.Mismatches(), std::vector<std::string>{});
}

TEST_F(TcpLinkTest, APeerClosingMidFrameEndsTheReadAtOnce) {
  // The peer sends a frame start and part of a packet, then closes without finishing the frame.
  Start({LinkStep::SendRaw("\x02"
                           "Ohalf"),
         LinkStep::Close()});
  // Waiting for the peer first means the connection is already closed when the read starts.
  ASSERT_TRUE(peer_.WaitDone());
  std::string packet;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(iso_.ReadPacket(packet, ""), 1);
  // The read ends on the closed connection rather than running through its character and packet
  // time-outs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(iso_.lErrorCode(), kSocketReadCode);
  EXPECT_EQ(iso_.strErrorMessage(),
            "Failed reading from socket - WSA Error Code=104 WSA Error Message=");

  // Writing into the closed connection fails with the data in the text.
  int32_t written = 0;
  // A send into a connection the peer has closed can be accepted before the close is seen, so the
  // write is retried up to 50 times until one fails.
  for (int i = 0; i < 50 && written == 0; ++i) written = channel_->WriteData("xyz");
  ASSERT_EQ(written, 1);
  // The channel's code is the socket's own code, and its text carries the data that failed to go.
  EXPECT_EQ(channel_->lErrorCode(), -1);
  EXPECT_EQ(channel_->strErrorMessage(), "Failed sending data to socket Data=xyz");
}

}  // namespace
}  // namespace travoke
