/*
 * Checks the report's payloads and conversions directly through QVClientReportTestPeer, with no
 * switch involved: the request built from the filters and bitmaps, the line request, the two
 * answers and whether they set or keep the answer properties, the detail header, and the rewriting
 * of lines and dates under the configuration. Helpers split and join records with
 * common::CSVRecord, so expected lines can be built field by field. Each conversion case sets its
 * own configuration through testing::ScopedParms.
 */
#include "payment_client/operations/client_report.h"

#include "payment_client/operations/client_report_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/csv_record.h"
#include "payment_client/record/payload/payload_testing.h"

namespace qvclient {

namespace {

using Peer = QVClientReportTestPeer;

// Splits a record into its comma-separated fields and fails the test if the record cannot be read.
std::vector<std::string> Fields(const std::string& record) {
  common::CSVRecord csv;
  std::vector<std::string> fields;
  int16_t count = 0;
  EXPECT_EQ(csv.BreakOutFields(fields, count, record), 0) << record;
  return fields;
}

// The payload starts non-empty, so a match with the expected text shows that it was replaced, not
// appended to.
std::string Request(QVClientReport& r) {
  std::string payload = "unchanged";
  EXPECT_EQ(Peer(r).Request(payload), 0);
  return payload;
}

TEST(ReportRequestTest, FieldsAndTheirLetters) {
  QVClientReport fresh;
  // A fresh report sends 26 fields: S for a summary, 0 for batch, transaction types, shift,
  // reference number and both bitmaps, P for the live database, and empty texts.
  EXPECT_EQ(Request(fresh), "S,,,,,,0,,,,,,0,,,,,,,,0,0,0,0,P,");

  // Field (1-based) -> the text of each value; values outside the table.
  struct Letters {
    int field;
    void (*set)(QVClientReport&, int32_t);
    std::vector<std::pair<int32_t, const char*>> values;
  } tables[] = {
      {1,
       [](QVClientReport& r, int32_t v) { r.lReportType = QVREPORT_REPORTTYPE(v); },
       {{0, "S"}, {1, "F"}, {2, "T"}, {9, "T"}, {-1, "T"}}},
      {6,
       [](QVClientReport& r, int32_t v) { r.lSettledType = QVREPORT_SETTLEDTYPE(v); },
       {{0, ""}, {1, "S"}, {2, "N"}, {3, ""}, {-1, ""}}},
      {14,
       [](QVClientReport& r, int32_t v) { r.lDataEntryType = QVREPORT_DATAENTRYTYPE(v); },
       {{0, ""}, {1, "K"}, {2, "S"}, {3, "D"}, {4, ""}}},
      {15,
       [](QVClientReport& r, int32_t v) { r.lResponseType = QVREPORT_RESPONSETYPE(v); },
       {{0, ""}, {1, "A"}, {2, "R"}, {3, "D"}, {4, "E"}, {5, "U"}, {6, ""}}},
      {25,
       [](QVClientReport& r, int32_t v) { r.lTransactionSource = QVREPORT_TRANSACTIONSOURCE(v); },
       {{0, "P"}, {1, "A"}, {2, "P"}, {-1, "P"}}},
      {26,
       [](QVClientReport& r, int32_t v) { r.lCardClass = QVREPORT_CARDCLASS(v); },
       {{0, ""}, {1, "P"}, {2, ""}}},
  };
  // Each value is set on its own fresh report, so only its field can differ; a value outside an
  // enum gets a default letter, such as T for a report type of 9 or -1.
  for (const Letters& t : tables) {
    for (const auto& [value, letter] : t.values) {
      QVClientReport r;
      t.set(r, value);
      const std::vector<std::string> fields = Fields(Request(r));
      ASSERT_EQ(fields.size(), 26u);
      EXPECT_EQ(fields[static_cast<size_t>(t.field - 1)], letter)
          << "field " << t.field << " value " << value;
    }
  }

  // Every other field in its place; texts trimmed, a comma quoted.
  QVClientReport r;
  r.strTransactionStartDateTime = "TS";
  r.strTransactionEndDateTime = "TE";
  r.strSettlementStartDateTime = "SS";
  r.strSettlementEndDateTime = "SE";
  r.lBatchNo = 7;
  // The spaces are trimmed, so field 8 reads 100; the comma in the scheme makes field 11 go out
  // quoted.
  r.strLowerAmount = " 100 ";
  r.strUpperAmount = "900";
  r.strClientID = "C1";
  r.strScheme = "VISA,DEBIT";
  r.strCurrencyCode = "826";
  // The type bitmap goes out as its number, and the enum filters left at their defaults give empty
  // fields 6, 14 and 15.
  r.lTransactionType = 33;
  r.strCardNumber = "4929123456789012";
  r.strUserRefText1 = "U1";
  r.strUserRefText2 = "U2";
  r.strUserRefText3 = "U3";
  r.strUserRefText4 = "U4";
  r.lShiftNo = -3;
  r.lTransactionRefNo = 44;
  r.lReportFields = 5;
  r.lReportFields2 = 2;
  EXPECT_EQ(Request(r),
            "S,TS,TE,SS,SE,,7,100,900,C1,\"VISA,DEBIT\",826,33,,,4929123456789012,U1,U2,U3,U4,"
            "-3,44,5,2,P,");
}

TEST(ReportRequestTest, BitmapsOnlySetBits) {
  QVClientReport r;
  // Type t sets bit t - 1: a sale sets bit 0 and a refund bit 5, which makes 33.
  r.AddTransactionType2Bitmap(QVREPORT_TT_SALE);
  r.AddTransactionType2Bitmap(QVREPORT_TT_REFUND);
  EXPECT_EQ(r.lTransactionType, 33);
  // A repeated type and any value outside 1 to 16 change nothing.
  for (int32_t t : {6, 0, 17, -1}) r.AddTransactionType2Bitmap(QVREPORT_TRANSACTIONTYPES(t));
  EXPECT_EQ(r.lTransactionType, 33);
  r.AddTransactionType2Bitmap(QVREPORT_TT_CANCELLEDCHEQUEAUTH);
  EXPECT_EQ(r.lTransactionType, 33 | 0x8000);

  QVClientReport f;
  // Column bits follow the column table, not the enum value: reference text 4 takes bit 31, so
  // lReportFields becomes INT32_MIN and field 23 goes out as -2147483648.
  f.AddReportFieldToBitmap(QVREPORT_RF_REFTEXT4);
  EXPECT_EQ(f.lReportFields, INT32_MIN);
  EXPECT_EQ(Fields(Request(f))[22], "-2147483648");
  // Transaction name and shift number set their bits in lReportFields2 instead, 3 between them.
  f.AddReportFieldToBitmap(QVREPORT_RF_TRANSNAME);
  f.AddReportFieldToBitmap(QVREPORT_RF_SHIFTNO);
  EXPECT_EQ(f.lReportFields, INT32_MIN);
  EXPECT_EQ(f.lReportFields2, 3);
  // 33 and -1 are outside 0 to 32, and 23 is already set, so neither bitmap changes.
  for (int32_t v : {33, -1, 23}) f.AddReportFieldToBitmap(QVREPORT_REPORTFIELDS(v));
  EXPECT_EQ(f.lReportFields, INT32_MIN);
  EXPECT_EQ(f.lReportFields2, 3);
  // Batch number takes bit 29 and transaction time bit 0, next to the earlier bit 31.
  f.AddReportFieldToBitmap(QVREPORT_RF_BATCHNO);
  f.AddReportFieldToBitmap(QVREPORT_RF_TRANSDATETIME);
  EXPECT_EQ(f.lReportFields, static_cast<int32_t>(0x80000000u | (1u << 29) | 1u));
}

TEST(ReportRequestTest, LineRequestIsTheIdAndTheNumber) {
  QVClientReport r;
  std::string payload;
  // The request is the trimmed id and the line number; an id with a comma goes out quoted, and a
  // negative number as is.
  ASSERT_EQ(Peer(r).InfoRequest(" RPT1 ", 12, payload), 0);
  EXPECT_EQ(payload, "RPT1,12");
  ASSERT_EQ(Peer(r).InfoRequest("R,1", -1, payload), 0);
  EXPECT_EQ(payload, "\"R,1\",-1");
}

TEST(ReportAnswerTest, ReportAnswer) {
  QVClientReport r;
  ASSERT_EQ(Peer(r).ReportAnswer("RPT123,0,20151124235959"), 0);
  EXPECT_EQ(r.strReportID(), "RPT123");
  EXPECT_EQ(r.lNoReportLines(), 0);
  EXPECT_EQ(r.strReportExpiryDateTime(), "20151124235959");
  // A count that is not a number reads as 0, and a fourth field is accepted.
  ASSERT_EQ(Peer(r).ReportAnswer("R2,x,E,more"), 0);
  EXPECT_EQ(r.lNoReportLines(), 0);

  // After this good answer, each failure below must leave all three properties unchanged: two
  // fields are too few (30048), and an empty answer or an unclosed quote cannot be split (30047).
  ASSERT_EQ(Peer(r).ReportAnswer("RPT9,12,20990101000000"), 0);
  struct Case {
    const char* payload;
    int32_t code;
    const char* text;
  } failures[] = {
      {"RPT1,3", 30048, "Invalid number of fields in Quorvane Report Payload Packet"},
      {"", 30047, "Error breaking out Quorvane Report Payload Packet"},
      {"\"RPT1,3,4", 30047, "Error breaking out Quorvane Report Payload Packet"},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(Peer(r).ReportAnswer(c.payload), 1) << c.payload;
    EXPECT_EQ(r.lErrorCode(), c.code) << c.payload;
    EXPECT_EQ(r.strErrorMessage(), c.text) << c.payload;
    EXPECT_EQ(r.strReportID(), "RPT9");
    EXPECT_EQ(r.lNoReportLines(), 12);
    EXPECT_EQ(r.strReportExpiryDateTime(), "20990101000000");
  }
}

TEST(ReportAnswerTest, LineAnswer) {
  struct Case {
    const char* payload;
    const char* line;
  } cases[] = {
      {"\"M1,C1,20151124103000,A\"", "M1,C1,20151124103000,A"},
      {"M1,C1,20151124103000", "M1"},
      {"\"\"\"quoted\"\"\"", "quoted"},
      {"\"x\"\"\"", "x"},
      {"\"\"\"\"", "\""},
      {"\"\"", ""},
  };
  // The line is the answer's first field with its quotes removed and doubled quotes undone, so an
  // unquoted answer keeps only the text before its first comma.
  for (const Case& c : cases) {
    QVClientReport r;
    ASSERT_EQ(Peer(r).LineAnswer(c.payload), 0) << c.payload;
    EXPECT_EQ(r.strReportRecord(), c.line) << c.payload;
  }
  QVClientReport r;
  ASSERT_EQ(Peer(r).LineAnswer("KEEP"), 0);
  // An empty answer cannot be split, which gives 30049 and keeps the earlier line.
  EXPECT_EQ(Peer(r).LineAnswer(""), 1);
  EXPECT_EQ(r.lErrorCode(), 30049);
  EXPECT_EQ(r.strErrorMessage(), "Error breaking out Quorvane Report information Payload Packet");
  EXPECT_EQ(r.strReportRecord(), "KEEP");
}

TEST(ReportHeaderTest, HeaderFollowsTypeAndBitmaps) {
  struct Case {
    QVREPORT_REPORTTYPE type;
    int32_t fields, fields2;
    std::string header;
    const char* why;
  } cases[] = {
      {QVREPORT_RPT_SUMMARY, 0, 0, std::string(QVClientReport::kSummaryHeader), "summary"},
      {QVREPORT_RPT_FASTSUMMARY, 1, 0, std::string(QVClientReport::kSummaryHeader),
       "fast summary ignores the bitmaps"},
      {QVREPORT_RPT_DETAIL, 0, 0, std::string(QVClientReport::kDetailHeader), "full layout"},
      {QVREPORT_RPT_DETAIL, 0, 3, std::string(QVClientReport::kDetailHeader),
       "the second bitmap alone keeps the full layout"},
      {QVREPORT_RPT_DETAIL, 0x11, 0, "Merchant ID,Client ID,Transaction Time,Transaction Type",
       "bits 0 and 4"},
      {QVREPORT_RPT_DETAIL, 0x31, 2,
       "Merchant ID,Client ID,Transaction Time,Transaction Type,Transaction Name,Data Entry",
       "transaction name before data entry"},
      {QVREPORT_RPT_DETAIL, static_cast<int32_t>(0xBFFFFFF7u), 1,
       "Merchant ID,Client ID,Transaction Time,Settlement Time,Settled,Transaction Type,Data "
       "Entry,Transaction Mode,Currency Code,DCC Currency Code,Exchange Rate,Sale Amount,Cash "
       "Amount,Gratuity Amount,DCC Amount,Card Number,Start Date,Expiry Date,Issue Number,Post "
       "Code,Reference Text 1,Reference Text 2,Reference Text 4,Auth Code,Auth Message,Auth "
       "Source,Response Code,Reference No,Merchant No,Terminal ID,Card Scheme,Batch Number,Shift "
       "Number",
       "all but transaction name and reference text 3"},
  };
  // The header is merchant and client, then the selected columns in full-layout order; both
  // summary types ignore the bitmaps, and a zero lReportFields keeps the full layout whatever
  // lReportFields2 holds.
  for (const Case& c : cases) {
    QVClientReport r;
    r.lReportFields = c.fields;
    r.lReportFields2 = c.fields2;
    std::string header = "old";
    ASSERT_EQ(r.BuildReportHeader(c.type, header), 0) << c.why;
    EXPECT_EQ(header, c.header) << c.why;
  }
  // Every column selected builds the fixed detail header.
  QVClientReport all;
  // Selecting every column from 0 to 32 rebuilds the fixed detail header exactly, so selected
  // columns keep its order, with Batch Number and Shift Number last.
  for (int32_t v = 0; v <= 32; ++v) all.AddReportFieldToBitmap(QVREPORT_REPORTFIELDS(v));
  std::string header;
  ASSERT_EQ(all.BuildReportHeader(QVREPORT_RPT_DETAIL, header), 0);
  EXPECT_EQ(header, QVClientReport::kDetailHeader);
}

// A full detail line whose column n (1-based) holds "c<n>", with coded
// values in the converted columns.
std::vector<std::string> FullDetailLine() {
  std::vector<std::string> f;
  for (int n = 1; n <= 35; ++n) f.push_back("c" + std::to_string(n));
  f[2] = "20151124103000";
  f[3] = "20151201090000";
  f[5] = "A";
  f[7] = "S";
  f[8] = "P";
  f[27] = "1";
  f[28] = "D";
  return f;
}

std::string Joined(std::vector<std::string> fields) {
  common::CSVRecord csv;
  std::string out;
  EXPECT_EQ(csv.BuildPacket(fields, static_cast<int16_t>(fields.size()), out), 0);
  return out;
}

TEST(ReportConversionTest, LinesFollowTypeSettingsAndBitmaps) {
  // In the expected lines, dated rewrites indices 2 and 3 as DD/MM/YYYY hh:mm:ss, worded spells
  // out the five codes, and both does both.
  const std::string full = Joined(FullDetailLine());
  std::vector<std::string> dated = FullDetailLine();
  dated[2] = "24/11/2015 10:30:00";
  dated[3] = "01/12/2015 09:00:00";
  std::vector<std::string> worded = FullDetailLine();
  worded[5] = "Sale";
  worded[7] = "Swiped";
  worded[8] = "Customer Present";
  worded[27] = "Online to Acquirer";
  worded[28] = "Declined";
  std::vector<std::string> both = worded;
  both[2] = dated[2];
  both[3] = dated[3];

  struct Case {
    QVREPORT_REPORTTYPE type;
    bool dates, words;
    int32_t fields, fields2;
    std::string line, expected;
    const char* why;
  } cases[] = {
      {QVREPORT_RPT_DETAIL, false, false, 0, 0, full, full, "both settings off"},
      {QVREPORT_RPT_DETAIL, true, false, 0, 0, full, Joined(dated), "dates only"},
      {QVREPORT_RPT_DETAIL, false, true, 0, 0, full, Joined(worded), "words only"},
      {QVREPORT_RPT_DETAIL, true, true, 0, 0, full, Joined(both), "full layout, both"},
      {QVREPORT_RPT_DETAIL, true, true, 0, 3, full, Joined(both),
       "the second bitmap alone keeps the full layout"},
      {QVREPORT_RPT_DETAIL, true, true, 0x11, 0, "M1,C1,20151124103000,A",
       "M1,C1,24/11/2015 10:30:00,Sale", "bits 0 and 4"},
      {QVREPORT_RPT_DETAIL, true, true, 0x31, 2, "M1,C1,20151124103000,A,Sale Name,K",
       "M1,C1,24/11/2015 10:30:00,Sale,Sale Name,Keyed",
       "transaction name moves data entry one place right"},
      {QVREPORT_RPT_DETAIL, true, true, 0x31, 0, "M1,C1,20151124103000,A,K",
       "M1,C1,24/11/2015 10:30:00,Sale,Keyed", "without transaction name"},
      {QVREPORT_RPT_DETAIL, true, true, (1 << 23) | (1 << 24) | (1 << 14), 0, "M,C,4929,0,U",
       "M,C,4929,Locally Generated,Unconfirmed", "auth source and response after other columns"},
      {QVREPORT_RPT_DETAIL, true, true, 0x11, 0, "M1,C1,,X", "M1,C1,,X",
       "empty date and unknown code stay"},
      {QVREPORT_RPT_DETAIL, true, true, 0x31, 0, "M1,C1,20151124103000,A", "M1,C1,20151124103000,A",
       "too few columns: nothing converted"},
      {QVREPORT_RPT_DETAIL, true, true, 0, 0, "M1,C1,20151124103000,A", "M1,C1,20151124103000,A",
       "full layout on a short line: nothing converted"},
      {QVREPORT_RPT_DETAIL, false, false, 0x11, 0, " M1 ,C1", " M1 ,C1",
       "an unconverted line is not rejoined"},
      {QVREPORT_RPT_DETAIL, true, true, 0x11, 0, "M1,\"C,1\",20151124103000,A",
       "M1,\"C,1\",24/11/2015 10:30:00,Sale", "a comma in a column is quoted again"},
      {QVREPORT_RPT_SUMMARY, false, true, 0, 0, "M1,C1,826,VISA,S,A,2,100,0,0,0",
       "M1,C1,826,VISA,Swiped,Sale,2,100,0,0,0", "summary words"},
      {QVREPORT_RPT_SUMMARY, true, false, 0, 0, "M1,C1,826,VISA,S,A,2,100,0,0,0",
       "M1,C1,826,VISA,S,A,2,100,0,0,0", "summary dates never convert"},
      {QVREPORT_RPT_SUMMARY, false, true, 0, 0, "M1,C1,826,VISA,S", "M1,C1,826,VISA,S",
       "short summary line"},
      {QVREPORT_RPT_FASTSUMMARY, true, true, 0, 0, "M1,C1,826,VISA,S,A,2,100,0,0,0",
       "M1,C1,826,VISA,S,A,2,100,0,0,0", "fast summary never converts"},
      {QVREPORT_RPT_DETAIL, true, true, 0x11, 0, "\"M1,C1", "\"M1,C1", "unreadable line"},
  };
  for (const Case& c : cases) {
    // A fresh configuration for each case, so one case's settings do not carry into the next.
    testing::ScopedParms parms;
    parms->bConvertReportDates = c.dates;
    parms->bConvertReportFieldsToVerbose = c.words;
    QVClientReport r;
    r.lReportType = c.type;
    r.lReportFields = c.fields;
    r.lReportFields2 = c.fields2;
    // A selected transaction name moves data entry one place right; a line with fewer columns than
    // selected, or one that cannot be split, stays whole; a line left unconverted keeps its
    // spaces, and a converted column holding a comma is quoted again.
    EXPECT_EQ(Peer(r).Converted(c.line), c.expected) << c.why;
    EXPECT_EQ(r.lErrorCode(), 0) << c.why;
  }
}

TEST(ReportConversionTest, NoConfigurationConvertsNothing) {
  // With no configuration set by the test, the codes S and A stay as sent.
  QVClientReport r;
  r.lReportType = QVREPORT_RPT_SUMMARY;
  EXPECT_EQ(Peer(r).Converted("M1,C1,826,VISA,S,A"), "M1,C1,826,VISA,S,A");
}

TEST(ReportConversionTest, Dates) {
  struct Case {
    const char* text;
    const char* converted;
  } cases[] = {
      {"20151124103000", "24/11/2015 10:30:00"},
      {"20151324103000", "24/01/2016 10:30:00"},
      {"20150300120000", "28/02/2015 12:00:00"},
      {"20160229000000", "29/02/2016 00:00:00"},
      {"20150032120000", "01/01/2015 12:00:00"},
      {"2015112a103000", "2015112a103000"},
      {"00001124103000", "00001124103000"},
      {"99991232000000", "99991232000000"},
      {"xxxx0524103000", "xxxx0524103000"},
      {"2015xx24103000", "24/12/2014 10:30:00"},
      {"", ""},
      {"20151124", "24/11/2015 ::"},
  };
  // Parts out of range roll over: month 13 of 2015 becomes January 2016, day 0 of March becomes 28
  // February, and month 0 with day 32 becomes 1 January 2015; year 0000 and non-digits in the year
  // or day stay as sent.
  for (const Case& c : cases) EXPECT_EQ(Peer::Date(c.text), c.converted) << c.text;
}

}  // namespace
}  // namespace qvclient
