/*
 * Drives the payment client's serial and socket links against a simulated PIN pad. The first suite
 * sends one scripted packet over the serial link mapped as COM4. The second runs a fixed dialogue
 * for each transport and protocol version and checks every answer's header and payload. The third
 * injects faults for chosen request codes over plain TCP. Headers are comma-separated: version,
 * payload length, code, Q or P, then two numbers, the second holding an error code (2601 in the
 * fault test), and two more fields.
 */
#include "platform/serial_port.h"
#include "simulators/pinpad_sim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/connection_info.h"
#include "payment_client/link/serial_comms.h"
#include "payment_client/link/socket_comms.h"

namespace qvclient {
namespace {

// The payment client's serial link talks to the device on COM4: a packet and
// its acknowledgement each way, payloads with blanks among them.
class SimulatedPinPadTest : public ::testing::TestWithParam<const char*> {};

// The script's Expect("A", request) checks that the pad receives exactly the parameter payload,
// blanks and commas included.
TEST_P(SimulatedPinPadTest, SerialLinkExchangesFramesWithTheDevice) {
  const std::string request = GetParam();
  sim::SimulatedPinPad pad;
  std::string error;
  ASSERT_TRUE(pad.Start(sim::SwitchScript().Expect("A", request).Send("A", "answer"), &error))
      << error;
  // Maps the name COM4 onto the simulator's device for the serial link; the last line maps it back
  // to "".
  platform::MapSerialDevice("COM4", pad.Device());

  auto info = std::make_shared<common::TConnectionInfo>();
  info->strComPort = "COM4";
  info->lBaudRate = 9600;
  info->lParity = common::TConnectionInfo::kParityNone;
  info->lDatabits = common::TConnectionInfo::kDatabits8;
  info->lStopbit = common::TConnectionInfo::kStopbitsOne;
  info->lFlowControl = common::TConnectionInfo::kFlowNone;
  info->lConnectionAttempts = 1;
  info->lAckTimeout = 5;
  info->lSendAttempts = 3;
  info->lReadAttempts = 3;

  TQVClientSerialComms link;
  ASSERT_EQ(link.Connect(info, false, 0), 0) << link.strErrorMessage();
  // The length field comes from request.size(), so a payload such as "a , b" with commas still has
  // the right length.
  ASSERT_EQ(link.SendPacket("4.5," + std::to_string(request.size()) + ",A,Q,1,0,C1,M1," + request),
            0)
      << link.strErrorMessage();
  std::string header, payload;
  ASSERT_EQ(link.ReadPacket(10, header, payload, false, false, false), 0) << link.strErrorMessage();
  EXPECT_NE(payload.find("answer"), std::string::npos) << header << payload;
  ASSERT_TRUE(pad.Peer().WaitScriptDone());
  EXPECT_TRUE(pad.Peer().Mismatches().empty()) << pad.Peer().Mismatches().front();
  // The pad sent one frame, the scripted answer.
  EXPECT_EQ(pad.Peer().FramesSent(), 1);
  EXPECT_EQ(link.Disconnect(), 0);
  pad.Stop();
  platform::MapSerialDevice("COM4", "");
}

INSTANTIATE_TEST_SUITE_P(Payloads, SimulatedPinPadTest,
                         ::testing::Values("hello", "open card", " leading", "a , b"));

}  // namespace
}  // namespace qvclient

namespace qvclient {
namespace {

using Transport = sim::PinPadOptions::Transport;

sim::PinPadCard Card() {
  return sim::PinPadCard::Example();
}

constexpr const char* kPreOnline =
    "F,N,A,22,1234567890ABCDEF,5800,0001,12345678,0000008000,00,06010A03A00000,A0000000031010,"
    "A0000000031010,008C,80,1F0302,D,4761739001010010=2212,5000";

struct Exchange {
  const char* code;
  const char* request;
  std::string answer;
};

std::vector<Exchange> Dialogue(const std::string& version) {
  std::string pre_online = kPreOnline;
  // Versions compare as strings, which orders "4.4", "4.5" and "4.6" correctly because they are
  // the same length. For "4.6" both appends apply, adding four fields and then one more empty one.
  if (version >= "4.5") pre_online += ",E0B8C8,,,";
  if (version >= "4.6") pre_online += ",";
  return {
      {"c", "0,K,A,GBP,826,2,1000,N",
       "D,4761739001010010,4761739001010010=2212,A0000000031010,VISA CREDIT,Visa Credit,N"},
      {"a", "0,K,N,A,1000,0,,GBP,826,2,20250203090507",
       "D,D,4761739001010010,4761739001010010=2212,A0000000031010,VISA CREDIT,Visa Credit,"
       "SMITH/JOHN,01,,2212,,,826"},
      {"q", "0,5000,1", pre_online},
      {"f", "0,A,0",
       "A,00,1000,00,250203,1234567890ABCDEF,5800,0001,12345678,0000008000,06010A03A00000,FF00,"
       "80,1F0302,A0000000031010,A0000000031010,008C,E800,22,E0B8C8,0000000000,F000000000,"
       "F000000000,N,D,4761739001010010=2212"},
      {".", "GBP,826,2,1000,open card", "A,15"},
  };
}

// Example: Request("q", "0") gives "4.5,1,q,Q,1,0,,,0". The version is always 4.5, while answers
// carry the pad's own version.
std::string Request(const std::string& code, const std::string& payload, char direction = 'Q') {
  return "4.5," + std::to_string(payload.size()) + "," + code + "," + direction + ",1,0,,," +
         payload;
}

class PinPadDialogueTest : public ::testing::TestWithParam<std::tuple<Transport, const char*>> {
 protected:
  // Stops the pad and unmaps COM5 even when an assertion ended the test early.
  void TearDown() override {
    pad_.Stop();
    platform::MapSerialDevice("COM5", "");
  }
  std::unique_ptr<SwitchLink> Link(Transport transport) {
    auto info = std::make_shared<common::TConnectionInfo>();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    info->lAckTimeout = 5;
    info->lSendAttempts = 3;
    info->lReadAttempts = 3;
    std::unique_ptr<SwitchLink> link;
    // The pseudo-terminal runs over the serial link on COM5; both TCP transports use the socket
    // link, with bIpToSerial set only for kTcpIpToSerial.
    if (transport == Transport::kPseudoTerminal) {
      platform::MapSerialDevice("COM5", pad_.Device());
      info->strComPort = "COM5";
      info->lBaudRate = 9600;
      info->lParity = common::TConnectionInfo::kParityNone;
      info->lDatabits = common::TConnectionInfo::kDatabits8;
      link = std::make_unique<TQVClientSerialComms>();
    } else {
      info->strIPAddress1 = "127.0.0.1";
      info->lIPPortNo1 = pad_.Port();
      info->bIpToSerial = transport == Transport::kTcpIpToSerial;
      link = std::make_unique<TQVClientSocketComms>();
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(link->Connect(info, false, 0), 0) << link->strErrorMessage();
    return link;
  }
  void Ask(SwitchLink& link, const std::string& code, const std::string& payload,
           char direction = 'Q') {
    ASSERT_EQ(link.SendPacket(Request(code, payload, direction)), 0) << link.strErrorMessage();
    ASSERT_EQ(link.ReadPacket(5, header_, payload_, false, false, false), 0)
        << link.strErrorMessage();
  }

  sim::SimulatedPinPad pad_;
  std::string header_, payload_;
};

TEST_P(PinPadDialogueTest, AnswersFromTheCardForItsVersion) {
  const auto [transport, version] = GetParam();
  sim::PinPadOptions options;
  options.transport = transport;
  options.version = version;
  options.card = Card();
  std::string error;
  ASSERT_TRUE(pad_.Start(options, {}, &error)) << error;
  std::unique_ptr<SwitchLink> link = Link(transport);
  for (const Exchange& e : Dialogue(version)) {
    Ask(*link, e.code, e.request);
    // The answer echoes the request code with direction P, the pad's version and the answer's own
    // length.
    EXPECT_EQ(header_, std::string(version) + "," + std::to_string(e.answer.size()) + "," + e.code +
                           ",P,1,0,,,");
    EXPECT_EQ(payload_, e.answer) << e.code;
    // Over TCP a client may also connect for each packet.
    if (transport != Transport::kPseudoTerminal) {
      link->Disconnect();
      link = Link(transport);
    }
  }
  // After the "y" answer the pad repeats the answer to "q", the third entry in the dialogue.
  Ask(*link, "y", "A", 'P');  // the till's PIN-bypass answer: the pre-online answer follows
  EXPECT_EQ(payload_, Dialogue(version)[2].answer);
  Ask(*link, "A", "not for a PIN pad");
  // find(',', 4) skips the "4.x," version and lands on the comma after the length:
  // "4.5,0,E,P,1,1,,," gives ",E,P,1,1,,,".
  EXPECT_EQ(header_.substr(header_.find(',', 4)), ",E,P,1,1,,,");
  // Seven requests: the five in the dialogue, the "y" answer and the "A" request.
  EXPECT_EQ(pad_.Peer().Received().size(), 7u);
  EXPECT_TRUE(pad_.Peer().Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(TransportsAndVersions, PinPadDialogueTest,
                         ::testing::Combine(::testing::Values(Transport::kTcpPlain,
                                                              Transport::kTcpIpToSerial,
                                                              Transport::kPseudoTerminal),
                                            ::testing::Values("4.4", "4.5", "4.6")));

// Faults are keyed by request code and each is used once; kError carries 2601 into the answer
// header.
TEST(PinPadFaultTest, FaultsForAChosenRequest) {
  sim::PinPadOptions options;
  options.transport = Transport::kTcpPlain;
  options.card = Card();
  options.faults["q"] = {sim::PinPadFault::kBypassQuestion};
  options.faults["c"] = {sim::PinPadFault::kStatus};
  options.faults["a"] = {sim::PinPadFault::kError, 2601};
  options.faults["f"] = {sim::PinPadFault::kDrop};
  sim::SimulatedPinPad pad;
  std::string error;
  ASSERT_TRUE(pad.Start(options, {}, &error)) << error;
  auto info = std::make_shared<common::TConnectionInfo>();
  info->strIPAddress1 = "127.0.0.1";
  info->lIPPortNo1 = pad.Port();
  info->lConnectionAttempts = 1;
  info->lConnectTimeout = 5;
  TQVClientSocketComms link;
  ASSERT_EQ(link.Connect(info, false, 0), 0) << link.strErrorMessage();
  std::string header, payload;
  auto ask = [&](const std::string& code) {
    EXPECT_EQ(link.SendPacket(Request(code, "0")), 0);
    return link.ReadPacket(5, header, payload, false, false, false);
  };
  ASSERT_EQ(ask("q"), 0);
  EXPECT_EQ(header, "4.5,0,y,Q,1,0,,,") << "the PIN-bypass question";
  ASSERT_EQ(ask("c"), 0);
  // kStatus sends a 13-byte "n" packet before the real "c" answer, which needs a second
  // ReadPacket.
  EXPECT_EQ(header, "4.5,13,n,P,1,0,,,") << "a status packet first";
  ASSERT_EQ(link.ReadPacket(5, header, payload, false, false, false), 0);
  EXPECT_EQ(header.substr(0, 8), "4.5,81,c");
  ASSERT_EQ(ask("a"), 0);
  EXPECT_EQ(header, "4.5,15,E,P,1,2601,,,");
  ASSERT_EQ(ask("q"), 0) << "a fault is used once";
  EXPECT_EQ(header.substr(0, 9), "4.5,157,q");
  // kDrop makes the pad disconnect, so the read fails, and WaitDisconnects confirms the pad saw
  // one disconnect.
  EXPECT_NE(ask("f"), 0) << "dropped";
  EXPECT_TRUE(pad.Peer().WaitDisconnects(1));
  pad.Stop();
}

}  // namespace
}  // namespace qvclient
