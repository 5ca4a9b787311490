/*
 * Tests the request parsing. A table of texts checks field numbering and number reading together;
 * further tests cover the text cut, the sale and report readers, the result text and the request
 * code range.
 */
#include "till_bridge/bridge_request.h"

#include <gtest/gtest.h>

#include <string>

#include "till_bridge/addin_names.h"

namespace halcyra {
namespace {

TEST(GetRequestFieldTest, FieldsSkipEmptyOnesAndReadNumbersByTheirRules) {
  struct Case {
    std::string text;
    int n;
    std::string field;
    int32_t number;
  };
  // The fields of "1|-250|x|42|y|7|3" are numbered 0 to 6, so field 7 is past the last. The 32-bit
  // cases check both ends of int32 and one past each end.
  const Case cases[] = {
      {"1|-250|x|42|y|7|3", 1, "-250", -250},
      {"1|-250|x|42|y|7|3", 3, "42", 42},
      {"1|-250|x|42|y|7|3", 6, "3", 3},
      {"1|-250|x|42|y|7|3", 7, "", 0},
      {"x|||500", 1, "500", 500},  // a run of separators is one
      {"||12", 0, "12", 12},       // so are leading ones
      {"a|b|", 2, "", 0},          // past the last
      {"", 0, "", 0},
      {"1|  +17abc", 1, "  +17abc", 17},  // blanks, sign, digits
      {"1|\t-8", 1, "\t-8", -8},
      {"1|abc", 1, "abc", 0},
      {"1|-", 1, "-", 0},
      {"1|2147483647", 1, "2147483647", 2147483647},
      {"1|-2147483648", 1, "-2147483648", -2147483647 - 1},
      {"1|2147483648", 1, "2147483648", 0},  // beyond 32 bits
      {"1|99999999999999999999", 1, "99999999999999999999", 0},
      {"1|-2147483649", 1, "-2147483649", 0},
  };
  // SCOPED_TRACE names the failing text and field number, since one loop covers every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " field " + std::to_string(c.n));
    EXPECT_EQ(GetRequestField(c.text, c.n), c.field);
    EXPECT_EQ(GetRequestNumber(c.text, c.n), c.number);
  }
}

TEST(GetRequestFieldTest, TextEndsAtItsFirstNulAndAfter999Bytes) {
  EXPECT_EQ(RequestText(std::string("1|500\0|9", 8)), "1|500");
  // "1|" plus 997 digits is exactly 999 bytes, so the cut falls just before "|6|5" and leaves the
  // long field whole.
  std::string long_text = "1|" + std::string(997, '7') + "|6|5";
  ASSERT_EQ(long_text.size(), 1003u);
  const std::string cut = RequestText(long_text);
  EXPECT_EQ(cut.size(), kMaxRequestText);
  EXPECT_EQ(GetRequestField(cut, 2), "");  // the fields after the cut are gone
  // Without any NUL, a long text is still cut to 999 bytes.
  EXPECT_EQ(RequestText(std::string(1500, 'a')).size(), 999u);
}

TEST(ReadSaleRequestTest, RefundsAmountsAndKeptNumbers) {
  SaleArguments sale = ReadSaleRequest("1|-250|x|42|y|7|3");
  EXPECT_TRUE(sale.refund);
  EXPECT_EQ(sale.amount, 250);
  EXPECT_EQ(sale.receipt_number, 42);
  EXPECT_EQ(sale.till_number, 7);
  EXPECT_EQ(sale.store_number, 3);
  // Only one non-empty field stands before "500", so it is field 1; fields 5 and 6 are missing and
  // read 0.
  sale = ReadSaleRequest("x|||500");
  EXPECT_FALSE(sale.refund);
  EXPECT_EQ(sale.amount, 500);
  EXPECT_EQ(sale.till_number, 0);
  // An amount whose absolute value does not fit 32 bits reads 0.
  sale = ReadSaleRequest("1|-2147483648");
  EXPECT_EQ(sale.amount, 0);
  // Refund stays false too, because the whole amount branch is skipped, not only the negation.
  EXPECT_FALSE(sale.refund);
}

TEST(ReadReportRequestTest, OnlyANonZeroNumberAsksForX) {
  EXPECT_EQ(ReadReportRequest("2|1"), REPORTHOOK_RT_XREPORT);
  EXPECT_EQ(ReadReportRequest("2|-3"), REPORTHOOK_RT_XREPORT);
  // "2|x", "2|" and "" all read field 1 as 0, just as "2|0" does, so each asks for Z.
  for (const char* z : {"2|0", "2|", "2", "2|x", ""})
    EXPECT_EQ(ReadReportRequest(z), REPORTHOOK_RT_ZREPORT) << z;
}

TEST(ResultTextTest, FourNumbers) {
  // The fourth number is always 0, whatever the arguments.
  EXPECT_EQ(ResultText(1, 250, 0), "1|250|0|0");
  EXPECT_EQ(ResultText(0, 1000, 500), "0|1000|500|0");
}

TEST(RequestCodeTest, OneToFive) {
  // 0 sits below the range and 6 above it; 1025 is a further out-of-range code.
  for (uint32_t code : {0u, 6u, 1025u}) EXPECT_FALSE(IsRequestCode(code));
  for (uint32_t code = 1; code <= 5; ++code) EXPECT_TRUE(IsRequestCode(code));
}

}  // namespace
}  // namespace halcyra
