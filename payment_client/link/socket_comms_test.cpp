/*
 * Exercises TQVClientSocketComms against a scripted simulated switch on loopback, most cases in
 * both plain and IP-to-serial framing. Start builds a fresh switch, then a log, then a link, and
 * connects by default. Each test then drives the link through SendPacket, ReadPacket,
 * ProcessIdleTime, StillConnected or Connect, and checks the return value, the error code and
 * text, the log lines and what the switch saw. Time-out tests install a fake clock so they end
 * without real waiting, and TickingPump moves that clock on every event pump so a read that pumps
 * events sees time pass.
 */
#include "payment_client/link/socket_comms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "simulators/switch_sim.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_folder.h"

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
    // A line is kept only when one of the four tags follows its "] " marker, and the tag is
    // swapped for its short form. For example, "...] ERROR  : Error Code=30011, ..." becomes "E
    // Error Code=30011, ...".
    for (const std::string& line : capture_.Lines()) {
      const size_t tag = line.find("] ");
      if (tag == std::string::npos) continue;
      for (const auto& [from, to] : kTags)
        if (line.compare(tag + 2, std::strlen(from), from) == 0)
          lines.push_back(to + line.substr(tag + 2 + std::strlen(from)));
    }
    return lines;
  }
  // rfind at position 0 can only match at the start, so this keeps, in log order, the lines that
  // begin with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }

 private:
  // folder_ is declared before capture_ because members are built in declaration order, and
  // capture_ reads folder_.path() when it is built.
  testsupport::TempFolder folder_;
  testsupport::LogFileCapture capture_{folder_.path(), "QvClient.log"};
};

// A loopback port that refuses connections.
struct RefusingPort : testsupport::LoopbackListener {
  RefusingPort() : LoopbackListener(kRefusing) {}
};

// Advances a fake clock on every pump, as if each poll took that long.
class TickingPump {
 public:
  // SetPumpHook returns the hook it replaces, and the destructor puts that hook back, so the
  // ticking lasts only while this object lives. The clock is held by reference and must outlive
  // the pump.
  TickingPump(platform::FakeClock& clock, platform::Millis tick)
      : previous_(platform::SetPumpHook([&clock, tick] { clock.Advance(tick); })) {}
  ~TickingPump() { platform::SetPumpHook(previous_); }

 private:
  platform::PumpHook previous_;
};

// A simulated switch and the settings of a link to it.
struct Peer {
  sim::SimulatedSwitch sw;
  std::shared_ptr<common::TConnectionInfo> info = std::make_shared<common::TConnectionInfo>();
  // A failed start is recorded with the switch's own error text. The settings aim a single attempt
  // at the first address only, with the link's framing matching the switch's.
  Peer(SwitchFraming framing, const SwitchScript& script) {
    sim::SwitchOptions options;
    options.framing = framing;
    std::string error;
    EXPECT_TRUE(sw.Start(options, script, &error)) << error;
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw.Port();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    info->bIpToSerial = framing == SwitchFraming::kIpToSerial;
  }
};

// The second header value is the payload length: 5 for "hello" here, and 0 in the delay header,
// which carries no payload.
constexpr const char* kRequest = "4.5,5,A,Q,1,0,C1,M1,hello";
constexpr const char* kDelayHeader = "4.5,0,D,P,1,0,,,";

class SocketCommsTest : public ::testing::Test {
 protected:
  // A fresh switch, and a fresh link with its own log, connected to it.
  void Start(SwitchFraming framing, const SwitchScript& script, bool connect = true) {
    // The old link is released first because it holds a plain pointer to the old log, which is
    // replaced two lines below.
    link_.reset();
    peer_ = std::make_unique<Peer>(framing, script);
    log_ = std::make_unique<RecordingLog>();
    link_ = std::make_unique<TQVClientSocketComms>(log_.get());
    if (connect) Connect();
  }
  void Connect() { ASSERT_EQ(link_->Connect(info(), false, 0), 0) << link_->strErrorMessage(); }
  // The final false keeps the read from ending on a zero-byte read; the other two switches come
  // from the caller.
  int32_t Read(int32_t timeout, bool do_events = false, bool exit_on_delay = false) {
    return link_->ReadPacket(timeout, header_, payload_, do_events, exit_on_delay, false);
  }
  TQVClientSocketComms& link() { return *link_; }
  sim::SimulatedSwitch& sw() { return peer_->sw; }
  std::shared_ptr<common::TConnectionInfo>& info() { return peer_->info; }
  RecordingLog& log() { return *log_; }

  // log_ is declared before link_, so the default link is built with a live log. Since members are
  // destroyed in reverse order, the link is also destroyed before the log.
  std::unique_ptr<RecordingLog> log_ = std::make_unique<RecordingLog>();
  std::unique_ptr<Peer> peer_;
  std::unique_ptr<TQVClientSocketComms> link_ = std::make_unique<TQVClientSocketComms>(log_.get());
  std::string header_, payload_;
};

const SwitchFraming kFramings[] = {SwitchFraming::kPlain, SwitchFraming::kIpToSerial};

// Each framing runs once with whole packets and once with the switch sending 7-byte pieces, so the
// 300-byte answer must be assembled from many reads.
TEST_F(SocketCommsTest, RequestAndAnswerInEitherFramingEvenInSmallPieces) {
  const std::string answer_payload(300, 'x');
  for (SwitchFraming framing : kFramings) {
    for (int chunk : {0, 7}) {
      SCOPED_TRACE(testing::Message()
                   << "iso=" << (framing == SwitchFraming::kIpToSerial) << " chunk=" << chunk);
      SwitchScript script;
      if (chunk) script.Chunks(chunk, 1);
      Start(framing, script.Expect("A", "hello").Send("A", answer_payload));
      EXPECT_EQ(link().strConnectionData(), "127.0.0.1");
      ASSERT_EQ(link().SendPacket(kRequest), 0) << link().strErrorMessage();
      ASSERT_EQ(Read(10, true), 0) << link().strErrorMessage();
      EXPECT_EQ(header_, "4.5,300,A,P,1,0,,,");
      EXPECT_EQ(payload_, answer_payload);
      EXPECT_EQ(link().Disconnect(), 0);
      EXPECT_EQ(log().Starting("I Connection Closed, Socket ").size(), 1u);
      // In IP-to-serial framing the logged incoming frame starts with its STX marker, shown as
      // "<STX>".
      const std::string in = framing == SwitchFraming::kPlain ? "< " : "< <STX>";
      EXPECT_EQ(log().Starting(in + "4.5,300,A,P,1,0,,,xxx").size(), 1u);
      ASSERT_TRUE(sw().WaitScriptDone());
      EXPECT_TRUE(sw().Mismatches().empty()) << sw().Mismatches()[0];
      EXPECT_EQ(sw().Received(), std::vector<std::string>{kRequest});
    }
  }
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
    // When every attempt is refused the result is status 1 with 30011, and each attempt adds one
    // error line besides its "Attempting" line.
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
  // The switch is started unconnected so the addresses can be rearranged. Attempt 1 cannot resolve
  // its name (30074), attempt 2 is refused, and attempt 3 reaches the switch through "localhost".
  Start(SwitchFraming::kPlain, SwitchScript(), false);
  info()->strIPAddress1 = "no-such-host.invalid";
  info()->lIPPortNo1 = refused.port();
  info()->strIPAddress2 = "127.0.0.1";
  info()->lIPPortNo2 = refused.port();
  info()->strIPAddress3 = "localhost";
  info()->lIPPortNo3 = sw().Port();
  info()->lConnectionAttempts = 3;
  Connect();
  // The connection data is the name as configured, not its resolved address.
  EXPECT_EQ(link().strConnectionData(), "localhost");
  EXPECT_EQ(log()
                .Starting("E Error Code=30074, Error Message=Unable to resolve host name - "
                          "no-such-host.invalid")
                .size(),
            1u);
  EXPECT_EQ(
      log()
          .Starting("I Connected to localhost, Port " + std::to_string(sw().Port()) + ", Socket ")
          .size(),
      1u);

  // Connecting an open link keeps it.
  EXPECT_EQ(link().Connect(info(), false, 0), 0);
  // There are still three "Attempting" lines, so the second Connect made no attempt.
  EXPECT_EQ(log().Starting("I Attempting").size(), 3u);

  // A resolver failure on the last attempt is the failure reported.
  TQVClientSocketComms other(&log());
  // This is a copy, so lowering the attempts leaves the first link's settings alone. A single
  // attempt reaches only the unresolvable first address.
  auto bad = std::make_shared<common::TConnectionInfo>(*info());
  bad->lConnectionAttempts = 1;
  EXPECT_EQ(other.Connect(bad, false, 0), 1);
  EXPECT_EQ(other.lErrorCode(), 30074);

  // Zero attempts is refused as a configuration fault, before any attempt is made.
  bad->lConnectionAttempts = 0;
  EXPECT_EQ(other.Connect(bad, false, 0), 1);
  EXPECT_EQ(other.lErrorCode(), 30083);
  EXPECT_EQ(other.strErrorMessage(), "Connection Attempts configuration value is invalid");
}

TEST_F(SocketCommsTest, ReconnectsWhenThePingTestFails) {
  // With the ping test on, Connect on this open link leaves the switch with one disconnect and two
  // connections, so the link opened a new connection.
  Start(SwitchFraming::kPlain, SwitchScript().Ping(sim::PingMode::kClosed));
  ASSERT_TRUE(sw().WaitScriptDone());
  EXPECT_EQ(link().Connect(info(), true, 5), 0) << link().strErrorMessage();
  ASSERT_TRUE(sw().WaitDisconnects(1));
  EXPECT_EQ(link().StillConnected(5), 2);  // the new connection answers
  EXPECT_EQ(sw().Connections(), 2);
}

// This link has never connected. Sending fails with the generic 30000 and a text naming the class
// and method, while Disconnect still succeeds.
TEST_F(SocketCommsTest, UnusedLinkFailsAsAnUnexpectedFailure) {
  EXPECT_EQ(link().SendPacket(kRequest), 1);
  EXPECT_EQ(link().lErrorCode(), 30000);
  EXPECT_EQ(link().strErrorMessage().rfind("TQVClientSocketComms.SendPacket() Failed - ", 0), 0u);
  EXPECT_EQ(link().Disconnect(), 0);
}

TEST_F(SocketCommsTest, DelayPacketsRestartTheTimeOutUntilTheOverallLimit) {
  for (SwitchFraming framing : kFramings) {
    SCOPED_TRACE(framing == SwitchFraming::kIpToSerial ? "ip-to-serial" : "plain");
    // Started unconnected so that the 20-second overall read limit is in the settings before
    // Connect receives them.
    Start(framing, SwitchScript().Expect("A").Delay(1).Delay(100), false);
    info()->lMaxReadTimeout = 20;
    Connect();
    ASSERT_EQ(link().SendPacket(kRequest), 0) << link().strErrorMessage();
    ASSERT_TRUE(sw().WaitScriptDone(std::chrono::seconds(20)));  // every delay packet has arrived

    // The fake clock starts only after every packet has arrived, so the time measured below comes
    // from pump ticks alone. payload_ is seeded so the check shows that the read empties it for a
    // delay packet.
    platform::ScopedFakeClock clock;
    // Leaving on the first delay packet gives its header.
    payload_ = "stale";
    ASSERT_EQ(Read(5, false, true), 0) << link().strErrorMessage();
    EXPECT_EQ(header_, kDelayHeader);
    EXPECT_EQ(payload_, "");

    // Each delay packet takes well under the 5-second time-out to arrive,
    // so only the 20-second limit ends the read.
    TickingPump pump(*clock, platform::Millis(100));
    const auto start = clock->Now();
    EXPECT_EQ(Read(5, true), 1);
    EXPECT_EQ(link().lErrorCode(), 30259);
    EXPECT_EQ(link().strErrorMessage(), "Max serial or tcpip read time out has been reached");
    EXPECT_GE(clock->Now() - start, std::chrono::seconds(20));
    EXPECT_LT(clock->Now() - start, std::chrono::seconds(21));
  }
}

TEST_F(SocketCommsTest, QuietReadTimesOutWithoutRealWaiting) {
  // The header announces 9 payload bytes but only "part" (4 bytes) is sent, so the read can only
  // time out. The unfinished bytes are then logged as the last line.
  Start(SwitchFraming::kPlain, SwitchScript().Expect("A").Raw("4.5,9,A,P,1,0,,,part"));
  ASSERT_EQ(link().SendPacket(kRequest), 0);
  ASSERT_TRUE(sw().WaitScriptDone());
  platform::ScopedFakeClock clock;
  EXPECT_EQ(Read(30), 1);
  EXPECT_EQ(link().lErrorCode(), 30056);
  EXPECT_EQ(link().strErrorMessage(), "Timed out waiting for response from Quorvane");
  EXPECT_EQ(log().Lines().back(), "< Dumping Rx buffer :4.5,9,A,P,1,0,,,part");
}

TEST_F(SocketCommsTest, PeerClosingMidPacketEndsTheReadAtOnce) {
  for (SwitchFraming framing : kFramings) {
    // Each part announces more payload than it sends before the switch drops the connection. The
    // literal is split because a hex escape swallows every hex digit after it, so "\x024" would be
    // one character rather than STX followed by '4'.
    const std::string part = framing == SwitchFraming::kPlain ? "4.5,10,A,P,1,0,,,abc"
                                                              : "\x02"
                                                                "4.5,10,A";
    Start(framing, SwitchScript().Raw(part).Drop());
    ASSERT_TRUE(sw().WaitDisconnects(1));
    platform::ScopedFakeClock clock;
    const auto start = clock->Now();
    // The 30-second read must fail with 30013 within one second of fake time once the close is
    // seen.
    EXPECT_EQ(Read(30), 1);
    EXPECT_EQ(link().lErrorCode(), 30013);
    EXPECT_LT(clock->Now() - start, std::chrono::seconds(1));
  }
}

// Each NAK or ENQ makes the link send the frame again. The third refusal ends the send, because
// three transmissions are all the link makes.
TEST_F(SocketCommsTest, FramesRefusedOrAskedAgainAreResentUpToThreeTimes) {
  struct Case {
    int refusals;
    bool enq;
    int32_t status;
    size_t transmissions;
  } cases[] = {
      {1, false, 0, 2},  // NAK then ACK
      {2, true, 0, 3},   // ENQ, ENQ, then ACK
      {3, false, 1, 3},  // refused three times
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.refusals << (k.enq ? " ENQ" : " NAK"));
    SwitchScript script;
    if (k.enq)
      script.Enq(k.refusals);
    else
      script.Nak(k.refusals);
    Start(SwitchFraming::kIpToSerial, script.Expect("A"));
    EXPECT_EQ(link().SendPacket(kRequest), k.status) << link().strErrorMessage();
    if (k.status) {
      EXPECT_EQ(link().lErrorCode(), 30089);
      EXPECT_EQ(link().strErrorMessage(), "Failed writing packet to com port");
    }
    // Each transmission is logged as an outgoing line beginning "<STX>".
    EXPECT_EQ(log().Starting("> <STX>").size(), k.transmissions);
  }
}

TEST_F(SocketCommsTest, LateAckTimesOut) {
  // The switch holds its ACK back far beyond the link's 5-second wait, so the send fails with
  // 30172 once the fake clock has passed 5 seconds.
  Start(SwitchFraming::kIpToSerial, SwitchScript().LateAck(60000).Expect("A"));
  platform::ScopedFakeClock clock;
  const auto start = clock->Now();
  EXPECT_EQ(link().SendPacket(kRequest), 1);
  EXPECT_EQ(link().lErrorCode(), 30172);
  EXPECT_EQ(link().strErrorMessage(), "Timed out waiting for ACK from server");
  EXPECT_GE(clock->Now() - start, std::chrono::seconds(5));
}

TEST_F(SocketCommsTest, BadCheckBytesAreRefusedTwiceThenFailTheRead) {
  for (int bad : {2, 3}) {
    SCOPED_TRACE(bad);
    // The link answers each bad frame with NAK (0x15) and the good one with ACK (0x06). With three
    // bad frames it sends two NAKs and then fails with 30092, in line with kFrameReadAttempts of
    // 3.
    Start(SwitchFraming::kIpToSerial,
          SwitchScript().Expect("A").Raw("junk").BadCheck(bad).Send("A", "ok"));
    ASSERT_EQ(link().SendPacket(kRequest), 0);
    const int32_t status = Read(10);
    if (bad == 2) {
      ASSERT_EQ(status, 0) << link().strErrorMessage();
      EXPECT_EQ(header_ + payload_, "4.5,2,A,P,1,0,,,ok");
      ASSERT_TRUE(sw().WaitScriptDone());  // the switch has had its ACK
      EXPECT_EQ(sw().ControlBytesReceived(), "\x15\x15\x06");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(link().lErrorCode(), 30092);
      EXPECT_EQ(link().strErrorMessage(), "Failed reading packet from com port");
      EXPECT_EQ(sw().ControlBytesReceived(), "\x15\x15");
    }
    // The bytes before STX were logged and dropped.
    EXPECT_EQ(log().Starting("< j").size(), 1u);
    EXPECT_EQ(log().Starting("< k").size(), 1u);
  }
}

TEST_F(SocketCommsTest, FrameWithAWrongPayloadLengthFailsTheRead) {
  // The second frame is well framed, but its header announces 5 payload bytes against the 3 in
  // "abc", so only the length check can refuse it.
  Start(SwitchFraming::kIpToSerial,
        SwitchScript().Send("A", "").Raw(sim::FramePacket("4.5,5,A,P,1,0,,,abc")));
  EXPECT_EQ(Read(10), 0);  // the first, empty answer
  EXPECT_EQ(Read(10), 1);
  EXPECT_EQ(link().lErrorCode(), 30092);
}

TEST_F(SocketCommsTest, PingAnswers) {
  struct Case {
    sim::PingMode mode;
    int32_t expected;
  } cases[] = {
      {sim::PingMode::kAnswer, 0}, {sim::PingMode::kError, 0}, {sim::PingMode::kClosed, 2}};
  for (SwitchFraming framing : kFramings) {
    for (const auto& k : cases) {
      // Whatever the answer, the first packet the switch receives is the ping request with no
      // payload. An answer or an error reply both count as connected (0), while a closed
      // connection gives 2.
      Start(framing, SwitchScript().Ping(k.mode));
      ASSERT_TRUE(sw().WaitScriptDone());
      EXPECT_EQ(link().StillConnected(10), k.expected) << link().strErrorMessage();
      ASSERT_FALSE(sw().Received().empty());
      EXPECT_EQ(sw().Received()[0], "4.5,0,P,Q,1,0,,,");
    }
  }
}

TEST_F(SocketCommsTest, UnansweredPingFails) {
  // The switch never answers, so under the fake clock the 10-second ping wait runs out with 30056.
  Start(SwitchFraming::kPlain, SwitchScript().Silence());
  ASSERT_TRUE(sw().WaitScriptDone());
  platform::ScopedFakeClock clock;
  EXPECT_EQ(link().StillConnected(10), 1);
  EXPECT_EQ(link().lErrorCode(), 30056);
}

TEST_F(SocketCommsTest, IdleReadsTakeOnlyLinkPackets) {
  Start(SwitchFraming::kPlain,
        SwitchScript().Expect("A").Status("1,Please wait").Send("A", "late answer").Closed());
  platform::ScopedFakeClock clock;
  // A quiet link: at once, with the code the connection monitor counts.
  const auto start = clock->Now();
  // On a quiet link the idle read returns 1 with 30056 at once, instead of waiting the 30 seconds.
  EXPECT_EQ(link().ProcessIdleTime(30), 1);
  EXPECT_EQ(link().lErrorCode(), 30056);
  EXPECT_LT(clock->Now() - start, std::chrono::seconds(1));

  ASSERT_EQ(link().SendPacket(kRequest), 0);
  ASSERT_TRUE(sw().WaitScriptDone());
  EXPECT_EQ(link().ProcessIdleTime(30), 0);  // the status packet
  EXPECT_EQ(link().ProcessIdleTime(30), 0);  // the answer: kept, not swallowed
  EXPECT_EQ(log().Starting("E Unexpected packet kept for the next read: 4.5,11,A,P,1,0,,,").size(),
            1u);
  EXPECT_EQ(link().ProcessIdleTime(30), 2);  // the switch closed the connection
  // The answer kept by the idle read is what this read returns.
  ASSERT_EQ(Read(30), 0);
  EXPECT_EQ(payload_, "late answer");
}

TEST_F(SocketCommsTest, IdleReadLeavesAPartlyArrivedPacketForTheNextRead) {
  // Only "ab" of the 4 announced payload bytes arrives before the request; "cd" follows it.
  Start(SwitchFraming::kPlain, SwitchScript().Raw("4.5,4,A,P,1,0,,,ab").Expect("A").Raw("cd"));
  ASSERT_TRUE(sw().WaitSteps(1));
  // The idle read gives up on the unfinished packet with 1 but keeps its bytes, so the later read
  // can complete it.
  EXPECT_EQ(link().ProcessIdleTime(30), 1);
  ASSERT_EQ(link().SendPacket(kRequest), 0);
  ASSERT_EQ(Read(10), 0) << link().strErrorMessage();
  EXPECT_EQ(header_, "4.5,4,A,P,1,0,,,");
  EXPECT_EQ(payload_, "abcd");
}

}  // namespace
}  // namespace qvclient
