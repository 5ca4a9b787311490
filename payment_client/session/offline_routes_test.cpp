// The card transaction of a client without the switch: the authorisation,
// save, cancel and PIN-bypass answer run through the offline state machine
// against an offline card configuration and the offline transaction file,
// the PIN pad's packets answered from a queue; the refusals before the
// machine runs, the running totals, and a log free of card data.
#include <string>
#include <vector>

#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/session/fuel_route_testing.h"
#include "payment_client/session/qvclient_card_enquiry.h"
#include "payment_client/session/qvclient_transaction.h"
#include "platform/atomic_file.h"
#include "simulators/pinpad_sim.h"
#include "tests/support/fixed_keys.h"

namespace qvclient::testing {
namespace {

constexpr const char* kCard = kOfflineCard;
constexpr const char* kTrack = kOfflineTrack;
constexpr char kCvv[] = "737";

class OfflineRoutesTest : public RequestFrameTest {
 protected:
  OfflineRoutesTest() {
    LogIn("M1", "C1");
    control_->offline = true;
    parms_->strOfflineConfigFileLocation = offline_config_.path();
    parms_->strOfflineTransFileLocation = store_.path();
    parms_->strFilterErrorFilePath = offline_config_.path();
    parms_->lTallomaxProtocolVersion = PROTOCOLVER_45;
    parms_->strEncryptionKeyFileLocation = keys_.path();
    parms_->lEncryptionType = QVPARMS_EC_LEVEL1;
    TQvEncryptionKeyFile key;
    key.strKey = testsupport::kRsa1024.public_hex;
    key.lKeyIndex = 4;
    key.dtKeyExpiryDate = {2030, 12, 31};
    EXPECT_EQ(key.UpdateConfiguration(keys_.path()), 0) << key.strErrorMessage();
    cfg_.Write(offline_config_);
  }

  static QVClientTransInfo Tx(QVTRANSINFO_DATAENTRY entry, const std::string& sale = "500",
                              const std::string& cash = "") {
    QVClientTransInfo t = OfflineSale(entry, sale, cash);
    if (entry == QVTRANSINFO_DE_KEYED) t.strCVV = kCvv;
    return t;
  }
  static ScriptedConnectionControl::Answer Packet(int32_t type, const std::string& payload) {
    return PinPadAnswer(type, payload);
  }

  std::vector<QVClientTransInfo> Stored() const { return StoredRecords(store_.path(), false); }
  TQVOfflineStatus Totals() const {
    TQVOfflineStatus status;
    status.GetCurrentSettings(offline_config_.path());
    return status;
  }
  std::string Log() const { return testsupport::ReadText(log_folder_ / kLogFile); }
  // No card number, track, CVV or PIN of these tests reached the log.
  void ExpectNoCardDataInLog() const {
    const std::string log = Log();
    for (const std::string& secret :
         {std::string(kCard), std::string(kTrack), std::string("99887766"), std::string(",737,"),
          sim::PinPadCard::Example().pan, std::string("1234,")})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  testsupport::TempFolder offline_config_, store_, keys_;
  OfflineConfig cfg_;
  QVClientTransaction tx_;
};

// Sale and cash of every answer given offline count, declines and referrals
// too; the start date is set by the first; an online answer starts again.
TEST_F(OfflineRoutesTest, AnswersMoveTheRunningTotals) {
  struct Case {
    const char* why;
    QVClientTransInfo t;
    QVTRANSINFO_RESPONSECODE response;
    int32_t value, count;
  } cases[] = {
      {"keyed sale with cash, referred", Tx(QVTRANSINFO_DE_KEYED, "1000", "500"),
       QVTRANSINFO_RC_REFERRED, 1500, 1},
      {"keyed sale approved", Tx(QVTRANSINFO_DE_KEYED, "700"), QVTRANSINFO_RC_AUTHORISED, 2200, 2},
      {"swiped sale over the floor, referred", Tx(QVTRANSINFO_DE_SWIPED, "2000"),
       QVTRANSINFO_RC_REFERRED, 4200, 3},
  };
  int32_t reference = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.t.strPin = "1234";
    ASSERT_EQ(tx_.AuthTransaction(c.t), 0) << tx_.strErrorMessage();
    EXPECT_EQ(c.t.lResponseCode, c.response);
    EXPECT_EQ(c.t.lTransRefNo, reference++);
    const TQVOfflineStatus totals = Totals();
    EXPECT_EQ(totals.lValue(), c.value);
    EXPECT_EQ(totals.lNumTransactions(), c.count);
    EXPECT_EQ(totals.strStartTime(), "20150305");
  }
  EXPECT_EQ(Stored().size(), 3u);
  EXPECT_TRUE(Logged("[OFFLINE AUTH REQ : "));
  EXPECT_TRUE(Logged("[OFFLINE AUTH RSP : "));
  EXPECT_TRUE(Logged("TRANSACTION WAS REFERRED. TransactionReference=3"));
  EXPECT_TRUE(Logged("444433******1111")) << "the card number masked";
  ExpectNoCardDataInLog();

  // A start date already stored stays.
  ASSERT_TRUE(TQVOfflineStatus().SetSettings(offline_config_.path(), 10, 1, "20150301"));
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
  ASSERT_EQ(tx_.AuthTransaction(t), 0) << tx_.strErrorMessage();
  EXPECT_EQ(Totals().lValue(), 510);
  EXPECT_EQ(Totals().strStartTime(), "20150301");

  // The next answer online resets them.
  control_->offline = false;
  QVClientTransInfo online = Tx(QVTRANSINFO_DE_KEYED);
  online.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  std::string answer;
  ASSERT_EQ(TQVPayLoadPacket().BuildPacket(5, online, answer), 0);
  Answer(3, answer);
  ASSERT_EQ(tx_.AuthTransaction(online), 0) << tx_.strErrorMessage();
  EXPECT_EQ(Totals().lValue(), 0);
  EXPECT_EQ(Totals().lNumTransactions(), 0);
  EXPECT_EQ(Totals().strStartTime(), "");
}

// What is refused before the state machine asks the PIN pad or stores.
TEST_F(OfflineRoutesTest, RefusalsBeforeTheMachine) {
  // A transaction stored as reference 1, and the sequence number set back
  // with a range of that one number: no number is free.
  QVClientTransInfo first = Tx(QVTRANSINFO_DE_KEYED);
  ASSERT_EQ(tx_.AuthTransaction(first), 0) << tx_.strErrorMessage();
  const auto set_back = [&](const char* max) {
    ASSERT_TRUE(platform::WriteFileAtomically(config_folder_ / "OfflineSeqNo.ini",
                                              std::string("[OFFLINE SEQ NO]\r\nStartSeqNo=1\r\n"
                                                          "CurrentSeqNo=1\r\nMaxSeqNo=") +
                                                  max + "\r\n")
                    .ok());
  };
  set_back("1");
  QVClientTransInfo chip = Tx(QVTRANSINFO_DE_DIPPED);
  EXPECT_EQ(tx_.AuthTransaction(chip), 1);
  EXPECT_EQ(tx_.lErrorCode(), 30290);
  EXPECT_EQ(tx_.strErrorMessage(), "Offline sequence number already used by a stored transaction");
  EXPECT_TRUE(control_->calls.empty()) << "nothing sent to the PIN pad";
  EXPECT_EQ(ErrorLines().back(),
            ErrorLine(30290, "Offline sequence number already used by a stored transaction"));
  // Another till of the merchant has its own numbers.
  control_->client_id = "C2";
  QVClientTransInfo other = Tx(QVTRANSINFO_DE_KEYED);
  EXPECT_EQ(tx_.AuthTransaction(other), 0) << tx_.strErrorMessage();
  EXPECT_EQ(other.lTransRefNo, 1);
  control_->client_id = "C1";
  // With numbers free the number moves past the stored one, once.
  set_back("9999999");
  QVClientTransInfo next = Tx(QVTRANSINFO_DE_KEYED);
  ASSERT_EQ(tx_.AuthTransaction(next), 0) << tx_.strErrorMessage();
  EXPECT_EQ(next.lTransRefNo, 2);
  EXPECT_EQ(ErrorLines().back(),
            "Offline sequence number 1 already used by a stored transaction: repaired to 2");

  // The limits of the card configuration.
  cfg_.general[0].second = "1000";
  cfg_.Write(offline_config_);
  ASSERT_TRUE(TQVOfflineStatus().ResetSettings(offline_config_.path()));
  QVClientTransInfo over = Tx(QVTRANSINFO_DE_KEYED, "800", "201");
  EXPECT_EQ(tx_.AuthTransaction(over), 1);
  EXPECT_EQ(tx_.lErrorCode(), 30236);
  EXPECT_EQ(tx_.strErrorMessage(), "Maximum offline transaction processing reached");
  EXPECT_EQ(over.lResponseCode, QVTRANSINFO_RC_NONE);

  // A keyed token is refused; any other number starting "T" is a card
  // number like another, which the configuration does not know.
  QVClientTransInfo token = Tx(QVTRANSINFO_DE_KEYED);
  token.strPAN = "tok:1234";
  EXPECT_EQ(tx_.AuthTransaction(token), 1);
  EXPECT_EQ(tx_.lErrorCode(), 30258);
  QVClientTransInfo t_card = Tx(QVTRANSINFO_DE_KEYED);
  t_card.strPAN = "T4111111111111111";
  EXPECT_EQ(tx_.AuthTransaction(t_card), 1);
  EXPECT_EQ(tx_.lErrorCode(), 11900);
  EXPECT_EQ(t_card.lResponseCode, QVTRANSINFO_RC_NONE) << "not approved as a token";
  EXPECT_EQ(Stored().size(), 3u);
  ExpectNoCardDataInLog();
}

TEST_F(OfflineRoutesTest, SaveOfAReferralAndAfterTheLinkWasLost) {
  QVClientTransInfo referred = Tx(QVTRANSINFO_DE_SWIPED, "2000");
  ASSERT_EQ(tx_.AuthTransaction(referred), 0) << tx_.strErrorMessage();
  ASSERT_EQ(referred.lResponseCode, QVTRANSINFO_RC_REFERRED);

  // The voice authorisation updates the stored referral.
  referred.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  referred.strAuthCode = "98765";
  ASSERT_EQ(tx_.SaveTransaction(referred), 0) << tx_.strErrorMessage();
  std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(stored[0].strAuthCode, "98765");
  EXPECT_EQ(stored[0].lAuthSource, QVTRANSINFO_AS_OFFLINEVOICE);
  EXPECT_EQ(testsupport::ReadText(store_ / "QvClientOfflineTrans.csv").substr(0, 5), "H,1\r\n");
  EXPECT_TRUE(Logged("[OFFLINE SAVE REQ : "));
  EXPECT_TRUE(Logged("[OFFLINE SAVE RSP : "));

  // A save that finds the client gone offline is completed here.
  control_->offline = false;
  RetryOffline();
  QVClientTransInfo voice = Tx(QVTRANSINFO_DE_KEYED, "3000");
  voice.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  voice.strAuthCode = "55555";
  ASSERT_EQ(tx_.SaveTransaction(voice), 0) << tx_.strErrorMessage();
  EXPECT_EQ(control_->calls.back().packet_type, 10) << "the save was tried online first";
  stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].lTransRefNo, 2);
  EXPECT_EQ(stored[1].strAuthCode, "55555");
  ExpectNoCardDataInLog();
}

TEST_F(OfflineRoutesTest, CancelOfAStoredTransaction) {
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
  ASSERT_EQ(tx_.AuthTransaction(t), 0) << tx_.strErrorMessage();
  ASSERT_EQ(tx_.CancelTransaction(t), 0) << tx_.strErrorMessage();
  const std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].strMessage, "TRANSACTION CANCELLED");
  EXPECT_TRUE(stored[0].bTransactionCancelled);
  EXPECT_TRUE(Logged("[OFFLINE CANCEL REQ : "));
  EXPECT_TRUE(Logged("[OFFLINE CANCEL RSP : "));

  // Once is enough.
  EXPECT_EQ(tx_.CancelTransaction(t), 1);
  EXPECT_EQ(tx_.lErrorCode(), 7000);
  EXPECT_EQ(ErrorLines().back(), ErrorLine(7000, "This transaction has already been cancelled"));
  ExpectNoCardDataInLog();
}

// The PIN pad asks whether the PIN may be bypassed; the till allows it and
// the card is closed and approved.
TEST_F(OfflineRoutesTest, PinBypassOfAChipSale) {
  const sim::PinPadApplication app(sim::PinPadCard::Example(), "4.5");
  control_->answers = {Packet(32, app.AddAmountAnswer()), Packet(39, "")};
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_DIPPED, "1000");
  EXPECT_EQ(tx_.AuthTransaction(t), QVClientTransaction::kPinBypassQuestion)
      << tx_.strErrorMessage();
  EXPECT_TRUE(Stored().empty());

  control_->calls.clear();
  control_->answers = {Packet(33, app.PreOnlineAnswer()), Packet(36, app.CloseCardAnswer())};
  ASSERT_EQ(tx_.PinEntryBypass(QVTRANS_PB_ALLOWPINBYPASS, t), 0) << tx_.strErrorMessage();
  ASSERT_EQ(control_->calls.size(), 2u);
  EXPECT_EQ(control_->calls[0].payload, "A") << "bypass allowed";
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  const std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].lTransRefNo, 1);
  EXPECT_TRUE(Logged("[OFFINE AUTH RSP : "));
  EXPECT_TRUE(Logged("TRANSACTION WAS AUTHORISED. TransactionReference=1"));
  ExpectNoCardDataInLog();
}

// End-to-end mode 2: the record carries the masked card number the card
// enquiry left, the clear one was saved for the authorisation alone.
TEST_F(OfflineRoutesTest, SavedCardDataServeOneAuthorisation) {
  parms_->lE2EEMode = QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE;
  QVClient::gSaveCardData(kCard, "");
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
  t.strPAN = "444433******1111";
  ASSERT_EQ(tx_.AuthTransaction(t), 0) << tx_.strErrorMessage();
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(t.strPAN, "444433******1111") << "masked again";
  std::string pan, track;
  QVClient::gGetSavedCardData(pan, track);
  EXPECT_EQ(pan, "") << "wiped when the authorisation ends";
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].lTransRefNo, 1);

  // Without saved data the masked number is no card.
  QVClientTransInfo again = Tx(QVTRANSINFO_DE_KEYED);
  again.strPAN = "444433******1111";
  EXPECT_EQ(tx_.AuthTransaction(again), 1);
  ExpectNoCardDataInLog();
}

// A fuel card is decided offline after its fuel checks, its lines those of
// the fuel requests: over the swiped floor limit, and never referred, it is
// declined.
TEST_F(OfflineRoutesTest, FuelCardAuthorisedOffline) {
  testsupport::TempFolder fuel;
  parms_->bFuelProcessingEnabled = true;
  parms_->strFuelConfigFileLocation = fuel.path();
  WriteFuelConfig(fuel.path(), {}, config_folder_.path(), kPinIndicatorOffset);
  cfg_.types = {"VISA,0,0,0,0,3", "FUEL,0,0,0,0,0"};
  cfg_.Write(offline_config_);
  control_->answers = {PinPadAnswer(57, "A")};  // the PIN verified on the PIN pad
  QVClientTransInfo t = FuelSale(QVTRANSINFO_DE_SWIPED);
  t.strISOCode = "GBP";
  ASSERT_EQ(tx_.AuthTransaction(t), 0) << tx_.strErrorMessage();
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_DECLINED);
  EXPECT_EQ(t.lTransRefNo, 1);
  EXPECT_EQ(t.strScheme, "fuelcard");
  EXPECT_TRUE(Logged("[OFFLINE FUEL AUTH REQ : "));
  EXPECT_TRUE(Logged("[OFFLINE FUEL AUTH RSP : "));
  EXPECT_FALSE(Logged("[OFFLINE AUTH REQ : "));
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].lCardClass, QVTRANSINFO_CC_PETROL);
  EXPECT_EQ(Totals().lValue(), 2000);
  EXPECT_EQ(Log().find(kFuelCard), std::string::npos);

  // Save and cancel have no offline route for a fuel card.
  EXPECT_EQ(tx_.SaveTransaction(t), 1);
  EXPECT_EQ(tx_.lErrorCode(), 30095);
  EXPECT_EQ(tx_.CancelTransaction(t), 1);
  EXPECT_EQ(tx_.lErrorCode(), 30095);
}

// The card enquiry answered from the offline card configuration: offline,
// and online for a swiped card when the till asks for it, with no packet to
// the switch.
TEST_F(OfflineRoutesTest, CardEnquiryAnsweredFromTheConfiguration) {
  QVClientCardEnquiry enquiry;
  ASSERT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, kCard, "", QVCARDENQUIRY_DE_KEYED,
                                QVCARDENQUIRY_CC_CREDIT),
            0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(enquiry.strSchemeName(), "VISA");
  EXPECT_EQ(enquiry.strCurrencies(), "GBP2");
  EXPECT_EQ(enquiry.lCardClass(), QVCARDENQUIRY_CC_CREDIT);
  EXPECT_EQ(enquiry.strCardNumber(), kCard);
  EXPECT_EQ(enquiry.lDataEntry(), QVCARDENQUIRY_DE_KEYED);
  EXPECT_TRUE(enquiry.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_SALE));
  EXPECT_TRUE(Logged("[OFFLINE CARD ENQUIRY REQ : P,K,444433******1111,,C]"));
  EXPECT_TRUE(Logged("[OFFLINE CARD ENQUIRY RSP : "));
  EXPECT_TRUE(Logged("CARD ENQUIRY SUCCEEDED. Card Scheme=VISA"));

  // Online, a swiped card is answered locally.
  control_->offline = false;
  parms_->bOfflineCardEnquiry = true;
  QVClientCardEnquiry swiped;
  ASSERT_EQ(swiped.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", kTrack,
                               QVCARDENQUIRY_DE_SWIPED, QVCARDENQUIRY_CC_CREDIT),
            0)
      << swiped.strErrorMessage();
  EXPECT_EQ(swiped.strSchemeName(), "VISA");
  EXPECT_EQ(swiped.lDataEntry(), QVCARDENQUIRY_DE_SWIPED);
  EXPECT_TRUE(control_->calls.empty()) << "nothing sent to the switch";

  // A card the configuration does not know goes to the switch.
  QVClientCardEnquiry unknown;
  EXPECT_EQ(unknown.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "5500000000000004", "",
                                QVCARDENQUIRY_DE_KEYED, QVCARDENQUIRY_CC_CREDIT),
            1);
  ASSERT_EQ(control_->calls.size(), 1u);
  EXPECT_EQ(control_->calls[0].packet_type, 5);
  ExpectNoCardDataInLog();
}

// End-to-end mode 2: the enquiry answers with the card masked and keeps the
// clear card for the authorisation that follows, which masks it again and
// wipes what was kept.
TEST_F(OfflineRoutesTest, EnquiryKeepsTheCardForTheAuthorisation) {
  parms_->lE2EEMode = QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE;
  QVClientCardEnquiry enquiry;
  ASSERT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", kTrack,
                                QVCARDENQUIRY_DE_SWIPED, QVCARDENQUIRY_CC_CREDIT),
            0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(enquiry.strCardNumber(), "444433******1111");
  EXPECT_EQ(enquiry.strTrackData().find("99887766"), std::string::npos);
  std::string pan, track;
  QVClient::gGetSavedCardData(pan, track);
  EXPECT_EQ(track, kTrack);

  QVClientTransInfo t = Tx(QVTRANSINFO_DE_SWIPED);
  t.strTrack2Data = enquiry.strTrackData();
  ASSERT_EQ(tx_.AuthTransaction(t), 0) << tx_.strErrorMessage();
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(t.strTrack2Data.find("99887766"), std::string::npos) << "masked again";
  QVClient::gGetSavedCardData(pan, track);
  EXPECT_EQ(pan + track, "");
  ExpectNoCardDataInLog();
}

}  // namespace
}  // namespace qvclient::testing
