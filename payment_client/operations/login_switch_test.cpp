// Login, logout and password update against the simulated switch over TCP:
// the switch checks the login hash with digest code of its own.
#include <chrono>
#include <memory>

#include "common/connection_info.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_password_update.h"
#include "payment_client/operations/request_frame_testing.h"
#include "simulators/switch_sim.h"

namespace qvclient::testing {
namespace {

// Thirteen-digit merchant id; after a login the control block's merchant_id is expected to hold
// exactly this text.
constexpr const char* kMerchant = "1234567890123";

// Drives the request classes over a real TCP link to a SimulatedSwitch listening on a loopback
// port, so that login hashing, logout and password masking run end to end.
class LoginOverTcpTest : public RequestFrameTest {
 protected:
  LoginOverTcpTest() : RequestFrameTest(SystemClock{}) {}
  // The link is detached from the control block before it is disconnected, so nothing reaches a
  // closed socket; the switch stops last.
  ~LoginOverTcpTest() override {
    control_->link = nullptr;
    link_.Disconnect();
    sw_.Stop();
  }

  // The switch must be listening before Connect is called, because its port is only known once
  // Start succeeds. An ASSERT failing here returns from this helper only, so the test body still
  // runs after it.
  void Start(const sim::SwitchScript& script) {
    sim::SwitchOptions options;
    options.expect_timeout = std::chrono::seconds(5);
    std::string error;
    ASSERT_TRUE(sw_.Start(options, script, &error)) << error;
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw_.Port();
    // One attempt with a five-second timeout, so a switch that failed to listen makes the test
    // fail quickly instead of retrying.
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    ASSERT_EQ(link_.Connect(info, false, 0), 0) << link_.strErrorMessage();
    control_->link = &link_;
  }
  // The failure message, and so Mismatches().front(), is only evaluated when the expectation
  // fails, which means the list is not empty at that point.
  void ExpectScriptDone() {
    EXPECT_TRUE(sw_.WaitScriptDone());
    EXPECT_TRUE(sw_.Mismatches().empty()) << sw_.Mismatches().front();
  }

  sim::SimulatedSwitch sw_;
  TQVClientSocketComms link_{QVClient::State().oLog};
};

TEST_F(LoginOverTcpTest, LogInAndOut) {
  // The script accepts the hash of "secret" and then expects the "o" logout request and answers
  // it; the 32 is read back through lPosFeatures.
  Start(sim::SwitchScript().Login("secret", 4096, 32).Expect("o").Send("o"));
  QVClientLogin login;
  ASSERT_EQ(login.Login(kMerchant, "C7", "secret", QVSESSION_CT_PAYTERMINAL), QVLOGIN_LR_LOGGEDIN)
      << login.strErrorMessage();
  EXPECT_EQ(control_->merchant_id, kMerchant);
  EXPECT_TRUE(login.ClientPrivilege(QVLOGIN_PRIV_BATCHUPLOAD));
  EXPECT_EQ(login.lPosFeatures(), 32);
  EXPECT_EQ(login.Logout(), 0) << login.strErrorMessage();
  EXPECT_FALSE(control_->logged_in);
  ExpectScriptDone();
  // The hash never reaches the log.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

// The password differs from the script's only in the case of one letter, so the switch's own
// digest check must refuse it.
TEST_F(LoginOverTcpTest, WrongPasswordIsRefused) {
  Start(sim::SwitchScript().Login("secret"));
  QVClientLogin login;
  EXPECT_EQ(login.Login(kMerchant, "C7", "Secret", QVSESSION_CT_PAYTERMINAL),
            QVLOGIN_LR_PASSWORDINVALID);
  EXPECT_FALSE(control_->logged_in);
  ExpectScriptDone();
}

// The script expects the new and old passwords in the payload, so they do travel to the switch;
// only the packet log must show them masked.
TEST_F(LoginOverTcpTest, PasswordUpdateIsMaskedInThePacketLog) {
  Start(sim::SwitchScript().Expect("p", "n3w,0ld").Send("p", "A"));
  QVClientPasswordUpdate update;
  EXPECT_EQ(update.UpdatePassword(kMerchant, "C7", "0ld", "n3w"), QVPASSUPDATE_RC_ACCEPTED)
      << update.strErrorMessage();
  ExpectScriptDone();
  // Exactly one outgoing packet line is expected, the update request itself.
  const std::vector<std::string> sent = LogLines("QV OUT : ");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("n3w"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find("0ld"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("****"), std::string::npos) << sent[0];
}

}  // namespace
}  // namespace qvclient::testing
