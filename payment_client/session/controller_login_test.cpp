// The login classes over the process's real connection controller: the
// offline login from the card configuration and the controller's log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "payment_client/link/client_parms.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/session/connection_controller.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;

class ControllerLoginTest : public ::testing::Test {
 protected:
  ControllerLoginTest() {
    QVClientParms parms;
    parms.strLogFilePath = dir_.path();
    parms.strLogFileName = "QvClient.log";
    parms.bLoggingEnabled = true;
    parms.strOfflineConfigFileLocation = dir_.path();
    EXPECT_EQ(control_->CreateObjects(parms), 0) << control_->strErrorMessage();
    QVClient::State().oConnectionControl = control_;
  }
  ~ControllerLoginTest() override {
    control_->DestroyObjects();
    QVClient::State() = QVClient::ModuleState{};
    QVClient::gWipeSavedSecrets();
  }
  std::string Log() { return ReadText(dir_ / "QvClient.log"); }

  testsupport::TempFolder dir_;
  std::shared_ptr<QvConnectionController> control_ = std::make_shared<QvConnectionController>();
};

// The offline login reads its privileges and POS features from a file named after the merchant ID
// plus ".cfg" in the offline configuration folder; the file is written with CRLF line ends, and
// the values 33 and 12 are read back below.
TEST_F(ControllerLoginTest, OfflineLoginFromTheCardConfiguration) {
  std::ofstream(dir_ / "1234567890123.cfg", std::ios::binary)
      << "[GENERAL]\r\nClientPrivileges=33\r\nPosFeatures=12\r\n";
  // Offline mode is set before the login, so the login is answered from the card configuration,
  // and the log lines end in "Mode=Offline".
  control_->SetOfflineMode(true);
  QVClientLogin login;
  ASSERT_EQ(login.Login("1234567890123", "C7", "secret", QVSESSION_CT_PAYTERMINAL),
            QVLOGIN_LR_LOGGEDIN)
      << login.strErrorMessage();
  EXPECT_EQ(login.lPrivileges(), 33);
  EXPECT_EQ(QVClient::gGetPosFeatures(), 12);
  EXPECT_TRUE(control_->IsClientLoggedIn());
  // Log() rereads the whole file, so each later search also sees the lines written since the
  // previous one.
  EXPECT_NE(Log().find("INFO   : 1234567890123,C7 logged in, Mode=Offline\r\n"), std::string::npos)
      << Log();

  EXPECT_EQ(login.Logout(), 0);
  EXPECT_FALSE(control_->IsClientLoggedIn());
  EXPECT_NE(Log().find("INFO   : 1234567890123,C7 logged out, Mode=Offline\r\n"), std::string::npos)
      << Log();

  // No "M999.cfg" exists in the folder, so the login fails with 30137; the same code and message
  // go to the log, and the client stays logged out.
  EXPECT_EQ(login.Login("M999", "C7", "secret", QVSESSION_CT_PAYTERMINAL), QVLOGIN_LR_ERROR);
  EXPECT_EQ(login.lErrorCode(), 30137);
  EXPECT_EQ(login.strErrorMessage(), "Card Configuration file does not exist");
  EXPECT_NE(Log().find("Error Code=30137, Error Message=Card Configuration file does not exist"),
            std::string::npos);
  EXPECT_FALSE(control_->IsClientLoggedIn());
}

// Offline, the exchange gives 1. Online with no transport started, it gives -1 and leaves a
// nonzero error code.
TEST_F(ControllerLoginTest, RetryingExchangeResults) {
  TQVHeaderPkt header;
  header.lPacketType = 2;
  std::string in_header, in_payload;
  control_->SetOfflineMode(true);
  EXPECT_EQ(control_->SendAndReceiveAndRetry(header, 2, 4, "new,old", in_header, in_payload, false,
                                             nullptr),
            1);
  // Online without a started transport: the exchange's own failure.
  control_->SetOfflineMode(false);
  EXPECT_EQ(control_->SendAndReceiveAndRetry(header, 2, 4, "new,old", in_header, in_payload, false,
                                             nullptr),
            -1);
  EXPECT_NE(control_->lErrorCode(), 0);
}

}  // namespace
}  // namespace qvclient
