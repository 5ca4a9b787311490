// The upload of stored offline transactions against the simulated switch on
// three loopback ports and the simulated PIN pad: the till's file worked
// record by record at the connect, the packet of each record's layout under
// its own ids, what stays in the file, the PIN pad's store relayed, and the
// upload's safety when the link is lost or another process writes the file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "payment_client/offline/child_process_testing.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/submit_offline.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/session/client_session_testing.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_crypto.h"

namespace qvclient {

class SubmitOfflineTestPeer {
 public:
  static int32_t Ped(TQVSubmitOfflineTransactions& upload) {
    return upload.SubmitOfflinePedTransactions();
  }
  static int32_t Code(const TQVSubmitOfflineTransactions& upload) { return upload.lErrorCode_; }
  static std::string Text(const TQVSubmitOfflineTransactions& upload) {
    return upload.strErrorMessage_;
  }
};

namespace testing {
namespace {

using sim::SwitchScript;

constexpr const char* kCard = "4111111111111111";
constexpr const char* kSaveCode = "!";
constexpr const char* kFuelSaveCode = "8";
// Save fields (from 0): force online, card number, user references 2 and 4,
// response code; fuel save: card number, user reference 2.
constexpr size_t kForceOnlineField = 5;
constexpr size_t kCardField = 14;
constexpr size_t kUserRef2Field = 24;
constexpr size_t kUserRef4Field = 26;
constexpr size_t kResponseField = 33;
constexpr size_t kFuelUserRef2Field = 13;
constexpr const char* kFilterFile = "[RETRY ERRORS]\r\nNumRetryErrors=1\r\nRetryError1=30001\r\n";
constexpr const char* kChildVariable = "EFT_UPLOAD_CHILD";

// The controller of the connect, with the real upload; it counts the
// replays and runs `before_save` ahead of each retrying exchange.
class UploadController : public QvConnectionController {
 public:
  int replays = 0;
  std::function<void()> before_save;

  int32_t SendAndReceiveAndRetry(TQVHeaderPkt& oHdr, int32_t lPacketType,
                                 int32_t lPacketTimeoutType, const std::string& strOutPayload,
                                 std::string& strInHeader, std::string& strInPayload,
                                 bool bTallomaxPacket, QVClientTransInfo* oTxInfo,
                                 bool bMayResend = true) override {
    if (before_save) before_save();
    return QvConnectionController::SendAndReceiveAndRetry(oHdr, lPacketType, lPacketTimeoutType,
                                                          strOutPayload, strInHeader, strInPayload,
                                                          bTallomaxPacket, oTxInfo, bMayResend);
  }

 protected:
  void ProcessLocalConfirmRequests(bool) override { ++replays; }
};

// A stored sale: a keyed card sale approved offline.
QVClientTransInfo Sale(int32_t reference, QVTRANSINFO_RESPONSECODE response,
                       const std::string& scheme = "VISA",
                       QVTRANSINFO_CARDCLASS card_class = QVTRANSINFO_CC_CREDITDEBIT) {
  QVClientTransInfo t;
  t.InitFields();
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  t.lDataEntry = QVTRANSINFO_DE_KEYED;
  t.strTransactionDate = "20261214";
  t.strTransactionTime = "120000";
  t.strSaleAmount = "1000";
  t.strISOCode = "826";
  t.strPAN = kCard;
  t.strExpiryDate = "2912";
  t.strScheme = scheme;
  t.lCardClass = card_class;
  t.lTransRefNo = reference;
  t.lResponseCode = response;
  t.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
  t.strAuthCode = "12345";
  t.strUserRef2 = "till-ref-2";
  t.strUserRef4 = "till-ref-4";
  return t;
}

std::vector<std::string> Fields(const std::string& payload) {
  std::vector<std::string> fields;
  int16_t count = 0;
  EXPECT_EQ(common::CSVRecord().BreakOutFields(fields, count, payload), 0) << payload;
  return fields;
}

class UploadTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    WriteKeyFile();
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLogProcessingPackets = true;
    parms_.bOfflineModeEnabled = true;
    parms_.strOfflineTransFileLocation = store_.path();
    parms_.lSaveTransactionTimeout = parms_.lBatchTimeout = parms_.lConfirmTransTimeout = 10;
  }
  void TearDown() override {
    SessionTest::TearDown();
    pad_.Stop();
  }

  // The switch on `ports`, and the controller made from the settings.
  std::shared_ptr<UploadController> Start(const SwitchScript& script,
                                          std::vector<int> ports = {1, 2, 3}) {
    StartSwitch(script, ports);
    control_ = std::make_shared<UploadController>();
    EXPECT_EQ(control_->CreateObjects(parms_), 0) << control_->strErrorMessage();
    QVClient::State().oConnectionControl = control_;
    return control_;
  }
  // The simulated PIN pad as the direct partner, holding `stored`.
  void StartPinPad(std::vector<std::string> stored, const SwitchScript& script = {}) {
    sim::PinPadOptions options;
    options.transport = sim::PinPadOptions::Transport::kTcpPlain;
    options.stored = std::move(stored);
    std::string error;
    ASSERT_TRUE(pad_.Start(options, script, &error)) << error;
    parms_.bInternalTallomaxComms = true;
    parms_.strTallomaxIPAddress = "127.0.0.1";
    parms_.lTallomaxPortNo = pad_.Port();
    parms_.lTallomaxConnectionAttempts = 1;
    parms_.lTallomaxConnectionTimeout = 5;
    parms_.lTallomaxGeneralTimeout = 10;
  }
  // Stores `t` through the offline store under the ids of a till.
  void Store(QVClientTransInfo t, const std::string& merchant = "M1",
             const std::string& client = "C1") {
    control_->SetClientAsLoggedIn(merchant, client);
    TQVOfflineTransaction offline;
    TQVExtraPacketData extra;
    ASSERT_EQ(offline.SaveTransactionToFile(t, extra), 0) << offline.strErrorMessage();
    control_->SetClientAsLoggedOut();
  }
  // The connect of a start-up, which uploads once it is online.
  void ConnectAndUpload(bool referrals = false) {
    ASSERT_EQ(control_->Connect(false, false, 0, true, referrals), 0)
        << control_->strErrorMessage();
  }
  std::vector<QVClientTransInfo> Stored() const { return StoredRecords(store_.path(), false); }
  std::vector<int32_t> StoredReferences() const {
    std::vector<int32_t> references;
    for (const QVClientTransInfo& t : Stored()) references.push_back(t.lTransRefNo);
    return references;
  }
  std::string FileText() const {
    return testsupport::ReadText(store_ / std::string(TQVTransactionFile::kFileName));
  }
  // A request the switch received.
  struct Request {
    sim::SwitchHeader header;
    std::string payload;
    std::vector<std::string> fields;
  };
  std::vector<Request> Received(const std::string& code) const {
    std::vector<Request> out;
    for (const std::string& packet : sw_->Received()) {
      Request r;
      if (sim::ParsePacket(packet, &r.header, &r.payload) && r.header.code == code) {
        r.fields = Fields(r.payload);
        out.push_back(r);
      }
    }
    return out;
  }
  static std::string SaveAnswer(int32_t reference) { return std::to_string(reference) + ",,"; }

  testsupport::TempFolder store_;
  std::shared_ptr<UploadController> control_;
  sim::SimulatedPinPad pad_;
};

TEST_F(UploadTest, NothingStoredWritesItsThreeLinesAndGivesOne) {
  Start(SwitchScript());
  ASSERT_EQ(control_->Connect(false, false, 0, false, false), 0);
  EXPECT_EQ(
      TQVSubmitOfflineTransactions().SubmitTransactions(store_.path(), false, false, "", false), 1);
  const std::string log = Log();
  const size_t checking = log.rfind(std::string(TQVSubmitOfflineTransactions::kCheckingTillLine));
  const size_t nothing = log.rfind(std::string(TQVSubmitOfflineTransactions::kNothingOnTillLine));
  const size_t finished = log.rfind(std::string(TQVSubmitOfflineTransactions::kFinishedLine));
  ASSERT_NE(finished, std::string::npos) << log;
  EXPECT_LT(checking, nothing);
  EXPECT_LT(nothing, finished);
  EXPECT_EQ(log.find("Error Code="), std::string::npos) << log;
}

// Three sales, the middle one referred: without the flag it stays alone;
// with it all three go. Each goes as 49 under its own ids, the reference in
// strUserRef4 and the card number that the switch opens with its key.
TEST_F(UploadTest, ReferredRecordStaysUnlessReferralsAreUploaded) {
  for (const bool referrals : {false, true}) {
    SCOPED_TRACE(referrals);
    SwitchScript script;
    std::vector<int32_t> sent = referrals ? std::vector<int32_t>{1, 2, 3} : std::vector{1, 3};
    for (int32_t reference : sent) script.Expect(kSaveCode).Send(kSaveCode, SaveAnswer(reference));
    Start(script);
    Store(Sale(1, QVTRANSINFO_RC_AUTHORISED), "M1", "C1");
    Store(Sale(2, QVTRANSINFO_RC_REFERRED), "M1", "C1");
    Store(Sale(3, QVTRANSINFO_RC_DECLINED), "M2", "C2");
    ConnectAndUpload(referrals);
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});

    EXPECT_EQ(StoredReferences(), referrals ? std::vector<int32_t>{} : std::vector<int32_t>{2});
    const auto saves = Received(kSaveCode);
    ASSERT_EQ(saves.size(), sent.size());
    for (size_t i = 0; i < saves.size(); ++i) {
      const bool third = sent[i] == 3;
      EXPECT_EQ(saves[i].header.merchant_id, third ? "M2" : "M1");
      EXPECT_EQ(saves[i].header.client_id, third ? "C2" : "C1");
      EXPECT_EQ(saves[i].fields.at(kUserRef4Field), std::to_string(sent[i]));
      EXPECT_EQ(saves[i].fields.at(kUserRef2Field), "till-ref-2");
      std::string pan;
      ASSERT_TRUE(sim::OpenSavedCardNumber(SwitchRsaKey().private_hex, saves[i].payload, &pan));
      EXPECT_EQ(pan, kCard);
    }
    EXPECT_EQ(Log().find(kCard), std::string::npos);
    sw_->Stop();
    control_->DestroyObjects();
    std::filesystem::remove_all(store_.path());
    std::filesystem::create_directories(store_.path());
  }
}

}  // namespace
}  // namespace testing
}  // namespace qvclient
