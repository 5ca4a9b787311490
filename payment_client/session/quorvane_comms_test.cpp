/*
 * Drives the Quorvane transport through the process's connection controller against a simulated
 * switch on loopback ports, a pseudo-terminal, or addresses where nothing listens. Each test sets
 * parms_ first, because Create builds a controller from a copy of them and installs it, together
 * with a packet-counting log, in the module's shared state. AnsweringClock takes over the platform
 * clock so that the connection monitor ticks only when a test calls Tick. PacketCounts, fed by the
 * log's masker, tells the clock when the switch still owes a reply and tells the tests how many
 * pings went out. TearDown releases the controller, stops the switch and clears the shared module
 * state, so no controller, log or timer carries over to the next test.
 */
#include "payment_client/session/quorvane_comms.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_monitor.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/serial_comms.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/session/connection_controller.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_port.h"
#include "simulators/switch_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using common::TConnectionInfo;
using sim::SwitchScript;

// A fake clock whose polls find nothing at once and move time on, except
// while the peer owes an answer: then a poll waits (boundedly) for it.
class AnsweringClock final : public platform::FakeClock {
 public:
  // The clock in use is captured before this one is installed, and wall time starts from its
  // reading, so timestamps carry on from real time.
  AnsweringClock() : previous_(&platform::GetClock()) {
    SetWall(previous_->WallNow());
    platform::SetClock(this);
  }
  // Puts back the clock that was in use before. If that was this same object, the setting is
  // cleared instead, so no destroyed clock stays installed.
  ~AnsweringClock() override { platform::SetClock(previous_ == this ? nullptr : previous_); }

  // Link waits run against the real descriptors, but idle time is faked. For example, a 10 s read
  // with nothing due finds nothing on its zero-timeout poll, and the clock jumps 10 s at once.
  int Poll(pollfd* fds, nfds_t count, platform::Millis timeout) override {
    int n = ::poll(fds, count, 0);
    // The blocking wait happens only while a reply is owed. It is capped at 5 s, so the simulator
    // thread's answer lands before the link decides that it timed out.
    if (n == 0 && count > 0 && answer_due && answer_due()) n = ::poll(fds, count, 5000);
    if (n == 0) Advance(timeout);
    return n;
  }
  // Ticks the connection monitor once.
  void Tick() {
    // Moving time on by one monitor interval makes the timer due, and DoEvents then runs its
    // callback on this thread.
    Advance(frmTimer::kInterval);
    platform::DoEvents();
  }

  // Left empty, the clock never blocks; Answering fills it from the fixture's counts.
  std::function<bool()> answer_due;

 private:
  platform::Clock* previous_;
};

// Counts the packets the links log: requests sent and packets received.
struct PacketCounts {
  // Packets the log writes, as sorted by CountingMasker; only packets that are logged are counted.
  int sent = 0, received = 0;
  // A request went out and its answer has not been read yet.
  bool AnswerDue() const { return sent > received; }
};

class CountingMasker final : public common::PacketLogMasker {
 public:
  explicit CountingMasker(PacketCounts& counts) : counts_(counts) {}
  void MaskForLog(std::string& packet) override {
    // A packet containing ",Q," counts as sent; every other logged packet counts as received. The
    // masker only counts and leaves the packet text as it is.
    ++(packet.find(",Q,") != std::string::npos ? counts_.sent : counts_.received);
  }

 private:
  // This refers to the fixture's counts_. Create resets that member in place, so the reference
  // stays valid across repeated Create calls.
  PacketCounts& counts_;
};

class QuorvaneCommsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config and log files go into the temporary folder, so each test starts with its own
    // empty files.
    parms_.strConfigFileLocation = dir_.path();
    parms_.strConfigFileName = "QvClientConfig.ini";
    parms_.lConnectAttempts = 3;
    parms_.lConnectTimeout = 5;
    parms_.lPingTimeout = 10;
    // All three addresses point at loopback; StartSwitch then sets their ports, and tests override
    // single addresses to get refusals.
    parms_.strIPAddress1 = parms_.strIPAddress2 = parms_.strIPAddress3 = "127.0.0.1";
  }
  void TearDown() override {
    // The controller is released first and the switch stopped afterwards; resetting ModuleState
    // then drops the log, the controller reference and the monitor timer.
    control_.reset();
    if (sw_) sw_->Stop();
    QVClient::State() = QVClient::ModuleState{};
  }
  // The process's controller with a copy of parms_; its transport is comms().
  void Create() {
    // Every call replaces the previous controller, so tests that call Create in a loop get a fresh
    // transport with fresh links each time.
    control_ = std::make_shared<QvConnectionController>();
    ASSERT_EQ(control_->CreateObjects(parms_), 0) << control_->strErrorMessage();
    QVClient::State().oConnectionControl = control_;
    // The counts are reset in place before the new log is made, so the new masker counts from
    // zero.
    counts_ = PacketCounts{};
    auto log = std::make_shared<common::TQVClientLog>(std::make_unique<CountingMasker>(counts_));
    // The masker sees the packets whose lines are written.
    log->InitialiseLogging(dir_.path(), "QvClient.log", true, false, true, false);
    QVClient::State().oLog = log;
  }
  // The monitor's clock, waiting for the answers that the switch owes.
  void Answering(AnsweringClock& clock) {
    // The lambda captures the fixture, so the clock must be destroyed before the fixture is.
    clock.answer_due = [this] { return counts_.AnswerDue(); };
  }
  TQuorvaneComms& comms() { return *control_->oComm(); }
  // A simulated switch on `ports` loopback ports, the settings pointing at them.
  void StartSwitch(const SwitchScript& script, size_t ports = 1) {
    sw_ = std::make_unique<sim::SimulatedSwitch>();
    sim::SwitchOptions options;
    // One listening port is asked for per address, up to three.
    options.ports.assign(ports, 0);
    std::string error;
    ASSERT_TRUE(sw_->Start(options, script, &error)) << error;
    parms_.lPort1 = sw_->Port(0);
    // When fewer ports are asked for, the later addresses reuse port 0's. For example, with ports
    // = 1, lPort1, lPort2 and lPort3 all equal Port(0), so every address reaches a listener.
    parms_.lPort2 = sw_->Port(ports > 1 ? 1 : 0);
    parms_.lPort3 = sw_->Port(ports > 2 ? 2 : 0);
  }
  // The link sends nothing but pings here.
  size_t Pings() const { return static_cast<size_t>(counts_.sent); }

  testsupport::TempFolder dir_;
  QVClientParms parms_;
  std::unique_ptr<sim::SimulatedSwitch> sw_;
  std::shared_ptr<QvConnectionController> control_;
  PacketCounts counts_;
};

TEST_F(QuorvaneCommsTest, LinksFollowTheOperatingModes) {
  // Index 1 in StartClient names this address alone, so every mode's start fails with 1.
  parms_.strIPAddress1 = "127.0.0.2";  // nothing listens there: refused
  parms_.strTallomaxIPAddress = "10.1.2.3";
  parms_.lTallomaxPortNo = 4321;
  parms_.lTallomaxConnectionAttempts = 7;
  parms_.lTallomaxConnectionTimeout = 8;
  parms_.lMaxReadTimeout = 90;
  parms_.bBlockedSocket = true;
  parms_.iComPort = 98;  // no such device
  struct Case {
    QVPARMS_OPERATINGMODE mode;
    bool serial, ip_to_serial;
  } cases[] = {{QVPARMS_OM_TCPIPCOMMS, false, false},
               {QVPARMS_OM_SERIALCOMMS, true, false},
               {QVPARMS_OM_IPTOSERIALCOMMS, false, true}};
  for (const Case& c : cases) {
    parms_.lOperatingMode = c.mode;
    // The switch and the PIN pad get the same mode, so both links are expected to be of the same
    // kind.
    parms_.lTallomaxOperatingMode = c.mode;
    Create();
    EXPECT_EQ(comms().StartClient(true, true, 1, false), 1) << c.mode;
    EXPECT_EQ(dynamic_cast<TQVClientSerialComms*>(comms().oSwitchLink()) != nullptr, c.serial);
    EXPECT_EQ(dynamic_cast<TQVClientSerialComms*>(comms().oPedLink()) != nullptr, c.serial);
    const TConnectionInfo& sw = *comms().oSwitchConnectionInfo();
    const TConnectionInfo& ped = *comms().oPedConnectionInfo();
    EXPECT_EQ(sw.bIpToSerial, c.ip_to_serial);
    EXPECT_EQ(ped.bIpToSerial, c.ip_to_serial);
    // Even with lConnectAttempts set to 3, naming a single index gives a single attempt.
    EXPECT_EQ(sw.lConnectionAttempts, 1) << "one address named: one attempt";
    if (!c.serial) {
      EXPECT_TRUE(sw.bBlockedSocket);
      EXPECT_EQ(ped.strIPAddress1, "10.1.2.3");
      EXPECT_EQ(ped.lIPPortNo1, 4321);
      EXPECT_EQ(ped.lConnectionAttempts, 7);
      EXPECT_EQ(ped.lConnectTimeout, 8);
      EXPECT_EQ(ped.lMaxReadTimeout, 90);
      // Only the switch link takes bBlockedSocket; the PIN-pad info stays unblocked even though
      // the setting is true.
      EXPECT_FALSE(ped.bBlockedSocket);
    }
    // A refused connect: closed, no monitor, the PIN-pad link made all the same.
    EXPECT_TRUE(comms().bConnectionClosed());
    EXPECT_FALSE(comms().IsClientStarted());
    EXPECT_TRUE(QVClient::State().frmTimerInstance == nullptr ||
                !QVClient::State().frmTimerInstance->Enabled());
    EXPECT_NE(comms().oPedLink(), nullptr);
  }
}

TEST_F(QuorvaneCommsTest, AddressesAndIndexes) {
  // Three listeners, so indexes 1 to 3 each reach a live port.
  StartSwitch(SwitchScript(), 3);
  Create();
  EXPECT_TRUE(comms().IsClientStarted()) << "a new transport";
  for (int32_t index = 1; index <= 3; ++index) {
    // Restarting on a running transport with another index moves the connection, and the
    // controller reports the same index as the transport.
    ASSERT_EQ(comms().StartClient(true, false, index, false), 0) << comms().strErrorMessage();
    EXPECT_EQ(comms().lConnectionIndex(), index);
    EXPECT_EQ(control_->GetQuorvaneIndex(), index);
    EXPECT_TRUE(comms().IsClientStarted());
    EXPECT_TRUE(QVClient::State().frmTimerInstance->Enabled());
  }

  // Index 0: the first two addresses refuse, the third answers.
  parms_.strIPAddress1 = "127.0.0.2";
  parms_.strIPAddress2 = "127.0.0.3";
  parms_.lPort3 = sw_->Port(2);
  // Create takes a fresh copy of the changed addresses.
  Create();
  ASSERT_EQ(comms().StartClient(true, false, 0, false), 0) << comms().strErrorMessage();
  // Index 0 tries the addresses in turn and records the one that answered, here the third.
  EXPECT_EQ(comms().lConnectionIndex(), 3);

  // Only the PIN-pad link is replaced.
  ASSERT_EQ(comms().StartClient(false, true, 0, false), 0);
  SwitchLink* switch_link = comms().oSwitchLink();
  SwitchLink* first_ped = comms().oPedLink();
  ASSERT_NE(first_ped, nullptr);
  // A second PIN-pad-only start leaves the switch link object untouched and keeps the switch
  // connection open.
  ASSERT_EQ(comms().StartClient(false, true, 0, false), 0);
  EXPECT_EQ(comms().oSwitchLink(), switch_link);
  EXPECT_NE(comms().oPedLink(), nullptr);
  EXPECT_FALSE(comms().bConnectionClosed());
  EXPECT_EQ(comms().lConnectionIndex(), 3);
  // Stopping disables the monitor timer as well as the links.
  EXPECT_EQ(comms().StopClient(), 0);
  EXPECT_FALSE(comms().IsClientStarted());
  EXPECT_FALSE(QVClient::State().frmTimerInstance->Enabled());
}

TEST_F(QuorvaneCommsTest, SerialSwitchIsIndexOne) {
  platform::PseudoTerminal pty;
  ASSERT_TRUE(pty.Open().ok());
  // MapSerialDevice sends the name COM7 to the pseudo-terminal's device, so a serial open succeeds
  // with no real port.
  platform::MapSerialDevice("COM7", pty.device());
  parms_.lOperatingMode = QVPARMS_OM_SERIALCOMMS;
  parms_.iComPort = 7;
  parms_.lBaudRate = 9600;
  parms_.strParity = "None";
  parms_.iDatabits = 8;
  parms_.dStopbit = 1;
  Create();
  EXPECT_EQ(comms().StartClient(true, false, 0, false), 0) << comms().strErrorMessage();
  // The serial switch reports index 1 even though index 0 was asked for.
  EXPECT_EQ(comms().lConnectionIndex(), 1);
  EXPECT_EQ(comms().oSwitchConnectionInfo()->strComPort, "COM7");
  comms().StopClient();
  // The mapping is cleared, so later tests do not open the terminal.
  platform::MapSerialDevice("COM7", "");
}

TEST_F(QuorvaneCommsTest, SerialSettingsConversions) {
  parms_.lTallomaxOperatingMode = QVPARMS_OM_SERIALCOMMS;
  parms_.iTallomaxComPort = 4;
  parms_.lTallomaxBaudRate = 19200;
  parms_.bSerialExpectDelayPackets = true;
  parms_.lSerialACKTimeout = 6;
  parms_.lSerialPacketAttempts = 4;
  parms_.lMaxReadTimeout = 120;
  struct Case {
    const char* parity;
    int16_t databits;
    double stopbits;
    int16_t flow;
    int32_t parity_code, databits_code, stopbits_code, flow_code;
  } cases[] = {
      {"Even", 4, 1.0, 0, 0, 0, 0, 0},  {"None", 5, 1.5, 1, 2, 1, 1, 3},
      {"Space", 6, 2.0, 2, 3, 2, 2, 1}, {"Mark", 7, 0.0, 3, 4, 3, 2, 2},
      {"Odd", 8, 1.25, -1, 1, 4, 2, 2}, {"X", 9, 1.0, 0, 1, 4, 0, 0},
      {"", 0, 1.0, 0, 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    parms_.strTallomaxParity = c.parity;
    parms_.iTallomaxDatabits = c.databits;
    parms_.dTallomaxStopbit = c.stopbits;
    parms_.iTallomaxFlowControl = c.flow;
    Create();
    ASSERT_EQ(comms().StartClient(false, true, 0, false), 0);
    const TConnectionInfo& info = *comms().oPedConnectionInfo();
    SCOPED_TRACE(c.parity);
    EXPECT_EQ(info.strComPort, "COM4");
    EXPECT_EQ(info.lBaudRate, 19200);
    EXPECT_EQ(info.lParity, c.parity_code);
    EXPECT_EQ(info.lDatabits, c.databits_code);
    EXPECT_EQ(info.lStopbit, c.stopbits_code);
    EXPECT_EQ(info.lFlowControl, c.flow_code);
    EXPECT_TRUE(info.bDelayPackets);
    // The attempts and connect-timeout values come from SetUp's shared settings, not from any
    // PIN-pad setting. The read and send attempts both come from lSerialPacketAttempts.
    EXPECT_EQ(info.lConnectionAttempts, 3);
    EXPECT_EQ(info.lAckTimeout, 6);
    EXPECT_EQ(info.lReadAttempts, 4);
    EXPECT_EQ(info.lSendAttempts, 4);
    EXPECT_EQ(info.lConnectTimeout, 5);
    EXPECT_EQ(info.lMaxReadTimeout, 120);
  }
}

TEST_F(QuorvaneCommsTest, TimeoutsByIndex) {
  // The names are in GetTimeout's index order. Entries 25 to 27 repeat the names at 13 to 15, so
  // setting them again would overwrite those values; they are skipped below.
  const char* const kSettings[] = {
      "lPublicKeyTimeout",
      "lSessionKeyTimeout",
      "lLoginTimeout",
      "lLogoutTimeout",
      "lChangePasswordTimeout",
      "lArchiveTimeout",
      "lBatchTimeout",
      "lBatchEnquiryTimeout",
      "lCardEnquiryTimeout",
      "lDccEnquiryTimeout",
      "lGratuityTimeout",
      "lGenerateReportTimeout",
      "lReportRecordTimeout",
      "lAuthTransactionTimeout",
      "lSaveTransactionTimeout",
      "lCancelTransactionTimeout",
      "lPingTimeout",
      "lFetchFileTimeout",
      "lEndSessionTimeout",
      "lStartQuorvaneTimeout",
      "lPreAuthInfoTimeout",
      "lTallomaxGeneralTimeout",
      "lReceiptInfoTimeout",
      "lPetrolProductEnquiryTimeout",
      "lPetrolPriceLookupTimeout",
      "lAuthTransactionTimeout",
      "lSaveTransactionTimeout",
      "lCancelTransactionTimeout",
      "lCardReaderStatusTimeout",
      "lLimitsEnquiryTimeout",
      "lConfirmTransTimeout",
      "lTerminateServerTimeout",
      "lGiftCardAdminTimeout",
      "lTopupEnquiryTimeout",
      "lTopupAuthTimeout",
      "lTfsTimeout",
      "lCardTokenTimeout",
  };
  // A distinct value per setting (25 to 27 share theirs with 13 to 15).
  for (int32_t i = 0; i < 37; ++i)
    if (i < 25 || i > 27) {
      ASSERT_TRUE(parms_.SetProperty(kSettings[i], int32_t{500 + i}));
    }
  Create();
  // Indexes outside 0 to 36 give 0 rather than failing.
  EXPECT_EQ(comms().GetTimeout(-1), 0);
  EXPECT_EQ(comms().GetTimeout(37), 0);
  for (int32_t i = 0; i < 37; ++i) {
    // For example, index 26 reads the lSaveTransactionTimeout value set at index 14, which is 514;
    // index 30 reads its own value, 530.
    const int32_t expected = 500 + (i >= 25 && i <= 27 ? i - 12 : i);
    EXPECT_EQ(comms().GetTimeout(i), expected) << i;
  }
}

TEST_F(QuorvaneCommsTest, IdleMonitorPingsEveryThirdQuietTick) {
  StartSwitch(SwitchScript());
  Create();
  ASSERT_EQ(comms().StartClient(true, false, 1, false), 0) << comms().strErrorMessage();
  // The clock is installed after the connect, so only the monitor's ticks and pings run on fake
  // time.
  AnsweringClock clock;
  // The monitor's ping must get its answer within the tick; otherwise the read would time out at
  // once on fake time and the link would close.
  Answering(clock);
  size_t seen = 0;
  // The second round shows that an answered ping resets the quiet-tick count: two more quiet ticks
  // again send nothing.
  for (int round = 0; round < 2; ++round) {
    clock.Tick();
    clock.Tick();
    EXPECT_EQ(Pings(), seen) << "two quiet ticks send nothing";
    clock.Tick();
    ASSERT_EQ(Pings(), seen + 1) << "the third pings";
    seen = Pings();
    EXPECT_TRUE(comms().IsClientStarted()) << "answered: the count starts again";
  }
}

TEST_F(QuorvaneCommsTest, IdleMonitorStopsOnAClosedLink) {
  for (bool ping_closed : {false, true}) {
    // In one script the switch drops the connection once the client connects; in the other it
    // drops it on the first ping.
    StartSwitch(ping_closed ? SwitchScript().Ping(sim::PingMode::kClosed)
                            : SwitchScript().Closed());
    Create();
    ASSERT_EQ(comms().StartClient(true, true, 1, false), 0) << comms().strErrorMessage();
    // The tick loop starts only after the switch has acted on its script, so the close is already
    // in place.
    ASSERT_TRUE(sw_->WaitScriptDone());
    AnsweringClock clock;
    Answering(clock);
    // At most three ticks are run, stopping early once the client reports that it has stopped.
    for (int tick = 0; tick < 3 && comms().IsClientStarted(); ++tick) clock.Tick();
    EXPECT_FALSE(comms().IsClientStarted()) << ping_closed;
    EXPECT_FALSE(QVClient::State().frmTimerInstance->Enabled());
    EXPECT_TRUE(sw_->WaitDisconnects(1));
    // A link already seen as closed stops the monitor without a ping. When the switch closes on
    // the ping, exactly one ping went out.
    EXPECT_EQ(Pings(), ping_closed ? 1u : 0u);
    // The switch is stopped each round because the next StartSwitch replaces sw_.
    sw_->Stop();
  }
}

TEST_F(QuorvaneCommsTest, BusyTransportKeepsItsLinks) {
  StartSwitch(SwitchScript());
  Create();
  ASSERT_EQ(comms().StartClient(true, true, 1, false), 0) << comms().strErrorMessage();
  AnsweringClock clock;
  Answering(clock);
  {
    // While this guard is alive the transport counts as busy for the duration of the scope.
    TQuorvaneComms::CommsInProgress busy(comms());
    for (int tick = 0; tick < 4; ++tick) clock.Tick();
    EXPECT_EQ(Pings(), 0u) << "a busy transport lets ticks pass";
    // A busy transport refuses to stop and reports 30057 with the message below; the links stay
    // up.
    EXPECT_EQ(comms().StopClient(), 1);
    EXPECT_EQ(comms().lErrorCode(), 30057);
    EXPECT_EQ(comms().strErrorMessage(),
              "Cant stop client as communications with Quorvane are currently in progress");
    // While busy, Connected answers without sending a ping, as the unchanged count below shows.
    EXPECT_TRUE(comms().Connected());
    EXPECT_EQ(Pings(), 0u) << "answered without touching the link";
  }
  // Once the guard is gone, Connected checks the link with a ping, which the live switch answers.
  EXPECT_TRUE(comms().Connected()) << "the link is still open: the ping is answered";
  EXPECT_EQ(Pings(), 1u);
  EXPECT_TRUE(control_->StillConnected());

  sw_->Stop();  // the switch goes away
  // The failed check also stops the client. A second call must keep answering false without
  // reconnecting.
  EXPECT_FALSE(comms().Connected());
  EXPECT_FALSE(comms().IsClientStarted());
  EXPECT_FALSE(comms().Connected()) << "known closed";
  // After the failed checks, the controller's IsConnectionIntact returns 1.
  EXPECT_EQ(control_->IsConnectionIntact(""), 1);
}

}  // namespace
}  // namespace qvclient
