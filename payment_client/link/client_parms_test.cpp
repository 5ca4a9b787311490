/*
 * Checks QVClientParms against configuration files written into a temporary folder, and against
 * its property table. The fixture writes each text as QvClientConfig.ini, has
 * SetSettingsFromConfigFile read it, and checks the result either on the members or by name
 * through GetProperty. The file tests cover the parsing rules section by section, one key per
 * file, a missing file, a second read, an out-of-range port and an empty folder. The table tests
 * check row order, lookup that ignores letter case, type-strict SetProperty, and that CopyTo and
 * Reset reach every row.
 */
#include "payment_client/link/client_parms.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

// The configuration file as the configurator writes it: CR LF, folders in
// quotes, upper-case section names.
constexpr char kFixture[] =
    "[OPERATING MODE]\r\nMode= 2 \r\n"
    "[CLIENT INFO]\r\nClientID=\" C1 \"\r\nMerchantID=M1\r\nStandinCheck=true\r\n"
    "AutomaticDcc=True\r\nContactlessRefunds=TRUE\r\nUseAuthPacketForFuel=1\r\n"
    "[TCPIP COMMUNICATIONS]\r\nIPAddress1=10.0.0.1\r\nIPAddress2=switch2.example\r\n"
    "IPAddress3=\" h3 \"\r\nPortNo1=abc\r\nPortNo2=9001\r\nPortNo3=2.5\r\nBlockedSocket=yes\r\n"
    "[SERIAL COMMUNICATIONS]\r\nComPort=3\r\nBaudRate=9600\r\nParity=\" N \"\r\nDatabits=8\r\n"
    "Stopbit=1.5\r\nFlowControl=40000\r\nPacketAttempts=3\r\nACKTimeout=2\r\nExpectDelayPackets="
    "TRUE\r\n"
    "[TIMEOUTS AND "
    "ATTEMPTS]\r\nConnectTimeout=11\r\nConnectAttempts=2\r\nGetReportRecordTimeout=33\r\n"
    "ConfirmTransactionTimeout=44\r\nMaxReadTimeout=300\r\n"
    "[LOCAL RESPONSES]\r\nLogin=TRUE\r\nLogout=false\r\nChangePassword=TRUE\r\nEndSession=\" "
    "TRUE\"\r\n"
    "[LOCAL PRIVILEGES]\r\nMailOrder=TRUE\r\nDipEntry=TRUE\r\nGratuity=2\r\nReport=3\r\n"
    "BatchEnquiry= 1\r\nEndSession=1\r\nReceiptInfoLookup=2\r\n"
    "[LOG FILE INFO]\r\nFilePath=\"C:\\Logs\\QvClient\\ "
    "\"\r\nFileName=QvClient.log\r\nEnabled=TRUE\r\n"
    "LogControlPackets=TRUE\r\nLogCardReaderStatusPackets=false\r\nArchiveLogFile=TRUE\r\n"
    "[ERROR FILTERING]\r\nFilterErrors=TRUE\r\nFilterErrorFilePath=\"C:\\Program "
    "Files\\Filter\"\r\n"
    "ReceiptInfoErrorCodes=\" 300,301 \"\r\n"
    "[ENCRYPTION]\r\nType=3\r\nKeyFileLocation=\"C:\\Keys\"\r\nMakeSecure=\" true \"\r\n"
    "DefaultRsaKeySize=2048\r\n"
    "[REPORTS]\r\nConvertDateFields=TRUE\r\nConvertIDsToVerbose=no\r\n"
    "[TALLOMAX]\r\nInternalComms=TRUE\r\nIPAddress=\" 192.168.1.5\"\r\nPortNo=5000\r\n"
    "GeneralTimeout=60\r\nReaderIndex=2\r\nConnectionMode=2\r\nTXOperatingMode=1\r\n"
    "TXComPort=4\r\nTXBaudRate=19200\r\nTXParity=E\r\nTXDatabits=7\r\nTXStopbit=2\r\n"
    "TXFlowControl=1\r\nE2EEMode=7\r\nOfflineModeEnabled=TRUE\r\n"
    "ConfigFileLocation=\"C:\\Offline Config\\\"\r\nTransFileLocation=\" C:\\Trans\"\r\n"
    "ConfirmTransaction=TRUE\r\n"
    "[STATUS FILE]\r\nStatusFileLocation=C:\\status\r\nWriteToStatusFile=TRUE\r\n"
    "[TRANSACTION CONFIRMATION]\r\nLocalConfirmationEnabled=TRUE\r\n"
    "BackupConfirmFileLocaction=\"D:\\Backup\"\r\nNotifyConfirm=TRUE\r\n"
    "[FUEL "
    "PROCESSING]\r\nFuelConfigFilelocation=C:\\Fuel\r\nLastPinEntry=00\r\nIgnoreFuelChecks=TRUE\r\n"
    "[PROTOCOLVERSION]\r\nTallomaxVersion=4.4\r\n"
    "[IP FALLBACK]\r\nEnabled=TRUE\r\n";

class ClientParmsTest : public ::testing::Test {
 protected:
  // An empty root would make every SetSettingsFromConfigFile call change nothing, so each test
  // would silently check untouched defaults.
  void SetUp() override { ASSERT_FALSE(root_.empty()); }

  // Writes `text` as QvClientConfig.ini and reads it into `parms`.
  void Read(QVClientParms& parms, const std::string& text) {
    // Writes through folder_, but Read passes root_, the same folder as a string.
    testsupport::WriteText(folder_ / "QvClientConfig.ini", text);
    parms.SetSettingsFromConfigFile(root_, "QvClientConfig.ini");
  }
  // Reads a property by name and records a failure when the name is unknown.
  ParmValue Get(const QVClientParms& parms, const char* name) {
    auto v = parms.GetProperty(name);
    EXPECT_TRUE(v.has_value()) << name;
    // Falls back to a default-constructed value, so a loop over cases goes on past an unknown name
    // instead of throwing.
    return v.value_or(ParmValue());
  }

  // Declared before root_: members initialise in declaration order, so root_ copies the path of a
  // folder that already exists.
  testsupport::TempFolder folder_;
  const std::string root_ = folder_.path();
};

// Uses the full fixture, which holds every section with the spacing, quoting and letter case the
// rules must handle.
TEST_F(ClientParmsTest, ReadsEverySectionByItsRules) {
  QVClientParms p;
  Read(p, kFixture);
  // The folder is stored with a trailing "/" added; the file name is stored as given.
  EXPECT_EQ(p.strConfigFileLocation, root_ + "/");
  EXPECT_EQ(p.strConfigFileName, "QvClientConfig.ini");

  // Enumerations chosen by digit text, and the numeric ones.
  EXPECT_EQ(p.lOperatingMode, QVPARMS_OM_IPTOSERIALCOMMS);
  // TXOperatingMode=1 under [TALLOMAX] selects the serial mode for the PIN entry device link.
  EXPECT_EQ(p.lTallomaxOperatingMode, QVPARMS_OM_SERIALCOMMS);
  EXPECT_EQ(p.lEncryptionType, QVPARMS_EC_LEVEL3);
  EXPECT_EQ(p.lLocalPrivGratuity, QVPARMS_LP_ALL);
  // Report=3 is past QVPARMS_LP_ALL and so falls to QVPARMS_LP_NONE.
  EXPECT_EQ(p.lLocalPrivReport, QVPARMS_LP_NONE);
  // BatchEnquiry= 1 has a leading space and is still read as 1.
  EXPECT_EQ(p.lLocalPrivBatchEnquiry, QVPARMS_LP_SELF);
  EXPECT_EQ(p.lLocalPrivEndSession, QVPARMS_LP_SELF);
  EXPECT_EQ(p.lLocalPrivReceiptInfoLookup, QVPARMS_LP_ALL);
  // SearchTransaction is absent from the fixture, so it takes the 0 value.
  EXPECT_EQ(p.lLocalPrivSearchTransaction, QVPARMS_LP_NONE);
  EXPECT_EQ(p.lTallomaxConnectionMode, QVPARMS_CM_MAINTAINCONNECTION);
  // Compared as a plain number because 7 matches no name of QVPARMS_E2EEMODE.
  EXPECT_EQ(p.lE2EEMode, 7);
  // 4.4 maps to index 11, PROTOCOLVER_44.
  EXPECT_EQ(p.lTallomaxProtocolVersion, PROTOCOLVER_44);
  EXPECT_EQ(p.lDefaultRsaKeySize, 2048);

  // Texts: trimmed where the rule says so, as read otherwise; quotes are
  // gone either way.
  EXPECT_EQ(p.strClientID, "C1");
  EXPECT_EQ(p.strMerchantID, "M1");
  // The quoted value " h3 " loses both its quotes and its spaces.
  EXPECT_EQ(p.strIPAddress3, "h3");
  // Parity loses its quotes but keeps its spaces.
  EXPECT_EQ(p.strParity, " N ");
  EXPECT_EQ(p.strTallomaxIPAddress, " 192.168.1.5");
  // Read from [ERROR FILTERING]; trimmed inside the quotes.
  EXPECT_EQ(p.strReceiptInfoErrorCodes, "300,301");

  // Folders.
  EXPECT_EQ(p.strLogFilePath, "C:\\Logs\\QvClient\\");
  // No trailing separator is added here, unlike strStatusFileLocation.
  EXPECT_EQ(p.strFilterErrorFilePath, "C:\\Program Files\\Filter");
  EXPECT_EQ(p.strEncryptionKeyFileLocation, "C:\\Keys");
  // A trailing backslash inside the quotes is kept.
  EXPECT_EQ(p.strOfflineConfigFileLocation, "C:\\Offline Config\\");
  // The leading space inside the quotes survives, because this key is not trimmed.
  EXPECT_EQ(p.strOfflineTransFileLocation, " C:\\Trans");
  // The key is spelled BackupConfirmFileLocaction in the file, and that spelling is what the
  // reader looks up.
  EXPECT_EQ(p.strBackupConfirmFileLocation, "D:\\Backup");
  EXPECT_EQ(p.strFuelConfigFileLocation, "C:\\Fuel");
  // Unquoted; the platform helper adds the separator, so the expected text matches whichever
  // separator the platform uses.
  EXPECT_EQ(p.strStatusFileLocation, platform::AddTrailingSeparator("C:\\status"));

  // Numbers.
  EXPECT_EQ(p.lPort1, 0);
  // PortNo1=abc gave 0 above; PortNo2=9001 is read as written.
  EXPECT_EQ(p.lPort2, 9001);
  // PortNo3=2.5 stops at the dot, giving 2.
  EXPECT_EQ(p.lPort3, 2);
  EXPECT_EQ(p.iComPort, 3);
  // FlowControl=40000 does not fit in int16_t, so 0 is stored.
  EXPECT_EQ(p.iFlowControl, 0);  // past the 16-bit range
  EXPECT_EQ(p.dStopbit, 1.5);
  EXPECT_EQ(p.iTallomaxComPort, 4);
  // TXStopbit=2 is read into a double as 2.0.
  EXPECT_EQ(p.dTallomaxStopbit, 2.0);
  EXPECT_EQ(p.lConnectTimeout, 11);
  // The file key is GetReportRecordTimeout under [TIMEOUTS AND ATTEMPTS].
  EXPECT_EQ(p.lReportRecordTimeout, 33);
  // The file key ConfirmTransactionTimeout fills lConfirmTransTimeout.
  EXPECT_EQ(p.lConfirmTransTimeout, 44);
  EXPECT_EQ(p.lMaxReadTimeout, 300);
  // PingTimeout is absent, so it reads as 0.
  EXPECT_EQ(p.lPingTimeout, 0);

  // Flags: "TRUE" in any case, untrimmed except MakeSecure.
  EXPECT_TRUE(p.bStandinCheck && p.bAutomaticDcc && p.bContactlessRefunds);
  // Only TRUE in some letter case counts: 1, yes and no all read as false.
  EXPECT_FALSE(p.bUseAuthPacketForFuel || p.bBlockedSocket || p.bConvertReportFieldsToVerbose);
  EXPECT_TRUE(p.bAutoResponseLogin);
  // EndSession=" TRUE" keeps its leading space inside the quotes, so it does not match TRUE.
  EXPECT_FALSE(p.bAutoResponseEndSession);
  // MakeSecure is the one flag trimmed before the comparison, so " true " counts.
  EXPECT_TRUE(p.bMakeSecure);
  // bOfflineConfirmTransaction comes from ConfirmTransaction under [TALLOMAX].
  EXPECT_TRUE(p.bOfflineConfirmTransaction && p.bWriteToStatusFile && p.bNotifyConfirm);
  EXPECT_TRUE(p.bIgnoreFuelChecks && p.bLocalPrivDipEntry && p.bArchiveLogFile);
  // Neither Enabled=TRUE under [IP FALLBACK] nor any key in [FUEL PROCESSING] sets this flag.
  EXPECT_FALSE(p.bFuelProcessingEnabled);
}

// Each case gets a fresh object and a file holding only one section, so the expected value comes
// from that single key or from its absence.
TEST_F(ClientParmsTest, ValueRulesTable) {
  // The cases pin the edge values: DefaultRsaKeySize keeps 2048 but gives 1024 for 4096, 512 or
  // absence. Unknown protocol text gives 13. ConnectionMode 3 and -1 give 0. Databits 7.5 gives 8.
  // Enabled counts True but not 1 or " TRUE". An absent StatusFileLocation stays empty, with no
  // separator added.
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // as it stands in the file; nullptr: the key is absent
    const char* property;
    // The expected alternative must match the property's type exactly, since variant equality also
    // compares alternatives.
    ParmValue expected;
  } cases[] = {
      {"LOG FILE INFO", "Enabled", "True", "bLoggingEnabled", true},
      {"LOG FILE INFO", "Enabled", "1", "bLoggingEnabled", false},
      {"LOG FILE INFO", "Enabled", "\" TRUE\"", "bLoggingEnabled", false},
      {"ENCRYPTION", "MakeSecure", "\" TRUE\"", "bMakeSecure", true},
      {"ENCRYPTION", "DefaultRsaKeySize", "4096", "lDefaultRsaKeySize", int32_t{1024}},
      {"ENCRYPTION", "DefaultRsaKeySize", "512", "lDefaultRsaKeySize", int32_t{1024}},
      {"ENCRYPTION", "DefaultRsaKeySize", nullptr, "lDefaultRsaKeySize", int32_t{1024}},
      {"ENCRYPTION", "Type", "4", "lEncryptionType", int32_t{0}},
      {"PROTOCOLVERSION", "TallomaxVersion", "3.3", "lTallomaxProtocolVersion", int32_t{0}},
      {"PROTOCOLVERSION", "TallomaxVersion", "4.5", "lTallomaxProtocolVersion", int32_t{12}},
      {"PROTOCOLVERSION", "TallomaxVersion", "4.50", "lTallomaxProtocolVersion", int32_t{12}},
      {"PROTOCOLVERSION", "TallomaxVersion", "4.6", "lTallomaxProtocolVersion", int32_t{13}},
      {"PROTOCOLVERSION", "TallomaxVersion", "5", "lTallomaxProtocolVersion", int32_t{13}},
      {"PROTOCOLVERSION", "TallomaxVersion", "x", "lTallomaxProtocolVersion", int32_t{13}},
      {"PROTOCOLVERSION", "TallomaxVersion", nullptr, "lTallomaxProtocolVersion", int32_t{13}},
      {"TALLOMAX", "ConnectionMode", "3", "lTallomaxConnectionMode", int32_t{0}},
      {"TALLOMAX", "ConnectionMode", "-1", "lTallomaxConnectionMode", int32_t{0}},
      {"TALLOMAX", "ConnectionMode", "1", "lTallomaxConnectionMode", int32_t{1}},
      {"SERIAL COMMUNICATIONS", "Databits", "7.5", "iDatabits", int16_t{8}},
      {"SERIAL COMMUNICATIONS", "ComPort", "-32768", "iComPort", int16_t{-32768}},
      {"STATUS FILE", "StatusFileLocation", nullptr, "strStatusFileLocation", std::string()},
      {"STATUS FILE", "StatusFileLocation", "/var/qv/", "strStatusFileLocation",
       std::string("/var/qv/")},
  };
  for (const auto& c : cases) {
    QVClientParms p;
    std::string text = std::string("[") + c.section + "]\r\n";
    // An absent key still leaves the section header in the file.
    if (c.value != nullptr) text += std::string(c.key) + "=" + c.value + "\r\n";
    Read(p, text);
    // Prints the key and its file text, so a failing case can be told apart from the others.
    EXPECT_EQ(Get(p, c.property), c.expected) << c.key << "=" << (c.value ? c.value : "(absent)");
  }
}

// A missing file reads every key as absent, so each property takes its absent-key result rather
// than keeping its old value.
TEST_F(ClientParmsTest, AnEmptyFileGivesTheDefaults) {
  QVClientParms p;
  p.lOperatingMode = QVPARMS_OM_SERIALCOMMS;
  p.lTallomaxOperatingMode = QVPARMS_OM_IPTOSERIALCOMMS;
  p.strClientID = "old";
  p.lPingTimeout = 30;
  p.bLoggingEnabled = true;
  p.lLocalPrivGratuity = QVPARMS_LP_ALL;
  // A non-empty path to a folder that does not exist: the read runs, unlike with an empty folder.
  p.SetSettingsFromConfigFile(root_ + "/missing", "QvClientConfig.ini");

  QVClientParms expected;
  // "" is not 0, 1 or 2, so both operating modes keep what was set above.
  expected.lOperatingMode = QVPARMS_OM_SERIALCOMMS;  // kept: no "0", "1" or "2"
  expected.lTallomaxOperatingMode = QVPARMS_OM_IPTOSERIALCOMMS;
  // An absent key gives the non-zero defaults 1024 and PROTOCOLVER_46.
  expected.lDefaultRsaKeySize = 1024;
  expected.lTallomaxProtocolVersion = PROTOCOLVER_46;
  expected.strConfigFileLocation = root_ + "/missing/";
  expected.strConfigFileName = "QvClientConfig.ini";
  // Comparing every table row means a newly listed property is checked too.
  for (const auto& prop : QVClientParms::Properties())
    EXPECT_EQ(prop.get(p), prop.get(expected)) << prop.name;
}

TEST_F(ClientParmsTest, SecondReadReplacesWhatTheFileNoLongerHolds) {
  QVClientParms p;
  Read(p, kFixture);
  // Mode=3 is not a valid mode, so the 2 from the first read stays; every key left out of this
  // file goes back to its absent-key value.
  Read(p, "[OPERATING MODE]\r\nMode=3\r\n[CLIENT INFO]\r\nMerchantID=M2\r\n");
  EXPECT_EQ(p.lOperatingMode, QVPARMS_OM_IPTOSERIALCOMMS);
  EXPECT_EQ(p.lTallomaxOperatingMode, QVPARMS_OM_SERIALCOMMS);
  EXPECT_EQ(p.strMerchantID, "M2");
  EXPECT_EQ(p.strClientID, "");
  EXPECT_EQ(p.lPort2, 0);
  // MakeSecure was true after the first read and is false now that the key is gone.
  EXPECT_FALSE(p.bMakeSecure);
  EXPECT_EQ(p.lTallomaxProtocolVersion, PROTOCOLVER_46);
}

// An out-of-range port must not stop the reader: later keys in the same section, and in later
// sections, are still read.
TEST_F(ClientParmsTest, ComPortOutsideTheRangeStoresZeroAndReadingGoesOn) {
  for (const char* key : {"ComPort", "TXComPort"}) {
    QVClientParms p;
    // Non-zero starting values show that the 0 afterwards was stored, not kept.
    p.iComPort = 5;
    p.iTallomaxComPort = 6;
    const std::string section =
        std::string(key) == "ComPort" ? "SERIAL COMMUNICATIONS" : "TALLOMAX";
    // Only the baud key that belongs to the section is read: BaudRate under [SERIAL
    // COMMUNICATIONS], TXBaudRate under [TALLOMAX].
    Read(p, "[" + section + "]\r\n" + key +
                "=40000\r\nBaudRate=9600\r\nTXBaudRate=9600\r\n"
                "[PROTOCOLVERSION]\r\nTallomaxVersion=3.9\r\n");
    EXPECT_EQ(
        std::get<int16_t>(Get(p, std::string(key) == "ComPort" ? "iComPort" : "iTallomaxComPort")),
        0)
        << key;
    // 3.9 maps to index 6, PROTOCOLVER_39.
    EXPECT_EQ(p.lTallomaxProtocolVersion, PROTOCOLVER_39) << key;
    EXPECT_EQ(section == "TALLOMAX" ? p.lTallomaxBaudRate : p.lBaudRate, 9600) << key;
  }
}

TEST_F(ClientParmsTest, AnEmptyFolderChangesNothing) {
  QVClientParms p;
  p.strConfigFileLocation = "/etc/qv/";
  p.strConfigFileName = "old.ini";
  p.lTallomaxProtocolVersion = PROTOCOLVER_33;
  // With an empty folder the call returns before touching anything, including the stored file
  // location and name.
  p.SetSettingsFromConfigFile("", "QvClientConfig.ini");
  EXPECT_EQ(p.strConfigFileLocation, "/etc/qv/");
  EXPECT_EQ(p.strConfigFileName, "old.ini");
  // The PROTOCOLVER_46 default for an absent key is not applied either.
  EXPECT_EQ(p.lTallomaxProtocolVersion, PROTOCOLVER_33);
}

TEST(ClientParmsTableTest, InterfaceOrderAndLateBoundAccess) {
  const auto props = QVClientParms::Properties();
  EXPECT_EQ(props.front().name, "strIPAddress1");
  // Index 38 is row 39 in QVCLIENTPARMS_PROPERTIES.
  EXPECT_EQ(props[38].name, "lOperatingMode");
  // type_name holds the enumeration's own name, while type only says Enumeration.
  EXPECT_EQ(props[38].type_name, "QVPARMS_OPERATINGMODE");
  EXPECT_EQ(props[38].type, ParmType::Enumeration);
  EXPECT_EQ(props.back().name, "bUseAuthPacketForFuel");

  QVClientParms p;
  // Lookup ignores letter case, and an enumeration takes an int32_t value.
  EXPECT_TRUE(p.SetProperty("LOPERATINGMODE", int32_t{2}));
  EXPECT_EQ(p.lOperatingMode, QVPARMS_OM_IPTOSERIALCOMMS);
  EXPECT_TRUE(p.SetProperty("iComPort", int16_t{3}));
  EXPECT_EQ(p.GetProperty("icomport"), ParmValue(int16_t{3}));
  // The value matches neither the type nor the alternative, so the call fails and leaves the
  // member unchanged.
  EXPECT_FALSE(p.SetProperty("iComPort", int32_t{3}));  // a Long is not an Integer
  EXPECT_FALSE(p.SetProperty("strNoSuchProperty", std::string("x")));
  EXPECT_FALSE(p.GetProperty("strNoSuchProperty").has_value());
}

// Proves that CopyTo and Reset each reach every row, not only the rows named in the other tests.
TEST(ClientParmsTableTest, CopyAndResetReachEveryProperty) {
  // Give every property a value of its own through the table.
  QVClientParms source;
  // Row numbers start at 1, so every number differs from the default 0, and "vN" from the empty
  // text.
  int n = 0;
  for (const auto& prop : QVClientParms::Properties()) {
    ++n;
    // get yields the variant with the row's own alternative, so writing into it and calling set
    // keeps the type that set demands.
    ParmValue v = prop.get(source);
    std::visit(
        [n](auto& x) {
          using T = std::decay_t<decltype(x)>;
          // An enumeration row holds int32_t and takes its row number; lOperatingMode gets 39, and
          // set accepts it.
          if constexpr (std::is_same_v<T, std::string>)
            x = "v" + std::to_string(n);
          else if constexpr (std::is_same_v<T, bool>)
            x = true;
          else
            x = static_cast<T>(n);
        },
        v);
    // Stops the test if a row refuses its own type, since the later checks would then mean
    // nothing.
    ASSERT_TRUE(prop.set(source, v)) << prop.name;
  }
  QVClientParms copy;
  source.CopyTo(copy);
  const QVClientParms fresh;
  for (const auto& prop : QVClientParms::Properties()) {
    EXPECT_EQ(prop.get(copy), prop.get(source)) << prop.name;
    // Every source value differs from the default, so this fails for any row that CopyTo skips.
    EXPECT_NE(prop.get(copy), prop.get(fresh)) << prop.name;
  }
  copy.Reset();
  // Reset must return every row to a fresh object's value.
  for (const auto& prop : QVClientParms::Properties())
    EXPECT_EQ(prop.get(copy), prop.get(fresh)) << prop.name;
}

}  // namespace
}  // namespace qvclient
