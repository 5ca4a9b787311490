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
    if (pad_) pad_->Stop();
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
    if (pad_) pad_->Stop();
    pad_ = std::make_unique<sim::SimulatedPinPad>();
    ASSERT_TRUE(pad_->Start(options, script, &error)) << error;
    parms_.bInternalTallomaxComms = true;
    parms_.strTallomaxIPAddress = "127.0.0.1";
    parms_.lTallomaxPortNo = pad_->Port();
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
  // A connect that does not upload, and the upload called on its own.
  void ConnectOnly() {
    const QvConnectionController::StoredWorkScope scope(*control_);
    ASSERT_EQ(control_->Connect(false, false, 0, false, false), 0) << control_->strErrorMessage();
  }
  int32_t Upload(bool referrals = false) {
    return TQVSubmitOfflineTransactions().SubmitTransactions(store_.path(), false, false, "",
                                                             referrals);
  }
  // Retries after a lost link, reconnecting up to twice.
  void RetryLostLinks() {
    parms_.bFilterErrors = true;
    parms_.strFilterErrorFilePath = dir_.path();
    parms_.lConnectAttempts = 2;
    testsupport::WriteText(dir_ / "FilterError.ini", kFilterFile);
  }
  // The stored form of the record of `t`, as the file holds it.
  std::string StoredLine(QVClientTransInfo t, const std::string& merchant,
                         const std::string& client) {
    TQVExtraPacketData extra;
    extra.strMerchantID = merchant;
    extra.strClientID = client;
    std::string record;
    EXPECT_EQ(TQVPayLoadPacket().BuildPacket(4, t, record, &extra), 0);
    return record;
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
  std::unique_ptr<sim::SimulatedPinPad> pad_;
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

TEST_F(UploadTest, UnreadableRecordStaysAndTheRunGoesOn) {
  Start(SwitchScript()
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(1))
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(3)));
  Store(Sale(1, QVTRANSINFO_RC_AUTHORISED));
  const std::string broken = "\"1.5,0,S,Q,1,0,C1,M1";
  ASSERT_EQ(TQVTransactionFile().AddTransaction(store_.path(), false, "", false, broken), 0);
  Store(Sale(3, QVTRANSINFO_RC_AUTHORISED));
  ConnectOnly();
  EXPECT_EQ(Upload(), 0);
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(FileText(), "H,1\r\n" + broken + "\r\nT,1\r\n");
  EXPECT_NE(Log().find("Error Code=30093"), std::string::npos) << Log();
}

// The link is lost at the second save and no address answers: the client
// falls back to offline working, and the run stops at that record.
TEST_F(UploadTest, LostSwitchStopsTheRunAtItsRecord) {
  RetryLostLinks();
  Start(SwitchScript().Expect(kSaveCode).Send(kSaveCode, SaveAnswer(1)).Expect(kSaveCode).Drop(),
        {1});
  for (int32_t reference : {1, 2, 3}) Store(Sale(reference, QVTRANSINFO_RC_AUTHORISED));
  ConnectOnly();
  EXPECT_EQ(Upload(), 1);
  EXPECT_TRUE(control_->InOfflineMode());
  EXPECT_EQ(StoredReferences(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Received(kSaveCode).size(), 2u);
}

// A gift card ("gift" in the scheme, any case) is left like any other when
// referred or unconfirmed; otherwise it goes with the response code of an
// unconfirmed transaction and the gift-card force-online code, its user
// references as the till gave them, and its confirmation (53) follows at
// once under the record's ids: as authorised, or as declined for one
// declined offline.
TEST_F(UploadTest, GiftCardsGoAsUnconfirmedAndAreConfirmedAtOnce) {
  const char* kStoredConfirmCode = "_";
  Start(SwitchScript()
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(3))
            .Expect(kStoredConfirmCode, "C2,3,A,12345")
            .Send(kStoredConfirmCode, "O,,CONFIRMED")
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(4))
            .Expect(kStoredConfirmCode, "C1,4,D,")
            .Send(kStoredConfirmCode, "O,,DECLINED"));
  Store(Sale(1, QVTRANSINFO_RC_REFERRED, "Quillsey Gift"));
  QVClient::State().oParms->bOfflineConfirmTransaction = true;
  Store(Sale(2, QVTRANSINFO_RC_AUTHORISED, "GIFTCARD"));
  QVClient::State().oParms->bOfflineConfirmTransaction = false;
  Store(Sale(3, QVTRANSINFO_RC_AUTHORISED, "giftcard"), "M2", "C2");
  Store(Sale(4, QVTRANSINFO_RC_DECLINED, "Gift"));
  ConnectOnly();
  EXPECT_EQ(Upload(), 0);
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(StoredReferences(), (std::vector<int32_t>{1, 2}));
  const auto saves = Received(kSaveCode);
  ASSERT_EQ(saves.size(), 2u);
  for (const auto& save : saves) {
    EXPECT_EQ(save.fields.at(kResponseField),
              CodeTables::GetResponseCodeStr(QVTRANSINFO_RC_UNCONFIRMED));
    EXPECT_EQ(save.fields.at(kForceOnlineField), "3");
    EXPECT_EQ(save.fields.at(kUserRef4Field), "till-ref-4");
  }
  const auto confirms = Received(kStoredConfirmCode);
  ASSERT_EQ(confirms.size(), 2u);
  EXPECT_EQ(confirms[0].header.merchant_id, "M2");
  EXPECT_EQ(confirms[0].header.client_id, "C2");
  EXPECT_EQ(confirms[1].header.merchant_id, "M1");
}

// The record's layout decides the packet: a fuel card and a loyalty card
// (both of the fuel layout) as the fuel save, their reference in
// strUserRef2; a payment card as the save, its reference in strUserRef4.
TEST_F(UploadTest, EachLayoutGoesAsItsOwnSave) {
  Start(SwitchScript()
            .Expect(kFuelSaveCode)
            .Send(kFuelSaveCode, SaveAnswer(1))
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(2))
            .Expect(kFuelSaveCode)
            .Send(kFuelSaveCode, SaveAnswer(3)));
  Store(Sale(1, QVTRANSINFO_RC_AUTHORISED, "FUEL", QVTRANSINFO_CC_PETROL), "M1", "F1");
  Store(Sale(2, QVTRANSINFO_RC_AUTHORISED));
  Store(Sale(3, QVTRANSINFO_RC_AUTHORISED, "LOYALTY", QVTRANSINFO_CC_LOYALTY));
  ConnectAndUpload();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(StoredReferences(), std::vector<int32_t>{});
  const auto fuel = Received(kFuelSaveCode);
  ASSERT_EQ(fuel.size(), 2u);
  EXPECT_EQ(fuel[0].header.client_id, "F1");
  EXPECT_EQ(fuel[0].fields.at(kFuelUserRef2Field), "1");
  EXPECT_EQ(fuel[1].fields.at(kFuelUserRef2Field), "3");
  const auto card = Received(kSaveCode);
  ASSERT_EQ(card.size(), 1u);
  EXPECT_EQ(card[0].fields.at(kUserRef4Field), "2");
  EXPECT_EQ(card[0].fields.at(kUserRef2Field), "till-ref-2");
}

// The PIN pad's store: the batch request, each stored packet relayed to the
// switch as it is and the switch's answer handed back, until the PIN pad
// answers with the batch packet.
TEST_F(UploadTest, PinPadStoreIsRelayedOneByOne) {
  sim::SwitchHeader stored;
  stored.code = kSaveCode;
  stored.direction = 'Q';
  stored.client_id = "C1";
  stored.merchant_id = "M1";
  parms_.bStoreOfflineTxsOnPed = true;
  StartPinPad(
      {sim::EncodePacket(stored, "stored-one,4:AB"), sim::EncodePacket(stored, "stored-two,4:CD")});
  Start(SwitchScript()
            .Expect(kSaveCode, "stored-one")
            .Send(kSaveCode, SaveAnswer(71))
            .Expect(kSaveCode, "stored-two")
            .Send(kSaveCode, SaveAnswer(72)));
  ConnectAndUpload();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(pad_->Store(), std::vector<std::string>{});
  std::vector<std::string> to_pad;
  for (const std::string& packet : pad_->Peer().Received()) {
    sim::SwitchHeader h;
    std::string payload;
    ASSERT_TRUE(sim::ParsePacket(packet, &h, &payload));
    to_pad.push_back(h.code + payload);
  }
  EXPECT_EQ(to_pad, (std::vector<std::string>{"BA,,*,0,0,0,,", "!71,,", "!72,,"}));
  EXPECT_NE(Log().find(std::string(TQVSubmitOfflineTransactions::kCheckingPedLine)),
            std::string::npos);
}

TEST_F(UploadTest, PinPadAnswersEndTheRelayWithTheirCodes) {
  parms_.bStoreOfflineTxsOnPed = true;
  const struct {
    SwitchScript pad;
    int32_t code;
  } cases[] = {
      {SwitchScript().Expect("B").Error(2601, "STORE FULL"), 2601},
      {SwitchScript().Expect("B").Closed(), 30001},
      {SwitchScript().Expect("B").Send("H"), 30002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    StartPinPad({}, c.pad);
    Start(SwitchScript());
    ConnectOnly();
    TQVSubmitOfflineTransactions upload;
    EXPECT_EQ(SubmitOfflineTestPeer::Ped(upload), 1);
    EXPECT_EQ(SubmitOfflineTestPeer::Code(upload), c.code) << SubmitOfflineTestPeer::Text(upload);
    control_->DestroyObjects();
  }
}

// Unexpected failures are logged under the method they stopped, and the
// run ends with its line without the point.
TEST_F(UploadTest, UnexpectedFailuresAreLoggedAndEndTheRun) {
  Start(SwitchScript());
  Store(Sale(1, QVTRANSINFO_RC_AUTHORISED));
  QVClient::State().oConnectionControl.reset();
  EXPECT_EQ(Upload(), 1);
  EXPECT_EQ(StoredReferences(), std::vector<int32_t>{1});
  EXPECT_NE(Log().find("Error Code=30000, Error Message="
                       "TQVSubmitOfflineTransactions.SubmitSingleTransactions() Failed - "),
            std::string::npos)
      << Log();

  QVClient::State().oParms.reset();
  std::filesystem::remove(store_ / std::string(TQVTransactionFile::kFileName));
  EXPECT_EQ(Upload(), 1);
  const std::string log = Log();
  const std::string failed = "TQVSubmitOfflineTransactions.SubmitTransactions() Failed - ";
  ASSERT_NE(log.find(failed), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(TQVSubmitOfflineTransactions::kFinishedAfterFailureLine) + "\r\n",
                     log.find(failed)),
            std::string::npos)
      << log;
}

// The switch drops the link after taking a save: the retry sends it again
// on the next address, no replay or upload starts inside, and the record
// is removed once; so too when a caller runs the upload itself.
TEST_F(UploadTest, SaveLostWithTheLinkIsSentAgainAndRemovedOnce) {
  RetryLostLinks();
  parms_.bLocalConfirmEnabled = true;
  for (const bool at_connect : {true, false}) {
    SCOPED_TRACE(at_connect);
    Start(SwitchScript().Expect(kSaveCode).Drop().Expect(kSaveCode).Send(kSaveCode, SaveAnswer(1)));
    Store(Sale(1, QVTRANSINFO_RC_AUTHORISED));
    const size_t lines_before =
        Count(Log(), std::string(TQVSubmitOfflineTransactions::kCheckingTillLine));
    if (at_connect) {
      ConnectAndUpload();
    } else {
      ConnectOnly();
      control_->replays = 0;
      EXPECT_EQ(Upload(), 0);
    }
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(control_->replays, at_connect ? 1 : 0) << "the connect's own replay only";
    EXPECT_EQ(Count(Log(), std::string(TQVSubmitOfflineTransactions::kCheckingTillLine)),
              lines_before + 1);
    const auto saves = Received(kSaveCode);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].payload, saves[1].payload);
    EXPECT_EQ(FileText(), "H,0\r\nT,0\r\n");
    control_->DestroyObjects();
  }
}

// The child's main: appends the line given to the file in the folder given.
TEST(UploadChild, AppendsARecord) {
  const auto args = ChildArgs(kChildVariable);
  if (!args) GTEST_SKIP() << "run as the second process of an upload test";
  ASSERT_EQ(args->size(), 2u);
  TQVTransactionFile file;
  ASSERT_EQ(file.AddTransaction((*args)[0], false, "", false, (*args)[1]), 0)
      << file.strErrorMessage();
}

// Another process appends a record while the first save is on its way: the
// two records read at the start are sent and removed, the appended one
// stays.
TEST_F(UploadTest, RecordAppendedMeanwhileStays) {
  Start(SwitchScript()
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(1))
            .Expect(kSaveCode)
            .Send(kSaveCode, SaveAnswer(2)));
  Store(Sale(1, QVTRANSINFO_RC_AUTHORISED));
  Store(Sale(2, QVTRANSINFO_RC_AUTHORISED));
  const std::string appended = StoredLine(Sale(9, QVTRANSINFO_RC_DECLINED), "M1", "C1");
  int children = 0;
  control_->before_save = [&] {
    if (children++ == 0) {
      EXPECT_EQ(RunChild(kChildVariable, "UploadChild.AppendsARecord", {store_.path(), appended},
                         dir_ / "child.txt"),
                0);
    }
  };
  ConnectAndUpload();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(Received(kSaveCode).size(), 2u);
  EXPECT_EQ(StoredReferences(), std::vector<int32_t>{9});
}

// The session's upload, over a file of encrypted records with a backup copy.
TEST_F(UploadTest, SubmitOfflineAndConfirmTransactionsUploadsAndLeavesNoController) {
  const testsupport::TempFolder backup;
  parms_.bOfflineEncryptTransFile = true;
  parms_.strOfflineBackupTransFileLocation = backup.path();
  Start(SwitchScript().Expect(kSaveCode).Send(kSaveCode, SaveAnswer(1)));
  Store(Sale(1, QVTRANSINFO_RC_AUTHORISED));
  ASSERT_NE(FileText().find(std::string(TQVTransactionFile::kEncryptedPrefix)), std::string::npos);
  control_->DestroyObjects();
  QVClient::State().oConnectionControl.reset();
  control_.reset();
  session_.SubmitOfflineAndConfirmTransactions(parms_, false, false);
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(QVClient::State().oConnectionControl, nullptr);
  EXPECT_EQ(FileText(), "H,0\r\nT,0\r\n");
  EXPECT_EQ(testsupport::ReadText(backup / std::string(TQVTransactionFile::kFileName)),
            "H,0\r\nT,0\r\n");
}

}  // namespace
}  // namespace testing
}  // namespace qvclient
