// Tests of the client session and the controller's connect against the
// simulated switch on three loopback ports: settings that point at them, a
// key file for the switch's key, the process log in a temporary folder, and
// a controller that counts the connect's replay and upload hooks.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "payment_client/link/client_parms.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/switch_session_testing.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/session/client_session.h"
#include "payment_client/session/connection_controller.h"
#include "platform/serial_port.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_sim.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {

// The controller of the session, counting the connect's hooks.
class CountingController : public QvConnectionController {
 public:
  int replays = 0;
  int uploads = 0;
  using QvConnectionController::InternalConnect;
  using QvConnectionController::InternalDisconnect;

 protected:
  void ProcessLocalConfirmRequests(bool) override { ++replays; }
  void SubmitOfflineTransactions(bool) override { ++uploads; }
};

// The packets of `code` that `peer` received, whole.
inline std::vector<std::string> PacketsOf(const sim::SimulatedSwitch& peer,
                                          const std::string& code) {
  std::vector<std::string> packets;
  for (const std::string& packet : peer.Received()) {
    sim::SwitchHeader h;
    std::string payload;
    if (sim::ParsePacket(packet, &h, &payload) && h.code == code) packets.push_back(packet);
  }
  return packets;
}

class SessionTest : public ::testing::Test {
 protected:
  static constexpr const char* kSerialPort = "COM9";

  void SetUp() override {
    UseBuiltCryptoLibrary();
    parms_.strLogFilePath = dir_.path();
    parms_.strLogFileName = "QvClient.log";
    parms_.bLoggingEnabled = true;
    parms_.strConfigFileLocation = dir_.path();
    parms_.strConfigFileName = "QvClientConfig.ini";
    parms_.strEncryptionKeyFileLocation = dir_.path();
    parms_.strOfflineConfigFileLocation = dir_ / "offline";
    parms_.lConnectAttempts = 1;
    parms_.lConnectTimeout = 5;
    parms_.lPingTimeout = 5;
    parms_.lPublicKeyTimeout = 10;
    parms_.lSessionKeyTimeout = 10;
    // Three spellings of the loopback address, so that the address fallback
    // tells the switch's three addresses apart; it is on, so that a change
    // of address starts at the address named.
    parms_.strIPAddress1 = "127.0.0.1";
    parms_.strIPAddress2 = "127.0.1";
    parms_.strIPAddress3 = "127.1";
    testsupport::WriteText(dir_ / parms_.strConfigFileName,
                           "[IP FALLBACK]\r\nEnabled=TRUE\r\nMaxTransactions=10\r\n");
    parms_.lPort1 = parms_.lPort2 = parms_.lPort3 = refusing_.port();
    parms_.iComPort = 9;
    parms_.lBaudRate = 9600;
    parms_.strParity = "None";
    parms_.iDatabits = 8;
    parms_.dStopbit = 1;
    platform::MapSerialDevice(kSerialPort, dir_ / "no-such-device");
  }
  void TearDown() override {
    QVClientSession().StopClient();
    sw_->Stop();
    platform::MapSerialDevice(kSerialPort, "");
    QVClient::State() = QVClient::ModuleState{};
  }

  // The switch on `ports` of the three addresses (1 to 3); the others refuse.
  void StartSwitch(const sim::SwitchScript& script, std::vector<int> ports = {1, 2, 3},
                   sim::SwitchFraming framing = sim::SwitchFraming::kPlain) {
    sim::SwitchOptions options;
    options.framing = framing;
    options.ports.assign(ports.size(), 0);
    options.rsa = SwitchRsaKey();
    options.rsa_key_index = SwitchSession::kKeyIndex;
    options.rsa_expiry = SwitchSession::kExpiry;
    options.expect_timeout = std::chrono::seconds(10);
    std::string error;
    sw_ = std::make_unique<sim::SimulatedSwitch>();
    ASSERT_TRUE(sw_->Start(options, script, &error)) << error;
    for (size_t i = 0; i < ports.size(); ++i) {
      const int32_t port = sw_->Port(i);
      (ports[i] == 1 ? parms_.lPort1 : ports[i] == 2 ? parms_.lPort2 : parms_.lPort3) = port;
    }
  }
  // The switch on a pseudo-terminal that the settings' serial port names.
  void StartSerialSwitch(const sim::SwitchScript& script) {
    sw_ = std::make_unique<sim::SimulatedSwitch>();
    pty_ = std::make_unique<platform::PseudoTerminal>();
    ASSERT_TRUE(pty_->Open().ok());
    platform::MapSerialDevice(kSerialPort, pty_->device());
    parms_.lOperatingMode = QVPARMS_OM_SERIALCOMMS;
    sim::SwitchOptions options;
    options.serial_fd = pty_->controller();
    options.rsa = SwitchRsaKey();
    options.rsa_key_index = SwitchSession::kKeyIndex;
    options.expect_timeout = std::chrono::seconds(10);
    std::string error;
    ASSERT_TRUE(sw_->Start(options, script, &error)) << error;
  }

  // The key file of the switch's key, expiring on `expiry` (YYYYMMDD).
  void WriteKeyFile(const std::string& expiry = SwitchSession::kExpiry,
                    const std::string& key = SwitchRsaKey().public_hex) {
    TQvEncryptionKeyFile file;
    file.strKey = key;
    file.lKeyIndex = SwitchSession::kKeyIndex;
    ASSERT_TRUE(QvDate::FromDigits(expiry, file.dtKeyExpiryDate));
    ASSERT_EQ(file.UpdateConfiguration(parms_.strEncryptionKeyFileLocation), 0)
        << file.strErrorMessage();
  }
  std::string KeyFilePath() const { return dir_ / std::string(TQvEncryptionKeyFile::kFileName); }

  // Starts `pad` on a loopback TCP port (`script` before its application's
  // dialogue) and points the settings at it as the client's own link to
  // the PIN pad.
  void StartPinPad(sim::SimulatedPinPad& pad, sim::PinPadOptions options,
                   const sim::SwitchScript& script = {}) {
    options.transport = sim::PinPadOptions::Transport::kTcpPlain;
    std::string error;
    ASSERT_TRUE(pad.Start(options, script, &error)) << error;
    parms_.bInternalTallomaxComms = true;
    parms_.strTallomaxIPAddress = "127.0.0.1";
    parms_.lTallomaxPortNo = pad.Port();
    parms_.lTallomaxConnectionAttempts = 1;
    parms_.lTallomaxConnectionTimeout = 5;
  }

  // A counting controller made from the settings, installed as the
  // process's: StartClient then uses it as it is.
  std::shared_ptr<CountingController> InstallController() {
    auto control = std::make_shared<CountingController>();
    EXPECT_EQ(control->CreateObjects(parms_), 0) << control->strErrorMessage();
    QVClient::State().oConnectionControl = control;
    return control;
  }
  static std::shared_ptr<QvConnectionController> Controller() {
    return std::dynamic_pointer_cast<QvConnectionController>(QVClient::State().oConnectionControl);
  }

  std::string Log() const { return testsupport::ReadText(dir_ / parms_.strLogFileName); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // How many requests of `code` the test's switch received.
  int Requests(const std::string& code) const {
    return static_cast<int>(PacketsOf(*sw_, code).size());
  }
  // The session keys the switch accepted, by their length in bits.
  std::vector<std::string> AcceptedKeys() const {
    std::vector<std::string> keys;
    for (const std::string& e : sw_->Events())
      if (e.rfind("session key taken: ", 0) == 0) keys.push_back(e.substr(19));
    return keys;
  }

  testsupport::TempFolder dir_;
  testsupport::LoopbackListener refusing_{testsupport::LoopbackListener::kRefusing};
  QVClientParms parms_;
  // The switch of the test; a new one for each StartSwitch.
  std::unique_ptr<sim::SimulatedSwitch> sw_ = std::make_unique<sim::SimulatedSwitch>();
  std::unique_ptr<platform::PseudoTerminal> pty_;
  QVClientSession session_;
};

// A started session of the real controller over TCP, logged in as till "C7"
// of kMerchant with the password "secret", and the packets in the clear, so
// that the log's copy is the packet. A test sets the time-outs of the
// requests it makes before starting.
class LoggedInSessionTest : public SessionTest {
 protected:
  static constexpr const char* kMerchant = "1234567890123";

  // The switch on `ports` of the three addresses; the others refuse.
  void StartLoggedIn(const sim::SwitchScript& script, std::vector<int> ports = {1, 2, 3}) {
    WriteKeyFile();
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLogProcessingPackets = true;
    parms_.lLoginTimeout = 10;
    StartSwitch(script, std::move(ports));
    ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
        << session_.strErrorMessage();
    ASSERT_EQ(login_.Login(kMerchant, "C7", "secret", QVSESSION_CT_PAYTERMINAL),
              QVLOGIN_LR_LOGGEDIN)
        << login_.strErrorMessage();
  }

  QVClientLogin login_;
};

// The same with the simulated PIN pad on a loopback port of its own.
class PinPadSessionTest : public LoggedInSessionTest {
 protected:
  void TearDown() override {
    SessionTest::TearDown();
    pad_.Stop();
  }
  // The switch on `ports` of the three addresses; the others refuse.
  void Start(const sim::SwitchScript& script, const sim::SwitchScript& pad_script = {},
             std::vector<int> ports = {1, 2, 3}) {
    parms_.lTallomaxGeneralTimeout = 10;
    StartPinPad(pad_, {}, pad_script);
    StartLoggedIn(script, std::move(ports));
  }

  // Both peers ran their scripts, the packets were logged and none of
  // `never_logged` reached the log in the clear.
  void Finish(std::initializer_list<std::string> never_logged) {
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
    EXPECT_TRUE(pad_.Peer().WaitScriptDone());
    EXPECT_EQ(pad_.Peer().Mismatches(), std::vector<std::string>{});
    const std::string log = Log();
    ASSERT_NE(log.find("QV OUT : "), std::string::npos) << "the packets are logged";
    for (const std::string& secret : never_logged)
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
  }

  sim::SimulatedPinPad pad_;
};

}  // namespace qvclient::testing
