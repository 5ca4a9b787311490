// Login, logout and password update over a started client session against
// the simulated switch, with the session key agreed and packets encrypted.
#include <string>

#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_password_update.h"
#include "payment_client/session/client_session_testing.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// The whole thirteen-digit merchant ID must appear in the logged-in and logged-out log lines.
constexpr const char* kMerchant = "1234567890123";

class LoginSessionTest : public SessionTest {
 protected:
  // The key file is written before the client starts, so at the default level 3 the session key
  // can be agreed. An ASSERT failure in this helper only returns from the helper, not from the
  // test that calls it.
  void Start(SwitchScript script, QVPARMS_ENCRYPTION level = QVPARMS_EC_LEVEL3) {
    WriteKeyFile();
    parms_.lEncryptionType = level;
    parms_.bLogProcessingPackets = true;
    parms_.lLoginTimeout = parms_.lLogoutTimeout = parms_.lChangePasswordTimeout = 10;
    StartSwitch(SwitchScript(script));
    ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
        << session_.strErrorMessage();
  }
  void ExpectScriptDone() {
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  }
};

TEST_F(LoginSessionTest, LogInAndOutWithTheWholeMerchantId) {
  // The script agrees the session key, answers the login, and then answers one "o" request, which
  // is the logout.
  Start(SwitchScript().SessionKey().Login("secret", 4096, 32).Expect("o").Send("o"));
  QVClientLogin login;
  ASSERT_EQ(login.Login(kMerchant, "C7", "secret", QVSESSION_CT_PAYTERMINAL), QVLOGIN_LR_LOGGEDIN)
      << login.strErrorMessage();
  EXPECT_TRUE(Controller()->IsClientLoggedIn());
  // The switch's login answer grants the batch upload privilege.
  EXPECT_TRUE(login.ClientPrivilege(QVLOGIN_PRIV_BATCHUPLOAD));
  EXPECT_EQ(login.Logout(), 0) << login.strErrorMessage();
  EXPECT_FALSE(Controller()->IsClientLoggedIn());
  ExpectScriptDone();
  const std::string log = Log();
  EXPECT_NE(log.find(std::string(kMerchant) + ",C7 logged in, Mode=Online\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string(kMerchant) + ",C7 logged out, Mode=Online\r\n"), std::string::npos)
      << log;
}

TEST_F(LoginSessionTest, AWrongPasswordIsRefused) {
  Start(SwitchScript().SessionKey().Login("secret"));
  QVClientLogin login;
  // The password differs from "secret" only in case, and the switch refuses it; the log records
  // error 100, "Invalid Password".
  EXPECT_EQ(login.Login(kMerchant, "C7", "Secret", QVSESSION_CT_PAYTERMINAL),
            QVLOGIN_LR_PASSWORDINVALID);
  EXPECT_FALSE(Controller()->IsClientLoggedIn());
  ExpectScriptDone();
  EXPECT_NE(Log().find("Error Code=100, Error Message=Invalid Password"), std::string::npos);
}

TEST_F(LoginSessionTest, APasswordUpdateIsMaskedInThePacketLog) {
  // In the clear, so that the log's copy is the packet itself.
  Start(SwitchScript().Expect("p", "n3w,0ld").Send("p", "A"), QVPARMS_EC_NONE);
  QVClientPasswordUpdate update;
  EXPECT_EQ(update.UpdatePassword(kMerchant, "C7", "0ld", "n3w"), QVPASSUPDATE_RC_ACCEPTED)
      << update.strErrorMessage();
  ExpectScriptDone();
  const std::string log = Log();
  const size_t sent = log.find("QV OUT : 4.5,7,p,Q,1,0,C7,");
  ASSERT_NE(sent, std::string::npos) << log;
  // Both password fields of the logged request read "****", and neither password appears anywhere
  // else in the log.
  EXPECT_NE(log.find(",****,****\r\n", sent), std::string::npos) << log;
  EXPECT_EQ(log.find("n3w"), std::string::npos) << log;
  EXPECT_EQ(log.find("0ld"), std::string::npos) << log;
}

}  // namespace
}  // namespace qvclient::testing
