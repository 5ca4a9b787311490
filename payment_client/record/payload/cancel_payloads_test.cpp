/*
 * Tests TQVPayLoadPacket's cancel request, cancel response and receipt-info payloads, reached
 * through BuildPacket and BreakOutPacket by packet type number. ExpectFailuresChangeNothing starts
 * each failure case from a full dipped sale record and uses ChangedProperties to show that a
 * failing payload returns 1 with its code and text and leaves the record as it was. The
 * receipt-info tests build 77-field payloads with NumberedPayload, where field i holds the text
 * from v(i) unless overridden. They check each mapped property, then check that the set of changed
 * properties is exactly the mapped ones.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"

namespace qvclient {
namespace {

using testing::ChangedProperties;
using testing::ExpectProperties;
using testing::NumberedPayload;
using testing::SaleRecord;

// These type numbers choose which payload method BuildPacket and BreakOutPacket call.
constexpr int32_t kCancelRequest = 2;
constexpr int32_t kReceiptInfo = 3;
constexpr int32_t kCancelResponse = 6;

struct Failure {
  std::string payload;
  int32_t code;
  const char* text;
};

// Each failing payload fails with its code and text and changes nothing.
void ExpectFailuresChangeNothing(int32_t type, std::initializer_list<Failure> failures) {
  for (const Failure& f : failures) {
    TQVPayLoadPacket p;
    // A full sale record is the starting point, so any property a failed break-out wrote would
    // appear in ChangedProperties.
    const QVClientTransInfo before = SaleRecord(QVTRANSINFO_DE_DIPPED);
    QVClientTransInfo t = before;
    EXPECT_EQ(p.BreakOutPacket(type, t, f.payload), 1) << f.payload;
    EXPECT_EQ(p.lErrorCode(), f.code) << f.payload;
    EXPECT_EQ(p.strErrorMessage(), f.text) << f.payload;
    EXPECT_EQ(ChangedProperties(before, t), std::vector<std::string>()) << f.payload;
  }
}

TEST(CancelTest, RequestIsTheBareReference) {
  // The reference is written in plain decimal, sign included, so 0, 98765 and -5 come back as
  // their own text.
  for (int32_t ref : {0, 98765, -5}) {
    TQVPayLoadPacket p;
    QVClientTransInfo t;
    t.lTransRefNo = ref;
    std::string payload;
    ASSERT_EQ(p.BuildPacket(kCancelRequest, t, payload), 0);
    EXPECT_EQ(payload, std::to_string(ref));
  }
}

// The cases cover O and o as online; an empty first field, ON and N as local; quoted, padded
// values being trimmed; and a fourth field being ignored.
TEST(CancelTest, ResponseSaysWhetherTheCancellationWentOnline) {
  struct Case {
    const char* payload;
    QVTRANSINFO_AUTHSOURCE source;
    const char* tel;
    const char* message;
  } cases[] = {
      {"O,0800,CANCELLED", QVTRANSINFO_AS_ONLINEAUTH, "0800", "CANCELLED"},
      {"o,,", QVTRANSINFO_AS_ONLINEAUTH, "", ""},
      {",\" 0800 \",\" DONE \",MORE", QVTRANSINFO_AS_DEVICEGENAUTH, "0800", "DONE"},
      {"ON,1,2", QVTRANSINFO_AS_DEVICEGENAUTH, "1", "2"},
      {"N,1,2", QVTRANSINFO_AS_DEVICEGENAUTH, "1", "2"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
    ASSERT_EQ(p.BreakOutPacket(kCancelResponse, t, c.payload), 0) << c.payload;
    EXPECT_EQ(t.lAuthSource, c.source) << c.payload;
    EXPECT_EQ(t.strRefTelNo, c.tel) << c.payload;
    EXPECT_EQ(t.strMessage, c.message) << c.payload;
  }
  // An empty payload fails with 30066, and two fields, one short of three, fail with 30067.
  ExpectFailuresChangeNothing(
      kCancelResponse,
      {{"", 30066, "Error breaking out Quorvane Cancel Response Payload Packet"},
       {"O,0800", 30067, "Too few fields in Quorvane Cancel Response Payload Packet"}});
}

// A response built from a record must break out into the same three properties, whichever of the
// two sources is set.
TEST(CancelTest, ResponseBuiltFromTheRecordReadsBack) {
  struct Case {
    QVTRANSINFO_AUTHSOURCE source;
    const char* payload;
  } cases[] = {
      {QVTRANSINFO_AS_ONLINEAUTH, "O,0800123,AUTHORISED"},
      {QVTRANSINFO_AS_DEVICEGENAUTH, "N,0800123,AUTHORISED"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo source = SaleRecord(QVTRANSINFO_DE_DIPPED);
    source.lAuthSource = c.source;
    TQVPayLoadPacket p;
    std::string payload;
    ASSERT_EQ(p.BuildPacket(kCancelResponse, source, payload), 0);
    EXPECT_EQ(payload, c.payload);
    QVClientTransInfo parsed = SaleRecord(QVTRANSINFO_DE_DIPPED);
    // The two text properties are cleared first, so matching values can only have come from the
    // payload.
    parsed.strRefTelNo = parsed.strMessage = "";
    ASSERT_EQ(p.BreakOutPacket(kCancelResponse, parsed, payload), 0);
    // Both records come from the same dipped sale, so no change at all means the auth source,
    // referral number and message all came back unchanged.
    EXPECT_EQ(ChangedProperties(source, parsed), std::vector<std::string>());
  }
}

TEST(ReceiptInfoTest, FillsEveryMappedPropertyFieldByField) {
  // The overrides put valid code letters into the fields that go through tables or helpers. Field
  // 75 gets a marker that must not reach any property.
  const std::string payload = NumberedPayload(77, {{2, "I"},
                                                   {3, "C"},
                                                   {4, "E"},
                                                   {5, "X"},
                                                   {7, "2"},
                                                   {9, "3"},
                                                   {15, "2"},
                                                   {32, "2"},
                                                   {33, "R"},
                                                   {36, "PR6:E=PL4"},
                                                   {37, "C"},
                                                   {38, "N"},
                                                   {43, "S"},
                                                   {45, "54321"},
                                                   {75, "UNUSED"}});
  TQVPayLoadPacket p;
  // A default-constructed record is the baseline for showing which properties the break-out
  // writes.
  const QVClientTransInfo blank;
  QVClientTransInfo t;
  ASSERT_EQ(p.BreakOutPacket(kReceiptInfo, t, payload), 0) << p.strErrorMessage();
  // v(i) is the text NumberedPayload puts in field i when that field is not overridden.
  auto v = [](int i) { return PropertyValue(std::string("v") + std::to_string(i)); };
  const std::initializer_list<testing::PropertyRow> rows = {
      {"strTransactionDate", v(0), "date"},
      {"strTransactionTime", v(1), "time"},
      {"lTransactionType", int32_t{QVTRANSINFO_TT_SWC}, "I: cancelled sale with cash"},
      {"bTransactionCancelled", true, "I: cancelled"},
      {"lDataEntry", int32_t{QVTRANSINFO_DE_TAPPED}, "C: contactless"},
      {"lTransactionMode", int32_t{QVTRANSINFO_TM_ELECTRONIC}, "E: electronic"},
      {"lForceOnline", int32_t{QVTRANSINFO_FO_FORCEAUTHORSE}, "X: force authorise"},
      {"strISOCode", v(6), "currency"},
      {"lCurrencyExponent", int32_t{2}, "exponent"},
      {"strDccCurrCode", v(8), "conversion currency"},
      {"lDccCurrencyExponent", int32_t{3}, "conversion exponent"},
      {"strExchangeRate", v(10), "rate"},
      {"strSaleAmount", v(11), "sale"},
      {"strCashAmount", v(12), "cash"},
      {"strGratuity", v(13), "gratuity"},
      {"strDccAmount", v(14), "conversion amount"},
      {"lDccStatus", int32_t{QVTRANSINFO_DCC_REJECTEDBYCUSTOMER}, "2: rejected"},
      {"strPAN", v(16), "card number"},
      {"strStartDate", v(17), "start date"},
      {"strExpiryDate", v(18), "expiry"},
      {"strIssueNo", v(19), "issue"},
      {"strAddressDigits", v(20), "address digits"},
      {"strUserRef1", v(21), "reference 1"},
      {"strUserRef2", v(22), "reference 2"},
      {"strUserRef3", v(23), "reference 3"},
      {"strUserRef4", v(24), "reference 4"},
      {"strScheme", v(25), "scheme"},
      {"strTerminalID", v(26), "terminal"},
      {"strEmvApplicationIdentifier", v(27), "AID"},
      {"strEmvTransCryptogram", v(28), "cryptogram"},
      {"strEmvTvr", v(29), "TVR"},
      {"strAuthCode", v(30), "authorisation code"},
      {"strMessage", v(31), "message"},
      {"lAuthSource", int32_t{QVTRANSINFO_AS_VOICEAUTH}, "2: voice"},
      {"lResponseCode", int32_t{QVTRANSINFO_RC_REFERRED}, "R: referred"},
      {"strRefTelNo", v(34), "referral number"},
      {"strMerchantNo", v(35), "merchant"},
      {"bPrintMerchantReceipt", true, "print options"},
      {"iMCPANChars", int16_t{6}, "print options: six digits"},
      {"bMCRJustify", true, "print options: rightmost"},
      {"bMCPrintExpDate", true, "print options: expiry"},
      {"bPrintCustomerReceipt", true, "print options"},
      {"iCCPANChars", int16_t{4}, "print options: four digits"},
      {"bMCPrintCvm", true, "verification not failed"},
      {"bCCPrintCvm", true, "verification not failed"},
      {"lCV2ResponseCode", int32_t{QVTRANSINFO_CV2RESP_NOTCHECKED}, "C: not checked"},
      {"lAVSResponseCode", int32_t{QVTRANSINFO_AVSRESP_NOTMATCHED}, "N: not matched"},
      {"strCV2AVSRespMessage", v(39), "check message"},
      {"strEmvApplicationLabel", v(40), "label"},
      {"strEmvPreferredApplicationLabel", v(41), "preferred label"},
      {"strCardHolderName", v(42), "cardholder name"},
      {"lCustomerVerification", int32_t{QVTRANSINFO_CV_SIGNATURE}, "S: signature"},
      {"strEmvPanSequenceNo", v(44), "card sequence number"},
      {"lTransRefNo", int32_t{54321}, "reference"},
      {"strEmvTsi", v(46), "TSI"},
      {"strEmvCvmr", v(47), "CVM results"},
      {"strEmvCryptogramTransType", v(48), "cryptogram transaction type"},
      {"strEmvCid", v(49), "CID"},
      {"strEmvResponseCode", v(50), "EMV response code"},
      {"strEmvCryptogramAmount", v(51), "cryptogram amount"},
      {"strEmvTerminalTransDate", v(52), "terminal date"},
      {"strEmvAip", v(53), "AIP"},
      {"strEmvAtc", v(54), "ATC"},
      {"strEmvUnpredictableNumber", v(55), "unpredictable number"},
      {"strEmvIad", v(56), "IAD"},
      {"strEmvAuc", v(57), "AUC"},
      {"strEmvAppVersion", v(58), "application version"},
      {"strEmvTerminalType", v(59), "terminal type"},
      {"strEmvTerminalCapabilities", v(60), "terminal capabilities"},
      {"strEmvIacDenial", v(61), "IAC denial"},
      {"strEmvIacOnline", v(62), "IAC online"},
      {"strEmvIacDefault", v(63), "IAC default"},
      {"strEmvDfName", v(64), "DF name"},
      {"strClientSequenceNumber", v(65), "client sequence number"},
      {"strReceiptCryptogram", v(66), "receipt cryptogram"},
      {"strDccTrailor", v(67), "conversion trailer"},
      {"strApacs30MessageNumber", v(68), "APACS 30 number"},
      {"strEmvIssuerScriptData", v(69), "issuer script"},
      {"strEmvIssuerAuthData", v(70), "issuer authentication data"},
      {"strAvailableOfflineSpend", v(71), "offline spend"},
      {"strRegistrationNo", v(72), "registration"},
      {"strCardIdentityText", v(73), "card identity text"},
      {"strPetrolProductInfo", v(74), "fuel products"},
      {"strBankNetReference", v(76), "network reference"},
  };
  // Besides the table and text fields, the print options in field 36 set the receipt, digit,
  // justification, expiry and CVM properties.
  ExpectProperties(t, rows);
  std::vector<std::string> expected_changes;
  for (const auto& row : rows) expected_changes.emplace_back(row.property);
  std::vector<std::string> changed = ChangedProperties(blank, t);
  std::sort(changed.begin(), changed.end());
  std::sort(expected_changes.begin(), expected_changes.end());
  // Both lists are sorted so order does not matter; equality shows that only the listed properties
  // change, so field 75 and field 36's raw text are not copied anywhere.
  EXPECT_EQ(changed, expected_changes) << "nothing else is written";
}

TEST(ReceiptInfoTest, TransactionTypeLetters) {
  struct Case {
    const char* letter;
    int32_t type;
    bool cancelled;
    const char* why;
  } cases[] = {
      {"Y", QVTRANSINFO_TT_CHEQUEAUTH, false, "payment: type kept, flag cleared"},
      {"Z", QVTRANSINFO_TT_CHEQUEAUTH, false, "cancelled payment is not known here"},
      {"Q", QVTRANSINFO_TT_CHEQUEAUTH, false, "gratuity is not known here"},
      {"h", QVTRANSINFO_TT_CHEQUEAUTH, false, "case matters"},
      {"A", QVTRANSINFO_TT_SALE, false, "sale"},
      {"O", QVTRANSINFO_TT_FINALREFUND, false, "final refund"},
      {"H", QVTRANSINFO_TT_SALE, true, "cancelled sale"},
      {"L", QVTRANSINFO_TT_REFUND, true, "cancelled refund"},
      {"M", QVTRANSINFO_TT_PREAUTHSALE, true, "cancelled pre-auth sale"},
      {"P", QVTRANSINFO_TT_PREAUTHREFUND, true, "cancelled pre-auth refund"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t;
    // The record starts as a cancelled cheque authorisation, so a kept type and a cleared flag
    // both show.
    t.lTransactionType = QVTRANSINFO_TT_CHEQUEAUTH;
    t.bTransactionCancelled = true;
    // Only field 2 is overridden; the other fields keep their numbered text.
    ASSERT_EQ(p.BreakOutPacket(kReceiptInfo, t, NumberedPayload(77, {{2, c.letter}})), 0);
    EXPECT_EQ(t.lTransactionType, c.type) << c.why;
    EXPECT_EQ(t.bTransactionCancelled, c.cancelled) << c.why;
  }
}

TEST(ReceiptInfoTest, NoneMarkersAndEmptyPrintOptions) {
  struct Case {
    size_t field;
    const char* value;
    std::string_view property;
    PropertyValue expected;
    const char* why;
  } cases[] = {
      {17, "0000", "strStartDate", std::string(), "0000 is no start date"},
      {17, "000", "strStartDate", std::string("000"), "000 is copied"},
      {71, "-1", "strAvailableOfflineSpend", std::string(), "-1 is no offline spend"},
      {71, "-10", "strAvailableOfflineSpend", std::string("-10"), "other numbers copied"},
      {36, "", "bPrintMerchantReceipt", false, "no options: no merchant receipt"},
      {36, "", "bPrintCustomerReceipt", false, "no options: no customer receipt"},
      {45, "12A", "lTransRefNo", int32_t{0}, "not a number"},
      {43, "D", "lCustomerVerification", int32_t{0}, "no device letter here"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
    // Each case changes one field of an otherwise numbered payload and reads back a single
    // property by name.
    ASSERT_EQ(p.BreakOutPacket(kReceiptInfo, t, NumberedPayload(77, {{c.field, c.value}})), 0);
    EXPECT_EQ(t.GetProperty(c.property), c.expected) << c.why;
  }
  // An empty payload fails with 30093, and a 76-field payload, one field short, fails with 30094.
  ExpectFailuresChangeNothing(
      kReceiptInfo, {{"", 30093, "Error breaking out Quorvane Receipt Info Response Packet"},
                     {NumberedPayload(76), 30094,
                      "Too few fields in Quorvane Receipt Info Response Payload Packet"}});
}

}  // namespace
}  // namespace qvclient
