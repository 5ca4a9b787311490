/*
 * Tests the controller without any live link. They check that CreateObjects takes a whole copy of
 * the settings and logs where the copy says, that login lines keep their ids unmasked while other
 * lines stay masked, and that offline details fail without a card configuration. They also cover
 * the link checks before and after a transport exists, repeated teardown, use after the log is
 * released, and how offline mode changes the version a packet header carries. Every test starts
 * with a fresh controller and a temporary folder, and TearDown replaces the process-wide module
 * state so no test sees another's settings.
 */
#include "payment_client/session/connection_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "payment_client/cards/allstar_validation.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "tests/support/temp_folder.h"

namespace qvclient {

namespace {

using testsupport::ReadText;

// A distinct value for the property at `index`; Booleans differ from a new
// object's.
ParmValue Distinct(const ParmProperty& p, size_t index) {
  // For index 3 this gives "value 3", 1003 for Long and Enumeration, 103 for Integer, 4.25 for
  // Double, and true for Boolean.
  const auto i = static_cast<int32_t>(index);
  switch (p.type) {
    case ParmType::Text:
      return std::string("value ") + std::to_string(i);
    case ParmType::Long:
    case ParmType::Enumeration:
      return int32_t{1000 + i};
    case ParmType::Integer:
      return static_cast<int16_t>(100 + i);
    case ParmType::Double:
      return 1.25 + i;
    case ParmType::Boolean:
      return true;
  }
  // This is reached only if a type value falls outside the listed cases.
  return int32_t{0};
}

class ConnectionControllerTest : public ::testing::Test {
 protected:
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }

  // Settings whose log goes to the temporary folder.
  QVClientParms LoggingParms() {
    QVClientParms parms;
    parms.strLogFilePath = dir_.path();
    parms.strLogFileName = "QvClient.log";
    parms.bLoggingEnabled = true;
    // Nothing is created at this path, so the offline card configuration is missing.
    parms.strOfflineConfigFileLocation = dir_ / "offline";
    return parms;
  }
  std::string Log() { return ReadText(dir_ / "QvClient.log"); }

  testsupport::TempFolder dir_;
  QvConnectionController control_;
};

TEST_F(ConnectionControllerTest, CreateObjectsTakesAWholeCopyAndLogsWhereItSays) {
  QVClientParms caller;
  const auto props = QVClientParms::Properties();
  for (size_t i = 0; i < props.size(); ++i)
    ASSERT_TRUE(props[i].set(caller, Distinct(props[i], i))) << props[i].name;
  // The stop bits are also set directly and are checked on their own after the property loop.
  caller.dStopbit = 1.5;
  caller.dTallomaxStopbit = 2.0;
  caller.strLogFilePath = dir_.path();
  caller.strLogFileName = "copy.log";

  ASSERT_EQ(control_.CreateObjects(caller), 0) << control_.strErrorMessage();
  const QVClientParms& copy = *QVClient::State().oParms;
  for (const auto& p : props) EXPECT_EQ(p.get(copy), p.get(caller)) << p.name;
  EXPECT_EQ(copy.dStopbit, 1.5);
  EXPECT_EQ(copy.dTallomaxStopbit, 2.0);

  // The later changes to the caller must not show in the stored copy.
  const std::string address = caller.strIPAddress1;
  caller.strIPAddress1 = "changed";
  caller.dStopbit = 1.0;
  EXPECT_EQ(QVClient::State().oParms->strIPAddress1, address);
  EXPECT_EQ(QVClient::State().oParms->dStopbit, 1.5);

  ASSERT_NE(QVClient::State().oIPController, nullptr);
  ASSERT_NE(control_.oComm(), nullptr);
  EXPECT_FALSE(control_.IsClientLoggedIn());
  QVClient::gLog().Logit("first line");
  // The log lands at the copied strLogFilePath and strLogFileName.
  EXPECT_NE(ReadText(dir_ / "copy.log").find("first line"), std::string::npos);
}

TEST_F(ConnectionControllerTest, LoginLinesKeepTheirIdsWhole) {
  ASSERT_EQ(control_.CreateObjects(LoggingParms()), 0);
  EXPECT_EQ(control_.GetCurrentMerchantID(), "");
  EXPECT_EQ(control_.GetCurrentClientID(), "");

  control_.SetClientAsLoggedOut();
  EXPECT_EQ(Log(), "") << "a logout without a login writes nothing";

  control_.SetClientAsLoggedIn("1234567890123", "C1");
  EXPECT_TRUE(control_.IsClientLoggedIn());
  EXPECT_EQ(control_.GetCurrentMerchantID(), "1234567890123");
  EXPECT_EQ(control_.GetCurrentClientID(), "C1");
  // The expected form is "INFO   : <merchant>,<client> logged in, Mode=<mode>" with a CRLF ending.
  EXPECT_NE(Log().find("INFO   : 1234567890123,C1 logged in, Mode=Online\r\n"), std::string::npos)
      << Log();

  // The mode is switched while still logged in, so the logout line must show Offline.
  control_.SetOfflineMode(true);
  control_.SetClientAsLoggedOut();
  EXPECT_NE(Log().find("INFO   : 1234567890123,C1 logged out, Mode=Offline\r\n"), std::string::npos)
      << Log();
  EXPECT_FALSE(control_.IsClientLoggedIn());
  EXPECT_EQ(control_.GetCurrentMerchantID(), "");
  EXPECT_EQ(control_.GetCurrentClientID(), "");

  control_.SetClientAsLoggedIn("1234567890123", "C2");
  EXPECT_NE(Log().find("1234567890123,C2 logged in, Mode=Offline\r\n"), std::string::npos);
  // Other lines keep their masking.
  QVClient::gLog().Logit("card 4111111111111111");
  // The card number must not appear in the log at all.
  EXPECT_EQ(Log().find("4111111111111111"), std::string::npos);
}

TEST_F(ConnectionControllerTest, OfflineClientDetailsWithoutTheCardConfiguration) {
  ASSERT_EQ(control_.CreateObjects(LoggingParms()), 0);
  int32_t privileges = 7, features = 9;
  EXPECT_EQ(control_.GetOfflineClientDetails(privileges, features, "C1", "M1"), 1);
  // 30137 is the card configuration's error, passed through, and the outputs keep their earlier
  // values.
  EXPECT_EQ(control_.lErrorCode(), 30137);
  EXPECT_EQ(privileges, 7);
  EXPECT_EQ(features, 9);
  // There is no assertion here; the call must simply return without throwing.
  control_.UpdatePosFeatures("M1", "C1", 5);  // no file: ignored
}

TEST_F(ConnectionControllerTest, StateAndLinkChecksWithoutAConnection) {
  // Before CreateObjects there is no transport.
  EXPECT_EQ(control_.GetQuorvaneIndex(), -1) << "no transport yet";
  EXPECT_FALSE(control_.IsSecureConnection());
  EXPECT_FALSE(control_.StillConnected());
  EXPECT_EQ(control_.IsConnectionIntact(""), 1);
  EXPECT_EQ(control_.lErrorCode(), 30000);
  EXPECT_EQ(
      control_.strErrorMessage().rfind("TQVConnectionControl.IsConnectionIntact() Failed - ", 0),
      0u);

  ASSERT_EQ(control_.CreateObjects(LoggingParms()), 0);
  EXPECT_EQ(control_.IsConnectionIntact(""), 0) << "a new transport is not closed";
  // Stopping the transport makes it report a closed connection.
  control_.oComm()->StopClient();
  EXPECT_EQ(control_.IsConnectionIntact(""), 1);
  EXPECT_EQ(control_.lErrorCode(), 30001);
  EXPECT_EQ(control_.strErrorMessage(), "Connection to Quorvane closed");
  EXPECT_FALSE(control_.StillConnected());

  control_.SetOfflineMode(true);
  // Offline mode overrides the closed transport in both checks.
  EXPECT_EQ(control_.IsConnectionIntact(""), 0);
  EXPECT_TRUE(control_.StillConnected());
  // The index still comes from the stopped transport; offline mode does not affect it.
  EXPECT_EQ(control_.GetQuorvaneIndex(), 0);

  auto validation = std::make_shared<allstarValidation>();
  control_.StoreAllstarValidationObject(validation, "digest");
  std::shared_ptr<allstarValidation> kept;
  std::string digest;
  control_.GetAllstarValidationObject(kept, digest);
  EXPECT_EQ(kept, validation);
  EXPECT_EQ(digest, "digest");
  control_.DestroyObjects();
  control_.GetAllstarValidationObject(kept, digest);
  // Teardown also drops the stored digest.
  EXPECT_EQ(kept, nullptr) << "stopping the client drops the card's validation object";
  EXPECT_EQ(digest, "");
}

TEST_F(ConnectionControllerTest, DestroyObjectsOfATransportNeverStarted) {
  ASSERT_EQ(control_.CreateObjects(LoggingParms()), 0);
  control_.DestroyObjects();
  EXPECT_EQ(control_.oComm(), nullptr);
  EXPECT_EQ(QVClient::State().oParms, nullptr);
  EXPECT_EQ(QVClient::State().oIPController, nullptr);
  EXPECT_NE(QVClient::State().oLog, nullptr) << "the session releases the log";
  // A second teardown must be harmless because the transport is already null.
  control_.DestroyObjects();
}

TEST_F(ConnectionControllerTest, OperationsRunAfterTheLogIsReleased) {
  ASSERT_EQ(control_.CreateObjects(LoggingParms()), 0);
  // The log is removed from module state, then operations that write to the log are run.
  QVClient::State().oLog.reset();
  control_.SetClientAsLoggedIn("M1", "C1");
  control_.SetClientAsLoggedOut();
  int32_t privileges = 0, features = 0;
  EXPECT_EQ(control_.GetOfflineClientDetails(privileges, features, "C1", "M1"), 1);
  control_.BackgroundCheckConnection();
  EXPECT_FALSE(control_.StillConnected());
  control_.DestroyObjects();
}

TEST_F(ConnectionControllerTest, HeadersAskTheProcessControllerWhetherItIsOffline) {
  auto control = std::make_shared<QvConnectionController>();
  QVClientParms parms = LoggingParms();
  parms.lTallomaxProtocolVersion = PROTOCOLVER_44;
  ASSERT_EQ(control->CreateObjects(parms), 0);
  // The header reads the offline state from the controller registered in module state.
  QVClient::State().oConnectionControl = control;
  auto ping_version = [] {
    TQVHeaderPkt header;
    header.lPacketType = 16;
    std::string packet;
    EXPECT_EQ(header.BuildPacket(packet), 0);
    // The version is the text before the first comma of the packet.
    return packet.substr(0, packet.find(','));
  };
  EXPECT_EQ(ping_version(), "4.5");
  control->SetOfflineMode(true);
  EXPECT_EQ(ping_version(), "4.4");
}

}  // namespace
}  // namespace qvclient
