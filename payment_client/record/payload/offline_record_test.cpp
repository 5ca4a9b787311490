/*
 * Round-trips offline transaction records through TQVPayLoadPacket with type code 4. A record is
 * built from a filled QVClientTransInfo plus client and merchant ids, parsed back into a fresh one
 * and compared property by property. kCardLayout and kFuelLayout list what each layout restores;
 * OnlyLayout resets every other property so Changes can demand an exact match. Further tests show
 * the reader choosing its layout from the field count, accepting short and older records,
 * enciphering the card number through the fixture's key file, and computing the receipt
 * cryptogram.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/encryption.h"
#include "payment_client/link/key_file.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/record/payload/stored_form_testing.h"

namespace qvclient {
namespace {

using testing::Changes;
using testing::Fields;
using Names = std::vector<std::string>;

constexpr int32_t kOfflineRecord = 4;
// Prefix fields 0 to 7 as the builder writes them with the fixture's ids: the fixed header fields,
// then client CL-1 and merchant M-9.
constexpr char kPrefix[] = "1.5,0,S,Q,1,0,CL-1,M-9,";

// What each layout brings back from a record; every other property of the
// record read back keeps its initial value.
const std::set<std::string> kCardLayout = {
    "strTransactionDate",
    "strTransactionTime",
    "lTransactionType",
    "bTransactionCancelled",
    "lDataEntry",
    "lTransactionMode",
    "lForceOnline",
    "strISOCode",
    "strDccCurrCode",
    "strExchangeRate",
    "strSaleAmount",
    "strCashAmount",
    "strGratuity",
    "strDccAmount",
    "lDccStatus",
    "strPAN",
    "strStartDate",
    "strExpiryDate",
    "strIssueNo",
    "strUserRef1",
    "strUserRef2",
    "strUserRef3",
    "strUserRef4",
    "strScheme",
    "strTerminalID",
    "strMerchantNo",
    "strAuthCode",
    "strMessage",
    "lAuthSource",
    "lResponseCode",
    "strCardHolderName",
    "lCustomerVerification",
    "strEmvApplicationLabel",
    "strEmvPreferredApplicationLabel",
    "strEmvApplicationIdentifier",
    "strEmvPanSequenceNo",
    "strEmvTransCryptogram",
    "strEmvResponseCode",
    "strEmvCryptogramAmount",
    "strEmvCryptogramTransType",
    "strEmvTerminalTransDate",
    "strEmvAip",
    "strEmvAtc",
    "strEmvUnpredictableNumber",
    "strEmvTvr",
    "strEmvIad",
    "strEmvAuc",
    "strEmvCid",
    "strEmvCvmr",
    "strEmvAppVersion",
    "strEmvTsi",
    "strEmvTerminalType",
    "strEmvTerminalCapabilities",
    "strEmvIacDenial",
    "strEmvIacOnline",
    "strEmvIacDefault",
    "strEmvDfName",
    "strClientSequenceNumber",
    "lTfsStatus",
    "strEmvIssuerKeyIndex",
    "strRegistrationNo",
    "strPetrolProductInfo",
    "strExtraFuelInfo",
    "strAvailableOfflineSpend",
    "strCardHolderAuthentication",
    "strEmvFormFactor",
    "lTransRefNo",
    "lCardClass",
};
// Lacks the card layout's DCC, cash, gratuity, issue-number and EMV properties. Adds attendance,
// PIN method, PIN validation, product restriction, national card, odometer and engine hours.
const std::set<std::string> kFuelLayout = {
    "strTransactionDate",
    "strTransactionTime",
    "lTransactionType",
    "bTransactionCancelled",
    "lDataEntry",
    "lTransactionMode",
    "lForceOnline",
    "strISOCode",
    "strSaleAmount",
    "strPAN",
    "strStartDate",
    "strExpiryDate",
    "strUserRef1",
    "strUserRef2",
    "strScheme",
    "strTerminalID",
    "strMerchantNo",
    "strAuthCode",
    "strMessage",
    "lAuthSource",
    "lResponseCode",
    "strCardHolderName",
    "lCustomerVerification",
    "bUnattendedDevice",
    "lPinEncryptionMethod",
    "lPinValidation",
    "strProductRestriction",
    "lInternationalCard",
    "lOdometerReading",
    "strRegistrationNo",
    "strCardIdentityText",
    "lHoursEngineRun",
    "strPetrolProductInfo",
    "lTransRefNo",
    "lCardClass",
};

// Every text property holds its own name; the other properties hold values
// that their codes carry both ways. The card number is already protected.
QVClientTransInfo FilledRecord(QVTRANSINFO_CARDCLASS card_class) {
  QVClientTransInfo t;
  for (const TransInfoProperty& p : QVClientTransInfo::Properties())
    if (p.type == PropertyType::Text) p.set(t, std::string(p.name));
  // Shaped like a number that is already protected, so the build stores it as is without touching
  // the key file. StoredCardNumberIsEnciphered swaps in a clear number instead.
  t.strPAN = "7:0A1B2C";
  // Values other than the defaults, so a code that failed to carry one back would show as a
  // change.
  t.lDataEntry = QVTRANSINFO_DE_TAPPED;
  t.lTransactionMode = QVTRANSINFO_TM_ELECTRONIC;
  t.lForceOnline = QVTRANSINFO_FO_FORCEAUTHORSE;
  t.lTransactionType = QVTRANSINFO_TT_REFUND;
  t.bTransactionCancelled = true;
  t.lResponseCode = QVTRANSINFO_RC_REFERRED;
  t.lAuthSource = QVTRANSINFO_AS_VOICEAUTH;
  t.lDccStatus = QVTRANSINFO_DCCSTATUS(2);
  t.lCustomerVerification = QVTRANSINFO_CV_PINANDSIGNATURE;
  t.lTfsStatus = QVTRANSINFO_TFSSTATUS(5);
  t.bExternalEmvTransaction = true;  // the cardholder name is saved only then
  t.bUnattendedDevice = true;
  t.lPinEncryptionMethod = QVTRANSINFO_PIN_METHOD3;
  t.lPinValidation = QVTRANSINFO_PINVALIDATION(2);
  t.lInternationalCard = QVTRANSINFO_IC_INTERNATIONAL;
  // Distinct numbers, so each can be seen to come back from its own field.
  t.lOdometerReading = 123456;
  t.lHoursEngineRun = 77;
  t.lTransRefNo = 4321;
  t.lCardClass = card_class;
  return t;
}

// `source` with every property outside `layout` at its initial value.
QVClientTransInfo OnlyLayout(const QVClientTransInfo& source, const std::set<std::string>& layout) {
  QVClientTransInfo expected = source;
  // A default-constructed record supplies each property's initial value.
  const QVClientTransInfo initial;
  for (const TransInfoProperty& p : QVClientTransInfo::Properties())
    if (!layout.contains(std::string(p.name))) p.set(expected, p.get(initial));
  return expected;
}

// Every build and parse goes through type 4 with the fixture's extra data, so each record's prefix
// carries CL-1 and M-9.
class OfflineRecordTest : public testing::StoredFormTest {
 protected:
  void SetUp() override {
    StoredFormTest::SetUp();
    extra_.strClientID = "CL-1";
    extra_.strMerchantID = "M-9";
  }
  int32_t Build(QVClientTransInfo& t, std::string& out) {
    return packet_.BuildPacket(kOfflineRecord, t, out, &extra_);
  }
  int32_t Parse(const std::string& record, QVClientTransInfo& t, TQVExtraPacketData& extra) {
    return packet_.BreakOutPacket(kOfflineRecord, t, record, &extra);
  }

  TQVPayLoadPacket packet_;
  TQVExtraPacketData extra_;
};

TEST_F(OfflineRecordTest, CardRecordReadsBack) {
  QVClientTransInfo source = FilledRecord(QVTRANSINFO_CC_CREDITDEBIT);
  std::string record;
  ASSERT_EQ(Build(source, record), 0) << packet_.strErrorMessage();
  // After the ids come class 0 for credit/debit, three fixed zeros, an empty hash (the extra data
  // has none) and 0. Save field 0 follows, which FilledRecord set to its own name.
  EXPECT_EQ(record.rfind(std::string(kPrefix) + "0,0,0,0,,0,strTransactionDate,", 0), 0u) << record;
  EXPECT_TRUE(record.ends_with(",4321")) << record;
  // 98 = 14 prefix fields + 83 save fields + the reference.
  EXPECT_EQ(Fields(record).size(), 98u);
  // The cryptogram is computed into the source record as part of building.
  EXPECT_EQ(source.strReceiptCryptogram.size(), 20u) << "building sets the cryptogram";

  QVClientTransInfo back;
  TQVExtraPacketData extra;
  ASSERT_EQ(Parse(record, back, extra), 0) << packet_.strErrorMessage();
  EXPECT_EQ(Changes(OnlyLayout(source, kCardLayout), back), Names{});
  EXPECT_EQ(extra.strClientID, "CL-1");
  EXPECT_EQ(extra.strMerchantID, "M-9");
}

// Fuel and loyalty cards both use the 34-field fuel save form, giving 14 + 34 + 1 = 49 fields. The
// PIN is set to show that the stored form drops it.
TEST_F(OfflineRecordTest, FuelAndLoyaltyRecordsReadBack) {
  for (QVTRANSINFO_CARDCLASS card_class : {QVTRANSINFO_CC_PETROL, QVTRANSINFO_CC_LOYALTY}) {
    QVClientTransInfo source = FilledRecord(card_class);
    source.strPin = "1234";
    std::string record;
    ASSERT_EQ(Build(source, record), 0) << packet_.strErrorMessage();
    // Field 8 carries the class number. That is what lets a loyalty record read back as loyalty
    // although it shares the fuel layout.
    EXPECT_EQ(record.rfind(kPrefix + std::to_string(card_class) + ",0,0,0,,0,", 0), 0u) << record;
    EXPECT_EQ(Fields(record).size(), 49u) << card_class;
    EXPECT_EQ(record.find("1234,"), std::string::npos) << "no PIN in a stored record";

    QVClientTransInfo back;
    TQVExtraPacketData extra;
    ASSERT_EQ(Parse(record, back, extra), 0) << packet_.strErrorMessage();
    EXPECT_EQ(Changes(OnlyLayout(source, kFuelLayout), back), Names{}) << card_class;
    EXPECT_EQ(back.strPin, "");
    EXPECT_EQ(extra.strMerchantID, "M-9");
  }
}

TEST_F(OfflineRecordTest, LayoutFollowsTheFieldCount) {
  // A card record of exactly 49 fields reads as a fuel record.
  QVClientTransInfo source = FilledRecord(QVTRANSINFO_CC_CREDITDEBIT);
  std::string record;
  ASSERT_EQ(Build(source, record), 0);
  std::vector<std::string> fields = Fields(record);
  std::string cut;
  // Keeping the first 48 fields and making 99 the 49th leaves the count alone to pick the fuel
  // reader.
  for (size_t i = 0; i < 48; ++i) cut += fields[i] + ",";
  cut += "99";
  QVClientTransInfo back;
  TQVExtraPacketData extra;
  ASSERT_EQ(Parse(cut, back, extra), 0);
  EXPECT_EQ(back.lCardClass, QVTRANSINFO_CC_PETROL);
  // Fuel save field 7, the sale amount, is record field 21, which in a card record is save field
  // 7, the DCC currency code.
  EXPECT_EQ(back.strSaleAmount, "strDccCurrCode") << "record field 21 read as the fuel layout";
  EXPECT_EQ(back.lTransRefNo, 99);

  // With the authorisation packet used for fuel, a fuel card gets the card
  // layout; a loyalty card keeps its class through the prefix.
  parms_->bUseAuthPacketForFuel = true;
  // With the flag set, the builder uses the card save request for every class, giving 98 fields.
  // On reading, a petrol class in field 8 is not loyalty, so it becomes credit/debit.
  for (QVTRANSINFO_CARDCLASS card_class : {QVTRANSINFO_CC_PETROL, QVTRANSINFO_CC_LOYALTY}) {
    source = FilledRecord(card_class);
    ASSERT_EQ(Build(source, record), 0);
    EXPECT_EQ(Fields(record).size(), 98u) << card_class;
    back = {};
    ASSERT_EQ(Parse(record, back, extra), 0);
    EXPECT_EQ(back.lCardClass, card_class == QVTRANSINFO_CC_LOYALTY ? QVTRANSINFO_CC_LOYALTY
                                                                    : QVTRANSINFO_CC_CREDITDEBIT);
    // A card-only property coming back shows the card layout was used.
    EXPECT_EQ(back.strDccCurrCode, "strDccCurrCode");
  }
}

TEST_F(OfflineRecordTest, ShortAndBrokenRecords) {
  // Too short for field 16: what it holds is read, the reference from its
  // last field.
  QVClientTransInfo back;
  // The short record never reaches save field 2, so this type must survive the parse.
  back.lTransactionType = QVTRANSINFO_TT_CASHADV;
  TQVExtraPacketData extra;
  // 16 fields: save field 0 is the date, and the last field, 77, is read both as save field 1 (the
  // time) and as the reference.
  ASSERT_EQ(Parse("1.5,0,S,Q,1,0,CL,M,0,0,0,0,,0,20250203,77", back, extra), 0);
  EXPECT_EQ(back.strTransactionDate, "20250203");
  EXPECT_EQ(back.lTransRefNo, 77);
  EXPECT_EQ(back.lTransactionType, QVTRANSINFO_TT_CASHADV);
  EXPECT_EQ(extra.strClientID, "CL");
  EXPECT_EQ(extra.strMerchantID, "M");

  // Records written before the prefix carried the class read as before.
  std::vector<std::string> fuel(49, "");
  // An all-empty 49-field record with 0 in the class field reads as petrol through its field count
  // alone.
  fuel[8] = "0";
  fuel[48] = "5";
  std::string old_fuel;
  for (size_t i = 0; i < fuel.size(); ++i) old_fuel += (i ? "," : "") + fuel[i];
  ASSERT_EQ(Parse(old_fuel, back, extra), 0);
  EXPECT_EQ(back.lCardClass, QVTRANSINFO_CC_PETROL);
  EXPECT_EQ(back.lTransRefNo, 5);

  // An empty record and one with an unclosed quote both fail to split. The record and extra data
  // must be left as they were.
  for (const char* broken : {"", "1.5,\"open"}) {
    const QVClientTransInfo before = back;
    EXPECT_EQ(Parse(broken, back, extra), 1) << broken;
    EXPECT_EQ(packet_.lErrorCode(), 30093);
    EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Quorvane Csv packet");
    EXPECT_EQ(Changes(before, back), Names{});
  }
}

TEST_F(OfflineRecordTest, StoredCardNumberIsEnciphered) {
  for (QVTRANSINFO_CARDCLASS card_class : {QVTRANSINFO_CC_CREDITDEBIT, QVTRANSINFO_CC_PETROL}) {
    // A clear number in place of the protected one makes the build encipher it through the
    // fixture's key file, in both layouts. Opened reverses it after the parse.
    QVClientTransInfo source = FilledRecord(card_class);
    source.strPAN = "4111111111111111";
    std::string record;
    ASSERT_EQ(Build(source, record), 0) << packet_.strErrorMessage();
    EXPECT_EQ(record.find("4111111111111111"), std::string::npos);
    QVClientTransInfo back;
    TQVExtraPacketData extra;
    ASSERT_EQ(Parse(record, back, extra), 0);
    EXPECT_EQ(Opened(back.strPAN), "4111111111111111") << card_class;
  }

  // Without a key file nothing is stored and the key file's failure stands.
  RemoveKeyFile();
  QVClientTransInfo source = FilledRecord(QVTRANSINFO_CC_CREDITDEBIT);
  source.strPAN = "4111111111111111";
  std::string record = "kept";
  EXPECT_EQ(Build(source, record), 1);
  EXPECT_EQ(packet_.lErrorCode(), TQvEncryptionKeyFile::kNotFoundCode);
  EXPECT_EQ(record, "kept");
}

TEST_F(OfflineRecordTest, ReceiptCryptogram) {
  struct Case {
    const char* pan;
    int32_t response;
    const char* sale;
    const char* cryptogram;
    const char* why;
  };
  // First case: last four digits 1234, sale letter A, and the total 120 (sale 100 plus cash 20)
  // zero-padded to 11 digits. Then date 20250203, time cut to 0905, and response letter A. The
  // cryptogram is every other character of that text's SHA-1, 20 in all.
  const Case cases[] = {
      {"4444333322221234", 1, "100", "DF8066AAF4A38071622D",
       "hash of 1234A00000000120202502030905A"},
      {"123", 0, "100", "BC0260D97467D808F047",
       "short number whole; no response letter is a space"},
      {"4444333322221234", 1, "2147483640", "", "the total overflows 32 bits"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo t;
    t.strPAN = c.pan;
    t.lResponseCode = static_cast<QVTRANSINFO_RESPONSECODE>(c.response);
    t.strSaleAmount = c.sale;
    t.strCashAmount = "20";
    t.lTransactionType = QVTRANSINFO_TT_SALE;
    t.strTransactionDate = "20250203";
    t.strTransactionTime = "090507";
    // A stale value, to show each case replaces or clears it.
    t.strReceiptCryptogram = "old";
    TQVPayLoadPacket::GenerateReceiptCryptogram(t);
    EXPECT_EQ(t.strReceiptCryptogram, c.cryptogram) << c.why;
  }
  // A hash that cannot be made leaves it empty and reports nothing.
  common::SetCryptoLibrary(folder_ / "no-such-library.so");
  QVClientTransInfo t;
  t.strReceiptCryptogram = "old";
  TQVPayLoadPacket::GenerateReceiptCryptogram(t);
  EXPECT_EQ(t.strReceiptCryptogram, "");
  // Restores the real library so later tests can hash.
  common::SetCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
}

}  // namespace
}  // namespace qvclient
