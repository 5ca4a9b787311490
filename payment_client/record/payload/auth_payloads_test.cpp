/*
 * Tests how TQVPayLoadPacket turns a QVClientTransInfo record into the comma-separated payload of
 * an authorisation request (type 0) or response (type 5), and how it reads a response back into
 * the record. Each test starts from a SaleRecord or a default record. It builds through Build or
 * calls BreakOutPacket directly, then checks the split fields with Fields or ExpectFields, or the
 * record with ExpectProperties, GetProperty and ChangedProperties. Response inputs made by
 * NumberedPayload(n) hold "v" followed by the index in each of n fields, unless a field is
 * overridden, as the "v9", "v23" and "v44" checks below show.
 */
#include <gtest/gtest.h>

#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::ChangedProperties;
using testing::ExpectFields;
using testing::ExpectProperties;
using testing::Fields;
using testing::NumberedPayload;
using testing::SaleRecord;

// Packet types passed to BuildPacket and BreakOutPacket; RequestDateTest also builds types 1, 19
// and 21.
constexpr int32_t kRequest = 0;
constexpr int32_t kResponse = 5;

// The record is taken by non-const reference because a build may change it, as the CV2 test shows.
// A nonzero result is reported with the packet's message, but the payload is still returned so
// that the caller's field checks also show what went wrong.
std::string Build(int32_t type, QVClientTransInfo& t) {
  TQVPayLoadPacket p;
  std::string payload;
  EXPECT_EQ(p.BuildPacket(type, t, payload), 0) << p.strErrorMessage();
  return payload;
}

// A keyed sale gives 64 fields. Each listed field is checked against the SaleRecord value it comes
// from, with the third entry naming the reason the field must hold that value.
TEST(AuthRequestTest, KeyedSaleFieldByField) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_KEYED);
  ExpectFields(Build(kRequest, t), 64,
               {
                   {0, "20240131", "date copied unchanged"},
                   {1, "235959", "time copied unchanged"},
                   {2, "A", "sale, not cancelled"},
                   {3, "K", "keyed"},
                   {4, "P", "customer present"},
                   {5, "F", "forced online"},
                   {6, "826", "currency"},
                   {7, "978", "conversion currency"},
                   {8, "1.1734", "exchange rate"},
                   {9, "1250", "sale amount"},
                   {10, "500", "cash amount"},
                   {11, "75", "gratuity"},
                   {12, "1467", "conversion amount"},
                   {13, "3", "conversion accepted by the customer"},
                   {14, "4929123456789012", "keyed: card number"},
                   {15, "0122", "keyed: start date"},
                   {16, "1227", "keyed: expiry date"},
                   {17, "02", "keyed: issue number"},
                   {18, "", "keyed: no track"},
                   {19, "1", "CV2 provided"},
                   {20, "321", "CV2"},
                   {21, "AB1 2CD", "post code"},
                   {22, "12", "address digits"},
                   {23, "REF1", "till reference 1"},
                   {24, "REF2", "till reference 2"},
                   {25, "REF3", "till reference 3"},
                   {26, "REF4", "till reference 4"},
                   {27, "VISA", "scheme"},
                   {28, "T0001", "terminal id"},
                   {29, "17", "APACS 30 message number"},
                   {30, "A0000000031010", "AID"},
                   {31, "01", "card sequence number"},
                   {32, "9F26AB", "application cryptogram"},
                   {33, "00", "cryptogram transaction type"},
                   {34, "5800", "AIP"},
                   {35, "0042", "ATC"},
                   {36, "1A2B3C4D", "unpredictable number"},
                   {37, "0000008000", "TVR"},
                   {38, "06010A03A0", "issuer application data"},
                   {39, "80", "CID"},
                   {40, "420300", "CVM results"},
                   {41, "008C", "application version"},
                   {42, "22", "terminal type"},
                   {43, "000123", "client sequence number"},
                   {44, "CAVV1", "cardholder authentication value"},
                   {45, "SV", "security attempted"},
                   {46, "S", "security result"},
                   {47, "XID9", "authentication transaction id"},
                   {48, "05", "e-commerce indicator"},
                   {49, "5", "tax-free shopping status"},
                   {50, "07", "issuer key index"},
                   {51, "J SMITH", "cardholder name"},
                   {52, "AB12CDE", "vehicle registration"},
                   {54, "P1", "fuel product information"},
                   {55, "X1", "extra fuel information"},
                   {56, "T", "PIN validated by the till"},
                   {58, "E0F8C8", "terminal capabilities"},
                   {59, "10000", "available offline spend"},
                   {61, "FF01", "form factor"},
                   {62, "CED1", "customer exclusive data"},
               });
}

// Fields 14 to 18 depend on the entry method. Keyed sends the keyed card number, start date,
// expiry and issue with no track. Swiped sends only the track. Dipped, tapped and none all send
// the chip layout of track, start date and issue.
TEST(AuthRequestTest, CardFieldsFollowTheEntryMethod) {
  constexpr const char* kPan = "4929123456789012";
  constexpr const char* kTrack = "4929123456789012=27121011234567890";
  struct Case {
    QVTRANSINFO_DATAENTRY entry;
    std::vector<std::string> fields;  // 14 to 18
    const char* why;
  } cases[] = {
      {QVTRANSINFO_DE_KEYED, {kPan, "0122", "1227", "02", ""}, "keyed: what was keyed, no track"},
      {QVTRANSINFO_DE_SWIPED, {"", "", "", "", kTrack}, "swiped: the track alone"},
      {QVTRANSINFO_DE_DIPPED, {"", "0122", "", "02", kTrack}, "chip: track, start date, issue"},
      {QVTRANSINFO_DE_TAPPED, {"", "0122", "", "02", kTrack}, "contactless as chip"},
      {QVTRANSINFO_DE_NONE, {"", "0122", "", "02", kTrack}, "none as chip"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo t = SaleRecord(c.entry);
    const auto fields = Fields(Build(kRequest, t));
    // ASSERT ends the whole test on a wrong count, so the slice below never reads past the end.
    ASSERT_EQ(fields.size(), 64u);
    // begin()+14 to begin()+19 is the five fields 14 to 18, in the same order as Case::fields.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 14, fields.begin() + 19), c.fields)
        << c.why;
    // A blanked card-number field comes from the build alone, and the record keeps its PAN.
    EXPECT_EQ(t.strPAN, kPan) << "the record's card number is never changed";
  }
}

// Field 19 carries the CV2 status code and field 20 the CV2. A CV2 left after trimming sets the
// record's status to provided. For example, " 123" sends "1" and "123" even though the status was
// not-required. A blank CV2 keeps whatever status the till set.
TEST(AuthRequestTest, AGivenCv2MarksTheRecordProvided) {
  struct Case {
    const char* cvv;
    QVTRANSINFO_CV2STATUS before, after;
    const char* status_field;
    const char* cvv_field;
    const char* why;
  } cases[] = {
      {" 123", QVTRANSINFO_CV2STATUS_NOTREQUIRED, QVTRANSINFO_CV2STATUS_PROVIDED, "1", "123",
       "a CV2 after a space is given"},
      {"   ", QVTRANSINFO_CV2STATUS_NOTREQUIRED, QVTRANSINFO_CV2STATUS_NOTREQUIRED, "", "",
       "spaces are no CV2"},
      {"", QVTRANSINFO_CV2STATUS_BYPASS, QVTRANSINFO_CV2STATUS_BYPASS, "4", "",
       "no CV2 keeps the till's status"},
      {"999", QVTRANSINFO_CV2STATUS_ILLEGIBLE, QVTRANSINFO_CV2STATUS_PROVIDED, "1", "999",
       "a CV2 overrides any status"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo t;
    t.strCVV = c.cvv;
    t.lCV2Status = c.before;
    // Copy taken before the build so the check below can find every property the build changed.
    const QVClientTransInfo before = t;
    const auto fields = Fields(Build(kRequest, t));
    ASSERT_EQ(fields.size(), 64u);
    EXPECT_EQ(fields[19], c.status_field) << c.why;
    EXPECT_EQ(fields[20], c.cvv_field) << c.why;
    EXPECT_EQ(t.lCV2Status, c.after) << c.why;
    const auto changed = ChangedProperties(before, t);
    // lCV2Status is the only property a build may change.
    EXPECT_TRUE(changed.empty() || changed == std::vector<std::string>{"lCV2Status"}) << c.why;
  }
}

// Values containing a comma or a quote are sent quoted, with inner quotes doubled ("\"q" becomes
// """q"). Unquoted values are trimmed of spaces.
TEST(AuthRequestTest, FieldsWithACommaAreQuotedOthersTrimmed) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_SWIPED);
  t.strUserRef1 = "a,b";
  t.strUserRef2 = "  x  ";
  t.strUserRef3 = "\"q";
  const std::string payload = Build(kRequest, t);
  // References 1 to 3 are adjacent fields, so the raw payload must hold all three encodings in a
  // row.
  EXPECT_NE(payload.find(",\"a,b\",x,\"\"\"q\","), std::string::npos) << payload;
  const auto fields = Fields(payload);
  ASSERT_EQ(fields.size(), 64u);
  // Fields unquotes, so the parsed fields give back the original values.
  EXPECT_EQ(fields[23], "a,b");
  EXPECT_EQ(fields[24], "x");
  EXPECT_EQ(fields[25], "\"q");
}

// A response as the switch sends it, a distinct value in every field.
constexpr const char* kAuthResponse =
    "H,55501,\" 1999 \",0,492912******9012,0000,1228,03,A1B2C3,APPROVED,1,A,0800999,M999,T0009,"
    "MASTERCARD,PR4:E=PL6,N,C,CV2 NOT MATCHED,C,MC LABEL,MC PREF,A0000000041010,CRYPT2,A N OTHER,"
    "D,02,ISSAUTH,SCRIPT,05,ADDDATA,TVR2,CVMR2,TSI2,RCPT2,0042,PANHASH2,IGNORED,3,TOKEN2,"
    "BANKREF2,-1,CAVV2,RECEIPTDATA2";

// Reads kAuthResponse, which has 45 fields. The checks show these mappings: "H" becomes a sale
// with the cancelled flag set, a quoted amount is still trimmed, start date "0000" and offline
// spend "-1" become empty, and "PR4:E=PL6" is split into the merchant and customer print options.
TEST(AuthResponseTest, ParsesFieldByField) {
  TQVPayLoadPacket p;
  QVClientTransInfo t;
  ASSERT_EQ(p.BreakOutPacket(kResponse, t, kAuthResponse), 0) << p.strErrorMessage();
  ExpectProperties(
      t, {
             {"lTransactionType", int32_t{QVTRANSINFO_TT_SALE}, "H: a cancelled sale"},
             {"bTransactionCancelled", true, "H: a cancelled sale"},
             {"lTransRefNo", int32_t{55501}, "reference"},
             {"strSaleAmount", std::string("1999"), "amount trimmed even when quoted"},
             {"strCashAmount", std::string("0"), "cash amount"},
             {"strPAN", std::string("492912******9012"), "card number as sent"},
             {"strStartDate", std::string(), "0000 is no start date"},
             {"strExpiryDate", std::string("1228"), "expiry"},
             {"strIssueNo", std::string("03"), "issue"},
             {"strAuthCode", std::string("A1B2C3"), "authorisation code"},
             {"strMessage", std::string("APPROVED"), "message"},
             {"lAuthSource", int32_t{QVTRANSINFO_AS_ONLINEAUTH}, "digit 1: online"},
             {"lResponseCode", int32_t{QVTRANSINFO_RC_AUTHORISED}, "A: authorised"},
             {"strRefTelNo", std::string("0800999"), "referral number"},
             {"strMerchantNo", std::string("M999"), "merchant number"},
             {"strTerminalID", std::string("T0009"), "terminal id"},
             {"strScheme", std::string("MASTERCARD"), "scheme"},
             {"bPrintMerchantReceipt", true, "print options: merchant receipt"},
             {"iMCPANChars", int16_t{4}, "print options: four digits"},
             {"bMCRJustify", true, "print options: rightmost digits"},
             {"bMCPrintExpDate", true, "print options: expiry"},
             {"bPrintCustomerReceipt", true, "print options: customer receipt"},
             {"iCCPANChars", int16_t{6}, "print options: six digits"},
             {"bCCRJustify", false, "print options: leftmost digits"},
             {"lCV2ResponseCode", int32_t{QVTRANSINFO_CV2RESP_NOTMATCHED}, "N: not matched"},
             {"lAVSResponseCode", int32_t{QVTRANSINFO_AVSRESP_NOTCHECKED}, "C: not checked"},
             {"strCV2AVSRespMessage", std::string("CV2 NOT MATCHED"), "check message"},
             {"lDataEntry", int32_t{QVTRANSINFO_DE_TAPPED}, "C: contactless"},
             {"strEmvApplicationLabel", std::string("MC LABEL"), "label"},
             {"strEmvPreferredApplicationLabel", std::string("MC PREF"), "preferred name"},
             {"strEmvApplicationIdentifier", std::string("A0000000041010"), "AID"},
             {"strEmvTransCryptogram", std::string("CRYPT2"), "cryptogram"},
             {"strCardHolderName", std::string("A N OTHER"), "cardholder name"},
             {"lCustomerVerification", int32_t{QVTRANSINFO_CV_CARDHOLDERDEVICE}, "D: device"},
             {"strEmvPanSequenceNo", std::string("02"), "card sequence number"},
             {"strEmvIssuerAuthData", std::string("ISSAUTH"), "issuer authentication data"},
             {"strEmvIssuerScriptData", std::string("SCRIPT"), "issuer script"},
             {"strEmvResponseCode", std::string("05"), "EMV response code"},
             {"strEmvRespAdditionalData", std::string("ADDDATA"), "additional response data"},
             {"strEmvTvr", std::string("TVR2"), "TVR"},
             {"strEmvCvmr", std::string("CVMR2"), "CVM results"},
             {"strEmvTsi", std::string("TSI2"), "TSI"},
             {"strReceiptCryptogram", std::string("RCPT2"), "receipt cryptogram"},
             {"strApacs30MessageNumber", std::string("0042"), "APACS 30 number as text"},
             {"strPanHash", std::string("PANHASH2"), "card number hash"},
             {"lDccStatus", int32_t{QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER}, "3: accepted"},
             {"strToken", std::string("TOKEN2"), "token"},
             {"strBankNetReference", std::string("BANKREF2"), "network reference"},
             {"strAvailableOfflineSpend", std::string(), "-1 is no offline spend"},
             {"strCardHolderAuthentication", std::string("CAVV2"), "authentication value"},
             {"strReceiptData", std::string("RECEIPTDATA2"), "receipt data"},
         });
  // Field 38 holds "IGNORED", and no property of the record may take that value.
  for (const TransInfoProperty& prop : QVClientTransInfo::Properties())
    EXPECT_NE(prop.get(t), PropertyValue(std::string("IGNORED"))) << "field 38 is not read";
}

// An empty or badly quoted payload fails the split with 30060, and 44 fields fail with 30061, so
// 45 is the fewest fields accepted. Every case returns 1 and leaves the record exactly as it was.
TEST(AuthResponseTest, ShortOrBrokenResponsesChangeNothing) {
  struct Case {
    std::string payload;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", 30060, "Error breaking out Quorvane Auth Response Payload Packet"},
      {"A,\"unclosed", 30060, "Error breaking out Quorvane Auth Response Payload Packet"},
      {NumberedPayload(44), 30061, "Too few fields in Quorvane Auth Response Payload Packet"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    // A dipped SaleRecord has EMV and card values filled, so any partial write by a failing
    // break-out would show in ChangedProperties.
    const QVClientTransInfo before = SaleRecord(QVTRANSINFO_DE_DIPPED);
    QVClientTransInfo t = before;
    EXPECT_EQ(p.BreakOutPacket(kResponse, t, c.payload), 1) << c.payload;
    EXPECT_EQ(p.lErrorCode(), c.code) << c.payload;
    EXPECT_EQ(p.strErrorMessage(), c.text) << c.payload;
    EXPECT_EQ(ChangedProperties(before, t), std::vector<std::string>()) << c.payload;
  }
}

// Empty fields 21, 22, 32, 33 and 34 do not overwrite the label, preferred name, TVR, CVM results
// or TSI already in the record. The break-out still succeeds with print options (field 16) empty.
TEST(AuthResponseTest, EmptyEmvFieldsKeepWhatThePinPadGave) {
  const QVClientTransInfo before = SaleRecord(QVTRANSINFO_DE_DIPPED);
  QVClientTransInfo t = before;
  TQVPayLoadPacket p;
  ASSERT_EQ(p.BreakOutPacket(
                kResponse, t,
                NumberedPayload(45, {{21, ""}, {22, ""}, {32, ""}, {33, ""}, {34, ""}, {16, ""}})),
            0);
  for (const char* kept : {"strEmvApplicationLabel", "strEmvPreferredApplicationLabel", "strEmvTvr",
                           "strEmvCvmr", "strEmvTsi"})
    EXPECT_EQ(t.GetProperty(kept), before.GetProperty(kept)) << kept;
  // Field 23 is not emptied, so the AID from the payload replaces the record's value.
  EXPECT_EQ(t.strEmvApplicationIdentifier, "v23") << "a filled field is stored";
}

// Each case overrides a single field of a 45-field payload and checks the one property it codes.
// For example, field 20 "X" gives data entry 2 (dipped), because unknown entry letters fall back
// to dipped. Field 1 "12A" gives reference 0.
TEST(AuthResponseTest, CodedFields) {
  struct Case {
    size_t field;
    const char* value;
    std::string_view property;
    PropertyValue expected;
    const char* why;
  } cases[] = {
      {0, "H", "bTransactionCancelled", true, "cancelled sale"},
      {0, "H", "lTransactionType", int32_t{1}, "cancelled sale"},
      {0, "A", "bTransactionCancelled", false, "a sale clears the record's cancelled flag"},
      {0, "A", "lTransactionType", int32_t{1}, "sale"},
      {0, "Q", "lTransactionType", int32_t{0}, "unknown letter"},
      {0, "Q", "bTransactionCancelled", false, "unknown letter"},
      {1, "12A", "lTransRefNo", int32_t{0}, "a letter among the digits is no number"},
      {1, "", "lTransRefNo", int32_t{0}, "empty reference"},
      {20, "K", "lDataEntry", int32_t{0}, "keyed"},
      {20, "S", "lDataEntry", int32_t{1}, "swiped"},
      {20, "D", "lDataEntry", int32_t{2}, "dipped"},
      {20, "X", "lDataEntry", int32_t{2}, "any other letter is dipped"},
      {20, "N", "lDataEntry", int32_t{4}, "none"},
      {26, "B", "lCustomerVerification", int32_t{4}, "PIN and signature"},
      {26, "X", "lCustomerVerification", int32_t{0}, "unknown letter"},
      {39, "2", "lDccStatus", int32_t{1}, "rejected"},
      {39, "1", "lDccStatus", int32_t{0}, "not available"},
      {10, "", "lAuthSource", int32_t{1}, "an empty source is device-generated"},
      {5, "000", "strStartDate", std::string("000"), "only 0000 means no date"},
      {42, "0", "strAvailableOfflineSpend", std::string("0"), "only -1 means none"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t;
    // The record starts cancelled so that the "A" and "Q" cases can show the flag being cleared.
    t.bTransactionCancelled = true;
    ASSERT_EQ(p.BreakOutPacket(kResponse, t, NumberedPayload(45, {{c.field, c.value}})), 0);
    EXPECT_EQ(t.GetProperty(c.property), c.expected) << c.why;
  }
}

// An overflowing print-options value fails with 30000. Unlike a split failure, it leaves other
// fields stored, including field 9 and field 44, which comes after it.
TEST(AuthResponseTest, FailingPrintOptionsLeaveTheOtherFieldsStored) {
  TQVPayLoadPacket p;
  QVClientTransInfo t;
  EXPECT_EQ(p.BreakOutPacket(kResponse, t, NumberedPayload(46, {{16, "PL40000"}})), 1);
  EXPECT_EQ(p.lErrorCode(), 30000);
  EXPECT_EQ(p.strErrorMessage(), "TQVClientAuthSaveCancelPkt.SetPrintingInfo() Failed - Overflow");
  EXPECT_EQ(t.strMessage, "v9");
  EXPECT_EQ(t.strReceiptData, "v44") << "the last field was stored before the print options";
}

// A response built from a dipped SaleRecord gives 45 fields. The print options in field 16 are
// rebuilt from the record's receipt flags.
TEST(AuthResponseTest, BuiltFromTheRecordFieldByField) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
  ExpectFields(Build(kResponse, t), 45,
               {
                   {0, "A", "sale"},
                   {1, "98765", "reference"},
                   {2, "1250", "sale amount"},
                   {3, "500", "cash amount"},
                   {4, "4929123456789012", "card number"},
                   {5, "0122", "start date"},
                   {6, "1227", "expiry"},
                   {7, "02", "issue"},
                   {8, "AUTH42", "authorisation code"},
                   {9, "AUTHORISED", "message"},
                   {10, "1", "online"},
                   {11, "A", "authorised"},
                   {12, "0800123", "referral number"},
                   {13, "M123", "merchant"},
                   {14, "T0001", "terminal"},
                   {15, "VISA", "scheme"},
                   {16, "PR4:E:S=PR4", "print options from the flags"},
                   {17, "M", "CV2 matched"},
                   {18, "P", "address partly matched"},
                   {19, "CV2 OK", "check message"},
                   {20, "D", "dipped"},
                   {21, "VISA CREDIT", "label"},
                   {22, "VISA PREF", "preferred name"},
                   {23, "A0000000031010", "AID"},
                   {24, "9F26AB", "cryptogram"},
                   {25, "J SMITH", "cardholder name"},
                   {26, "F", "offline PIN"},
                   {27, "01", "card sequence number"},
                   {28, "IAD91", "issuer authentication data"},
                   {29, "71AB", "issuer script"},
                   {30, "00", "EMV response code"},
                   {31, "RAD", "additional data"},
                   {32, "0000008000", "TVR"},
                   {33, "420300", "CVM results"},
                   {34, "E800", "TSI"},
                   {35, "RC1", "receipt cryptogram"},
               });
  struct Entry {
    int32_t value;
    const char* letter;
  };
  // Data-entry codes 0 to 4 map to "K", "S", "D", "C" and "N". Code 7, which is outside those, is
  // sent as "D".
  for (const Entry& e :
       {Entry{0, "K"}, Entry{1, "S"}, Entry{2, "D"}, Entry{3, "C"}, Entry{4, "N"}, Entry{7, "D"}}) {
    // The same record is rebuilt for each code, and only field 20 is compared.
    t.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(e.value);
    EXPECT_EQ(Fields(Build(kResponse, t))[20], e.letter) << e.value;
  }
}

TEST(AuthResponseTest, BuildThenParseGivesTheRecordBack) {
  // The fields the response carries from the record (36 to 44 are sent
  // empty, so their properties are not compared).
  const char* kCarried[] = {
      "lTransactionType",
      "bTransactionCancelled",
      "lTransRefNo",
      "strSaleAmount",
      "strCashAmount",
      "strPAN",
      "strStartDate",
      "strExpiryDate",
      "strIssueNo",
      "strAuthCode",
      "strMessage",
      "lAuthSource",
      "lResponseCode",
      "strRefTelNo",
      "strMerchantNo",
      "strTerminalID",
      "strScheme",
      "lCV2ResponseCode",
      "lAVSResponseCode",
      "strCV2AVSRespMessage",
      "lDataEntry",
      "strEmvApplicationLabel",
      "strEmvPreferredApplicationLabel",
      "strEmvApplicationIdentifier",
      "strEmvTransCryptogram",
      "strCardHolderName",
      "lCustomerVerification",
      "strEmvPanSequenceNo",
      "strEmvIssuerAuthData",
      "strEmvIssuerScriptData",
      "strEmvResponseCode",
      "strEmvRespAdditionalData",
      "strEmvTvr",
      "strEmvCvmr",
      "strEmvTsi",
      "strReceiptCryptogram",
      "bPrintMerchantReceipt",
      "iMCPANChars",
      "bMCRJustify",
      "bMCPrintExpDate",
      "bMCPrintSignatureLine",
      "bPrintCustomerReceipt",
      "iCCPANChars",
      "bCCRJustify",
  };
  // The round trip is checked for each entry method, because the card fields of a build depend on
  // it.
  for (QVTRANSINFO_DATAENTRY entry :
       {QVTRANSINFO_DE_KEYED, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_DE_TAPPED,
        QVTRANSINFO_DE_NONE}) {
    QVClientTransInfo source = SaleRecord(entry);
    // Set so that the round trip also covers the "H" letter for a cancelled sale.
    source.bTransactionCancelled = true;
    const std::string payload = Build(kResponse, source);
    TQVPayLoadPacket p;
    QVClientTransInfo parsed;
    ASSERT_EQ(p.BreakOutPacket(kResponse, parsed, payload), 0) << payload;
    // Each carried property must come back equal, including the print-option flags that travel in
    // field 16 as one coded string.
    for (const char* name : kCarried)
      EXPECT_EQ(parsed.GetProperty(name), source.GetProperty(name)) << name << " " << entry;
  }
}

// FixedLocalTime pins the local clock for this scope. A default record has empty date and time, so
// each of these request types must send the pinned clock as YYYYMMDD in field 0 and HHMMSS in
// field 1.
TEST(RequestDateTest, EmptyDateAndTimeAreTheLocalNow) {
  testsupport::FixedLocalTime now(testsupport::kLogTime);
  for (int32_t type : {0, 1, 19, 21}) {
    QVClientTransInfo t;
    const auto fields = Fields(Build(type, t));
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(fields[0], "20150305") << type;
    EXPECT_EQ(fields[1], "140709") << type;
  }
}

}  // namespace
}  // namespace qvclient
