/*
 * Tests the serial link end to end against a simulated switch on the controller side of a
 * pseudo-terminal mapped to the name COM3. SetUp opens the terminal and fills in line settings and
 * attempt counts. Start then launches the switch script and connects the link. TearDown destroys
 * the link before stopping the switch, then removes the COM3 mapping and the global client
 * parameters. Table-driven tests run TearDown and SetUp by hand for every case and build a fresh
 * link, since TearDown leaves link_ empty.
 */
#include "payment_client/link/serial_comms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "payment_client/link/qvclient_module.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_port.h"
#include "simulators/switch_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using sim::SwitchScript;

constexpr const char* kRequest = "4.5,5,A,Q,1,0,C1,M1,hello";

// A simulated switch on one end of a pseudo-terminal, the link on COM3 at
// the other.
class SerialCommsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open().ok());
    platform::MapSerialDevice("COM3", pty_.device());
    info_->strComPort = "COM3";
    info_->lBaudRate = 9600;
    info_->lParity = common::TConnectionInfo::kParityNone;
    info_->lDatabits = common::TConnectionInfo::kDatabits8;
    info_->lStopbit = common::TConnectionInfo::kStopbitsOne;
    info_->lFlowControl = common::TConnectionInfo::kFlowNone;
    info_->lConnectionAttempts = 1;
    // A 5-second ack time-out with three send and three read attempts; the retry and time-out
    // tests below count against these numbers.
    info_->lAckTimeout = 5;
    info_->lSendAttempts = 3;
    info_->lReadAttempts = 3;
  }
  void TearDown() override {
    link_.reset();
    sw_->Stop();
    platform::MapSerialDevice("COM3", "");
    QVClient::State().oParms.reset();
  }
  void Start(const SwitchScript& script) {
    sim::SwitchOptions options;
    options.serial_fd = pty_.controller();
    std::string error;
    sw_ = std::make_unique<sim::SimulatedSwitch>();
    ASSERT_TRUE(sw_->Start(options, script, &error)) << error;
    // Connect runs only after the switch is listening, and any failure message is printed with the
    // assertion.
    ASSERT_EQ(link_->Connect(info_, false, 0), 0) << link_->strErrorMessage();
  }
  int32_t Read(int32_t timeout, bool do_events = false, bool exit_on_delay = false) {
    return link_->ReadPacket(timeout, header_, payload_, do_events, exit_on_delay, false);
  }
  // The PIN pad configured on a serial port or not, the claim file present or not.
  void Claim(bool pin_pad_serial, bool file) {
    // Replaces the global parameters with serial or TCP/IP mode, and makes the temporary folder
    // the filter-error folder where the claim file is written.
    auto& parms = QVClient::State().oParms;
    parms = std::make_unique<QVClientParms>();
    parms->lTallomaxOperatingMode = pin_pad_serial ? QVPARMS_OM_SERIALCOMMS : QVPARMS_OM_TCPIPCOMMS;
    parms->strFilterErrorFilePath = folder_.path();
    if (file) std::ofstream(folder_ / "ClaimComPort.txt") << "borrowed";
  }

  testsupport::TempFolder folder_;
  platform::PseudoTerminal pty_;
  // sw_ is created with the fixture, so TearDown can call Stop even in tests that never call
  // Start.
  std::unique_ptr<sim::SimulatedSwitch> sw_ = std::make_unique<sim::SimulatedSwitch>();
  std::shared_ptr<common::TConnectionInfo> info_ = std::make_shared<common::TConnectionInfo>();
  std::unique_ptr<TQVClientSerialComms> link_ = std::make_unique<TQVClientSerialComms>();
  std::string header_, payload_;
};

TEST_F(SerialCommsTest, PacketsBothWays) {
  EXPECT_EQ(TQVClientSerialComms::Description(*info_),
            "Port=COM3, BaudRate=9600, Parity=None ,Databits=8 ,Stopbit=1 ,Flowcontrol=None");
  // A parity value outside the known ones leaves the parity field empty rather than failing.
  info_->lParity = 9;
  EXPECT_EQ(TQVClientSerialComms::Description(*info_),
            "Port=COM3, BaudRate=9600, Parity= ,Databits=8 ,Stopbit=1 ,Flowcontrol=None");
  info_->lParity = common::TConnectionInfo::kParityNone;

  Start(SwitchScript().Expect("A", "hello").Send("A", "answer"));
  // A second Connect on an open link returns 0 even with a ping test requested, since the serial
  // link ignores those arguments.
  EXPECT_EQ(link_->Connect(info_, true, 5), 0);  // already open
  ASSERT_EQ(link_->SendPacket(kRequest), 0) << link_->strErrorMessage();
  ASSERT_EQ(Read(10), 0) << link_->strErrorMessage();
  EXPECT_EQ(header_ + payload_, "4.5,6,A,P,1,0,,,answer");
  ASSERT_TRUE(sw_->WaitScriptDone());
  EXPECT_TRUE(sw_->Mismatches().empty());
  // The link answered the switch's one packet with a single ACK byte and sent no NAK.
  EXPECT_EQ(sw_->ControlBytesReceived(), "\x06");
  EXPECT_EQ(link_->strConnectionData(), "");
  EXPECT_EQ(link_->Disconnect(), 0);
  // Disconnecting an already closed link also succeeds.
  EXPECT_EQ(link_->Disconnect(), 0);
}

TEST_F(SerialCommsTest, RefusedFramesAreSentAsOftenAsConfigured) {
  // Each case gives the send attempts, how often the switch refuses with NAK or ENQ, the expected
  // status and how many frames the switch receives. With three attempts and one NAK, the second
  // transmission is acknowledged, giving status 0 and two frames.
  const struct {
    int32_t attempts;
    int refusals;
    bool enq;
    int32_t status;
    size_t transmissions;
  } cases[] = {
      {3, 1, false, 0, 2},  // NAK then ACK
      {3, 2, true, 0, 3},   // ENQ asks again
      {3, 3, false, 1, 3},  // refused every time
      {1, 1, false, 1, 1},  // one attempt: the first NAK fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.attempts << " attempts, " << c.refusals << (c.enq ? " ENQ" : " NAK"));
    TearDown();
    SetUp();
    // TearDown left link_ empty, so every case needs a new link before Start.
    link_ = std::make_unique<TQVClientSerialComms>();
    info_->lSendAttempts = c.attempts;
    SwitchScript script;
    if (c.enq)
      script.Enq(c.refusals);
    else
      script.Nak(c.refusals);
    Start(script.Expect("A"));
    EXPECT_EQ(link_->SendPacket(kRequest), c.status) << link_->strErrorMessage();
    if (c.status) {
      EXPECT_EQ(link_->lErrorCode(), 30089);
      EXPECT_EQ(link_->strErrorMessage(), "Failed writing packet to com port");
    }
    if (c.status == 0) {
      ASSERT_TRUE(sw_->WaitScriptDone());
    }
    int frames = 0;
    // Every frame the switch took shows up as one event starting with refusing, asking or
    // received, so their count is the number of transmissions.
    for (const auto& e : sw_->Events())
      frames +=
          e.rfind("refusing", 0) == 0 || e.rfind("asking", 0) == 0 || e.rfind("received", 0) == 0;
    EXPECT_EQ(static_cast<size_t>(frames), c.transmissions);
  }
}

TEST_F(SerialCommsTest, BadCheckBytesAreRefusedUntilTheReadAttemptsRunOut) {
  // With three read attempts, two bad check bytes are NAKed and the third frame is accepted; three
  // bad ones use up every attempt and the read fails.
  for (int bad : {2, 3}) {
    SCOPED_TRACE(bad);
    TearDown();
    SetUp();
    link_ = std::make_unique<TQVClientSerialComms>();
    Start(SwitchScript().BadCheck(bad).Send("A", "ok"));
    const int32_t status = Read(10);
    if (bad == 2) {
      ASSERT_EQ(status, 0) << link_->strErrorMessage();
      EXPECT_EQ(header_ + payload_, "4.5,2,A,P,1,0,,,ok");
      ASSERT_TRUE(sw_->WaitScriptDone());
      // Two NAKs for the bad frames, then an ACK for the good one.
      EXPECT_EQ(sw_->ControlBytesReceived(), "\x15\x15\x06");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(link_->lErrorCode(), 30092);
      EXPECT_EQ(link_->strErrorMessage(), "Failed reading packet from com port");
    }
  }
}

TEST_F(SerialCommsTest, AckTimeOutCountsFromTheFirstWrite) {
  // The switch script finishes before the clock is faked, so all the waiting measured below is the
  // link's own.
  Start(SwitchScript().Silence());
  ASSERT_TRUE(sw_->WaitScriptDone());
  platform::ScopedFakeClock clock;
  const auto start = clock->Now();
  EXPECT_EQ(link_->SendPacket(kRequest), 1);
  EXPECT_EQ(link_->lErrorCode(), 30172);
  EXPECT_EQ(link_->strErrorMessage(), "Timed out waiting for ACK from server");
  // The send fails no earlier than the 5-second ack time-out and before 7 seconds, so three
  // attempts did not each wait the full time-out.
  EXPECT_GE(clock->Now() - start, std::chrono::seconds(5));
  EXPECT_LT(clock->Now() - start, std::chrono::seconds(7));
}

TEST_F(SerialCommsTest, DelayPacketsRestartTheTimeOutUntilTheOverallLimit) {
  info_->lMaxReadTimeout = 20;
  info_->bDelayPackets = true;
  Start(SwitchScript().Delay(40));
  ASSERT_TRUE(sw_->WaitScriptDone(std::chrono::seconds(20)));
  platform::ScopedFakeClock clock;
  // With exit on delay set, the read returns the first delay packet's header at once; its length
  // field is 0.
  ASSERT_EQ(Read(5, false, true), 0) << link_->strErrorMessage();
  EXPECT_EQ(header_, "4.5,0,D,P,1,0,,,");
  EXPECT_EQ(link_->ProcessIdleTime(5), 0);  // an idle delay packet
  // Each delay packet comes well within the 5-second time-out; only the
  // 20-second limit ends the read.
  auto previous = platform::SetPumpHook([&] { clock->Advance(platform::Millis(100)); });
  const auto start = clock->Now();
  EXPECT_EQ(Read(5, true), 1);
  platform::SetPumpHook(previous);
  EXPECT_EQ(link_->lErrorCode(), 30259);
  // The read ends at the 20-second overall limit with error 30259, within a second of it.
  EXPECT_GE(clock->Now() - start, std::chrono::seconds(20));
  EXPECT_LT(clock->Now() - start, std::chrono::seconds(21));

  info_->bDelayPackets = false;
  const auto before = clock->Now();
  EXPECT_EQ(link_->ProcessIdleTime(5), 0);  // not even reading
  EXPECT_EQ(clock->Now(), before);
}

TEST_F(SerialCommsTest, ClaimFileBlocksThePortWhileThePinPadIsOnASerialPort) {
  const struct {
    bool pin_pad_serial, file;
    int32_t status;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pin_pad_serial << c.file);
    TQVClientSerialComms link;
    // The claim file from an earlier case is removed first, so each case sets up its own.
    std::filesystem::remove(folder_ / "ClaimComPort.txt");
    Claim(c.pin_pad_serial, c.file);
    EXPECT_EQ(link.Connect(info_, false, 0), c.status);
    if (c.status) {
      EXPECT_EQ(link.lErrorCode(), 30079);
      EXPECT_EQ(link.strErrorMessage(), "Travoke Client is using COM port");
    }
  }
}

TEST_F(SerialCommsTest, PortFailuresCloseTheLink) {
  info_->lConnectionAttempts = 0;
  // Zero attempts are refused with 30083 before any port is opened.
  EXPECT_EQ(link_->Connect(info_, false, 0), 1);
  EXPECT_EQ(link_->lErrorCode(), 30083);

  info_->lConnectionAttempts = 3;
  info_->strComPort = "COM99";
  // COM99 maps to a device that does not exist, so opening fails with the port code.
  platform::MapSerialDevice("COM99", "/nonexistent/tty");
  EXPECT_EQ(link_->Connect(info_, false, 0), 1);
  EXPECT_EQ(link_->lErrorCode(), 30079);
  EXPECT_EQ(link_->strErrorMessage(), "Failed opening COM Port COM99");
  platform::MapSerialDevice("COM99", "");

  // A port that cannot be configured is closed again.
  info_->strComPort = "COM3";
  info_->lDatabits = common::TConnectionInfo::kDatabits4;
  // Four data bits pass the open but fail configuration, and the message carries the port's
  // reason.
  EXPECT_EQ(link_->Connect(info_, false, 0), 1);
  EXPECT_EQ(link_->lErrorCode(), 30079);
  EXPECT_EQ(link_->strErrorMessage(),
            "Failed setting opened port with DCB settings: 4 data bits are not supported");
  EXPECT_EQ(link_->SendPacket(kRequest), 1);  // not open
  // 30000 is what the link reports when SendPacket finds no port object.
  EXPECT_EQ(link_->lErrorCode(), 30000);
  platform::SerialPort other;
  // Another port object can open COM3 again, so the failed Connect let the device go.
  EXPECT_TRUE(other.Open("COM3").ok());
}

}  // namespace
}  // namespace qvclient
