/*
 * Tests each code table by writing values, checking the written code, then reading that same code
 * back. Separately, it reads codes that no value writes. CheckTable and CheckReads put the table
 * name into every failure message. The transaction-type test walks the plain and cancelled letters
 * by hand because it also has to track the cancelled flag. Rows for 0, for one past the last row
 * and for negative values pin down each table's fallback on both the write side and the read side.
 */
#include "payment_client/record/code_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvclient::CodeTables {
namespace {

// value -> code -> value. `back` is what the code reads back as.
struct Row {
  int32_t value;
  const char* code;
  int32_t back;
};

template <typename Enum>
void CheckTable(const char* table, std::string (*write)(int32_t), Enum (*read)(std::string_view),
                const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // The read-back uses the code actually written rather than r.code, so the round trip covers
    // exactly the text a payload would carry.
    const std::string code = write(r.value);
    EXPECT_EQ(code, r.code) << table << " writes " << r.value;
    EXPECT_EQ(read(code), r.back) << table << " reads '" << code << "'";
  }
}

// Codes that no value writes, with what they read back as.
template <typename Enum>
void CheckReads(const char* table, Enum (*read)(std::string_view),
                const std::vector<std::pair<const char*, int32_t>>& codes) {
  for (const auto& [code, value] : codes)
    EXPECT_EQ(read(code), value) << table << " reads '" << code << "'";
}

// Present in no table, so it exercises the fallback of every write and every read.
constexpr int32_t kOutOfRange = 99;

TEST(CodeTablesTest, TransactionTypes) {
  struct TypeRow {
    int32_t value;
    const char* plain;
    const char* cancelled;
    int32_t cancelled_back;  // a cancelled final sale reads as a cancelled sale
  };
  // Values 5 and 9 share cancelled letters with 1 and 6, so they read back as 1 and 6. The rows
  // for 0 and the out-of-range value have empty letters, which read as 0.
  const TypeRow rows[] = {
      {1, "A", "H", 1}, {2, "B", "I", 2},   {3, "C", "J", 3}, {4, "D", "M", 4},
      {5, "E", "H", 1}, {6, "F", "L", 6},   {7, "G", "K", 7}, {8, "N", "P", 8},
      {9, "O", "L", 6}, {10, "Y", "Z", 10}, {0, "", "", 0},   {kOutOfRange, "", "", 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(GetTransTypeStr(r.value, false), r.plain) << r.value;
    EXPECT_EQ(GetTransTypeStr(r.value, true), r.cancelled) << r.value;
    // Each plain letter is read with the flag starting both false and true, which proves that a
    // plain or empty read never changes the flag.
    for (bool before : {false, true}) {
      bool cancelled = before;
      // The out-of-range value writes an empty letter, and that reads back as 0, not 99.
      EXPECT_EQ(GetTransTypeID(r.plain, cancelled), r.value == kOutOfRange ? 0 : r.value);
      EXPECT_EQ(cancelled, before) << "plain letters leave the flag: " << r.plain;
    }
    bool cancelled = false;
    EXPECT_EQ(GetTransTypeID(r.cancelled, cancelled), r.cancelled_back) << r.cancelled;
    // An empty cancelled letter reads as 0 and leaves the flag false, hence the comparison with 0.
    EXPECT_EQ(cancelled, r.cancelled_back != 0) << r.cancelled;
  }
  bool cancelled = true;
  EXPECT_EQ(GetTransTypeID("Q", cancelled), 0);
  EXPECT_TRUE(cancelled) << "an unknown letter leaves the flag";
  cancelled = false;
  EXPECT_EQ(GetTransTypeID("a", cancelled), 0) << "letters are case-sensitive";
}

TEST(CodeTablesTest, DataEntry) {
  CheckTable("entry", GetDataEntryStr, GetDataEntryTypeID,
             {{0, "K", 0}, {1, "S", 1}, {2, "D", 2}, {3, "C", 3}, {4, "N", 4}, {5, "", 0}});
  CheckReads("entry", GetDataEntryTypeID, {{"X", 0}, {"d", 0}});
  // The authorisation responses read any other letter, "D" included, as dipped.
  CheckReads("auth entry", GetAuthDataEntryTypeID,
             {{"K", 0}, {"S", 1}, {"D", 2}, {"C", 3}, {"N", 4}, {"X", 2}, {"", 2}});
}

TEST(CodeTablesTest, TransactionMode) {
  CheckTable("mode", GetTransModeStr, GetTransModeTypeID,
             {{0, "M", 0}, {1, "P", 1}, {2, "E", 2}, {3, "C", 3}, {-1, "", 0}});
  CheckReads("mode", GetTransModeTypeID, {{"Z", 0}, {"p", 0}});
}

TEST(CodeTablesTest, ForceOnline) {
  CheckTable("force online", GetForceOnlineStr, GetForceOnlineTypeID,
             {{0, "", 0},
              {1, "F", 1},
              {2, "N", 2},
              {3, "L", 3},
              {4, "G", 4},
              {5, "X", 5},
              {6, "U", 6},
              {7, "I", 7},
              {8, "C", 8},
              {9, "E", 9},
              {10, "P", 10},
              {11, "B", 11},
              {12, "O", 12},
              {13, "T", 13},
              {14, "", 0}});
  CheckReads("force online", GetForceOnlineTypeID, {{"Q", 0}, {"f", 0}});
}

TEST(CodeTablesTest, ResponseCodes) {
  CheckTable("response", GetResponseCodeStr, GetResponseCodeTypeID,
             {{0, "", 0},
              {1, "A", 1},
              {2, "R", 2},
              {3, "D", 3},
              {4, "E", 4},
              {5, "U", 5},
              {6, "W", 6},
              {7, "", 0}});
  // The inputs " " and "AA" show that codes are compared whole, with no trimming and no prefix
  // match.
  CheckReads("response", GetResponseCodeTypeID, {{"w", 0}, {" ", 0}, {"AA", 0}});
  // The cryptogram's form writes a space where the other form is empty.
  for (int32_t v : {0, 7, -1}) EXPECT_EQ(GetResponseCodeLetter(v), " ") << v;
  EXPECT_EQ(GetResponseCodeLetter(6), "W");
}

TEST(CodeTablesTest, AuthorisationSource) {
  CheckTable("auth source", GetAuthSourceStr, GetAuthSourceTypeID,
             {{0, "6", 6},
              {1, "0", 1},
              {2, "1", 2},
              {3, "2", 3},
              {4, "4", 4},
              {5, "3", 5},
              {6, "6", 6},
              {7, "7", 7},
              {8, "6", 6}});
  // The digits "5" and "8" appear in no row and read as 0, while an empty digit reads as 1.
  CheckReads("auth source", GetAuthSourceTypeID, {{"", 1}, {"5", 0}, {"8", 0}});
}

TEST(CodeTablesTest, CardholderVerification) {
  CheckTable(
      "verification", GetCustomerVerificationStr, GetCustomerVerificationTypeID,
      {{0, "", 0}, {1, "N", 1}, {2, "F", 2}, {3, "S", 3}, {4, "B", 4}, {5, "D", 5}, {6, "", 0}});
  CheckTable("short verification", GetShortCustomerVerificationStr,
             GetShortCustomerVerificationTypeID,
             {{1, "N", 1}, {2, "F", 2}, {3, "S", 3}, {4, "B", 4}, {5, "", 0}});
  // "D" belongs only to the full table, so the short form reads it through its fallback of 0.
  CheckReads("short verification", GetShortCustomerVerificationTypeID, {{"D", 0}});
}

TEST(CodeTablesTest, CardVerificationAndAddressChecks) {
  CheckTable("CV2 status", GetCV2StatusStr, GetCV2StatusTypeID,
             {{0, "", 0}, {1, "1", 1}, {2, "2", 2}, {3, "3", 3}, {4, "4", 4}, {5, "", 0}});
  CheckReads("CV2 status", GetCV2StatusTypeID, {{"0", 0}, {"5", 0}});
  CheckTable("CV2 result", GetCV2ResponseStr, GetCV2ResponseTypeID,
             {{0, "", 0}, {1, "M", 1}, {2, "N", 2}, {3, "C", 3}, {4, "", 0}});
  CheckReads("CV2 result", GetCV2ResponseTypeID, {{"P", 0}});
  CheckTable("address result", GetAVSResponseStr, GetAVSResponseTypeID,
             {{0, "", 0}, {1, "M", 1}, {2, "N", 2}, {3, "C", 3}, {4, "P", 4}, {5, "", 0}});
}

TEST(CodeTablesTest, CurrencyConversionStatus) {
  CheckTable("DCC", GetDccStatusStr, GetDccStatusTypeID,
             {{0, "1", 0}, {1, "2", 1}, {2, "3", 2}, {3, "1", 0}});
  CheckReads("DCC", GetDccStatusTypeID, {{"", 0}, {"4", 0}});
}

TEST(CodeTablesTest, TaxFreeShoppingAndPinValidation) {
  CheckTable(
      "TFS", GetTfsStatusStr, GetTfsStatusTypeID,
      {{0, "0", 0}, {1, "1", 1}, {2, "2", 2}, {3, "3", 3}, {4, "4", 4}, {5, "5", 5}, {6, "", 0}});
  CheckTable("PIN validation", GetPinValidationStr, GetPinValidationTypeID,
             {{0, "", 0}, {1, "T", 1}, {2, "B", 2}, {3, "", 0}});
  CheckReads("PIN validation", GetPinValidationTypeID, {{"t", 0}, {"X", 0}});
}

TEST(CodeTablesTest, WrittenOnlyCodes) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The largest int32_t value checks that GetNonZeroStr writes every digit of the widest value.
  const Case cases[] = {
      {GetSecurityAttemptedStr(0), ""},      {GetSecurityAttemptedStr(1), "S"},
      {GetSecurityAttemptedStr(2), "V"},     {GetSecurityAttemptedStr(3), "M"},
      {GetSecurityAttemptedStr(4), "SV"},    {GetSecurityAttemptedStr(5), "SM"},
      {GetSecurityAttemptedStr(6), ""},      {GetSecurityResultStr(0), ""},
      {GetSecurityResultStr(1), "S"},        {GetSecurityResultStr(2), "A"},
      {GetSecurityResultStr(3), "U"},        {GetSecurityResultStr(4), ""},
      {GetInternationalCardStr(0), ""},      {GetInternationalCardStr(1), "I"},
      {GetInternationalCardStr(2), "I"},     {GetInternationalCardStr(3), ""},
      {GetPinEncryptionMethodStr(0), ""},    {GetPinEncryptionMethodStr(5), "5"},
      {GetPinEncryptionMethodStr(42), "42"}, {GetUnattendedDeviceStr(true), "U"},
      {GetUnattendedDeviceStr(false), ""},   {GetNonZeroStr(0), ""},
      {GetNonZeroStr(-12), "-12"},           {GetNonZeroStr(2147483647), "2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace qvclient::CodeTables
