// The record line of the non-GUI hook: what survives a round trip, the
// quoting, the masked card number, and how damaged lines are read.
#include "addin/hooks/serialise_trans_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/csv_record.h"

namespace ccaddin {
namespace {

using namespace qvclient;

// Every property the line carries, each with a value of its own.
QVClientTransInfo EveryCarriedProperty() {
  // Properties not set here keep the defaults of a fresh record.
  QVClientTransInfo t;
  t.lDataEntry = QVTRANSINFO_DE_DIPPED;
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  // A full-length card number, so the round trip can check that only its last four digits survive.
  t.strPAN = "4761739001010010";
  t.strStartDate = "2101";
  t.strIssueNo = "02";
  t.lTransactionType = QVTRANSINFO_TT_SWC;
  t.strSaleAmount = "1500";
  t.strCashAmount = "500";
  t.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  t.strAuthCode = "A1B2C3";
  t.strMessage = "AUTH CODE: A1B2C3";
  t.lTransRefNo = 12345;
  t.strRefTelNo = "0800 123";
  // Enumeration members are set from plain numbers, which the line carries as decimal text.
  t.lAuthSource = static_cast<QVTRANSINFO_AUTHSOURCE>(2);
  t.strTerminalID = "22160001";
  t.strMerchantNo = "21234567";
  t.strScheme = "VISA";
  t.strISOCode = "826";
  t.strDccCurrCode = "978";
  t.strDccAmount = "1735";
  t.strExchangeRate = "1.1567";
  t.strUserRef1 = "ref one";
  t.strUserRef2 = "ref two";
  t.bPrintMerchantReceipt = true;
  t.bPrintCustomerReceipt = true;
  t.bCCRJustify = true;
  t.iCCPANChars = 3;
  t.bCCPrintExpDate = true;
  t.bCCPrintStartDate = true;
  t.bCCPrintIssueNo = true;
  t.bCCPrintSignatureLine = true;
  t.bCCPrintGratuityLine = true;
  t.bCCPrintCustomerName = true;
  t.bCCPrintAuthSource = true;
  t.bMCRJustify = true;
  t.iMCPANChars = 0;
  t.bMCPrintExpDate = true;
  t.bMCPrintStartDate = true;
  t.bMCPrintIssueNo = true;
  t.bMCPrintSignatureLine = true;
  t.bMCPrintGratuityLine = true;
  t.bMCPrintCustomerName = true;
  t.bMCPrintAuthSource = true;
  t.strUserRef3 = "12:3:4567:v1.7.3:SELFSERVICE";
  t.strUserRef4 = "ref four";
  t.lCustomerVerification = static_cast<QVTRANSINFO_CUSTOMERVERIFICATION>(2);
  t.bExternalEmvTransaction = true;
  t.strEmvApplicationIdentifier = "A0000000031010";
  t.strEmvApplicationLabel = "VISA CREDIT";
  t.strEmvPreferredApplicationLabel = "Visa Credit";
  t.strEmvTransCryptogram = "1234567890ABCDEF";
  t.strEmvTvr = "0000008000";
  t.strEmvResponseCode = "00";
  t.strEmvCryptogramAmount = "1500";
  t.strEmvCryptogramTransType = "00";
  t.strEmvTerminalTransDate = "240115";
  t.strEmvAip = "5800";
  t.strEmvAtc = "0001";
  t.strEmvUnpredictableNumber = "12345678";
  t.strEmvIad = "06010A03A00000";
  t.strEmvAuc = "FF00";
  t.strEmvCid = "80";
  t.strEmvCvmr = "1F0302";
  t.strEmvAppVersion = "008C";
  t.strEmvTsi = "E800";
  t.strEmvTerminalType = "22";
  t.strEmvTerminalCapabilities = "E0B8C8";
  t.strEmvIacDenial = "0000000000";
  t.strEmvIacOnline = "F000000000";
  t.strEmvIacDefault = "F000000001";
  t.strEmvDfName = "A0000000031010";
  t.strEmvPanSequenceNo = "01";
  t.lDccStatus = static_cast<QVTRANSINFO_DCCSTATUS>(2);
  t.lCurrencyExponent = 2;
  t.lDccCurrencyExponent = 3;
  t.bTransactionCancelled = true;
  // A negative value checks that the sign survives the int32_t text and its lenient reading.
  t.lOdometerReading = -42;
  t.strRegistrationNo = "AB12 CDE";
  t.strCardIdentityText = "FLEET";
  t.strProductRestriction = "199";
  t.lInternationalCard = static_cast<QVTRANSINFO_INTERNATIONALCARD>(1);
  t.lPinEncryptionMethod = static_cast<QVTRANSINFO_PINENCRYPTIONMETHOD>(1);
  t.lPinValidation = static_cast<QVTRANSINFO_PINVALIDATION>(2);
  t.bUnattendedDevice = true;
  t.strPetrolProductInfo = "01 Unleaded";
  // The last field of the line; reading it back shows the reading reached the end.
  t.lCardClass = static_cast<QVTRANSINFO_CARDCLASS>(3);
  return t;
}

// Splits a line with CSVRecord and resizes the vector to the count it reports, so size() gives the
// line's field count; a split failure is reported as a test failure with the line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  int16_t count = 0;
  EXPECT_EQ(common::CSVRecord().BreakOutFields(fields, count, line), 0) << line;
  fields.resize(static_cast<size_t>(count));
  return fields;
}

TEST(SerialiseTransInfoTest, EveryCarriedPropertyRoundTrips) {
  const QVClientTransInfo written = EveryCarriedProperty();
  const RecordOwner owner{"1234567890123", "C7"};
  const std::string line = TSerialiseTransInfo().SerialiseObject(written, owner);
  // A written line is a single line, with no CR or LF anywhere.
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  const std::vector<std::string> fields = Fields(line);
  ASSERT_EQ(fields.size(), 102u);
  // The reserved slots are written empty even though every carried property is set.
  for (int empty : {2, 4, 5, 23, 24, 30, 51, 52, 53, 56, 85, 86, 87, 95})
    EXPECT_EQ(fields[static_cast<size_t>(empty)], "") << "field " << empty;
  EXPECT_EQ(fields[21], "1234567890123");
  EXPECT_EQ(fields[22], "C7");

  QVClientTransInfo read;
  // Set before reading to show that the reading leaves a property the line does not carry
  // untouched.
  read.strTrack2Data = "kept";
  RecordOwner read_owner;
  ASSERT_TRUE(TSerialiseTransInfo().DeSerialiseObject(line, read, &read_owner));
  EXPECT_EQ(read_owner, owner);
  QVClientTransInfo expected = written;
  // The card number comes back masked, so the expected record is changed to match before the
  // comparison.
  expected.strPAN = "************0010";
  expected.strTrack2Data = "kept";
  // Compares every property of the record by name, so a carried property left out of the line
  // fails here.
  for (const TransInfoProperty& p : QVClientTransInfo::Properties())
    EXPECT_EQ(read.GetProperty(p.name), expected.GetProperty(p.name)) << p.name;
}

// Each case writes strMessage, field 13, and checks both its written form and what reading gives
// back.
TEST(SerialiseTransInfoTest, TextsAreQuotedWhereTheyMustBeAndKeptOnOneLine) {
  struct Case {
    const char* text;
    const char* field;  // as written
    const char* back;   // as read
  } cases[] = {
      {"AUTH, CODE", "\"AUTH, CODE\"", "AUTH, CODE"}, {"AU\"TH", "AU\"TH", "AU\"TH"},
      {"\"AUTH\"", "\"\"\"AUTH\"\"\"", "\"AUTH\""},   {"  padded  ", "padded", "padded"},
      {"two\r\nlines", "two  lines", "two  lines"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo t;
    t.strMessage = c.text;
    const std::string line = TSerialiseTransInfo().SerialiseObject(t);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.text;
    size_t at = 0;
    // Skips 13 commas to reach field 13; this works because the fields before it, from a default
    // record, hold no comma, so none of them is quoted.
    for (int field = 0; field < 13; ++field) at = line.find(',', at) + 1;
    EXPECT_EQ(line.substr(at, std::string(c.field).size()), c.field) << c.text;
    QVClientTransInfo read;
    ASSERT_TRUE(TSerialiseTransInfo().DeSerialiseObject(line, read)) << c.text;
    EXPECT_EQ(read.strMessage, c.back) << c.text;
  }
}

// Masking applies whatever the length of the number, down to an empty one.
TEST(SerialiseTransInfoTest, TheCardNumberIsMasked) {
  struct Case {
    const char* pan;
    const char* written;
  } cases[] = {
      {"4761739001010010", "************0010"},
      {"0010", "****"},
      {"", "****"},
  };
  for (const Case& c : cases) {
    QVClientTransInfo t;
    t.strPAN = c.pan;
    EXPECT_EQ(Fields(TSerialiseTransInfo().SerialiseObject(t))[3], c.written) << c.pan;
  }
}

TEST(SerialiseTransInfoTest, DamagedLinesAreReadAsFarAsTheyGoAndReported) {
  const std::string whole = TSerialiseTransInfo().SerialiseObject(EveryCarriedProperty());
  // Rebuilds the whole line with one field replaced, keeping all 102 fields, so only that field is
  // damaged.
  const auto with_field = [&](size_t index, const std::string& value) {
    std::vector<std::string> fields = Fields(whole);
    fields[index] = value;
    std::string line;
    common::CSVRecord().BuildPacket(fields, 102, line);
    return line;
  };
  {
    // 101 fields: nothing is assigned.
    QVClientTransInfo read;
    // Cutting off the text after the last comma leaves 101 fields, which fails the count check
    // before anything is assigned.
    EXPECT_FALSE(TSerialiseTransInfo().DeSerialiseObject(whole.substr(0, whole.rfind(',')), read));
    // Still at the fresh record's value, so not even field 0 was assigned.
    EXPECT_EQ(read.lDataEntry, 0);
    EXPECT_EQ(read.strSaleAmount, "");
  }
  // Text that is not a number in a strict field: the fields before it
  // assigned, that field and those after it not. `after` reads the next
  // field; the last field has none.
  const struct {
    size_t field;
    std::function<std::string(const QVClientTransInfo&)> before, itself, after;
    std::string read_before;
  } strict[] = {
      {8, [](const QVClientTransInfo& t) { return t.strIssueNo; },
       [](const QVClientTransInfo& t) { return std::to_string(t.lTransactionType); },
       [](const QVClientTransInfo& t) { return t.strSaleAmount; }, "02"},
      {57, [](const QVClientTransInfo& t) { return t.strUserRef4; },
       [](const QVClientTransInfo& t) { return std::to_string(t.lCustomerVerification); },
       [](const QVClientTransInfo& t) { return t.strEmvApplicationIdentifier; }, "ref four"},
      {96, [](const QVClientTransInfo& t) { return t.strProductRestriction; },
       [](const QVClientTransInfo& t) { return std::to_string(t.lInternationalCard); },
       [](const QVClientTransInfo& t) { return std::to_string(t.lPinValidation); }, "199"},
      {101, [](const QVClientTransInfo& t) { return t.strPetrolProductInfo; },
       [](const QVClientTransInfo& t) { return std::to_string(t.lCardClass); },
       nullptr /* the last field: none follows */, "01 Unleaded"},
  };
  for (const auto& c : strict) {
    // A letter, an empty field and a number followed by a letter must each stop the reading.
    for (const char* value : {"X", "", "1X"}) {
      SCOPED_TRACE(::testing::Message() << "field " << c.field << " '" << value << "'");
      QVClientTransInfo read;
      EXPECT_FALSE(TSerialiseTransInfo().DeSerialiseObject(with_field(c.field, value), read));
      // Field 0 assigned shows that the reading started and stopped part way, rather than refusing
      // the line.
      EXPECT_EQ(read.lDataEntry, QVTRANSINFO_DE_DIPPED);
      EXPECT_EQ(c.before(read), c.read_before);
      // The damaged field keeps the fresh record's value, not a converted 0 or part of a number.
      EXPECT_EQ(c.itself(read), c.itself(QVClientTransInfo()));
      if (c.after) {
        EXPECT_EQ(c.after(read), c.after(QVClientTransInfo()));
      }
    }
  }
  {
    // A letter in the lenient field 0 gives 0 and the reading goes on.
    QVClientTransInfo read;
    // The lenient field gives 0 and the reading still goes to the end.
    EXPECT_TRUE(TSerialiseTransInfo().DeSerialiseObject(with_field(0, "X"), read));
    EXPECT_EQ(read.lDataEntry, 0);
    // Field 101 read shows that no field after field 0 was skipped.
    EXPECT_EQ(read.lCardClass, 3);
  }
  // None of these texts is the exact "1", so each reads as false.
  for (const char* flag : {"TRUE", "-1", "0", ""}) {
    QVClientTransInfo read;
    EXPECT_TRUE(TSerialiseTransInfo().DeSerialiseObject(with_field(99, flag), read));
    EXPECT_FALSE(read.bUnattendedDevice) << flag;
  }
  {
    QVClientTransInfo read;
    // A 103rd field is accepted and ignored.
    EXPECT_TRUE(TSerialiseTransInfo().DeSerialiseObject(whole + ",extra", read));
    EXPECT_EQ(read.lCardClass, 3) << "fields after 101 are ignored";
  }
  QVClientTransInfo blank;
  // An empty line fails rather than giving an empty record.
  EXPECT_FALSE(TSerialiseTransInfo().DeSerialiseObject("", blank));
}

}  // namespace
}  // namespace ccaddin
