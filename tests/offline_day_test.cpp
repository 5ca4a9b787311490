// A day without the switch: the client started offline asks about a chip
// card and sells on it with the simulated PIN pad as its direct partner,
// the sale confirmed locally and the PIN pad told; it refers a swiped sale
// over the floor limit and saves it with a voice code, cancels a keyed sale,
// and keeps every decided transaction in its offline file, which its next
// start online uploads to the switch.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/session/qvclient_card_enquiry.h"
#include "payment_client/session/qvclient_confirm_transaction.h"
#include "tests/offline_till_testing.h"

namespace qvclient::testing {
namespace {

class OfflineDayTest : public OfflineTillTest {
 protected:
  void SetUp() override {
    OfflineTillTest::SetUp();
    // Sales are confirmed by the till, locally, the PIN pad told.
    parms_.bLocalConfirmEnabled = true;
    parms_.strConfirmFileLocation = dir_ / "confirm";
    std::filesystem::create_directories(dir_ / "confirm");
    parms_.bOfflineConfirmTransaction = true;
    parms_.bNotifyConfirm = true;
  }

  std::string ConfirmRecords() const {
    return testsupport::ReadText(dir_ / "confirm/QvClientConfirm.csv");
  }
};

TEST_F(OfflineDayTest, SalesOfADayOffline) {
  // The switch of the next connect takes the three stored transactions.
  sim::SwitchScript next_day;
  for (int32_t reference : {1, 2, 3})
    next_day.Expect("!").Send("!", std::to_string(reference) + ",,");
  StartSwitch(next_day);
  StartOffline();

  // The chip card asked about, read by the PIN pad.
  QVClientCardEnquiry enquiry;
  ASSERT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "", QVCARDENQUIRY_DE_DIPPED,
                                QVCARDENQUIRY_CC_CREDIT),
            0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(enquiry.strSchemeName(), "VISA");
  EXPECT_EQ(enquiry.strCurrencies(), "GBP2");

  // A chip sale approved by the card at close card, kept unconfirmed until
  // the till confirms it.
  QVClientTransaction tx;
  QVClientTransInfo chip = OfflineSale(QVTRANSINFO_DE_DIPPED, "1000");
  ASSERT_EQ(tx.AuthTransaction(chip), 0) << tx.strErrorMessage();
  EXPECT_EQ(chip.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(chip.lTransRefNo, 1);
  EXPECT_EQ(chip.strAuthCode.size(), 5u) << "a local code";
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].lResponseCode, QVTRANSINFO_RC_UNCONFIRMED);
  // Until the till confirms it, the sale is pending in the confirmation
  // file under switch index 0: no switch authorised it.
  {
    TQVConfirmFile file;
    ASSERT_EQ(file.InitTransactionFile(parms_.strConfirmFileLocation, "", false), 0);
    int32_t index = -1;
    std::string request;
    ASSERT_EQ(file.GetRecord(index, kMerchant, kClient, chip.lTransRefNo, request), 2)
        << ConfirmRecords();
    EXPECT_EQ(index, 0);
    QVClientTransInfo pending;
    TQvConfirmPacket packet;
    packet.oTxInfo = &pending;
    ASSERT_EQ(packet.BreakOutRequestPacket(request), 0) << request;
    EXPECT_EQ(packet.lConfirmType, TQvConfirmPacket::kPendingConfirmType);
  }
  QVClientConfirmTransaction confirm;
  ASSERT_EQ(confirm.ConfirmTransaction(kClient, chip.lTransRefNo, QVCONFIRMTRANS_CT_AUTHORISE,
                                       chip.strAuthCode, false, chip),
            0)
      << confirm.strErrorMessage();
  EXPECT_EQ(Stored()[0].lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(ConfirmRecords(), "H,0\r\nT,0\r\n") << "its confirmation record removed";
  const std::vector<std::string> received = pad_.Peer().Received();
  EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const std::string& p) {
    return p.find(",/,Q,") != std::string::npos;
  })) << "the PIN pad told of the confirmation";
  EXPECT_NE(Log().find("TRANSACTION CONFIRMATION SUCCEEDED. TransactionReference=1"),
            std::string::npos);

  // A swiped sale over the floor limit is referred, then saved with the
  // code the authorisation centre gave.
  QVClientTransInfo swiped = OfflineSale(QVTRANSINFO_DE_SWIPED, "6000");
  ASSERT_EQ(tx.AuthTransaction(swiped), 0) << tx.strErrorMessage();
  ASSERT_EQ(swiped.lResponseCode, QVTRANSINFO_RC_REFERRED);
  swiped.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  swiped.strAuthCode = "98765";
  ASSERT_EQ(tx.SaveTransaction(swiped), 0) << tx.strErrorMessage();

  // A keyed sale, then cancelled.
  QVClientTransInfo keyed = OfflineSale(QVTRANSINFO_DE_KEYED, "500");
  ASSERT_EQ(tx.AuthTransaction(keyed), 0) << tx.strErrorMessage();
  ASSERT_EQ(tx.CancelTransaction(keyed), 0) << tx.strErrorMessage();

  const std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].lTransRefNo, 1);
  EXPECT_EQ(stored[1].strAuthCode, "98765");
  EXPECT_EQ(stored[1].lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_TRUE(stored[2].bTransactionCancelled);
  TQVOfflineStatus totals;
  totals.GetCurrentSettings(parms_.strOfflineConfigFileLocation);
  EXPECT_EQ(totals.lValue(), 7500);
  EXPECT_EQ(totals.lNumTransactions(), 3);
  EXPECT_EQ(session_.StopClient(), 0);

  // The next start online uploads them, each under its ids.
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  size_t saves = 0;
  for (const std::string& packet : sw_->Received()) {
    sim::SwitchHeader header;
    std::string payload;
    if (!sim::ParsePacket(packet, &header, &payload) || header.code != "!") continue;
    ++saves;
    EXPECT_EQ(header.merchant_id, kMerchant);
    EXPECT_EQ(header.client_id, kClient);
  }
  EXPECT_EQ(saves, 3u);
  EXPECT_EQ(testsupport::ReadText(parms_.strOfflineTransFileLocation + "/QvClientOfflineTrans.csv"),
            "H,0\r\nT,0\r\n");
  EXPECT_EQ(session_.StopClient(), 0);

  const std::string log = Log();
  for (const std::string& secret :
       {std::string(kOfflineCard), std::string("99887766"), sim::PinPadCard::Example().pan})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(pad_.Peer().Mismatches().empty());
}

}  // namespace
}  // namespace qvclient::testing
