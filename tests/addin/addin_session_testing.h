// The add-in's end-to-end tests: its code against the real payment client,
// the simulated switch on the first of the three addresses (the others
// refuse) and, where a test asks, the simulated PIN pad as the client's own
// partner on a loopback port. The add-in's settings copies are reset around
// each test; the payment client's configuration file that the add-in's own
// sessions read is written from the fixture's settings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_copies.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/session/client_session_testing.h"
#include "platform/format.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_sim.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::testing {

using namespace qvclient;
using sim::SwitchScript;

class AddinSessionTest : public qvclient::testing::SessionTest {
 protected:
  static constexpr const char* kMerchant = "1234567890123";
  static constexpr const char* kClient = "C7";
  static constexpr const char* kPassword = "secret";

  void SetUp() override {
    SessionTest::SetUp();
    CreditCardCommon::Settings().Reset();
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLogProcessingPackets = true;
    parms_.lTallomaxProtocolVersion = PROTOCOLVER_45;
    for (int32_t QVClientParms::*timeout :
         {&QVClientParms::lLoginTimeout, &QVClientParms::lLogoutTimeout,
          &QVClientParms::lCardEnquiryTimeout, &QVClientParms::lDccEnquiryTimeout,
          &QVClientParms::lAuthTransactionTimeout, &QVClientParms::lReceiptInfoTimeout,
          &QVClientParms::lBatchTimeout, &QVClientParms::lGenerateReportTimeout,
          &QVClientParms::lReportRecordTimeout, &QVClientParms::lConfirmTransTimeout,
          &QVClientParms::lGiftCardAdminTimeout, &QVClientParms::lTallomaxGeneralTimeout})
      parms_.*timeout = 10;
    WriteKeyFile();
  }
  void TearDown() override {
    SessionTest::TearDown();
    pad_.Stop();
    CreditCardCommon::Settings().Reset();
  }

  // The switch's script opening with the login of kClient.
  static SwitchScript LoggedIn() { return SwitchScript().Login(kPassword); }

  // The PIN pad as the client's own partner, its dialogue after `script`.
  void StartPad(sim::PinPadOptions options = {}, const SwitchScript& script = {}) {
    options.card = card_;
    StartPinPad(pad_, options, script);
  }
  // The switch on the first address; the session started and, with
  // `log_in`, logged in (the script opening with LoggedIn()).
  void Start(const SwitchScript& script, bool log_in = true) {
    StartSwitch(script, {1});
    ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
        << session_.strErrorMessage();
    if (log_in) {
      QVClientLogin login;
      ASSERT_EQ(login.Login(kMerchant, kClient, kPassword, QVSESSION_CT_COMINTEGRATED),
                QVLOGIN_LR_LOGGEDIN)
          << login.strErrorMessage();
    }
  }

  // The payment client's configuration file, from parms_ (the PIN pad's
  // link too, with protocol 4.5), and the add-in's settings that name it and
  // the till's login.
  void WriteConfigFile() {
    const QVClientParms& p = parms_;
    const auto flag = [](bool on) { return on ? "TRUE" : "FALSE"; };
    const std::string text = platform::FormatText(
        "[OPERATING MODE]\r\nMode={}\r\n"
        "[TCPIP COMMUNICATIONS]\r\nIPAddress1={}\r\nPortNo1={}\r\nIPAddress2={}\r\nPortNo2={}\r\n"
        "IPAddress3={}\r\nPortNo3={}\r\n"
        "[TIMEOUTS AND ATTEMPTS]\r\nConnectTimeout={}\r\nConnectAttempts={}\r\nPingTimeout={}\r\n"
        "PublicKeyTimeout={}\r\nSessionKeyTimeout={}\r\nLoginTimeout={}\r\nLogoutTimeout={}\r\n"
        "ConfirmTransactionTimeout={}\r\nCardEnquiryTimeout={}\r\nAuthTransactionTimeout={}\r\n"
        "ReceiptInfoTimeout={}\r\nCardReaderStatusTimeout=10\r\nBatchTimeout=10\r\n"
        "GenerateReportTimeout=10\r\nGetReportRecordTimeout=10\r\nDccEnquiryTimeout=10\r\n"
        "[LOG FILE INFO]\r\nFilePath={}\r\nFileName={}\r\nEnabled=TRUE\r\n"
        "LogProcessingPackets=TRUE\r\n"
        "[ENCRYPTION]\r\nType={}\r\nKeyFileLocation={}\r\n"
        "[TALLOMAX]\r\nOfflineModeEnabled={}\r\nConfigFileLocation={}\r\nTransFileLocation={}\r\n"
        "InternalComms={}\r\nIPAddress={}\r\nPortNo={}\r\nConnectionAttempts={}\r\n"
        "ConnectionTimeout={}\r\nGeneralTimeout={}\r\n"
        "[PROTOCOLVERSION]\r\nTallomaxVersion=4.5\r\n"
        "[IP FALLBACK]\r\nEnabled=TRUE\r\nMaxTransactions=10\r\n",
        static_cast<int32_t>(p.lOperatingMode), p.strIPAddress1, p.lPort1, p.strIPAddress2,
        p.lPort2, p.strIPAddress3, p.lPort3, p.lConnectTimeout, p.lConnectAttempts, p.lPingTimeout,
        p.lPublicKeyTimeout, p.lSessionKeyTimeout, p.lLoginTimeout, p.lLogoutTimeout,
        p.lConfirmTransTimeout, p.lCardEnquiryTimeout, p.lAuthTransactionTimeout,
        p.lReceiptInfoTimeout, p.strLogFilePath, p.strLogFileName,
        static_cast<int32_t>(p.lEncryptionType), p.strEncryptionKeyFileLocation,
        flag(p.bOfflineModeEnabled), p.strOfflineConfigFileLocation, dir_ / "offline",
        flag(p.bInternalTallomaxComms), p.strTallomaxIPAddress, p.lTallomaxPortNo,
        p.lTallomaxConnectionAttempts, p.lTallomaxConnectionTimeout, p.lTallomaxGeneralTimeout);
    testsupport::WriteText(dir_ / p.strConfigFileName, text);
    AddinSettings& s = CreditCardCommon::Settings();
    s.strConfigFileLocation = dir_.path();
    s.strConfigFileName = p.strConfigFileName;
    s.strQuorvaneMerchantId = kMerchant;
    s.strQuorvaneClientId = kClient;
    s.strQuorvanePassword = kPassword;
  }

  // The add-in's registry settings that name the configuration file of
  // WriteConfigFile and the till's login, as the configurator writes them.
  TCcAddinRegistry LoginSettings() const {
    TCcAddinRegistry r;
    r.strConfigFileLocation = dir_.path();
    r.strConfigFileName = parms_.strConfigFileName;
    r.strQuorvaneMerchantId = kMerchant;
    r.strQuorvaneClientId = kClient;
    r.strQuorvanePassword = kPassword;
    return r;
  }

  // The switch's receipt information of sale `ref` of 15.00: authorised or
  // declined, cancelled or not.
  static std::string ReceiptInfoAnswer(int32_t ref, bool authorised = true,
                                       bool cancelled = false) {
    return qvclient::testing::NumberedPayload(77, {{0, "20241115"},
                                                   {1, "093000"},
                                                   {2, cancelled ? "H" : "A"},
                                                   {11, "1500"},
                                                   {16, "476173******0010"},
                                                   {30, "A1B2C3"},
                                                   {33, authorised ? "A" : "D"},
                                                   {45, std::to_string(ref)}});
  }

  // The switch's answer to an authorisation: authorised as `ref`.
  static std::string AuthAnswer(int32_t ref,
                                QVTRANSINFO_DCCSTATUS dcc = QVTRANSINFO_DCC_NOTAVAILABLE) {
    QVClientTransInfo t;
    t.lTransactionType = QVTRANSINFO_TT_SALE;
    t.lDataEntry = QVTRANSINFO_DE_SWIPED;
    t.lTransRefNo = ref;
    t.strSaleAmount = "1500";
    t.strPAN = "476173******0010";
    t.strExpiryDate = "2212";
    t.strAuthCode = "A1B2C3";
    t.strMessage = "AUTH CODE:A1B2C3";
    t.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
    t.strScheme = "VISA";
    std::string payload;
    TQVPayLoadPacket packet;
    EXPECT_EQ(packet.BuildPacket(5, t, payload), 0) << packet.strErrorMessage();
    // Field 39, which the builder leaves empty: the currency conversion's
    // status ("1" none, "2" rejected, "3" accepted).
    size_t at = 0;
    for (int field = 0; field < 39; ++field) at = payload.find(',', at) + 1;
    return payload.insert(at, std::to_string(static_cast<int32_t>(dcc) + 1));
  }
  // A swiped sale of 15.00 GBP on the fixture's card.
  QVClientTransInfo SwipedSale() const {
    QVClientTransInfo t;
    t.lTransactionType = QVTRANSINFO_TT_SALE;
    t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
    t.lDataEntry = QVTRANSINFO_DE_SWIPED;
    t.strSaleAmount = "1500";
    t.strISOCode = "826";
    t.strPAN = card_.pan;
    t.strTrack2Data = card_.track2;
    return t;
  }

  // A report line's answer: the record enclosed in quotes, sent as one
  // quoted field (its quotes doubled), so that the payment client, which
  // takes one quote off each end of the field, keeps the quotes of a last
  // field that holds a comma.
  static std::string LineAnswer(const std::string& record) {
    std::string quoted = "\"\"\"";
    for (char c : record) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"\"\"";
  }
  // The switch's answer to a report request: report `id` with `records`,
  // each line asked for and sent.
  static void ScriptReport(SwitchScript& script, const std::string& id,
                           const std::vector<std::string>& records) {
    script.Expect("R").Send("R", id + "," + std::to_string(records.size()) + ",20241115235959");
    for (size_t i = 0; i < records.size(); ++i)
      script.Expect("I", id + "," + std::to_string(i)).Send("I", LineAnswer(records[i]));
  }

  // The payloads of the requests of `code` the switch received, in order.
  std::vector<std::string> Payloads(const std::string& code) const {
    std::vector<std::string> payloads;
    for (const std::string& packet : qvclient::testing::PacketsOf(*sw_, code)) {
      sim::SwitchHeader h;
      std::string payload;
      if (sim::ParsePacket(packet, &h, &payload)) payloads.push_back(payload);
    }
    return payloads;
  }
  // The packets of `code` the PIN pad received, their payloads in order.
  std::vector<std::string> PadPayloads(const std::string& code) {
    std::vector<std::string> payloads;
    for (const std::string& packet : pad_.Peer().Received()) {
      sim::SwitchHeader h;
      std::string payload;
      if (sim::ParsePacket(packet, &h, &payload) && h.code == code) payloads.push_back(payload);
    }
    return payloads;
  }
  void ExpectScriptRun() {
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  }

  sim::PinPadCard card_ = sim::PinPadCard::Example();
  sim::SimulatedPinPad pad_;
};

}  // namespace ccaddin::testing
