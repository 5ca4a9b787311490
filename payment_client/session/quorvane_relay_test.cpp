// The transport's exchanges against the simulated switch and the simulated
// PIN pad: the relay of the PIN-pad dialogue in each connection mode, the
// PIN pad's failures turned into error packets, the PIN-bypass question,
// packet encryption, and the exchange straight to the PIN pad.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_monitor.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/switch_session_testing.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/quorvane_comms.h"
#include "platform/clock.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using sim::SwitchScript;
using std::chrono::milliseconds;

constexpr int32_t kAuthTimeoutIndex = 13;
constexpr const char* kKey = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kIv = "0F0E0D0C0B0A09080706050403020100";
constexpr const char* kTxKey = "FFEEDDCCBBAA99887766554433221100";
constexpr const char* kTxIv = "000102030405060708090A0B0C0D0E0F";

// A fake clock for exchanges with peers on other threads. A poll that finds
// nothing waits (boundedly, in real time) for the peer's packet, except on a
// connection to a silent peer, where the fake time moves on at once; each
// packet from a slow peer moves the fake time on by its cost.
class PeerClock final : public platform::Clock {
 public:
  PeerClock()
      : mono_(platform::GetClock().Now()),
        wall_(platform::GetClock().WallNow()),
        previous_(&platform::GetClock()) {
    platform::SetClock(this);
  }
  ~PeerClock() override { platform::SetClock(previous_ == this ? nullptr : previous_); }

  platform::MonoClock::time_point Now() override {
    std::lock_guard lock(mutex_);
    return mono_;
  }
  platform::WallClock::time_point WallNow() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void SleepFor(platform::Millis d) override { Advance(d); }
  int Poll(pollfd* fds, nfds_t count, platform::Millis timeout) override {
    int n = ::poll(fds, count, 0);
    const uint16_t port = count > 0 ? PeerPort(fds[0].fd) : 0;
    if (n == 0 && count > 0 && silent.count(port) == 0) n = ::poll(fds, count, 5000);
    if (n == 0) Advance(timeout);
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
      if (auto it = cost.find(port); it != cost.end()) Advance(it->second);
    }
    return n;
  }
  void Advance(platform::Millis d) {
    std::lock_guard lock(mutex_);
    mono_ += d;
    wall_ += d;
  }

  // Set before the exchanges start.
  std::set<uint16_t> silent;
  std::map<uint16_t, platform::Millis> cost;

 private:
  static uint16_t PeerPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
  }

  std::mutex mutex_;
  platform::MonoClock::time_point mono_;
  platform::WallClock::time_point wall_;
  platform::Clock* previous_;
};

struct Packet {
  sim::SwitchHeader header;
  std::string payload;
};

Packet Parse(const std::string& raw) {
  Packet p;
  EXPECT_TRUE(sim::ParsePacket(raw, &p.header, &p.payload)) << raw;
  return p;
}

std::vector<Packet> ParseAll(const std::vector<std::string>& raws) {
  std::vector<Packet> all;
  for (const std::string& raw : raws) all.push_back(Parse(raw));
  return all;
}

std::string Request(const std::string& code, const std::string& payload = {}) {
  sim::SwitchHeader h;
  h.code = code;
  h.direction = 'Q';
  h.client_id = "C1";
  h.merchant_id = "M1";
  return sim::EncodePacket(h, payload);
}

class RelayTest : public ::testing::Test {
 protected:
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
    if (comms_) comms_->StopClient();
    comms_.reset();
    sw_.reset();
    pad_.reset();
    QVClient::State() = QVClient::ModuleState{};
  }

  // The switch and the PIN pad (its application after `pad_script`), and a
  // transport connected to both.
  void Start(const SwitchScript& sw_script, sim::PinPadOptions pad = {},
             const SwitchScript& pad_script = {}) {
    sim::SwitchOptions options;
    options.expect_timeout = std::chrono::seconds(5);
    std::string error;
    sw_ = std::make_unique<sim::SimulatedSwitch>();
    ASSERT_TRUE(sw_->Start(options, sw_script, &error)) << error;
    pad.transport = sim::PinPadOptions::Transport::kTcpPlain;
    pad.card = card_;
    pad_ = std::make_unique<sim::SimulatedPinPad>();
    ASSERT_TRUE(pad_->Start(pad, pad_script, &error)) << error;
    parms_.lPort1 = parms_.lPort2 = parms_.lPort3 = sw_->Port();
    parms_.lTallomaxPortNo = pad_->Port();
    Use(parms_);
    QVClient::State().oConnectionControl = control_;
    comms_ = std::make_unique<TQuorvaneComms>();
    ASSERT_EQ(comms_->StartClient(true, true, 1, false), 0) << comms_->strErrorMessage();
  }
  static void Use(const QVClientParms& parms) {
    auto copy = std::make_unique<QVClientParms>();
    parms.CopyTo(*copy);
    QVClient::State().oParms = std::move(copy);
    QVClient::State().oIPController = std::make_unique<TQvClientIPController>();
  }
  int32_t Exchange(int32_t type, const std::string& packet) {
    return comms_->SendAndReceive(type, kAuthTimeoutIndex, packet, header_, payload_, &tx_);
  }
  // The answer's parsed header.
  sim::SwitchHeader Answer() const { return Parse(header_ + payload_).header; }
  // The switch's answer ends the exchange: what it expects before it.
  static SwitchScript& EndWith(SwitchScript& script) { return script.Send("A", "approved"); }

  testsupport::TempFolder dir_;
  PeerClock clock_;
  QVClientParms parms_;
  sim::PinPadCard card_ = sim::PinPadCard::Example();
  std::unique_ptr<sim::SimulatedSwitch> sw_;
  std::unique_ptr<sim::SimulatedPinPad> pad_;
  std::shared_ptr<testing::ScriptedConnectionControl> control_ =
      std::make_shared<testing::ScriptedConnectionControl>();
  std::unique_ptr<TQuorvaneComms> comms_;
  std::string header_, payload_;
  QVClientTransInfo tx_;
};

TEST_F(RelayTest, DelayAndStatusPacketsFromTheSwitchAreReadPast) {
  Start(SwitchScript().Expect("A").Delay(2).Status("Approving,7").Send("A", "approved"));
  ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
  EXPECT_EQ(Answer().code, "A");
  EXPECT_EQ(payload_, "approved");
  EXPECT_EQ(QVClient::gGetStatusCode(), 7);
  EXPECT_EQ(QVClient::gGetStatusMessage(), "Approving");
  EXPECT_EQ(sw_->Received().size(), 1u) << "nothing goes back to the switch";
  EXPECT_FALSE(comms_->bCommsInProgress());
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
    script.Expect("A");
    for (const char* code :
         {sim::kOpenCardCode, sim::kAddAmountCode, sim::kPreOnlineCode, sim::kCloseCardCode})
      script.Send(code, "", 'Q').Expect(code);
    Start(EndWith(script));
    auto info = std::make_shared<common::TConnectionInfo>(*comms_->oPedConnectionInfo());
    ASSERT_EQ(comms_->oPedLink()->Connect(info, false, 0), 0);

    ASSERT_EQ(Exchange(3, Request("A", "sale")), 0) << comms_->strErrorMessage();
    EXPECT_EQ(payload_, "approved");
    EXPECT_TRUE(sw_->Mismatches().empty()) << sw_->Mismatches().front();

    const sim::PinPadApplication app(card_, "4.5");
    const std::vector<Packet> got = ParseAll(sw_->Received());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].payload, app.OpenCardAnswer());
    EXPECT_EQ(got[2].payload, app.AddAmountAnswer());
    EXPECT_EQ(got[3].payload, app.PreOnlineAnswer());
    EXPECT_EQ(got[4].payload, app.CloseCardAnswer());

    int pings = 0;
    for (const Packet& p : ParseAll(pad_->Peer().Received())) pings += p.header.code == "P";
    EXPECT_EQ(pings, c.pings);
    EXPECT_EQ(pad_->Peer().Connections(), c.connections);
    if (c.disconnects > 0)
      EXPECT_TRUE(pad_->Peer().WaitDisconnects(c.disconnects));
    else
      EXPECT_FALSE(pad_->Peer().WaitDisconnects(1, milliseconds(0)));
    TearDown();
  }
}

}  // namespace
}  // namespace qvclient
