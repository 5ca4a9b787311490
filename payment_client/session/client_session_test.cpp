/*
 * Tests the session's start, stop, status and connection checks against the simulated switch and
 * the shared fixture's test controller. They cover offline working and when it applies, a key file
 * that cannot be read, the unencrypted-link warning, a second session sharing the first one's
 * controller, and a stop blocked by an exchange in progress. Most tests assert the session's
 * result and error, the controller's upload counters, and lines in the log.
 */
#include "payment_client/session/client_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "payment_client/offline/transaction_file.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/quorvane_comms.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// This is the key file reader's text for a missing file. Each case below expects it exactly once
// per log.
constexpr const char* kNoKeyFileText = "Encryption key file not found.";

TEST_F(SessionTest, ForcedOfflineOnlyOnTcpIpWithOfflineWorking) {
  parms_.bOfflineModeEnabled = true;
  StartSwitch(SwitchScript());
  auto control = InstallController();
  // With offline working on TCP/IP, forcing offline opens no link at all.
  EXPECT_EQ(session_.StartClient(parms_, true, false), QVClientSession::kOffline);
  EXPECT_TRUE(control->InOfflineMode());
  EXPECT_TRUE(session_.Connected()) << "offline counts as connected";
  EXPECT_EQ(sw_->Connections(), 0) << "no switch link";
  EXPECT_EQ(control->uploads, 0);
  EXPECT_NE(Log().find(QvConnectionController::kForcedOfflineLine), std::string::npos);
  EXPECT_NE(Log().find(QvConnectionController::VersionLine()), std::string::npos);
  EXPECT_EQ(session_.StopClient(), 0);

  // Without offline working the flag does nothing.
  parms_.bOfflineModeEnabled = false;
  EXPECT_EQ(session_.StartClient(parms_, true, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_EQ(session_.StopClient(), 0);
  // The online start connected, and the stop closed that connection.
  EXPECT_TRUE(sw_->WaitDisconnects(1));
}

TEST_F(SessionTest, ForcedOfflineOnASerialLinkConnects) {
  parms_.bOfflineModeEnabled = true;
  StartSerialSwitch(SwitchScript());
  WriteKeyFile();  // offline working reads it
  EXPECT_EQ(session_.StartClient(parms_, true, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_FALSE(Controller()->InOfflineMode());
  EXPECT_EQ(Controller()->GetQuorvaneIndex(), 1);
}

TEST_F(SessionTest, UnreachableSwitch) {
  // TCP/IP with offline working: offline, and nothing to upload over.
  parms_.bOfflineModeEnabled = true;
  WriteKeyFile();
  auto control = InstallController();
  // No switch is started, so the connect fails and offline working takes over.
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOffline);
  EXPECT_EQ(control->uploads, 0);
  EXPECT_NE(Log().find(QvConnectionController::kOfflineLine), std::string::npos);
  EXPECT_EQ(session_.StopClient(), 0);

  // IP-to-serial has no offline working: an error, and no controller left.
  parms_.lOperatingMode = QVPARMS_OM_IPTOSERIALCOMMS;
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kError);
  EXPECT_NE(session_.lErrorCode(), 0);
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
  EXPECT_FALSE(session_.Connected());
  // The failure's code is also written to the log.
  EXPECT_NE(Log().find("Error Code=" + std::to_string(session_.lErrorCode())), std::string::npos);
}

TEST_F(SessionTest, AnOnlineConnectUploadsOnceWithOfflineWorking) {
  parms_.bOfflineModeEnabled = true;
  WriteKeyFile();
  StartSwitch(SwitchScript());
  auto control = InstallController();
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  // One upload follows the online connect.
  EXPECT_EQ(control->uploads, 1);
  EXPECT_EQ(control->replays, 0) << "local confirmation is off";
  EXPECT_NE(Log().find(QvConnectionController::kOnlineLine), std::string::npos);
}

TEST_F(SessionTest, AMissingKeyFile) {
  // Asked for by the settings: 3 before any connect.
  parms_.bMakeSecure = true;
  StartSwitch(SwitchScript());
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kKeyFileUnusable);
  // The key file's not-found code and text become the session's error.
  EXPECT_EQ(session_.lErrorCode(), TQvEncryptionKeyFile::kNotFoundCode);
  EXPECT_EQ(session_.strErrorMessage(), kNoKeyFileText);
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
  // The message is logged once only.
  EXPECT_EQ(Count(Log(), kNoKeyFileText), 1u);
  EXPECT_EQ(sw_->Connections(), 0);

  // Asked for by the caller alone: the connect opens the link and misses it.
  parms_.bMakeSecure = false;
  parms_.strLogFileName = "caller.log";
  EXPECT_EQ(session_.StartClient(parms_, false, true), QVClientSession::kKeyFileUnusable);
  EXPECT_EQ(session_.lErrorCode(), TQvEncryptionKeyFile::kNotFoundCode);
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
  EXPECT_TRUE(sw_->WaitDisconnects(1)) << "the link was opened and closed again";
  EXPECT_EQ(Log().find("Error Code="), std::string::npos) << "a 2 from the connect is no error";

  // Offline working needs it for card numbers: an error line, the start goes on.
  parms_.bOfflineModeEnabled = true;
  parms_.strLogFileName = "offline.log";
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_EQ(Count(Log(), kNoKeyFileText), 1u);
  EXPECT_EQ(Count(Log(), std::string("Error Code=30196, Error Message=") + kNoKeyFileText), 1u)
      << "its code as well as its text";
}

TEST_F(SessionTest, TheWarningLineForAnUnencryptedLink) {
  WriteKeyFile();
  struct Case {
    QVPARMS_OPERATINGMODE mode;
    QVPARMS_ENCRYPTION level;
    bool make_secure, caller_secure, warned;
  } cases[] = {
      {QVPARMS_OM_TCPIPCOMMS, QVPARMS_EC_NONE, false, false, true},
      {QVPARMS_OM_TCPIPCOMMS, QVPARMS_EC_LEVEL1, false, false, true},
      {QVPARMS_OM_IPTOSERIALCOMMS, QVPARMS_EC_NONE, false, false, true},
      {QVPARMS_OM_TCPIPCOMMS, QVPARMS_EC_LEVEL2, false, false,
       false},  // the session key encrypts it
      {QVPARMS_OM_TCPIPCOMMS, QVPARMS_EC_LEVEL3, false, false, false},
      {QVPARMS_OM_TCPIPCOMMS, QVPARMS_EC_NONE, true, false, false},  // secure link
      {QVPARMS_OM_TCPIPCOMMS, QVPARMS_EC_LEVEL1, false, true, false},
      {QVPARMS_OM_SERIALCOMMS, QVPARMS_EC_NONE, false, false, false},  // a serial line
      {QVPARMS_OM_SERIALCOMMS, QVPARMS_EC_LEVEL1, true, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    parms_.lOperatingMode = c.mode;
    parms_.lEncryptionType = c.level;
    parms_.bMakeSecure = c.make_secure;
    parms_.strLogFileName = "case" + std::to_string(++n) + ".log";
    // Nothing answers: the line comes before the connect.
    session_.StartClient(parms_, false, c.caller_secure);
    // The expected line is the fixed prefix followed by the level's number; level 1, for example,
    // ends in =1.
    const std::string line =
        QVClientSession::kNotEncryptedLine + std::to_string(static_cast<int>(c.level));
    EXPECT_EQ(Count(Log(), line), c.warned ? 1u : 0u) << "case " << n;
    // Stopping between cases makes the next start build a controller from the new settings.
    session_.StopClient();
  }
}

TEST_F(SessionTest, TheStartSaysWhichKeyEncryptsOfflineRecords) {
  parms_.bOfflineModeEnabled = true;
  parms_.bOfflineEncryptTransFile = true;
  WriteKeyFile();
  EXPECT_EQ(session_.StartClient(parms_, true, false), QVClientSession::kOffline);
  // Encrypting the offline transaction file with forced offline logs kBuiltInKeyWarning exactly
  // once.
  EXPECT_EQ(Count(Log(), std::string(kBuiltInKeyWarning)), 1u);
}

TEST_F(SessionTest, ASecondStartKeepsTheFirstSettings) {
  StartSwitch(SwitchScript());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  QVClientParms other = parms_;
  other.strLogFileName = "other.log";
  other.lConnectTimeout = 9;
  QVClientSession second;
  // The second session finds the first controller, so the other settings are never applied.
  EXPECT_EQ(second.StartClient(other, false, false), QVClientSession::kOnline)
      << second.strErrorMessage();
  // The fixture's connect timeout of 5 and its log name remain.
  EXPECT_EQ(QVClient::State().oParms->lConnectTimeout, 5);
  EXPECT_EQ(QVClient::State().oParms->strLogFileName, "QvClient.log");
  // Two version lines show the second start connected again on the same controller.
  EXPECT_EQ(Count(Log(), QvConnectionController::VersionLine()), 2u) << "connected again";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other.log"));
}

TEST_F(SessionTest, StopClient) {
  EXPECT_EQ(session_.StopClient(), 0) << "nothing to stop";

  StartSwitch(SwitchScript());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline);
  // A saved password, used to check that it is wiped even when the stop fails.
  QVClient::gSaveLoginDetails("s3cret", 1);
  {
    // An exchange in progress: the controller cannot be stopped.
    TQuorvaneComms::CommsInProgress busy(*Controller()->oComm());
    EXPECT_EQ(session_.StopClient(), 1);
  }
  // The busy code from the comms layer becomes the session's error.
  EXPECT_EQ(session_.lErrorCode(), TQuorvaneComms::kBusyCode);
  EXPECT_TRUE(QVClient::gIsCommsObjectCreated()) << "the controller remains";
  EXPECT_EQ(QVClient::State().oLog, nullptr) << "the log is released all the same";
  EXPECT_EQ(Count(Log(), "Error Code=30057"), 2u) << "the controller's line and the session's";
  std::string password;
  int32_t client_type = 0;
  QVClient::gGetLoginDetails(password, client_type);
  // The password is wiped despite the failed stop.
  EXPECT_EQ(password, "");

  // With the exchange over, the stop succeeds and the controller is gone.
  EXPECT_EQ(session_.StopClient(), 0);
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
}

TEST_F(SessionTest, ConnectedIsFalseOnceTheSwitchDropsTheLink) {
  // The switch drops the link after accepting it.
  StartSwitch(SwitchScript().Drop());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline);
  ASSERT_TRUE(sw_->WaitDisconnects(1));
  // Connected notices the dead link, answers false and discards the controller.
  EXPECT_FALSE(session_.Connected());
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
}

TEST_F(SessionTest, EnrolmentWithAnUnreachableSwitch) {
  // No switch is started, so enrolment returns 1, writes no key file and leaves no controller.
  EXPECT_EQ(session_.GenerateEncryptionKeyFile(parms_, "M1", "C1", "7Q4K-92MX-Z1"), 1);
  EXPECT_NE(session_.lErrorCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(KeyFilePath()));
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
}

TEST_F(SessionTest, StatusCodeAndMessageNeedNoController) {
  // The status is set straight into the module state, with no controller made.
  QVClient::State().lStatusCode = 12;
  QVClient::State().strStatusMessage = "Insert card";
  int32_t code = 0;
  std::string message;
  session_.GetStatusCodeAndMessage(code, message);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(message, "Insert card");
}

}  // namespace
}  // namespace qvclient::testing
