/*
 * Checks the fuel payloads of TQVPayLoadPacket: the authorisation request built from a record, the
 * authorisation response both parsed into a record and built from one, and the fuel save request
 * in its switch and stored forms. Build runs BuildPacket for a type code and returns the payload.
 * Fields, ExpectFields and ExpectProperties split a payload and compare it by field index or by
 * property name. SaleRecord supplies one filled sale for a chosen entry method, so most expected
 * values trace back to it. The save tests use the StoredFormTest fixture, whose parms, control and
 * key file the stored form reads.
 */
#include <gtest/gtest.h>

#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/record/payload/stored_form_testing.h"

namespace qvclient {
namespace {

using testing::ChangedProperties;
using testing::ExpectFields;
using testing::ExpectProperties;
using testing::Fields;
using testing::NumberedPayload;
using testing::SaleRecord;

// Type codes passed to BuildPacket and BreakOutPacket. Each selects one payload form: 19 the
// authorisation request, 20 its response and 21 the save request.
constexpr int32_t kAuthRequest = 19;
constexpr int32_t kAuthResponse = 20;
constexpr int32_t kSaveRequest = 21;
// The card number SaleRecord carries, as the field expectations below show. The stored-form tests
// search for it to show it is absent in the clear.
constexpr const char* kPan = "4929123456789012";

// A nonzero BuildPacket result is reported with the packet's error message, but whatever payload
// was produced is still returned, so the caller's field checks still run on it. t is taken by
// non-const reference because BuildPacket takes it that way.
std::string Build(int32_t type, QVClientTransInfo& t) {
  TQVPayLoadPacket p;
  std::string payload;
  EXPECT_EQ(p.BuildPacket(type, t, payload), 0) << p.strErrorMessage();
  return payload;
}

// A keyed sale gives 26 fields. Field 11, the track, is left to the next test, which shows it
// empty for a keyed card.
TEST(FuelAuthRequestTest, KeyedSaleFieldByField) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_KEYED);
  ExpectFields(Build(kAuthRequest, t), 26,
               {
                   {0, "20240131", "date"},
                   {1, "235959", "time"},
                   {2, "A", "sale"},
                   {3, "K", "keyed"},
                   {4, "P", "customer present"},
                   {5, "F", "forced online"},
                   {6, "826", "currency"},
                   {7, "1250", "sale amount"},
                   {8, kPan, "keyed: card number"},
                   {9, "0122", "keyed: start date"},
                   {10, "1227", "keyed: expiry"},
                   {12, "REF1", "till reference 1"},
                   {13, "REF2", "till reference 2"},
                   {14, "U", "unattended"},
                   {15, "3", "PIN encryption method"},
                   {16, "T", "PIN validated by the till"},
                   {17, "PR", "product restriction"},
                   {18, "I", "national card"},
                   {19, "56789", "odometer"},
                   {20, "AB12CDE", "vehicle registration"},
                   {21, "CID-TEXT", "card identity text"},
                   {22, "321", "engine hours"},
                   {23, "1234", "PIN, as the switch expects it"},
                   {24, "P1", "fuel products"},
               });
}

// Fields 8 to 11 are card number, start date, expiry and track. Only keyed and swiped entry fill
// any of them: keyed sends the three keyed values and no track, swiped sends only the track, and
// chip, contactless and no entry leave all four empty.
TEST(FuelAuthRequestTest, CardFieldsFollowTheEntryMethod) {
  constexpr const char* kTrack = "4929123456789012=27121011234567890";
  struct Case {
    QVTRANSINFO_DATAENTRY entry;
    std::vector<std::string> fields;  // 8 to 11
    const char* why;
  } cases[] = {
      {QVTRANSINFO_DE_KEYED, {kPan, "0122", "1227", ""}, "keyed: what was keyed"},
      {QVTRANSINFO_DE_SWIPED, {"", "", "", kTrack}, "swiped: the track alone"},
      {QVTRANSINFO_DE_DIPPED, {"", "", "", ""}, "chip: the PIN pad holds the card"},
      {QVTRANSINFO_DE_TAPPED, {"", "", "", ""}, "contactless: nothing"},
      {QVTRANSINFO_DE_NONE, {"", "", "", ""}, "none: nothing"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo t = SaleRecord(c.entry);
    const auto fields = Fields(Build(kAuthRequest, t));
    // Asserting the count stops the test before the slice below could run past the end of a short
    // vector.
    ASSERT_EQ(fields.size(), 26u);
    // The half-open range begin()+8 to begin()+12 holds fields 8, 9, 10 and 11.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 8, fields.begin() + 12), c.fields) << c.why;
  }
}

TEST(FuelAuthRequestTest, ZeroNumbersAndUnsetFlags) {
  QVClientTransInfo t;
  t.lInternationalCard = QVTRANSINFO_IC_INTERNATIONAL;
  const auto fields = Fields(Build(kAuthRequest, t));
  ASSERT_EQ(fields.size(), 26u);
  EXPECT_EQ(fields[14], "") << "attended";
  EXPECT_EQ(fields[15], "") << "no PIN encryption method";
  EXPECT_EQ(fields[18], "I") << "an international card is sent as national";
  EXPECT_EQ(fields[19], "0") << "an odometer of 0 is sent";
  EXPECT_EQ(fields[22], "0") << "engine hours of 0 are sent";
}

// An 18-field authorisation response. In order: type letter, reference, a quoted and space-padded
// amount, card number, start date 0000, expiry, auth code, message, auth source digit, response
// letter, referral number, merchant, terminal, scheme, print options, entry letter, cardholder
// name and verification letter.
constexpr const char* kFuelResponse =
    "L,777,\" 42 \",PANX,0000,1229,AC9,FUEL OK,0,D,0800777,M777,T0777,FUELCARD,PL4=,S,"
    "J FUEL,B";

TEST(FuelAuthResponseTest, ParsesFieldByField) {
  // Run once with each value of the cancelled flag. L maps to refund, and the parse leaves the
  // flag as the till set it either way.
  for (bool cancelled : {false, true}) {
    TQVPayLoadPacket p;
    QVClientTransInfo t;
    t.bTransactionCancelled = cancelled;
    ASSERT_EQ(p.BreakOutPacket(kAuthResponse, t, kFuelResponse), 0) << p.strErrorMessage();
    ExpectProperties(t, {
                            {"lTransactionType", int32_t{QVTRANSINFO_TT_REFUND}, "L: refund"},
                            {"bTransactionCancelled", cancelled, "the flag is the till's"},
                            {"lTransRefNo", int32_t{777}, "reference"},
                            {"strSaleAmount", std::string("42"), "amount trimmed"},
                            {"strPAN", std::string("PANX"), "card number"},
                            {"strStartDate", std::string(), "0000 is no start date"},
                            {"strExpiryDate", std::string("1229"), "expiry"},
                            {"strAuthCode", std::string("AC9"), "authorisation code"},
                            {"strMessage", std::string("FUEL OK"), "message"},
                            {"lAuthSource", int32_t{QVTRANSINFO_AS_DEVICEGENAUTH}, "digit 0"},
                            {"lResponseCode", int32_t{QVTRANSINFO_RC_DECLINED}, "D: declined"},
                            {"strRefTelNo", std::string("0800777"), "referral number"},
                            {"strMerchantNo", std::string("M777"), "merchant"},
                            {"strTerminalID", std::string("T0777"), "terminal"},
                            {"strScheme", std::string("FUELCARD"), "scheme"},
                            {"bPrintMerchantReceipt", true, "print options"},
                            {"iMCPANChars", int16_t{4}, "print options: four digits"},
                            {"bMCRJustify", false, "print options: leftmost"},
                            {"lDataEntry", int32_t{QVTRANSINFO_DE_SWIPED}, "S: swiped"},
                            {"strCardHolderName", std::string("J FUEL"), "cardholder name"},
                            {"lCustomerVerification", int32_t{QVTRANSINFO_CV_PINANDSIGNATURE},
                             "B: PIN and signature"},
                        });
  }
}

// Each case changes one field of an otherwise numbered 18-field response and reads back one
// property, compared as its integer enum value. It also shows where parsing differs from building:
// D in the verification field gives 0 here, yet the builder writes D for cardholder device.
TEST(FuelAuthResponseTest, CodedFields) {
  struct Case {
    size_t field;
    const char* value;
    std::string_view property;
    PropertyValue expected;
    const char* why;
  } cases[] = {
      {17, "D", "lCustomerVerification", int32_t{0}, "the fuel form knows no device letter"},
      {17, "N", "lCustomerVerification", int32_t{1}, "online PIN"},
      {15, "D", "lDataEntry", int32_t{2}, "dipped"},
      {15, "X", "lDataEntry", int32_t{2}, "any other letter is dipped"},
      {15, "K", "lDataEntry", int32_t{0}, "keyed"},
      {1, "12A", "lTransRefNo", int32_t{0}, "not a number"},
      {0, "H", "lTransactionType", int32_t{1}, "a cancelled sale letter gives sale"},
      {0, "H", "bTransactionCancelled", false, "and leaves the flag"},
      {0, "?", "lTransactionType", int32_t{0}, "unknown letter"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t;
    // A fresh packet and record per case, so each expectation sees only the effect of its own
    // field.
    ASSERT_EQ(p.BreakOutPacket(kAuthResponse, t, NumberedPayload(18, {{c.field, c.value}})), 0);
    EXPECT_EQ(t.GetProperty(c.property), c.expected) << c.why;
  }
}

// An empty payload fails to split (30151), and a 17-field payload is one short of the 18 the
// response needs (30152). Both return 1.
TEST(FuelAuthResponseTest, ShortOrBrokenResponsesChangeNothing) {
  struct Case {
    std::string payload;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", 30151, "Error breaking out Petrol authorisation response packet"},
      {NumberedPayload(17), 30152, "Too few fields in Petrol authorisation response packet"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    // A filled record, so that any write made by the failed parse would show up as a changed
    // property.
    const QVClientTransInfo before = SaleRecord(QVTRANSINFO_DE_SWIPED);
    QVClientTransInfo t = before;
    EXPECT_EQ(p.BreakOutPacket(kAuthResponse, t, c.payload), 1);
    EXPECT_EQ(p.lErrorCode(), c.code);
    EXPECT_EQ(p.strErrorMessage(), c.text);
    EXPECT_EQ(ChangedProperties(before, t), std::vector<std::string>());
  }
}

// Building the response gives the same 18-field layout the parser reads. The print options in
// field 14 are made from the record's print flags rather than copied from a string.
TEST(FuelAuthResponseTest, BuiltFromTheRecordFieldByField) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
  ExpectFields(Build(kAuthResponse, t), 18,
               {
                   {0, "A", "sale"},
                   {1, "98765", "reference"},
                   {2, "1250", "sale amount"},
                   {3, kPan, "card number"},
                   {4, "0122", "start date"},
                   {5, "1227", "expiry"},
                   {6, "AUTH42", "authorisation code"},
                   {7, "AUTHORISED", "message"},
                   {8, "1", "online"},
                   {9, "A", "authorised"},
                   {10, "0800123", "referral number"},
                   {11, "M123", "merchant"},
                   {12, "T0001", "terminal"},
                   {13, "VISA", "scheme"},
                   {14, "PR4:E:S=PR4", "print options from the flags"},
                   {15, "D", "dipped"},
                   {16, "J SMITH", "cardholder name"},
                   {17, "F", "offline PIN"},
               });
  // 9 is cast in as an entry method the builder has no letter for, so field 15 goes out empty
  // instead of failing the build.
  t.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(9);
  // Cardholder device verification: the built response writes D for it, while the save request
  // leaves that field empty.
  t.lCustomerVerification = QVTRANSINFO_CV_CARDHOLDERDEVICE;
  const auto fields = Fields(Build(kAuthResponse, t));
  EXPECT_EQ(fields[15], "") << "an unknown entry method has no letter";
  EXPECT_EQ(fields[17], "D") << "the built response knows the device letter";
}

// BuildStored calls the stored form directly with its last argument true, the same call the
// offline record builder makes. Build with type 21 gives the form sent to the switch, so the two
// forms can be compared.
class FuelSaveTest : public testing::StoredFormTest {
 protected:
  int32_t BuildStored(const QVClientTransInfo& t, std::string& payload) {
    return p_.BuildQvPetrolSaveRequest(t, payload, true);
  }
  // Shared by every BuildStored call in one test. lErrorCode and strErrorMessage report the latest
  // failure.
  TQVPayLoadPacket p_;
};

// The switch form has 34 fields. Scheme, terminal, merchant, auth code, message, auth source,
// response, name and verification (fields 14 to 22) sit between the till references and the fuel
// fields. The fuel fields move from 14–24 in the request to 23–33 here.
TEST_F(FuelSaveTest, SwitchFormFieldByField) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
  // Neither the level, a secure link nor a missing key file changes it.
  parms_->lEncryptionType = QVPARMS_EC_LEVEL3;
  control_->secure_connection = true;
  RemoveKeyFile();
  ExpectFields(Build(kSaveRequest, t), 34,
               {
                   {0, "20240131", "date"},
                   {1, "235959", "time"},
                   {2, "A", "sale"},
                   {3, "D", "dipped"},
                   {4, "P", "customer present"},
                   {5, "F", "forced online"},
                   {6, "826", "currency"},
                   {7, "1250", "sale amount"},
                   {8, kPan, "card number whatever the entry method, never enciphered"},
                   {9, "0122", "start date"},
                   {10, "1227", "expiry"},
                   {12, "REF1", "till reference 1"},
                   {13, "REF2", "till reference 2"},
                   {14, "VISA", "scheme"},
                   {15, "T0001", "terminal"},
                   {16, "M123", "merchant"},
                   {17, "AUTH42", "authorisation code"},
                   {18, "AUTHORISED", "message"},
                   {19, "1", "online"},
                   {20, "A", "authorised"},
                   {21, "J SMITH", "name of an external EMV transaction"},
                   {22, "F", "offline PIN"},
                   {23, "U", "unattended"},
                   {24, "3", "PIN encryption method"},
                   {25, "T", "PIN validated by the till"},
                   {26, "PR", "product restriction"},
                   {27, "I", "national card"},
                   {28, "56789", "odometer"},
                   {29, "AB12CDE", "registration"},
                   {30, "CID-TEXT", "card identity text"},
                   {31, "321", "engine hours"},
                   {32, "1234", "PIN, as the switch expects it"},
                   {33, "P1", "fuel products"},
               });
  // Clearing the external EMV flag and switching to device verification exercise the two fields
  // whose content depends on record state rather than being copied.
  t.bExternalEmvTransaction = false;
  t.lCustomerVerification = QVTRANSINFO_CV_CARDHOLDERDEVICE;
  const auto fields = Fields(Build(kSaveRequest, t));
  EXPECT_EQ(fields[21], "") << "no name unless external EMV";
  EXPECT_EQ(fields[22], "") << "the fuel form knows no device letter";
}

// The stored form must differ from the switch form in fields 8 and 32 only: the card number is
// enciphered (the fixture's Opened reverses it) and the PIN is emptied. The sent values are copied
// over those two fields, and then the whole vectors must match.
TEST_F(FuelSaveTest, StoredFormEnciphersTheCardNumberAndDropsThePin) {
  const QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_SWIPED);
  std::string stored;
  ASSERT_EQ(BuildStored(t, stored), 0) << p_.strErrorMessage();
  // Build needs a non-const record, so it works on a copy. The last check shows the stored build
  // left t.strPAN in the clear, so the enciphering affects only the payload.
  QVClientTransInfo copy = t;
  const auto sent = Fields(Build(kSaveRequest, copy));
  auto fields = Fields(stored);
  ASSERT_EQ(fields.size(), 34u);
  EXPECT_EQ(stored.find(kPan), std::string::npos) << "no clear card number at level 1, no link";
  EXPECT_EQ(Opened(fields[8]), kPan);
  EXPECT_EQ(fields[32], "") << "a stored record holds no PIN";
  fields[8] = sent[8];
  fields[32] = sent[32];
  EXPECT_EQ(fields, sent) << "every other field as sent to the switch";
  EXPECT_EQ(t.strPAN, kPan);
}

// Walks the stored form's branches in order. A number already in the 4:ABCDEF form is kept as is
// without reading the key file. A clear number with no key file fails with 30196. A key file the
// RSA step rejects fails with 30068. With no parms, the guard's message is reported.
TEST_F(FuelSaveTest, StoredFormKeepsAProtectedNumberAndReportsKeyFailures) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_KEYED);
  t.strPAN = "4:ABCDEF";
  RemoveKeyFile();
  std::string stored;
  ASSERT_EQ(BuildStored(t, stored), 0) << "the key file is not read";
  EXPECT_EQ(Fields(stored)[8], "4:ABCDEF");

  t.strPAN = kPan;
  // A value that each failed build below must leave untouched.
  stored = "kept";
  EXPECT_EQ(BuildStored(t, stored), 1);
  EXPECT_EQ(p_.lErrorCode(), 30196);
  EXPECT_EQ(p_.strErrorMessage(), "Encryption key file not found.");
  EXPECT_EQ(stored, "kept");

  // Only the prefix of the RSA failure message is checked.
  WriteKeyFile("30AB");
  EXPECT_EQ(BuildStored(t, stored), 1);
  EXPECT_EQ(p_.lErrorCode(), 30068);
  EXPECT_EQ(p_.strErrorMessage().rfind("EncryptRsa() Failed", 0), 0u) << p_.strErrorMessage();
  EXPECT_EQ(stored, "kept");

  // Resetting the shared parms makes the build throw inside its guard, which prefixes the class
  // and method name to the failure text.
  QVClient::State().oParms.reset();
  EXPECT_EQ(BuildStored(t, stored), 1);
  EXPECT_EQ(p_.strErrorMessage(),
            "TQVPayloadPacket.BuildQvPetrolSaveRequest() Failed - Object variable not set");
}

}  // namespace
}  // namespace qvclient
