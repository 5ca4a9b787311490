// A day without the switch: the client started offline sells on a chip card
// with the simulated PIN pad as its direct partner, refers a swiped sale
// over the floor limit and saves it with a voice code, cancels a keyed sale,
// and keeps every decided transaction in its offline file.
#include <filesystem>
#include <string>
#include <vector>

#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/qvclient_transaction.h"

namespace qvclient::testing {
namespace {

constexpr const char* kMerchant = "M1";
constexpr const char* kClient = "C1";

class OfflineDayTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    parms_.bOfflineModeEnabled = true;
    parms_.strOfflineConfigFileLocation = dir_.path();
    parms_.strOfflineTransFileLocation = dir_ / "store";
    std::filesystem::create_directories(dir_ / "store");
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLogProcessingPackets = true;
    parms_.lTallomaxProtocolVersion = PROTOCOLVER_45;
    parms_.lTallomaxGeneralTimeout = parms_.lSaveTransactionTimeout = 10;
    WriteKeyFile();
    cfg_.Write(dir_, kMerchant);
    sim::PinPadOptions pad;
    pad.card = sim::PinPadCard::Example();
    StartPinPad(pad_, pad);
  }
  void TearDown() override {
    SessionTest::TearDown();
    pad_.Stop();
  }

  std::vector<QVClientTransInfo> Stored() const {
    return StoredRecords(parms_.strOfflineTransFileLocation, false);
  }

  OfflineConfig cfg_;
  sim::SimulatedPinPad pad_;
  QVClientLogin login_;
};

TEST_F(OfflineDayTest, SalesOfADayOffline) {
  StartSwitch(sim::SwitchScript());
  ASSERT_EQ(session_.StartClient(parms_, true, false), QVClientSession::kOffline)
      << session_.strErrorMessage();
  ASSERT_EQ(login_.Login(kMerchant, kClient, "secret", QVSESSION_CT_PAYTERMINAL),
            QVLOGIN_LR_LOGGEDIN)
      << login_.strErrorMessage();

  // A chip sale approved by the card at close card.
  QVClientTransaction tx;
  QVClientTransInfo chip = OfflineSale(QVTRANSINFO_DE_DIPPED, "1000");
  ASSERT_EQ(tx.AuthTransaction(chip), 0) << tx.strErrorMessage();
  EXPECT_EQ(chip.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(chip.lTransRefNo, 1);
  EXPECT_EQ(chip.strAuthCode.size(), 5u) << "a local code";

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

  const std::string log = Log();
  for (const std::string& secret :
       {std::string(kOfflineCard), std::string("99887766"), sim::PinPadCard::Example().pan})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(pad_.Peer().Mismatches().empty());
}

}  // namespace
}  // namespace qvclient::testing
