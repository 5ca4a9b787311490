/*
 * Exercises TQVOfflineTransaction against a temporary offline store. It covers saving decided
 * transactions to the till's file or to a simulated PIN pad, summing one card's offline amounts,
 * the mode of the hash key file, cancel and confirm, and re-presenting a referral. The fixture
 * points the store at a fresh folder with encryption on, and names merchant M1 and till C1 through
 * the test parms and control. Tests switch the till name to reach other tills' records and set it
 * back afterwards. Records are read back in file order, so a record rewritten by an update is
 * found at the end.
 */
#include "payment_client/offline/offline_transaction.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/csv_record.h"
#include "common/failure.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/stored_form_testing.h"
#include "simulators/pinpad_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;

// Test card number; the save tests also check that it never shows up as plain text in the
// encrypted file.
constexpr char kCard[] = "4444333322221111";

class OfflineTransactionTest : public testing::StoredFormTest {
 protected:
  // Each test starts with an empty folder as the store, the file encrypted, and the current
  // merchant and till set to M1 and C1, which saved records carry as their identity.
  void SetUp() override {
    StoredFormTest::SetUp();
    parms_->strOfflineTransFileLocation = store_.path();
    parms_->bOfflineEncryptTransFile = true;
    control_->merchant_id = "M1";
    control_->client_id = "C1";
  }
  // Path of the till's transaction file inside the store folder; the hash key file sits beside it
  // under the same base name.
  std::string File() const { return store_ / "QvClientOfflineTrans.csv"; }

  // Builds an authorised sale of kCard with an offline, device-made authorisation; a non-empty
  // cash amount turns it into a sale with cash. The reference is what the duplicate check, cancel
  // and confirm look records up by.
  static QVClientTransInfo Sale(int32_t reference, const std::string& sale = "1000",
                                const std::string& cash = "") {
    QVClientTransInfo t;
    t.InitFields();
    t.strPAN = kCard;
    t.strExpiryDate = "1230";
    t.strSaleAmount = sale;
    t.strCashAmount = cash;
    t.lTransactionType = cash.empty() ? QVTRANSINFO_TT_SALE : QVTRANSINFO_TT_SWC;
    t.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
    t.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
    t.lTransRefNo = reference;
    t.strAuthCode = "12345";
    return t;
  }
  // Saves through the public path with a fresh extra block and flags a failure at the call site;
  // the result is still returned so a caller can branch on it.
  int32_t Store(QVClientTransInfo t) {
    TQVExtraPacketData extra;
    const int32_t result = offline_.SaveTransactionToFile(t, extra);
    EXPECT_EQ(result, 0) << offline_.strErrorMessage();
    return result;
  }
  // The stored records, in file order.
  std::vector<QVClientTransInfo> Stored() { return testing::StoredRecords(store_.path(), true); }

  testsupport::TempFolder store_;
  TQVOfflineTransaction offline_;
};

// The expected codes are fixed values: the same amounts with references 10 and 11 give different
// codes, and a sale amount at the int32 limit must raise RuntimeFailure instead of wrapping.
TEST(LocalAuthCodeTest, Codes) {
  struct Case {
    const char *sale, *cash, *gratuity;
    int32_t reference;
    const char* code;
  };
  const Case cases[] = {{"1000", "0", "", 1, "10017"},
                        {"12345", "0", "0", 0, "23457"},
                        {"7", "0", "0", 0, "00075"},
                        {"9990", "", "", 10, "00000"},
                        {"9990", "", "", 11, "00018"}};
  for (const Case& c : cases) {
    QVClientTransInfo t;
    t.strSaleAmount = c.sale;
    t.strCashAmount = c.cash;
    t.strGratuity = c.gratuity;
    t.lTransRefNo = c.reference;
    EXPECT_EQ(TQVOfflineTransaction::GenerateLocalAuthCode(t), c.code) << c.sale;
  }
  QVClientTransInfo overflow;
  overflow.strSaleAmount = "2147483647";
  overflow.lTransRefNo = 1;
  EXPECT_THROW(TQVOfflineTransaction::GenerateLocalAuthCode(overflow), common::RuntimeFailure);
}

// With confirmation on, a saved approval is stored as unconfirmed while the caller's copy stays
// authorised, and a decline is stored as is. Records with no decision or already unconfirmed are
// accepted with result 0 but not written, which is why reference 3 can be used twice. Only two
// records therefore reach the file.
TEST_F(OfflineTransactionTest, StoreDecidedTransactionsOnly) {
  parms_->bOfflineConfirmTransaction = true;
  QVClientTransInfo approved = Sale(1);
  TQVExtraPacketData extra;
  ASSERT_EQ(offline_.SaveTransactionToFile(approved, extra), 0) << offline_.strErrorMessage();
  EXPECT_EQ(approved.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(extra.strMerchantID, "M1");
  QVClientTransInfo declined = Sale(2);
  declined.lResponseCode = QVTRANSINFO_RC_DECLINED;
  Store(declined);
  for (auto code : {QVTRANSINFO_RC_NONE, QVTRANSINFO_RC_UNCONFIRMED}) {
    QVClientTransInfo t = Sale(3);
    t.lResponseCode = code;
    Store(t);
  }
  // ABC-TM is treated as a till without a store: the save reports success but adds nothing.
  control_->client_id = "ABC-TM";
  Store(Sale(4));
  control_->client_id = "C1";

  const std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].lResponseCode, QVTRANSINFO_RC_UNCONFIRMED);
  EXPECT_EQ(stored[1].lResponseCode, QVTRANSINFO_RC_DECLINED);
  // Encryption is on from SetUp, so the card number must not appear anywhere in the raw text.
  EXPECT_EQ(ReadText(File()).find(kCard), std::string::npos);

  // A reference already stored is refused and changes nothing.
  const std::string before = ReadText(File());
  QVClientTransInfo again = Sale(2);
  EXPECT_EQ(offline_.SaveTransactionToFile(again, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30290);
  EXPECT_EQ(ReadText(File()), before);
  // Another till may use the same number.
  control_->client_id = "C2";
  Store(Sale(2));
}

// The PIN entry device stores the transaction in its own store: the packet
// of type 49 goes straight to it (time-out setting 14) with the stored form
// of the save request, and its save response fills the record.
TEST_F(OfflineTransactionTest, StoreOnThePinPad) {
  // Saving on the PED with confirmation on: the pad answers the first save, and each later
  // exchange in the script fails in a different way.
  parms_->bStoreOfflineTxsOnPed = true;
  parms_->bOfflineConfirmTransaction = true;
  sim::PinPadOptions options;
  options.transport = sim::PinPadOptions::Transport::kTcpPlain;
  sim::SimulatedPinPad pad;
  std::string error;
  // The script answers the first save with reference 77 and cryptogram CRYPT. It then meets three
  // more requests with a device error, a closed connection and an unexpected H packet, in the
  // order of the first three rows of the failures table; the fourth failure never reaches the pad.
  ASSERT_TRUE(pad.Start(options,
                        sim::SwitchScript()
                            .Expect("!", "4:")
                            .Send("!", "77,PL4,CRYPT")
                            .Expect("!")
                            .Error(2601, "STORE FULL")
                            .Expect("!")
                            .Closed()
                            .Expect("!")
                            .Send("H"),
                        &error))
      << error;
  // A plain TCP link to the simulator on loopback with a single connection attempt, so a failed
  // connect ends the test at once.
  auto info = std::make_shared<common::TConnectionInfo>();
  info->strIPAddress1 = "127.0.0.1";
  info->lIPPortNo1 = pad.Port();
  info->lConnectionAttempts = 1;
  info->lConnectTimeout = 5;
  TQVClientSocketComms link;
  ASSERT_EQ(link.Connect(info, false, 0), 0) << link.strErrorMessage();
  // The controller sends through this local link; the pointer is cleared before the link goes away
  // at the end.
  control_->link = &link;

  QVClientTransInfo t = Sale(5);
  TQVExtraPacketData extra;
  ASSERT_EQ(offline_.SaveTransactionToFile(t, extra), 0) << offline_.strErrorMessage();
  // The pad's answer, not the till, sets the stored reference and the receipt cryptogram, while
  // the caller's response code stays authorised.
  EXPECT_EQ(t.lTransRefNo, 77);
  EXPECT_EQ(t.strReceiptCryptogram, "CRYPT");
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  // One save makes exactly one controller call, and it is flagged tallomax.
  ASSERT_EQ(control_->calls.size(), 1u);
  EXPECT_EQ(control_->calls[0].packet_type, 49);
  EXPECT_EQ(control_->calls[0].timeout_type, 14);
  EXPECT_TRUE(control_->calls[0].tallomax);
  // Waits until the pad has finished its first expect-and-send pair before reading what it
  // received.
  ASSERT_TRUE(pad.Peer().WaitSteps(2));
  const std::string sent = pad.Peer().Received().at(0);
  TQVHeaderPkt header;
  ASSERT_EQ(header.BreakOutPacket(sent), 0);
  EXPECT_EQ(header.lPacketDirection, 0);
  EXPECT_EQ(header.strClientID, "C1");
  EXPECT_EQ(header.strMerchantID, "M1");
  std::string head, payload;
  int32_t length = 0;
  // The length field of the CSV header must equal the size of the payload that follows it.
  ASSERT_EQ(TQVHeaderPkt::CheckForCSVHeader(sent, head, payload, length), 0);
  EXPECT_EQ(length, static_cast<int32_t>(payload.size()));
  std::vector<std::string> fields;
  int16_t count = 0;
  ASSERT_EQ(common::CSVRecord().BreakOutFields(fields, count, payload), 0);
  // The stored form has 83 fields; field 33 holds the response code, which is unconfirmed because
  // confirmation is on.
  ASSERT_EQ(fields.size(), 83u);
  EXPECT_EQ(Opened(fields[14]), kCard) << "the stored form: the card number enciphered";
  EXPECT_EQ(fields[33], CodeTables::GetResponseCodeStr(QVTRANSINFO_RC_UNCONFIRMED));
  EXPECT_FALSE(std::filesystem::exists(File())) << "nothing in the till's file";

  // The device's refusals, then the controller's own failure.
  const struct {
    int32_t code;
    const char* text;
    bool from_controller;
  } failures[] = {{2601, "STORE FULL", false},
                  {30001, "Connection to Quorvane closed", false},
                  {30002, "Got unexpected packet from Quorvane", false},
                  {30050, "no answer from the PIN pad", true}};
  // For the pad rows the code and text come from the device or the link; for the controller row a
  // scripted answer is queued first, so the controller itself fails. Every row returns 1 and
  // leaves the request in the unconfirmed state it was sent in.
  for (const auto& f : failures) {
    if (f.from_controller) control_->answers.push_back({1, "", "", f.code, f.text});
    QVClientTransInfo failed = Sale(6);
    ASSERT_EQ(offline_.SaveTransactionToFile(failed, extra), 1) << f.text;
    EXPECT_EQ(offline_.lErrorCode(), f.code);
    EXPECT_EQ(offline_.strErrorMessage(), f.text);
    EXPECT_EQ(failed.lResponseCode, QVTRANSINFO_RC_UNCONFIRMED) << "as it was sent";
  }
  EXPECT_TRUE(pad.Peer().WaitScriptDone());
  // The text after << is only built when the check fails, so front() is reached only with a
  // non-empty list.
  EXPECT_TRUE(pad.Peer().Mismatches().empty()) << pad.Peer().Mismatches().front();
  EXPECT_FALSE(std::filesystem::exists(File()));
  // The controller outlives this local link, so its pointer is cleared before the link
  // disconnects.
  control_->link = nullptr;
  link.Disconnect();
  pad.Stop();
}

TEST_F(OfflineTransactionTest, CumulativeAmountOfOneCard) {
  parms_->bOfflineEncryptTransFile = false;
  Store(Sale(1, "1000"));
  QVClientTransInfo online = Sale(2, "50");
  online.lAuthSource = QVTRANSINFO_AS_ONLINEAUTH;
  Store(online);
  Store(Sale(3, "2000", "500"));
  // Not counted: a refund, a referral, a decline, another card, another till.
  QVClientTransInfo refund = Sale(4, "70");
  refund.lTransactionType = QVTRANSINFO_TT_REFUND;
  Store(refund);
  for (auto code : {QVTRANSINFO_RC_REFERRED, QVTRANSINFO_RC_DECLINED}) {
    // Reference 5 plus the response code gives the referral and the decline different references,
    // so neither is refused as a duplicate.
    QVClientTransInfo t = Sale(5 + code, "80");
    t.lResponseCode = code;
    Store(t);
  }
  QVClientTransInfo other_card = Sale(20, "90");
  other_card.strPAN = "5555444433332222";
  Store(other_card);
  control_->client_id = "C2";
  Store(Sale(21, "100"));
  control_->client_id = "C1";
  // A record without the card's hash is never counted.
  QVClientTransInfo plain = Sale(22, "110");
  // Value-initialised, so the hash field stays empty while merchant and till match the current
  // ones.
  TQVExtraPacketData no_hash{};
  no_hash.strMerchantID = "M1";
  no_hash.strClientID = "C1";
  std::string record;
  TQVPayLoadPacket payload;
  ASSERT_EQ(payload.BuildPacket(4, plain, record, &no_hash), 0);
  TQVTransactionFile file;
  // Appended directly rather than through the save path, so the record keeps its empty hash.
  ASSERT_EQ(file.AddTransaction(store_.path(), false, "", false, record), 0);

  // Both start at -1, so an output the call leaves untouched would show.
  int32_t sale = -1;
  int32_t cash = -1;
  ASSERT_EQ(offline_.GetCumulativeOfflineAmount(kCard, sale, cash), 0)
      << offline_.strErrorMessage();
  // Every excluded record has a positive amount, so counting any one of them would raise these
  // totals.
  EXPECT_EQ(sale, 2000);
  EXPECT_EQ(cash, 500);

  // Another offline sale of 2147483000 pushes the sale total to 2147485000, past the int32 limit
  // of 2147483647. The sum therefore fails with 1 and the overflow message instead of wrapping.
  Store(Sale(30, "2147483000"));
  EXPECT_EQ(offline_.GetCumulativeOfflineAmount(kCard, sale, cash), 1);
  EXPECT_EQ(offline_.strErrorMessage(),
            "TQVOfflineTransaction.GetCumulativeOfflineAmount() Failed - Overflow");
}

// The first save creates the hash key file with mode 0600. Once group and others may read it, the
// next save fails with 30000 and a message naming the file, because the key reader refuses any key
// file with those bits set.
TEST_F(OfflineTransactionTest, HashSecretIsPrivate) {
  Store(Sale(1));
  const std::string key = store_ / "QvClientOfflineTrans.key";
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(key.c_str(), 0644);
  QVClientTransInfo t = Sale(2);
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.SaveTransactionToFile(t, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30000);
  EXPECT_NE(offline_.strErrorMessage().find("QvClientOfflineTrans.key"), std::string::npos);
}

TEST_F(OfflineTransactionTest, CancelAndConfirm) {
  TQVExtraPacketData extra;
  // A till that keeps no store cancels without a file.
  control_->client_id = "ABC-TM";
  QVClientTransInfo request = Sale(1);
  request.bTransactionCancelled = false;
  EXPECT_EQ(offline_.CancelTransaction(request, extra), 0);
  EXPECT_TRUE(request.bTransactionCancelled);
  control_->client_id = "C1";
  // Till C1 has a store but no file has been written yet, so the cancel fails with the
  // file-not-found code 30194.
  EXPECT_EQ(offline_.CancelTransaction(request, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30194);

  // Reference 1 exists under both C1 and C2, so the lookup must use the till as well as the
  // reference.
  Store(Sale(1, "100"));
  control_->client_id = "C2";
  Store(Sale(1, "200"));
  control_->client_id = "C1";
  Store(Sale(2, "300"));

  QVClientTransInfo cancel;
  cancel.InitFields();
  cancel.lTransRefNo = 1;
  // Cancel looks records up under the till named in the extra block, not the current till; an
  // empty name matches no record and gives 30195.
  extra.strClientID = "";
  EXPECT_EQ(offline_.CancelTransaction(cancel, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30195);
  extra.strClientID = "C2";
  // The cancel fills the request from the stored C2 record, so its sale amount becomes 200.
  ASSERT_EQ(offline_.CancelTransaction(cancel, extra), 0) << offline_.strErrorMessage();
  EXPECT_EQ(cancel.strSaleAmount, "200");
  EXPECT_EQ(cancel.strMessage, "TRANSACTION CANCELLED");
  std::vector<QVClientTransInfo> stored = Stored();
  // The rewritten C2 record moves to the end of the file, and C1's record with the same reference
  // is untouched.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_TRUE(stored[2].bTransactionCancelled);
  EXPECT_EQ(stored[2].strSaleAmount, "200");
  EXPECT_FALSE(stored[0].bTransactionCancelled);

  const std::string before = ReadText(File());
  cancel.lTransRefNo = 1;
  // A second cancel finds the record already cancelled: it fails with 7000 and the file is
  // unchanged.
  EXPECT_EQ(offline_.CancelTransaction(cancel, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 7000);
  EXPECT_EQ(ReadText(File()), before);

  // Confirm: decision in lResponseCode.
  struct Case {
    QVTRANSINFO_RESPONSECODE stored, decision;
    const char* auth_code;
    int32_t result, code;
    QVTRANSINFO_RESPONSECODE after;
  };
  // A referral authorised with a code becomes a voice authorisation; without a code it fails with
  // 30170. Declining an authorised record fails with 30171. A declined record asked to authorise
  // matches no branch and is rewritten unchanged with result 0, and an unconfirmed record takes
  // the decision given.
  const Case cases[] = {
      {QVTRANSINFO_RC_REFERRED, QVTRANSINFO_RC_AUTHORISED, "123456", 0, 0,
       QVTRANSINFO_RC_AUTHORISED},
      {QVTRANSINFO_RC_REFERRED, QVTRANSINFO_RC_AUTHORISED, "", 1, 30170, QVTRANSINFO_RC_REFERRED},
      {QVTRANSINFO_RC_UNCONFIRMED, QVTRANSINFO_RC_DECLINED, "", 0, 0, QVTRANSINFO_RC_DECLINED},
      {QVTRANSINFO_RC_AUTHORISED, QVTRANSINFO_RC_DECLINED, "", 1, 30171, QVTRANSINFO_RC_AUTHORISED},
      {QVTRANSINFO_RC_DECLINED, QVTRANSINFO_RC_AUTHORISED, "", 0, 0, QVTRANSINFO_RC_DECLINED},
      {QVTRANSINFO_RC_UNCONFIRMED, QVTRANSINFO_RC_AUTHORISED, "", 0, 0, QVTRANSINFO_RC_AUTHORISED},
  };
  int32_t reference = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(reference);
    ++reference;
    // An unconfirmed record is only made by saving an approval with confirmation on, so that row
    // saves as authorised with the flag set.
    parms_->bOfflineConfirmTransaction = c.stored == QVTRANSINFO_RC_UNCONFIRMED;
    QVClientTransInfo t = Sale(reference);
    t.lResponseCode = c.stored == QVTRANSINFO_RC_UNCONFIRMED ? QVTRANSINFO_RC_AUTHORISED : c.stored;
    Store(t);
    const size_t count = Stored().size();
    QVClientTransInfo confirm;
    confirm.InitFields();
    confirm.lTransRefNo = reference;
    confirm.strAuthCode = c.auth_code;
    confirm.lResponseCode = c.decision;
    TQVExtraPacketData e;
    e.strClientID = "C1";
    EXPECT_EQ(offline_.ConfirmTransaction(confirm, e), c.result);
    if (c.result != 0) {
      EXPECT_EQ(offline_.lErrorCode(), c.code);
    }
    stored = Stored();
    ASSERT_EQ(stored.size(), count);
    // Both choices name the last record: a successful rewrite moves the record to the end, and a
    // failed confirm leaves the just-stored record there.
    const QVClientTransInfo& last = c.result == 0 ? stored.back() : stored[count - 1];
    EXPECT_EQ(last.lTransRefNo, reference);
    EXPECT_EQ(last.lResponseCode, c.after);
    // Only the first row carries a code, so only it is checked for the voice authorisation fields.
    if (c.auth_code[0] != '\0') {
      EXPECT_EQ(last.lAuthSource, QVTRANSINFO_AS_OFFLINEVOICE);
      EXPECT_EQ(last.strMessage, "AUTH CODE: 123456");
      EXPECT_EQ(last.strAuthCode, "123456");
    }
  }
}

// A stored referral with sale 500 and cash 100 must be matched again on amounts, card details,
// entry method and transaction type.
TEST_F(OfflineTransactionTest, ReferralPresentedAgain) {
  QVClientTransInfo referral = Sale(7, "500", "100");
  referral.lResponseCode = QVTRANSINFO_RC_REFERRED;
  referral.strGratuity = "10";
  Store(referral);
  Store(Sale(8));

  TQVExtraPacketData extra;
  // Cash 200 differs from the stored 100, so nothing matches: the result is 2 and the request is
  // left as given.
  QVClientTransInfo again = Sale(0, "500", "200");
  EXPECT_EQ(offline_.FindAndUpdateReferredTransaction("654321", again, extra), 2);
  EXPECT_EQ(again.strCashAmount, "200");

  // A matching request takes the stored reference 7 and gratuity 10 over its own 0 and 99.
  // Gratuity is not a match field and is copied from the stored referral.
  again = Sale(0, "500", "100");
  again.strGratuity = "99";
  ASSERT_EQ(offline_.FindAndUpdateReferredTransaction("654321", again, extra), 0)
      << offline_.strErrorMessage();
  EXPECT_EQ(again.lTransRefNo, 7);
  EXPECT_EQ(again.strGratuity, "10");
  EXPECT_EQ(again.strMessage, "AUTHORISED");
  const std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  // The now-authorised referral is rewritten at the end, after reference 8.
  EXPECT_EQ(stored[1].lTransRefNo, 7);
  EXPECT_EQ(stored[1].lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(stored[1].lAuthSource, QVTRANSINFO_AS_OFFLINEVOICE);
  EXPECT_EQ(stored[1].strAuthCode, "654321");
}

// Properties are copied in declared order up to the issuer script data; the client sequence number
// comes later and keeps the target's value.
TEST(CopyTransactionDetailsTest, CopiesThroughIssuerScriptDataOnly) {
  QVClientTransInfo source;
  source.InitFields();
  source.lDataEntry = QVTRANSINFO_DE_KEYED;
  source.strEmvIssuerScriptData = "script";
  source.strClientSequenceNumber = "seq";
  QVClientTransInfo target;
  target.InitFields();
  target.strClientSequenceNumber = "kept";
  TQVOfflineTransaction::CopyTransactionDetails(source, target);
  EXPECT_EQ(target.lDataEntry, QVTRANSINFO_DE_KEYED);
  EXPECT_EQ(target.strEmvIssuerScriptData, "script");
  EXPECT_EQ(target.strClientSequenceNumber, "kept");
}

}  // namespace
}  // namespace qvclient
