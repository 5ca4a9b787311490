// The transport's exchanges against the simulated switch and the simulated
// PIN pad: the relay of the PIN-pad dialogue in each connection mode, the
// PIN pad's failures turned into error packets, the PIN-bypass question,
// packet encryption, and the exchange straight to the PIN pad.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_monitor.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/public_key.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/session_key.h"
#include "payment_client/link/switch_session_testing.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/connection_controller.h"
#include "payment_client/session/quorvane_comms.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_crypto.h"
#include "simulators/switch_sim.h"
#include "tests/support/peer_clock.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using sim::SwitchScript;
using std::chrono::milliseconds;

// Passed as the timeout index argument of every SendAndReceive exchange in this file; the fixture
// only forwards it and never reads it.
constexpr int32_t kAuthTimeoutIndex = 13;
// The session key and IV pair given to the connection control; switch scripts select the same pair
// with Keys(kKey, kIv) to wrap or open the packets the client exchanges with the switch.
constexpr const char* kKey = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kIv = "0F0E0D0C0B0A09080706050403020100";
// The second pair, set as the control's tx key and IV; the scripts select it for packets that end
// at the PIN pad, so the two legs of a relayed dialogue are wrapped under different keys.
constexpr const char* kTxKey = "FFEEDDCCBBAA99887766554433221100";
constexpr const char* kTxIv = "000102030405060708090A0B0C0D0E0F";

using testsupport::PeerClock;

// One decoded packet: the header the simulator parsed and the payload that follows it on the wire.
struct Packet {
  sim::SwitchHeader header;
  std::string payload;
};

// A packet that does not parse records a non-fatal failure naming the raw text, and the partly
// filled Packet is still returned, so the caller's later checks still run and report their own
// mismatches.
Packet Parse(const std::string& raw) {
  Packet p;
  EXPECT_TRUE(sim::ParsePacket(raw, &p.header, &p.payload)) << raw;
  return p;
}

// Keeps the order of the raw packets, so index 0 is the first packet the simulator received; the
// tests index the result by that order.
std::vector<Packet> ParseAll(const std::vector<std::string>& raws) {
  std::vector<Packet> all;
  for (const std::string& raw : raws) all.push_back(Parse(raw));
  return all;
}

// Builds a request (direction 'Q') whose ids default to the M1/C1 pair that SetUp logs in with;
// passing empty ids is how the enrolment check sends a packet without both ids.
std::string Request(const std::string& code, const std::string& payload = {},
                    const std::string& client = "C1", const std::string& merchant = "M1") {
  sim::SwitchHeader h;
  h.code = code;
  h.direction = 'Q';
  h.client_id = client;
  h.merchant_id = merchant;
  return sim::EncodePacket(h, payload);
}

// The header of a whole packet.
std::string HeaderOf(const std::string& raw) {
  // The header is found by subtraction: parsing yields the payload, and the header is everything
  // before the last payload.size() bytes; for example, a 40-byte packet with an 8-byte payload
  // gives its first 32 bytes.
  const Packet p = Parse(raw);
  return raw.substr(0, raw.size() - p.payload.size());
}

// Only the code is set, and the rest of the header keeps its defaults; this form serves both as
// the switch's answer and as the till's answer in a type-39 exchange.
std::string Response(const std::string& code, const std::string& payload) {
  sim::SwitchHeader h;
  h.code = code;
  return sim::EncodePacket(h, payload);
}

// The switch's answer to the error packet that reports a PIN-pad failure.
sim::SwitchOptions::Reply ApproveAfterError(const sim::SwitchHeader& h, const std::string&) {
  // Any packet other than an error packet gets an empty reply, so the delay headers forwarded
  // ahead of the error go unanswered, however many there are; only the error packet draws the
  // approval.
  if (h.code != sim::kErrorCode) return {};
  return {{Response("A", "approved")}, false};
}

// Counts the packets whose header code matches; each comparison adds 1 or 0.
int Count(const std::vector<Packet>& packets, const std::string& code) {
  int n = 0;
  for (const Packet& p : packets) n += p.header.code == code;
  return n;
}

// The tests adjust parms_ before calling Start, which reads it when the simulators are up and
// their ports are known; loop tests call TearDown and then SetUp between cases to begin each case
// from the same state.
class RelayTest : public ::testing::Test {
 protected:
  // Points the configuration at a fresh temporary folder, sends all three switch addresses to
  // loopback, and turns on the client's own PIN-pad link; the scripted control gets both key pairs
  // and is logged in with the ids that Request uses by default.
  void SetUp() override {
    testing::UseBuiltCryptoLibrary();
    parms_.strConfigFileLocation = dir_.path();
    parms_.strConfigFileName = "QvClientConfig.ini";
    parms_.strIPAddress1 = parms_.strIPAddress2 = parms_.strIPAddress3 = "127.0.0.1";
    parms_.lConnectAttempts = 1;
    parms_.lConnectTimeout = 5;
    parms_.lPingTimeout = 10;
    parms_.lAuthTransactionTimeout = 60;
    parms_.lTallomaxGeneralTimeout = 30;
    parms_.bInternalTallomaxComms = true;
    parms_.strTallomaxIPAddress = "127.0.0.1";
    parms_.lTallomaxConnectionAttempts = 1;
    parms_.lTallomaxConnectionTimeout = 5;
    control_->session_key = kKey;
    control_->init_vector = kIv;
    control_->tx_session_key = kTxKey;
    control_->tx_init_vector = kTxIv;
    control_->SetClientAsLoggedIn("M1", "C1");
  }
  void TearDown() override {
    // The steps run in a fixed order: the client stops while its simulators still exist, the owned
    // transport goes before the controller destroys its objects, and the module state is reset
    // last. A second call finds comms_ and controller_ already cleared, so it only resets the
    // state again.
    if (comms_) comms_->StopClient();
    comms_ = nullptr;
    // The per-port silence and read cost are cleared so that a port marked in one case cannot
    // affect the next case's simulator.
    clock_.silent.clear();
    clock_.cost.clear();
    responder_ = nullptr;
    own_comms_.reset();
    if (controller_) controller_->DestroyObjects();
    controller_.reset();
    sw_.reset();
    pad_.reset();
    QVClient::State() = QVClient::ModuleState{};
  }

  // The switch and the PIN pad (its application after `pad_script`), and a
  // transport connected to both.
  void Start(const SwitchScript& sw_script, sim::PinPadOptions pad = {},
             const SwitchScript& pad_script = {}) {
    // The switch waits up to 5 s for each expected packet and passes any packet received after its
    // script to responder_; it signs keys with the testing session's RSA key, key index and
    // expiry.
    sim::SwitchOptions options;
    options.expect_timeout = std::chrono::seconds(5);
    options.responder = responder_;
    options.rsa = testing::SwitchRsaKey();
    options.rsa_key_index = testing::SwitchSession::kKeyIndex;
    options.rsa_expiry = testing::SwitchSession::kExpiry;
    std::string error;
    sw_ = std::make_unique<sim::SimulatedSwitch>();
    ASSERT_TRUE(sw_->Start(options, sw_script, &error)) << error;
    // The PIN pad always runs over plain TCP and serves card_, so the answers that tests build
    // from card_ match what it sends.
    pad.transport = sim::PinPadOptions::Transport::kTcpPlain;
    pad.card = card_;
    pad_ = std::make_unique<sim::SimulatedPinPad>();
    ASSERT_TRUE(pad_->Start(pad, pad_script, &error)) << error;
    // The ports exist only once both simulators have started, so they are written here, after the
    // test's own settings and before the transport is built.
    parms_.lPort1 = parms_.lPort2 = parms_.lPort3 = sw_->Port();
    parms_.lTallomaxPortNo = pad_->Port();
    // The real controller builds its transport from parms_ and becomes the process's connection
    // control; otherwise Use installs a copy of parms_, and the scripted control backs a transport
    // the fixture owns.
    if (real_control_) {
      controller_ = std::make_shared<QvConnectionController>();
      ASSERT_EQ(controller_->CreateObjects(parms_), 0) << controller_->strErrorMessage();
      QVClient::State().oConnectionControl = controller_;
      comms_ = controller_->oComm();
    } else {
      Use(parms_);
      QVClient::State().oConnectionControl = control_;
      own_comms_ = std::make_unique<TQuorvaneComms>();
      comms_ = own_comms_.get();
    }
    // A non-zero result fails the test and shows the transport's own error message.
    ASSERT_EQ(comms_->StartClient(true, true, 1, false), 0) << comms_->strErrorMessage();
  }
  // Installs a copy of the settings and a fresh IP controller in the module state; later edits to
  // parms_ do not reach the copy, which is why the encryption test calls this again for each case.
  static void Use(const QVClientParms& parms) {
    auto copy = std::make_unique<QVClientParms>();
    parms.CopyTo(*copy);
    QVClient::State().oParms = std::move(copy);
    QVClient::State().oIPController = std::make_unique<TQvClientIPController>();
  }
  // One exchange through the transport: the answer's header and payload land in header_ and
  // payload_, and the transaction record in tx_.
  int32_t Exchange(int32_t type, const std::string& packet) {
    return comms_->SendAndReceive(type, kAuthTimeoutIndex, packet, header_, payload_, &tx_);
  }
  // The answer's parsed header.
  sim::SwitchHeader Answer() const { return Parse(header_ + payload_).header; }
  // The switch's answer ends the exchange: what it expects before it.
  static SwitchScript& EndWith(SwitchScript& script) { return script.Send("A", "approved"); }

  testsupport::TempFolder dir_;
  // Holds per-port silence and per-port read cost, keyed by the PIN pad's port, which tests set
  // only after Start has assigned that port.
  PeerClock clock_;
  QVClientParms parms_;
  // The tests compare what the switch receives with answers that a PinPadApplication builds from
  // this same card.
  sim::PinPadCard card_ = sim::PinPadCard::Example();
  std::unique_ptr<sim::SimulatedSwitch> sw_;
  std::unique_ptr<sim::SimulatedPinPad> pad_;
  std::shared_ptr<testing::ScriptedConnectionControl> control_ =
      std::make_shared<testing::ScriptedConnectionControl>();
  // With it set, Start makes the process's real controller and its transport.
  bool real_control_ = false;
  std::shared_ptr<QvConnectionController> controller_;
  // Owns the transport only in scripted mode; comms_ points either at it or at the controller's
  // transport and owns nothing.
  std::unique_ptr<TQuorvaneComms> own_comms_;
  TQuorvaneComms* comms_ = nullptr;
  // Answers what the switch receives after its script.
  std::function<sim::SwitchOptions::Reply(const sim::SwitchHeader&, const std::string&)> responder_;
  // Filled by Exchange and by TxSendAndReceive; Answer parses them again as a single packet.
  std::string header_, payload_;
  QVClientTransInfo tx_;
};

TEST_F(RelayTest, DelayAndStatusPacketsFromTheSwitchAreReadPast) {
  // The switch sends a delay header, a status packet and then the approval. The transport reads
  // past the first two, splitting "Approving,7" at the comma into the message and code 7, and
  // sends nothing back for either of them.
  Start(SwitchScript().Expect("A").Delay(2).Status("Approving,7").Send("A", "approved"));
  ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(Answer().code, "A");
  EXPECT_EQ(payload_, "approved");
  EXPECT_EQ(QVClient::gGetStatusCode(), 7);
  EXPECT_EQ(QVClient::gGetStatusMessage(), "Approving");
  EXPECT_EQ(sw_->Received().size(), 1u) << "nothing goes back to the switch";
  EXPECT_FALSE(comms_->bCommsInProgress());
  // After the exchange the in-progress flag is clear and the module timer is enabled again.
  EXPECT_TRUE(QVClient::State().frmTimerInstance->Enabled());
}

TEST_F(RelayTest, DialogueRelayedInEachConnectionMode) {
  struct Case {
    QVPARMS_TXCONNECTIONMODE mode;
    int connections, pings, disconnects;
  } cases[] = {
      // The link was open before: mode 0 pings it, then drops it after each answer.
      {QVPARMS_CM_DISCONNECTAFTERRESPONSE, 4, 1, 4},
      {QVPARMS_CM_DISCONNECTAFTERCARDENQORAUTH, 1, 0, 1},
      {QVPARMS_CM_MAINTAINCONNECTION, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    parms_.lTallomaxConnectionMode = c.mode;
    SwitchScript script;
    // Each of the four dialogue packets goes to the client as a 'Q' request, and the client must
    // relay the pad's answer with the same code before the script moves on; EndWith adds the final
    // approval.
    script.Expect("A");
    for (const char* code :
         {sim::kOpenCardCode, sim::kAddAmountCode, sim::kPreOnlineCode, sim::kCloseCardCode})
      script.Send(code, "", 'Q').Expect(code);
    Start(EndWith(script));
    // Connects the PIN-pad link by hand, using a copy of the transport's connection info, so the
    // exchange starts with the link already open.
    auto info = std::make_shared<common::TConnectionInfo>(*comms_->oPedConnectionInfo());
    ASSERT_EQ(comms_->oPedLink()->Connect(info, false, 0), 0);

    ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
    EXPECT_EQ(payload_, "approved");
    EXPECT_TRUE(sw_->Mismatches().empty()) << sw_->Mismatches().front();

    // Packet 0 at the switch is the sale request; packets 1 to 4 must be the answers that a
    // version 4.5 application computes from card_.
    const sim::PinPadApplication app(card_, "4.5");
    const std::vector<Packet> got = ParseAll(sw_->Received());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].payload, app.OpenCardAnswer());
    EXPECT_EQ(got[2].payload, app.AddAmountAnswer());
    EXPECT_EQ(got[3].payload, app.PreOnlineAnswer());
    EXPECT_EQ(got[4].payload, app.CloseCardAnswer());

    EXPECT_EQ(Count(ParseAll(pad_->Peer().Received()), sim::kPingCode), c.pings);
    EXPECT_EQ(pad_->Peer().Connections(), c.connections);
    // With no disconnects expected, a zero wait checks that none has happened so far, without
    // waiting.
    if (c.disconnects > 0)
      EXPECT_TRUE(pad_->Peer().WaitDisconnects(c.disconnects));
    else
      EXPECT_FALSE(pad_->Peer().WaitDisconnects(1, milliseconds(0)));
    // Each case ends with TearDown so the next Start builds fresh simulators; Start overwrites the
    // ports left in parms_, and the next case's mode is set before it.
    TearDown();
  }
}

TEST_F(RelayTest, WithoutTheClientsPinPadLinkOnlyKeyRequestsReachThePinPad) {
  // Without the client's own PIN-pad link, the pre-online request comes back to the caller as the
  // first exchange's answer. The public-key request in the second exchange still reaches the pad,
  // and the switch then expects an error packet reading "Unknown request".
  parms_.bInternalTallomaxComms = false;
  Start(SwitchScript()
            .Expect("A")
            .Send(sim::kPreOnlineCode, "", 'Q')
            .Expect("A")
            .Send(sim::kPublicKeyCode, "", 'Q')
            .Expect(sim::kErrorCode, "Unknown request")
            .Send("A", "approved"));
  ASSERT_EQ(Exchange(3, Request("A")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(Answer().code, sim::kPreOnlineCode) << "the dialogue packet is the caller's";
  ASSERT_EQ(Exchange(3, Request("A")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(payload_, "approved");
  EXPECT_EQ(Count(ParseAll(pad_->Peer().Received()), sim::kPublicKeyCode), 1);
  EXPECT_TRUE(sw_->Mismatches().empty()) << sw_->Mismatches().front();
}

TEST_F(RelayTest, PinPadFailuresBecomeErrorPacketsForTheSwitch) {
  // The PIN pad fails by staying silent, by sending only delay headers, or by being unreachable at
  // its address.
  enum Fault { kSilent, kDelays, kRefused };
  struct Case {
    Fault fault;
    int32_t code;  // 0: the link's own
    const char* text;
  } cases[] = {
      {kSilent, 30056, "Timed out waiting for response from Quorvane"},
      {kDelays, 30259, "Max serial or tcpip read time out has been reached"},
      {kRefused, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Resets the settings and reruns SetUp so that an encryption level or address changed in one
    // case does not carry into the next.
    parms_ = QVClientParms();
    SetUp();
    sim::PinPadOptions pad;
    SwitchScript pad_script;
    if (c.fault == kSilent) pad.faults[sim::kOpenCardCode] = {sim::PinPadFault::kSilence};
    if (c.fault == kDelays) {
      // An encrypted link: the delay headers go to the switch in clear all the same.
      parms_.lEncryptionType = QVPARMS_EC_LEVEL1;
      parms_.lMaxReadTimeout = 2;
      // After the open-card request the pad sends only delay headers; with a 2 s overall read
      // limit and each read on the pad's port costing 1 s of peer-clock time, the limit runs out
      // and gives 30259.
      pad_script.Expect(sim::kOpenCardCode).Delay(6, 20);
    }
    // Nothing answers at this address, so the error code and text are whatever the PIN-pad link
    // itself reported, read back from oPedLink below.
    if (c.fault == kRefused) parms_.strTallomaxIPAddress = "127.0.0.2";
    SwitchScript script;
    script.Expect("A").Send(sim::kOpenCardCode, "", 'Q');
    // The number of delay headers relayed to the switch is not fixed, so a responder replaces the
    // fixed Expect steps.
    if (c.fault == kDelays)
      responder_ = ApproveAfterError;  // past the delay headers, however many
    else
      script.Expect(sim::kErrorCode).Send("A", "approved");
    Start(script, pad, pad_script);
    // Set only after Start, once the pad's port is known.
    if (c.fault == kSilent) clock_.silent.insert(pad_->Port());
    if (c.fault == kDelays) clock_.cost[pad_->Port()] = std::chrono::seconds(1);

    ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
    EXPECT_EQ(payload_, "approved") << "the switch decides";
    const std::vector<Packet> got = ParseAll(sw_->Received());
    ASSERT_GE(got.size(), 2u);
    // The error packet is the last packet the switch received.
    Packet error = got.back();
    if (c.fault == kDelays) {
      // Wrapped as the open-card answer it stands for would have been.
      ASSERT_EQ(error.header.code, sim::kEncryptedCode);
      std::string clear;
      // The first two characters are the cipher prefix and comma; what follows decrypts to a whole
      // clear packet, which is parsed again.
      ASSERT_TRUE(sim::PrintableDecrypt(error.payload.substr(2), &clear));
      error = Parse(clear);
    }
    EXPECT_EQ(error.header.code, sim::kErrorCode);
    EXPECT_EQ(error.header.direction, 'P');
    EXPECT_EQ(error.header.client_id, "C1");
    EXPECT_EQ(error.header.merchant_id, "M1");
    if (c.code != 0) {
      EXPECT_EQ(error.header.error_code, c.code);
      EXPECT_EQ(error.payload, c.text);
    } else {
      EXPECT_NE(error.header.error_code, 0);
      EXPECT_EQ(error.header.error_code, comms_->oPedLink()->lErrorCode());
      EXPECT_EQ(error.payload, comms_->oPedLink()->strErrorMessage());
    }
    if (c.fault == kDelays) {
      EXPECT_EQ(got[0].header.code, sim::kEncryptedCode) << "the request went out wrapped";
      const int delays = Count(got, sim::kDelayCode);
      EXPECT_GE(delays, 1);
      // The wrapped request comes first, the error last, and only delay headers with empty
      // payloads lie between, so the packet count is the number of delays plus 2.
      EXPECT_EQ(delays + 2, static_cast<int>(got.size()));
      for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].payload, "");
    }
    TearDown();
  }
}

TEST_F(RelayTest, PinBypassQuestionGoesToTheTillAndItsAnswerToThePinPad) {
  sim::PinPadOptions pad;
  // The pad reports version 4.6 and answers pre-online with a PIN-bypass question; the first
  // exchange hands the question to the till, records the pad's version and leaves the link open.
  pad.version = "4.6";
  pad.faults[sim::kPreOnlineCode] = {sim::PinPadFault::kBypassQuestion};
  Start(SwitchScript()
            .Expect("A")
            .Send(sim::kPreOnlineCode, "", 'Q')
            .Expect(sim::kPreOnlineCode)
            .Send("A", "approved"),
        pad);
  ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(Answer().code, sim::kPinBypassCode);
  EXPECT_EQ(comms_->strPedVersion, "4.6");
  EXPECT_FALSE(pad_->Peer().WaitDisconnects(1, milliseconds(0))) << "the link stays open";

  // Type 39 carries the till's answer "1" straight to the pad without a ping, so the pad has
  // received only the pre-online request and this answer, stamped with version 4.6; the pad's
  // pre-online answer then goes to the switch.
  ASSERT_EQ(Exchange(39, Response(sim::kPinBypassCode, "1")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(payload_, "approved");
  const std::vector<Packet> at_pad = ParseAll(pad_->Peer().Received());
  ASSERT_EQ(at_pad.size(), 2u) << "no ping test for the till's answer";
  EXPECT_EQ(at_pad[1].header.code, sim::kPinBypassCode);
  EXPECT_EQ(at_pad[1].header.version, "4.6");
  const std::vector<Packet> at_switch = ParseAll(sw_->Received());
  ASSERT_EQ(at_switch.size(), 2u);
  EXPECT_EQ(at_switch[1].payload, sim::PinPadApplication(card_, "4.6").PreOnlineAnswer());
}

TEST_F(RelayTest, PinPadPacketOfAnotherKindNeverEndsTheExchange) {
  // The pad answers the open-card request with an approval-coded packet; the transport does not
  // take it as the final answer but reports error 30002 to the switch, and the switch's real
  // approval ends the exchange.
  Start(SwitchScript()
            .Expect("A")
            .Send(sim::kOpenCardCode, "", 'Q')
            .Expect(sim::kErrorCode, "Got unexpected packet from Quorvane")
            .Send("A", "approved"),
        {}, SwitchScript().Expect(sim::kOpenCardCode).Send("A", "forged approval"));
  ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(payload_, "approved");
  const std::vector<Packet> got = ParseAll(sw_->Received());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].header.error_code, 30002);
  EXPECT_TRUE(sw_->Mismatches().empty()) << sw_->Mismatches().front();
}

TEST_F(RelayTest, CloseCardFillsTheRecordOnlyWhenTheTillSettles) {
  for (bool settles : {false, true}) {
    SCOPED_TRACE(settles);
    // The record's AUC is taken from the close-card answer only when bSettlementNotByQuorvane is
    // set; tx_ is reset before each case so the first case cannot leave a value behind.
    parms_.bSettlementNotByQuorvane = settles;
    tx_ = QVClientTransInfo();
    Start(SwitchScript()
              .Expect("A")
              .Send(sim::kCloseCardCode, "", 'Q')
              .Expect(sim::kCloseCardCode)
              .Send("A", "approved"));
    ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
    EXPECT_EQ(tx_.strEmvAuc, settles ? card_.auc : "");
    TearDown();
    SetUp();
  }
}

TEST_F(RelayTest, EncryptionFollowsTheLevelAndTheSecureLink) {
  struct Case {
    QVPARMS_ENCRYPTION level;
    bool secure;
    const char* cipher;  // null: in clear
  } cases[] = {
      {QVPARMS_EC_NONE, false, nullptr}, {QVPARMS_EC_LEVEL1, false, "3"},
      {QVPARMS_EC_LEVEL2, false, "4"},   {QVPARMS_EC_LEVEL3, false, "9"},
      {QVPARMS_EC_NONE, true, "9"},      {QVPARMS_EC_LEVEL1, true, "9"},
  };
  // No simulators run here: each case installs its settings with Use and builds its own transport,
  // which the scripted control supplies with keys.
  QVClient::State().oConnectionControl = control_;
  const std::string request = Request("A", "sale");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.secure ? " secure" : ""));
    parms_.lEncryptionType = c.level;
    Use(parms_);
    TQuorvaneComms comms;
    comms.bSecureConnection = c.secure;
    std::string wire;
    ASSERT_EQ(comms.EncryptPacket(request, wire, 3, false), 0) << comms.strErrorMessage();
    const Packet p = Parse(wire);
    if (!c.cipher) {
      EXPECT_EQ(wire, request);
    } else {
      EXPECT_EQ(p.header.code, sim::kEncryptedCode);
      EXPECT_EQ(p.payload.substr(0, 2), std::string(c.cipher) + ",");
      EXPECT_EQ(p.header.client_id, "") << "the ids are inside";
    }
    // The switch's answers open by the configured level.
    std::string header, payload;
    int32_t type = 0;
    // Decrypting the wire's own header and payload must give back the original request and type 3,
    // both when the packet was left in clear and when it was wrapped.
    ASSERT_EQ(comms.DecryptPacket(HeaderOf(wire), p.payload, header, payload, type), 0)
        << comms.strErrorMessage();
    EXPECT_EQ(header + payload, request);
    EXPECT_EQ(type, 3);

    // Error, encrypted, session-key and PIN-pad key packets always go in clear.
    for (int32_t clear_type : {7, 23, 25, 63}) {
      ASSERT_EQ(comms.EncryptPacket(request, wire, clear_type, false), 0);
      EXPECT_EQ(wire, request) << clear_type;
    }
  }

  // The key enrolment's request: the ids stay readable and the level becomes 2.
  parms_.lEncryptionType = QVPARMS_EC_LEVEL1;
  Use(parms_);
  TQuorvaneComms comms;
  std::string wire;
  // Type 24 with both ids gives the "K," prefix and keeps the ids in the header, and as a side
  // effect it raises the installed level from 1 to 2.
  ASSERT_EQ(comms.EncryptPacket(Request(sim::kPublicKeyCode), wire, 24, false), 0);
  const Packet enrol = Parse(wire);
  EXPECT_EQ(enrol.payload.substr(0, 2), "K,");
  EXPECT_EQ(enrol.header.client_id, "C1");
  EXPECT_EQ(enrol.header.merchant_id, "M1");
  EXPECT_EQ(QVClient::State().oParms->lEncryptionType, QVPARMS_EC_LEVEL2);
  // Without both ids the packet takes the "4," prefix, from the level 2 that the call above
  // installed.
  ASSERT_EQ(comms.EncryptPacket(Request(sim::kPublicKeyCode, "", ""), wire, 24, false), 0);
  EXPECT_EQ(Parse(wire).payload.substr(0, 2), "4,") << "without both ids: the link's level";

  // An answer wrapped at level 3 does not open at level 2, whatever its code says.
  const std::string inner = Response("A", "approved");
  // Wrapped with the "9," prefix under the session pair; decrypting it at level 2 returns 1 with
  // error 30068.
  const std::string wrapped = "9," + sim::AesOfbEncrypt(kKey, kIv, inner);
  std::string header, payload;
  int32_t type = 0;
  EXPECT_EQ(comms.DecryptPacket(HeaderOf(Response(sim::kEncryptedCode, wrapped)), wrapped, header,
                                payload, type),
            1);
  EXPECT_EQ(comms.lErrorCode(), 30068);
}

TEST_F(RelayTest, PinPadsOwnCipherPassesThroughUnopened) {
  // The switch's script changes key pairs between steps: the session pair for its own packets, the
  // tx pair for the open-card packet wrapped with prefix 4 for the pad. The client forwards that
  // packet so that the pad receives it with the "S," prefix and opens it with the tx pair.
  parms_.lEncryptionType = QVPARMS_EC_LEVEL3;
  Start(SwitchScript()
            .Keys(kKey, kIv)
            .Expect("A")
            .Keys(kTxKey, kTxIv)
            .Wrap(4)
            .Send(sim::kOpenCardCode, "", 'Q')
            .Keys(kKey, kIv)
            .Expect(sim::kOpenCardCode, "opened on the PIN pad")
            .Wrap(3)
            .Send("A", "approved"),
        {},
        SwitchScript()
            .Keys(kTxKey, kTxIv)
            .Expect(sim::kOpenCardCode)
            .Send(sim::kOpenCardCode, "opened on the PIN pad"));
  ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(payload_, "approved");
  const Packet at_pad = Parse(pad_->Peer().Received().at(0));
  EXPECT_EQ(at_pad.header.code, sim::kEncryptedCode);
  EXPECT_EQ(at_pad.payload.substr(0, 2), "S,");
  EXPECT_TRUE(sw_->Mismatches().empty()) << sw_->Mismatches().front();
  EXPECT_TRUE(pad_->Peer().Mismatches().empty()) << pad_->Peer().Mismatches().front();
}

TEST_F(RelayTest, StraightToThePinPad) {
  // The pad is reached directly through TxSendAndReceive with an empty switch script. The first
  // request goes wrapped under the tx pair; the pad's delay and "Insert card,5" status are read
  // past, with code 5 kept, and its answer comes back wrapped at level 3.
  parms_.lE2EEMode = QVPARMS_E2EE_PRINTPANINOFFLINEMODE;
  Start(SwitchScript(), {},
        SwitchScript()
            .Keys(kTxKey, kTxIv)
            .Expect(sim::kOpenCardCode, "card please")
            .Delay(2)
            .Status("Insert card,5")
            .Wrap(3)
            .Send(sim::kOpenCardCode, "read")
            .Wrap(0)
            .Expect(sim::kStartTransactionCode, "start")
            .Send(sim::kStartTransactionCode, "A,15")
            .Expect(sim::kPinBypassCode)
            .Send(sim::kPinBypassCode, "", 'Q'));
  // The same general timeout index serves all three direct exchanges.
  const int32_t general = TQuorvaneComms::kTallomaxGeneralTimeoutIndex;
  ASSERT_EQ(comms_->TxSendAndReceive(general, Request(sim::kOpenCardCode, "card please"), header_,
                                     payload_),
            0)
      << comms_->strErrorMessage();
  EXPECT_EQ(Answer().code, sim::kOpenCardCode);
  EXPECT_EQ(payload_, "read");
  EXPECT_EQ(QVClient::gGetStatusCode(), 5);
  ASSERT_EQ(comms_->TxSendAndReceive(general, Request(sim::kStartTransactionCode, "start"), header_,
                                     payload_),
            0)
      << comms_->strErrorMessage();
  EXPECT_EQ(payload_, "A,15");
  // The pad answers the PIN-bypass request with a 'Q' packet; the link is dropped after each of
  // the first two answers but stays open after this one.
  ASSERT_EQ(comms_->TxSendAndReceive(general, Request(sim::kPinBypassCode), header_, payload_), 0);
  EXPECT_EQ(Answer().code, sim::kPinBypassCode);

  const std::vector<Packet> at_pad = ParseAll(pad_->Peer().Received());
  ASSERT_EQ(at_pad.size(), 3u);
  EXPECT_EQ(at_pad[0].header.code, sim::kEncryptedCode);
  EXPECT_EQ(at_pad[0].payload.substr(0, 2), "S,");
  EXPECT_EQ(at_pad[1].header.code, sim::kStartTransactionCode) << "in clear";
  EXPECT_TRUE(pad_->Peer().Mismatches().empty()) << pad_->Peer().Mismatches().front();
  EXPECT_TRUE(pad_->Peer().WaitDisconnects(2)) << "dropped after each answer";
  EXPECT_FALSE(pad_->Peer().WaitDisconnects(3, milliseconds(0))) << "but not after a 39";
  EXPECT_FALSE(comms_->bCommsInProgress());
}

TEST_F(RelayTest, StraightToThePinPadTimesOut) {
  struct Case {
    bool delays;
    int32_t code;
  } cases[] = {{false, 30056}, {true, 30259}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Without an overall limit the link's own read time-out ends the wait.
    parms_.lMaxReadTimeout = c.delays ? 2 : 0;
    SwitchScript pad_script;
    pad_script.Expect(sim::kOpenCardCode);
    if (c.delays) pad_script.Delay(6, 20);
    Start(SwitchScript(), {}, pad_script);
    if (c.delays)
      clock_.cost[pad_->Port()] = std::chrono::seconds(1);
    else
      clock_.silent.insert(pad_->Port());
    EXPECT_EQ(comms_->TxSendAndReceive(TQuorvaneComms::kTallomaxGeneralTimeoutIndex,
                                       Request(sim::kOpenCardCode), header_, payload_),
              1);
    EXPECT_EQ(comms_->lErrorCode(), c.code) << comms_->strErrorMessage();
    EXPECT_TRUE(pad_->Peer().WaitDisconnects(1));
    TearDown();
    SetUp();
  }
}

TEST_F(RelayTest, SwitchThatDropsTheLinkClosesTheExchange) {
  real_control_ = true;
  // With the real controller, the switch drops the link either before any request, once its script
  // is done, or just after receiving the request; both paths must give 30001 with the
  // closed-connection text, a clear in-progress flag and an enabled timer.
  for (bool before_request : {true, false}) {
    SCOPED_TRACE(before_request);
    SwitchScript script;
    if (!before_request) script.Expect("A");
    Start(script.Drop());
    if (before_request) {
      // Waits until the drop has happened, so the request meets a link that is already closed.
      ASSERT_TRUE(sw_->WaitScriptDone());
    }
    EXPECT_EQ(controller_->SendAndReceive(3, kAuthTimeoutIndex, Request("A"), header_, payload_,
                                          false, &tx_),
              1);
    EXPECT_EQ(controller_->lErrorCode(), 30001);
    EXPECT_EQ(controller_->strErrorMessage(), "Connection to Quorvane closed");
    EXPECT_FALSE(comms_->bCommsInProgress());
    EXPECT_TRUE(QVClient::State().frmTimerInstance->Enabled());
    TearDown();
    SetUp();
    real_control_ = true;
  }
}

TEST_F(RelayTest, OneExchangeAtATime) {
  real_control_ = true;
  // Each request's payload comes back as its answer.
  responder_ = [](const sim::SwitchHeader& h, const std::string& payload) {
    return sim::SwitchOptions::Reply{{Response(h.code, payload)}, false};
  };
  Start(SwitchScript());
  std::atomic<int> wrong{0};
  auto exchanges = [&](const std::string& who) {
    for (int i = 0; i < 20; ++i) {
      const std::string mine = who + std::to_string(i);
      std::string header, payload;
      if (controller_->SendAndReceive(3, kAuthTimeoutIndex, Request("A", mine), header, payload,
                                      false, nullptr) != 0 ||
          payload != mine)
        ++wrong;
    }
  };
  std::thread other(exchanges, "other");
  exchanges("main");
  other.join();
  EXPECT_EQ(wrong, 0);
  // Two threads of 20 exchanges each: 40 packets at the switch means none was lost or sent twice
  // while the exchanges were serialised.
  EXPECT_EQ(sw_->Received().size(), 40u);

  // An exchange started from the event pump while one waits fails at once.
  int32_t nested = -1;
  std::string nested_text;
  // The hook runs while the first exchange waits in the event pump; the -1 sentinel makes it
  // attempt the nested exchange only once, and the previous hook is restored afterwards.
  platform::PumpHook previous = platform::SetPumpHook([&] {
    if (nested != -1) return;
    std::string header, payload;
    nested = controller_->SendAndReceive(3, kAuthTimeoutIndex, Request("A", "nested"), header,
                                         payload, false, nullptr);
    nested_text = controller_->strErrorMessage();
  });
  const int32_t first = controller_->SendAndReceive(3, kAuthTimeoutIndex, Request("A", "first"),
                                                    header_, payload_, false, nullptr);
  platform::SetPumpHook(previous);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(payload_, "first");
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(nested_text,
            "TQVConnectionControl.SendAndReceive() Failed - Exchange already in progress");
}

TEST_F(RelayTest, EncryptedStatusWhileIdleIsConsumedByTheIdleRead) {
  parms_.lEncryptionType = QVPARMS_EC_LEVEL3;
  // The wrapped idle status follows the Keys and Wrap steps, so after three steps it is on the
  // wire before any request; CheckConnection reads it while idle, and the exchange afterwards does
  // not report its code 9.
  Start(SwitchScript().Keys(kKey, kIv).Wrap(3).Status("Idle,9").Expect("A").Send("A", "approved"));
  ASSERT_TRUE(sw_->WaitSteps(3));
  comms_->CheckConnection();
  ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(payload_, "approved");
  EXPECT_EQ(QVClient::gGetStatusCode(), 0) << "the status was not kept for the exchange";
}

TEST_F(RelayTest, KeyRequestsRunThroughTheController) {
  // Key requests go through the real controller: the key file receives the switch's public key and
  // key index, and the session key pair is then sent under that key, with the switch script
  // checking each step.
  real_control_ = true;
  parms_.lPublicKeyTimeout = 30;
  parms_.lSessionKeyTimeout = 30;
  Start(SwitchScript().PublicKey().SessionKey(" A "));
  TQvEncryptionKeyFile key_file;
  TQVClientPublicKey public_key;
  ASSERT_EQ(public_key.GetPublicKey(key_file, false, "", "", false), 0)
      << public_key.strErrorMessage();
  EXPECT_EQ(key_file.strKey, testing::SwitchRsaKey().public_hex);
  EXPECT_EQ(key_file.lKeyIndex, testing::SwitchSession::kKeyIndex);
  TQVClientSessionKey session_key;
  ASSERT_EQ(session_key.SendSessionKey(key_file.strKey, kKey, kIv, key_file.lKeyIndex, false), 0)
      << session_key.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_TRUE(sw_->Mismatches().empty()) << sw_->Mismatches().front();
}

}  // namespace
}  // namespace qvclient
