// A card sale over a started client session, against the simulated switch
// and the simulated PIN pad on loopback: the start of the transaction, the
// authorisation while the switch conducts the card dialogue with the PIN pad
// through the client, the PIN-bypass question and its answer, and the save.
#include <memory>
#include <string>
#include <vector>

#include "payment_client/operations/qvclient_login.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/qvclient_start_transaction.h"
#include "payment_client/session/qvclient_transaction.h"
#include "simulators/pinpad_sim.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

constexpr const char* kMerchant = "1234567890123";
constexpr const char* kPassword = "secret";

// The switch's authorisation answer for the card of the PIN pad.
std::string AuthAnswer(const sim::PinPadCard& card, QVTRANSINFO_RESPONSECODE response) {
  QVClientTransInfo t;
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lDataEntry = QVTRANSINFO_DE_DIPPED;
  t.lTransRefNo = 5501;
  t.strSaleAmount = "1234";
  t.strPAN = "476173******0010";
  t.strExpiryDate = card.expiry;
  t.strAuthCode = "A1B2C3";
  t.strMessage = "AUTH CODE:A1B2C3";
  t.lResponseCode = response;
  t.strScheme = "VISA";
  std::string payload;
  TQVPayLoadPacket packet;
  EXPECT_EQ(packet.BuildPacket(5, t, payload), 0) << packet.strErrorMessage();
  return payload;
}

// The switch's script: the login, the sale's request, then the PIN pad's
// dialogue steps relayed, each asked and its answer expected.
SwitchScript& SaleOpening(SwitchScript& script, std::vector<const char*> steps) {
  script.Login(kPassword).Expect("A");
  for (const char* code : steps) script.Send(code, "", 'Q').Expect(code);
  return script;
}

class SaleSessionTest : public SessionTest {
 protected:
  void TearDown() override {
    SessionTest::TearDown();
    pad_.Stop();
  }
  void Start(const SwitchScript& script, sim::PinPadOptions pad = {},
             sim::SwitchFraming framing = sim::SwitchFraming::kPlain) {
    WriteKeyFile();
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLogProcessingPackets = true;
    parms_.lLoginTimeout = parms_.lAuthTransactionTimeout = parms_.lSaveTransactionTimeout = 10;
    parms_.lTallomaxGeneralTimeout = parms_.lCardEnquiryTimeout = 10;
    parms_.lTallomaxProtocolVersion = PROTOCOLVER_45;
    pad.card = card_;
    StartPinPad(pad_, pad);
    if (framing == sim::SwitchFraming::kIpToSerial)
      parms_.lOperatingMode = QVPARMS_OM_IPTOSERIALCOMMS;
    StartSwitch(script, {1, 2, 3}, framing);
    ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
        << session_.strErrorMessage();
    ASSERT_EQ(login_.Login(kMerchant, "C7", kPassword, QVSESSION_CT_PAYTERMINAL),
              QVLOGIN_LR_LOGGEDIN)
        << login_.strErrorMessage();
  }
  QVClientTransInfo ChipSale() const {
    QVClientTransInfo t;
    t.lTransactionType = QVTRANSINFO_TT_SALE;
    t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
    t.lDataEntry = QVTRANSINFO_DE_DIPPED;
    t.strSaleAmount = "1234";
    t.strISOCode = "826";
    return t;
  }
  std::vector<sim::SwitchHeader> PadReceived() {
    std::vector<sim::SwitchHeader> headers;
    for (const std::string& raw : pad_.Peer().Received()) {
      sim::SwitchHeader h;
      std::string payload;
      EXPECT_TRUE(sim::ParsePacket(raw, &h, &payload)) << raw;
      headers.push_back(h);
    }
    return headers;
  }
  // The addresses (1 to 3) the switch was reached on, in order.
  std::vector<int> Reached() const {
    std::vector<int> reached;
    for (const std::string& e : sw_->Events())
      for (int i = 0; i < 3; ++i)
        if (e == "connected on port " + std::to_string(sw_->Port(static_cast<size_t>(i))))
          reached.push_back(i + 1);
    return reached;
  }
  QVClientTransInfo SwipedSale() const {
    QVClientTransInfo t = ChipSale();
    t.lDataEntry = QVTRANSINFO_DE_SWIPED;
    t.strPAN = card_.pan;
    t.strTrack2Data = card_.track2;
    return t;
  }
  void ExpectCleanRun() {
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
    const std::string log = Log();
    EXPECT_EQ(log.find(card_.pan), std::string::npos) << "no clear card number: " << log;
    EXPECT_EQ(log.find(card_.track2), std::string::npos) << "no clear track";
  }

  sim::PinPadCard card_ = sim::PinPadCard::Example();
  sim::SimulatedPinPad pad_;
  QVClientLogin login_;
};

TEST_F(SaleSessionTest, ChipSaleAuthorisedThroughThePinPadAndSaved) {
  SwitchScript script;
  SaleOpening(script,
              {sim::kOpenCardCode, sim::kAddAmountCode, sim::kPreOnlineCode, sim::kCloseCardCode})
      .Send("A", AuthAnswer(card_, QVTRANSINFO_RC_AUTHORISED))
      .Expect("S")
      .Send("S", "5501,,");
  Start(script);

  QVClientStartTransaction start;
  ASSERT_EQ(start.StartTransaction("826", 1234, 0, 0, QVTRANSINFO_TT_SALE, "Shop", "High St", "en",
                                   true, true, true, true),
            0)
      << start.strErrorMessage();
  EXPECT_EQ(start.lResponseCode(), QVSTARTTRANS_RC_AUTHORISED);
  EXPECT_TRUE(start.IsDataEntryTypeSupported(QVTRANSINFO_DE_TAPPED));

  QVClientTransInfo sale = ChipSale();
  QVClientTransaction tx;
  ASSERT_EQ(tx.AuthTransaction(sale), 0) << tx.strErrorMessage();
  EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(sale.strAuthCode, "A1B2C3");
  EXPECT_EQ(sale.lTransRefNo, 5501);
  ASSERT_EQ(tx.SaveTransaction(sale), 0) << tx.strErrorMessage();
  EXPECT_EQ(sale.lTransRefNo, 5501);

  ExpectCleanRun();
  const std::vector<sim::SwitchHeader> at_pad = PadReceived();
  ASSERT_FALSE(at_pad.empty());
  EXPECT_EQ(at_pad[0].code, sim::kStartTransactionCode) << "straight to the PIN pad";
  EXPECT_EQ(Count(Log(), "TRANSACTION WAS AUTHORISED. TransactionReference=5501"), 1u);
}

// With the standin check on, a switch in standin for the card sends the
// sale to the next address, where the client logs in again.
TEST_F(SaleSessionTest, StandinCheckBeforeTheSale) {
  struct Case {
    const char* why;
    SwitchScript script;
    std::vector<int> reached;
  } cases[] = {
      {"not in standin", SwitchScript().Login(kPassword).Expect("@").Send("@", "A"), {1}},
      {"in standin at the first address",
       SwitchScript()
           .Login(kPassword)
           .Expect("@")
           .Send("@", "D")
           .Expect("o")
           .Send("o")
           .Login(kPassword)
           .Expect("@")
           .Send("@", "A"),
       {1, 2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    parms_.bStandinCheck = true;
    parms_.bFilterErrors = true;
    parms_.strFilterErrorFilePath = dir_.path();
    testsupport::WriteText(dir_ / "FilterError.ini", "[RETRY ERRORS]\r\nLoginOnRetry=TRUE\r\n");
    Start(
        c.script.Expect("A", card_.track2).Send("A", AuthAnswer(card_, QVTRANSINFO_RC_AUTHORISED)));
    QVClientTransInfo sale = SwipedSale();
    QVClientTransaction tx;
    EXPECT_EQ(tx.AuthTransaction(sale), 0) << tx.strErrorMessage();
    EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
    ExpectCleanRun();
    EXPECT_EQ(Reached(), c.reached);
    EXPECT_EQ(Count(Log(), "Quorvane is in standin"), c.reached.size() - 1);
    TearDown();
    SetUp();
  }
}

// The switch closes the session on the save: the client reconnects to the
// next address and sends the save again.
TEST_F(SaleSessionTest, SaveResentAfterAReconnect) {
  Start(
      SwitchScript().Login(kPassword).Expect("S").Closed().Expect("S", "1234").Send("S", "5501,,"));
  QVClientTransInfo sale = SwipedSale();
  sale.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  sale.lTransRefNo = 5501;
  QVClientTransaction tx;
  ASSERT_EQ(tx.SaveTransaction(sale), 0) << tx.strErrorMessage();
  EXPECT_EQ(sale.lTransRefNo, 5501);
  ExpectCleanRun();
  EXPECT_EQ(Requests("S"), 2);
  EXPECT_EQ(Reached(), (std::vector<int>{1, 2}));
}

// With end-to-end encryption the request still reaches the PIN pad in
// clear.
TEST_F(SaleSessionTest, StartTransactionInClearUnderEndToEndEncryption) {
  parms_.lE2EEMode = QVPARMS_E2EE_PRINTPANINOFFLINEMODE;
  Start(SwitchScript().Login(kPassword));
  QVClientStartTransaction start;
  ASSERT_EQ(start.StartTransaction("826", 1234, 0, 0, QVTRANSINFO_TT_SALE, "Shop", "High St", "en",
                                   true, false, true, false),
            0)
      << start.strErrorMessage();
  const std::vector<sim::SwitchHeader> at_pad = PadReceived();
  ASSERT_EQ(at_pad.size(), 1u);
  EXPECT_EQ(at_pad[0].code, sim::kStartTransactionCode);
  ExpectCleanRun();
}

// On an IP-to-serial installation the switch link carries the request.
TEST_F(SaleSessionTest, StartTransactionOverTheSwitchLinkOnIpToSerial) {
  Start(SwitchScript()
            .Login(kPassword)
            .Expect(sim::kStartTransactionCode, "826,1234,0,0,A,Shop,High St,0,,en,5,3")
            .Send(sim::kStartTransactionCode, "A,5"),
        {}, sim::SwitchFraming::kIpToSerial);
  QVClientStartTransaction start;
  ASSERT_EQ(start.StartTransaction("826", 1234, 0, 0, QVTRANSINFO_TT_SALE, "Shop", "High St", "en",
                                   true, false, true, false),
            0)
      << start.strErrorMessage();
  EXPECT_FALSE(start.IsDataEntryTypeSupported(QVTRANSINFO_DE_SWIPED));
  EXPECT_TRUE(PadReceived().empty());
  ExpectCleanRun();
}

// The PIN pad asks whether PIN entry may be bypassed: the till is asked, and
// its answer goes to the PIN pad, whose pre-online answer then reaches the
// switch.
TEST_F(SaleSessionTest, PinBypassQuestionAnsweredThroughThePinPad) {
  sim::PinPadOptions pad;
  pad.faults[sim::kPreOnlineCode] = {sim::PinPadFault::kBypassQuestion};
  SwitchScript script;
  SaleOpening(script, {sim::kOpenCardCode, sim::kAddAmountCode})
      .Send(sim::kPreOnlineCode, "", 'Q')
      .Expect(sim::kPreOnlineCode)
      .Send("A", AuthAnswer(card_, QVTRANSINFO_RC_AUTHORISED));
  Start(script, pad);

  QVClientTransInfo sale = ChipSale();
  QVClientTransaction tx;
  ASSERT_EQ(tx.AuthTransaction(sale), QVClientTransaction::kPinBypassQuestion)
      << tx.strErrorMessage();
  ASSERT_EQ(tx.PinEntryBypass(QVTRANS_PB_ALLOWPINBYPASS, sale), 0) << tx.strErrorMessage();
  EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  ExpectCleanRun();
  const std::vector<std::string> at_pad = pad_.Peer().Received();
  ASSERT_FALSE(at_pad.empty());
  sim::SwitchHeader answer;
  std::string letter;
  ASSERT_TRUE(sim::ParsePacket(at_pad.back(), &answer, &letter));
  EXPECT_EQ(answer.code, sim::kPinBypassCode);
  EXPECT_EQ(letter, "A");
  EXPECT_EQ(Count(Log(), "TRANSACTION WAS AUTHORISED. TransactionReference=5501"), 1u);
}

// The answer reached the PIN pad before the switch link was lost: it is not
// sent a second time.
TEST_F(SaleSessionTest, PinBypassAnswerIsNotResentAfterALostLink) {
  sim::PinPadOptions pad;
  pad.faults[sim::kPreOnlineCode] = {sim::PinPadFault::kBypassQuestion};
  SwitchScript script;
  SaleOpening(script, {sim::kOpenCardCode})
      .Send(sim::kPreOnlineCode, "", 'Q')
      .Expect(sim::kPreOnlineCode)
      .Drop();
  Start(script, pad);

  QVClientTransInfo sale = ChipSale();
  QVClientTransaction tx;
  ASSERT_EQ(tx.AuthTransaction(sale), QVClientTransaction::kPinBypassQuestion)
      << tx.strErrorMessage();
  EXPECT_EQ(tx.PinEntryBypass(QVTRANS_PB_DISALLOWPINBYPASS, sale), 1);
  EXPECT_NE(tx.lErrorCode(), 0);
  int answers = 0;
  for (const sim::SwitchHeader& h : PadReceived()) answers += h.code == sim::kPinBypassCode;
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(Count(Log(), "AUTHORISATION FAILED"), 1u);
}

}  // namespace
}  // namespace qvclient::testing
