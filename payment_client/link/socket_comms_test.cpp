#include "payment_client/link/socket_comms.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/test_temp_folder.h"

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "simulators/switch_sim.h"

namespace qvclient {
namespace {

using sim::SwitchFraming;
using sim::SwitchScript;

// The payment client's log in a temporary folder, read back as lines
// "I text", "E text", "> sent packet", "< received packet".
class RecordingLog : public common::TQVClientLog {
 public:
  RecordingLog() { InitialiseLogging(folder_.path(), "QvClient.log", true, true, true, false); }
  std::vector<std::string> Lines() const {
    static const std::pair<const char*, const char*> kTags[] = {
        {"INFO   : ", "I "}, {"ERROR  : ", "E "}, {"QV OUT : ", "> "}, {"QV IN  : ", "< "}};
    std::vector<std::string> lines;
    std::istringstream in(common::testing::ReadText(folder_ / "QvClient.log"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t tag = line.find("] ");
      if (tag == std::string::npos) continue;
      for (const auto& [from, to] : kTags)
        if (line.compare(tag + 2, std::strlen(from), from) == 0)
          lines.push_back(to + line.substr(tag + 2 + std::strlen(from)));
    }
    return lines;
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }

 private:
  common::testing::TempFolder folder_;
};

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  int32_t port() const { return port_; }

 private:
  int fd_;
  int32_t port_;
};

// Advances a fake clock on every pump, as if each poll took that long.
class TickingPump {
 public:
  TickingPump(platform::FakeClock& clock, platform::Millis tick)
      : previous_(platform::SetPumpHook([&clock, tick] { clock.Advance(tick); })) {}
  ~TickingPump() { platform::SetPumpHook(previous_); }

 private:
  platform::PumpHook previous_;
};

constexpr const char* kRequest = "4.5,5,A,Q,1,0,C1,M1,hello";
constexpr const char* kDelayHeader = "4.5,0,D,P,1,0,,,";

class SocketCommsTest : public ::testing::Test {
 protected:
  void StartSwitch(SwitchFraming framing, SwitchScript script) {
    sim::SwitchOptions options;
    options.framing = framing;
    std::string error;
    ASSERT_TRUE(switch_.Start(options, std::move(script), &error)) << error;
    info_->strIPAddress1 = "127.0.0.1";
    info_->lIPPortNo1 = switch_.Port();
    info_->lConnectionAttempts = 1;
    info_->lConnectTimeout = 5;
    info_->bIpToSerial = framing == SwitchFraming::kIpToSerial;
  }
  void Connect() { ASSERT_EQ(link_.Connect(info_, false, 0), 0) << link_.strErrorMessage(); }
  int32_t Read(int32_t timeout, bool exit_on_delay = false, bool do_events = false) {
    return link_.ReadPacket(timeout, header_, payload_, do_events, exit_on_delay, false);
  }

  sim::SimulatedSwitch switch_;
  RecordingLog log_;
  TQVClientSocketComms link_{&log_};
  std::shared_ptr<common::TConnectionInfo> info_ = std::make_shared<common::TConnectionInfo>();
  std::string header_, payload_;
};

const SwitchFraming kFramings[] = {SwitchFraming::kPlain, SwitchFraming::kIpToSerial};

TEST_F(SocketCommsTest, RequestAndAnswerInEitherFramingEvenInSmallPieces) {
  const std::string answer_payload(300, 'x');
  for (SwitchFraming framing : kFramings) {
    for (int chunk : {0, 7}) {
      SCOPED_TRACE(testing::Message() << "iso=" << (framing == SwitchFraming::kIpToSerial) << " chunk=" << chunk);
      sim::SimulatedSwitch sw;
      sim::SwitchOptions options;
      options.framing = framing;
      SwitchScript script;
      if (chunk) script.Chunks(chunk, 1);
      script.Expect("A", "hello").Send("A", answer_payload);
      ASSERT_TRUE(sw.Start(options, script));
      auto info = std::make_shared<common::TConnectionInfo>(*info_);
      info->strIPAddress1 = "127.0.0.1";
      info->lIPPortNo1 = sw.Port();
      info->lConnectionAttempts = 1;
      info->lConnectTimeout = 5;
      info->bIpToSerial = framing == SwitchFraming::kIpToSerial;
      TQVClientSocketComms link(&log_);
      ASSERT_EQ(link.Connect(info, false, 0), 0) << link.strErrorMessage();
      EXPECT_EQ(link.strConnectionData(), "127.0.0.1");
      ASSERT_EQ(link.SendPacket(kRequest), 0) << link.strErrorMessage();
      std::string header, payload;
      ASSERT_EQ(link.ReadPacket(10, header, payload, true, false, false), 0) << link.strErrorMessage();
      EXPECT_EQ(header, "4.5,300,A,P,1,0,,,");
      EXPECT_EQ(payload, answer_payload);
      EXPECT_EQ(link.Disconnect(), 0);
      ASSERT_TRUE(sw.WaitScriptDone());
      EXPECT_TRUE(sw.Mismatches().empty()) << sw.Mismatches()[0];
      EXPECT_EQ(sw.Received(), std::vector<std::string>{kRequest});
    }
  }
  EXPECT_FALSE(log_.Starting("I Connection Closed, Socket ").empty());
  EXPECT_FALSE(log_.Starting("> " + std::string(kRequest)).empty());
}

TEST_F(SocketCommsTest, AttemptsRotateOverTheAddresses) {
  RefusingPort p1, p2, p3;
  struct Case {
    bool three_addresses;
    std::vector<int> expected_ports;  // index into {p1, p2, p3}
  } cases[] = {{true, {0, 1, 2, 0, 1}}, {false, {0, 0, 0, 0, 0}}};
  const int32_t ports[] = {p1.port(), p2.port(), p3.port()};
  for (const auto& k : cases) {
    RecordingLog log;
    TQVClientSocketComms link(&log);
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = ports[0];
    if (k.three_addresses) {
      info->strIPAddress2 = "127.0.0.1";
      info->lIPPortNo2 = ports[1];
      info->strIPAddress3 = "127.0.0.1";
      info->lIPPortNo3 = ports[2];
    }
    info->lConnectionAttempts = 5;
    info->lConnectTimeout = 5;
    EXPECT_EQ(link.Connect(info, false, 0), 1);
    EXPECT_EQ(link.lErrorCode(), 30011);
    std::vector<std::string> expected;
    for (size_t i = 0; i < k.expected_ports.size(); ++i)
      expected.push_back("I Attempting connection to 127.0.0.1, Port " +
                         std::to_string(ports[k.expected_ports[i]]) + ", Connection attempt " +
                         std::to_string(i + 1));
    EXPECT_EQ(log.Starting("I Attempting"), expected);
    EXPECT_EQ(log.Starting("E Error Code=30011, Error Message=").size(), 5u);
    // Empty second and third addresses were filled in place.
    EXPECT_EQ(info->lIPPortNo3, ports[k.three_addresses ? 2 : 0]);
  }
}

TEST_F(SocketCommsTest, FallsThroughToAnAddressThatAnswers) {
  RefusingPort refused;
  StartSwitch(SwitchFraming::kPlain, SwitchScript());
  info_->strIPAddress1 = "no-such-host.invalid";
  info_->lIPPortNo1 = refused.port();
  info_->strIPAddress2 = "127.0.0.1";
  info_->lIPPortNo2 = refused.port();
  info_->strIPAddress3 = "localhost";
  info_->lIPPortNo3 = switch_.Port();
  info_->lConnectionAttempts = 3;
  ASSERT_EQ(link_.Connect(info_, false, 0), 0) << link_.strErrorMessage();
  EXPECT_EQ(link_.strConnectionData(), "localhost");
  EXPECT_EQ(log_.Starting("E Error Code=30074, Error Message=Unable to resolve host name - no-such-host.invalid").size(), 1u);
  EXPECT_EQ(log_.Starting("I Connected to localhost, Port " + std::to_string(switch_.Port()) + ", Socket ").size(), 1u);

  // Connecting an open link keeps it.
  EXPECT_EQ(link_.Connect(info_, false, 0), 0);
  EXPECT_EQ(log_.Starting("I Attempting").size(), 3u);

  // A resolver failure on the last attempt is the failure reported.
  TQVClientSocketComms other(&log_);
  auto bad = std::make_shared<common::TConnectionInfo>(*info_);
  bad->lConnectionAttempts = 1;
  EXPECT_EQ(other.Connect(bad, false, 0), 1);
  EXPECT_EQ(other.lErrorCode(), 30074);

  bad->lConnectionAttempts = 0;
  EXPECT_EQ(other.Connect(bad, false, 0), 1);
  EXPECT_EQ(other.lErrorCode(), 30083);
  EXPECT_EQ(other.strErrorMessage(), "Connection Attempts configuration value is invalid");
}

TEST_F(SocketCommsTest, ReconnectsWhenThePingTestFails) {
  StartSwitch(SwitchFraming::kPlain, SwitchScript().Ping(sim::PingMode::kClosed));
  Connect();
  ASSERT_TRUE(switch_.WaitScriptDone());
  EXPECT_EQ(link_.Connect(info_, true, 5), 0) << link_.strErrorMessage();
  ASSERT_TRUE(switch_.WaitDisconnects(1));
  EXPECT_EQ(link_.StillConnected(5), 2);  // the new connection answers
  EXPECT_EQ(switch_.Connections(), 2);
}

TEST_F(SocketCommsTest, UnusedLinkFailsAsAnUnexpectedFailure) {
  EXPECT_EQ(link_.SendPacket(kRequest), 1);
  EXPECT_EQ(link_.lErrorCode(), 30000);
  EXPECT_EQ(link_.strErrorMessage().rfind("TQVClientSocketComms.SendPacket() Failed - ", 0), 0u);
  EXPECT_EQ(link_.Disconnect(), 0);
}

TEST_F(SocketCommsTest, DelayPacketsRestartTheTimeOutUntilTheOverallLimit) {
  for (SwitchFraming framing : kFramings) {
    SCOPED_TRACE(framing == SwitchFraming::kIpToSerial ? "ip-to-serial" : "plain");
    sim::SimulatedSwitch sw;
    sim::SwitchOptions options;
    options.framing = framing;
    ASSERT_TRUE(sw.Start(options, SwitchScript().Expect("A").Delay(1).Delay(40)));
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw.Port();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    info->lMaxReadTimeout = 20;
    info->bIpToSerial = framing == SwitchFraming::kIpToSerial;
    TQVClientSocketComms link(&log_);
    ASSERT_EQ(link.Connect(info, false, 0), 0);
    ASSERT_EQ(link.SendPacket(kRequest), 0) << link.strErrorMessage();
    ASSERT_TRUE(sw.WaitScriptDone(std::chrono::seconds(20)));  // every delay packet has arrived

    platform::ScopedFakeClock clock;
    std::string header, payload = "stale";
    // Leaving on the first delay packet gives its header.
    ASSERT_EQ(link.ReadPacket(5, header, payload, false, true, false), 0) << link.strErrorMessage();
    EXPECT_EQ(header, kDelayHeader);
    EXPECT_EQ(payload, "");

    // Each delay packet takes well under the 5-second time-out to arrive,
    // so only the 20-second limit ends the read.
    TickingPump pump(*clock, platform::Millis(100));
    const auto start = clock->Now();
    EXPECT_EQ(link.ReadPacket(5, header, payload, true, false, false), 1);
    EXPECT_EQ(link.lErrorCode(), 30259);
    EXPECT_EQ(link.strErrorMessage(), "Max serial or tcpip read time out has been reached");
    EXPECT_GE(clock->Now() - start, std::chrono::seconds(20));
    EXPECT_LT(clock->Now() - start, std::chrono::seconds(21));
  }
}

TEST_F(SocketCommsTest, QuietReadTimesOutWithoutRealWaiting) {
  StartSwitch(SwitchFraming::kPlain, SwitchScript().Expect("A").Raw("4.5,9,A,P,1,0,,,part"));
  Connect();
  ASSERT_EQ(link_.SendPacket(kRequest), 0);
  ASSERT_TRUE(switch_.WaitScriptDone());
  platform::ScopedFakeClock clock;
  EXPECT_EQ(Read(30), 1);
  EXPECT_EQ(link_.lErrorCode(), 30056);
  EXPECT_EQ(link_.strErrorMessage(), "Timed out waiting for response from Quorvane");
  EXPECT_EQ(log_.Lines().back(), "< Dumping Rx buffer :4.5,9,A,P,1,0,,,part");
}

TEST_F(SocketCommsTest, PeerClosingMidPacketEndsTheReadAtOnce) {
  for (SwitchFraming framing : kFramings) {
    sim::SimulatedSwitch sw;
    sim::SwitchOptions options;
    options.framing = framing;
    const std::string part = framing == SwitchFraming::kPlain ? "4.5,10,A,P,1,0,,,abc" : "\x02" "4.5,10,A";
    ASSERT_TRUE(sw.Start(options, SwitchScript().Raw(part).Drop()));
    auto info = std::make_shared<common::TConnectionInfo>(*info_);
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw.Port();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    info->bIpToSerial = framing == SwitchFraming::kIpToSerial;
    TQVClientSocketComms link(&log_);
    ASSERT_EQ(link.Connect(info, false, 0), 0);
    ASSERT_TRUE(sw.WaitDisconnects(1));
    platform::ScopedFakeClock clock;
    const auto start = clock->Now();
    std::string header, payload;
    EXPECT_EQ(link.ReadPacket(30, header, payload, false, false, false), 1);
    EXPECT_EQ(link.lErrorCode(), 30013);
    EXPECT_LT(clock->Now() - start, std::chrono::seconds(1));
  }
}

TEST_F(SocketCommsTest, FramesRefusedOrAskedAgainAreResentUpToThreeTimes) {
  struct Case {
    int naks;
    bool enq;
    int32_t status;
    int transmissions;
  } cases[] = {
      {1, false, 0, 2},   // NAK then ACK
      {2, true, 0, 3},    // ENQ, ENQ, then ACK
      {3, false, 1, 3},   // refused three times
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.naks << (k.enq ? " ENQ" : " NAK"));
    sim::SimulatedSwitch sw;
    sim::SwitchOptions options;
    options.framing = SwitchFraming::kIpToSerial;
    SwitchScript script;
    if (k.enq)
      script.Enq(k.naks);
    else
      script.Nak(k.naks);
    script.Expect("A");
    ASSERT_TRUE(sw.Start(options, script));
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw.Port();
    info->lConnectionAttempts = 1;
    info->bIpToSerial = true;
    RecordingLog log;
    TQVClientSocketComms link(&log);
    ASSERT_EQ(link.Connect(info, false, 0), 0);
    EXPECT_EQ(link.SendPacket(kRequest), k.status) << link.strErrorMessage();
    if (k.status) {
      EXPECT_EQ(link.lErrorCode(), 30089);
      EXPECT_EQ(link.strErrorMessage(), "Failed writing packet to com port");
    }
    EXPECT_EQ(log.Starting("> <STX>").size(), static_cast<size_t>(k.transmissions));
  }
}

TEST_F(SocketCommsTest, LateAckTimesOut) {
  StartSwitch(SwitchFraming::kIpToSerial, SwitchScript().LateAck(60000).Expect("A"));
  Connect();
  platform::ScopedFakeClock clock;
  const auto start = clock->Now();
  EXPECT_EQ(link_.SendPacket(kRequest), 1);
  EXPECT_EQ(link_.lErrorCode(), 30172);
  EXPECT_EQ(link_.strErrorMessage(), "Timed out waiting for ACK from server");
  EXPECT_GE(clock->Now() - start, std::chrono::seconds(5));
}

TEST_F(SocketCommsTest, BadCheckBytesAreRefusedTwiceThenFailTheRead) {
  const std::string answer = "4.5,2,A,P,1,0,,,ok";
  for (int bad : {2, 3}) {
    SCOPED_TRACE(bad);
    sim::SimulatedSwitch sw;
    sim::SwitchOptions options;
    options.framing = SwitchFraming::kIpToSerial;
    ASSERT_TRUE(sw.Start(options, SwitchScript().Expect("A").Raw("junk").BadCheck(bad).Send("A", "ok")));
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw.Port();
    info->lConnectionAttempts = 1;
    info->bIpToSerial = true;
    RecordingLog log;
    TQVClientSocketComms link(&log);
    ASSERT_EQ(link.Connect(info, false, 0), 0);
    ASSERT_EQ(link.SendPacket(kRequest), 0);
    std::string header, payload;
    const int32_t status = link.ReadPacket(10, header, payload, false, false, false);
    if (bad == 2) {
      ASSERT_EQ(status, 0) << link.strErrorMessage();
      EXPECT_EQ(header + payload, answer);
      ASSERT_TRUE(sw.WaitScriptDone());  // the switch has had its ACK
      EXPECT_EQ(sw.ControlBytesReceived(), "\x15\x15\x06");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(link.lErrorCode(), 30092);
      EXPECT_EQ(link.strErrorMessage(), "Failed reading packet from com port");
      EXPECT_EQ(sw.ControlBytesReceived(), "\x15\x15");
    }
    // The bytes before STX were logged and dropped.
    EXPECT_EQ(log.Starting("< j").size(), 1u);
    EXPECT_EQ(log.Starting("< k").size(), 1u);
  }
}

TEST_F(SocketCommsTest, FrameWithAWrongPayloadLengthFailsTheRead) {
  StartSwitch(SwitchFraming::kIpToSerial, SwitchScript().Send("A", "", 'P').Raw(
                                              sim::FramePacket("4.5,5,A,P,1,0,,,abc")));
  Connect();
  EXPECT_EQ(Read(10), 0);  // the first, empty answer
  EXPECT_EQ(Read(10), 1);
  EXPECT_EQ(link_.lErrorCode(), 30092);
}

TEST_F(SocketCommsTest, PingAnswers) {
  struct Case {
    sim::PingMode mode;
    int32_t expected;
  } cases[] = {{sim::PingMode::kAnswer, 0}, {sim::PingMode::kError, 0}, {sim::PingMode::kClosed, 2}};
  for (SwitchFraming framing : kFramings) {
    for (const auto& k : cases) {
      sim::SimulatedSwitch sw;
      sim::SwitchOptions options;
      options.framing = framing;
      ASSERT_TRUE(sw.Start(options, SwitchScript().Ping(k.mode)));
      auto info = std::make_shared<common::TConnectionInfo>();
      info->strIPAddress1 = "127.0.0.1";
      info->lIPPortNo1 = sw.Port();
      info->lConnectionAttempts = 1;
      info->bIpToSerial = framing == SwitchFraming::kIpToSerial;
      TQVClientSocketComms link(&log_);
      ASSERT_EQ(link.Connect(info, false, 0), 0);
      ASSERT_TRUE(sw.WaitScriptDone());
      EXPECT_EQ(link.StillConnected(10), k.expected) << link.strErrorMessage();
      ASSERT_FALSE(sw.Received().empty());
      EXPECT_EQ(sw.Received()[0], "4.5,0,P,Q,1,0,,,");
    }
  }
}

TEST_F(SocketCommsTest, UnansweredPingFails) {
  StartSwitch(SwitchFraming::kPlain, SwitchScript().Silence());
  Connect();
  ASSERT_TRUE(switch_.WaitScriptDone());
  platform::ScopedFakeClock clock;
  EXPECT_EQ(link_.StillConnected(10), 1);
  EXPECT_EQ(link_.lErrorCode(), 30056);
}

TEST_F(SocketCommsTest, IdleReadsTakeOnlyLinkPackets) {
  StartSwitch(SwitchFraming::kPlain,
              SwitchScript().Expect("A").Status("1,Please wait").Send("A", "late answer").Closed());
  Connect();
  platform::ScopedFakeClock clock;
  // A quiet link: at once, with the code the connection monitor counts.
  const auto start = clock->Now();
  EXPECT_EQ(link_.ProcessIdleTime(30), 1);
  EXPECT_EQ(link_.lErrorCode(), 30056);
  EXPECT_LT(clock->Now() - start, std::chrono::seconds(1));

  ASSERT_EQ(link_.SendPacket(kRequest), 0);
  ASSERT_TRUE(switch_.WaitScriptDone());
  EXPECT_EQ(link_.ProcessIdleTime(30), 0);  // the status packet
  EXPECT_EQ(link_.ProcessIdleTime(30), 0);  // the answer: kept, not swallowed
  EXPECT_EQ(log_.Starting("E Unexpected packet kept for the next read: 4.5,11,A,P,1,0,,,").size(), 1u);
  EXPECT_EQ(link_.ProcessIdleTime(30), 2);  // the switch closed the connection
  ASSERT_EQ(Read(30), 0);
  EXPECT_EQ(payload_, "late answer");
}

TEST_F(SocketCommsTest, IdleReadLeavesAPartlyArrivedPacketForTheNextRead) {
  StartSwitch(SwitchFraming::kPlain, SwitchScript().Raw("4.5,4,A,P,1,0,,,ab").Expect("A").Raw("cd"));
  Connect();
  ASSERT_TRUE(switch_.WaitSteps(1));
  EXPECT_EQ(link_.ProcessIdleTime(30), 1);
  ASSERT_EQ(link_.SendPacket(kRequest), 0);
  ASSERT_EQ(Read(10), 0) << link_.strErrorMessage();
  EXPECT_EQ(header_, "4.5,4,A,P,1,0,,,");
  EXPECT_EQ(payload_, "abcd");
}

}  // namespace
}  // namespace qvclient
