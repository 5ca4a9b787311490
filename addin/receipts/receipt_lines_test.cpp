/*
 * Checks the ReceiptLines primitives against literal 40-column results. Each table row pairs a
 * call with its expected text and a note that is printed on failure. Further tests cover
 * PrefixCurrency, word wrapping and the 32-bit overflow checks.
 */
#include "addin/receipts/receipt_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "platform/number_locale.h"

namespace ccaddin::ReceiptLines {
namespace {

// Builds an expected run of n blanks, so the cases can state column counts.
std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

TEST(ReceiptLinesTest, LinePrimitives) {
  // Lengths just over the width, so the tests reach the paths that frame, cut or leave no room.
  const std::string forty_three(43, 'X');
  const std::string forty_five(45, 'L');
  struct Case {
    std::function<std::string()> run;
    std::string expected;
    const char* what;
  } cases[] = {
      {[] { return CentreText("ABC"); }, Blanks(18) + "ABC" + Blanks(18),
       "an odd remainder loses a column"},
      {[] { return CentreText("ABCD"); }, Blanks(18) + "ABCD" + Blanks(18), "an even remainder"},
      {[&] { return CentreText(forty_three); }, Blanks(2) + forty_three + Blanks(2),
       "a text longer than the width is framed the same way"},
      {[] { return JustifyLine("  LEFT  ", "RIGHT"); }, "LEFT" + Blanks(31) + "RIGHT",
       "the left text trimmed, the right one at the margin"},
      {[&] { return JustifyLine(forty_five, "RIGHT"); }, std::string(40, 'L'),
       "a left text over the width leaves no room"},
      {[] { return JustifyLine(std::string(30, 'A'), "0123456789AB"); },
       std::string(30, 'A') + "0123456789", "a right text too long is cut to its first characters"},
      {[] { return JustifyLine("TC: 1", ""); }, "TC: 1" + Blanks(35), "an empty right text pads"},
      {[] { return RightAlign("ABC"); }, Blanks(37) + "ABC", "padded on the left"},
      {[&] { return RightAlign(forty_five); }, std::string(40, 'L'), "cut to the width"},
      {[] { return FormatCardDate("2512"); }, "12/25", "YYMM"},
      {[] { return FormatCardDate("251231"); }, "31/12/25", "YYMMDD"},
      {[] { return FormatCardDate("25123"); }, "25123", "five characters as they stand"},
      {[] { return FormatAmount(0, 0); }, "0", "zero, exponent 0"},
      {[] { return FormatAmount(0, 1); }, "0.0", "zero, exponent 1"},
      {[] { return FormatAmount(0, 2); }, "0.00", "zero, exponent 2"},
      {[] { return FormatAmount(0, 3); }, "0.000", "zero, exponent 3"},
      {[] { return FormatAmount(0, 4); }, "", "zero, exponent 4"},
      {[] { return FormatAmount(1234, 2); }, "12.34", "not zero: the currency format"},
      {[] { return FormatCurrency(5, 2); }, "0.05", "padded to more digits than decimals"},
      {[] {
         // 0xE9 becomes 0xC9, 0xFF becomes 0x9F and 0x9A becomes 0x8A; 0xDF is kept.
         return UpperCase(
             "visa d\xE9"
             "bit \xFF\x9A\xDF");
       },
       "VISA D\xC9"
       "BIT \x9F\x8A\xDF",
       "Windows-1252 letters; sharp s stays"},
  };
  // The expected amounts use a point, so a point is set as the separator for the whole table.
  platform::ScopedDecimalSeparator point(".");
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(ReceiptLinesTest, PrefixCurrencyBringsBothToOneLength) {
  std::string a = "1.00";
  std::string b = "100.00";
  PrefixCurrency("GBP", a, b);
  EXPECT_EQ(a, "GBP  1.00");
  EXPECT_EQ(b, "GBP100.00");
  std::string sale = "12.34";
  std::string none;
  // none pads to 5 blanks; only the first result is checked here.
  PrefixCurrency("GBP", sale, none);
  EXPECT_EQ(sale, "GBP12.34") << "an empty second text: the code straight before the amount";
}

// WrapText's results, including the leading blank and the empty line a long first word produces.
TEST(ReceiptLinesTest, WrappedText) {
  const std::string word38(38, 'W');
  const std::string word37(37, 'W');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    const char* what;
  } cases[] = {
      {"ONE TWO", {" ONE TWO"}, "the first line begins with a blank"},
      {"  ONE   TWO ", {" ONE TWO"}, "runs of blanks separate words"},
      {word38 + " NEXT", {"", word38 + "", "NEXT"}, "a first word of 38 gives an empty line"},
      {word37 + " NEXT", {" " + word37, "NEXT"}, "a first word of 37 fits"},
      {"AAAA BBBB CCCC DDDD EEEE FFFF GGGG HHHH IIII",
       {" AAAA BBBB CCCC DDDD EEEE FFFF GGGG", "HHHH IIII"},
       "a later line starts with its word"},
      {"", {}, "nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text), c.lines) << c.what;
}

TEST(ReceiptLinesTest, ThirtyTwoBitLimits) {
  EXPECT_EQ(CheckedLong(2147483647), 2147483647);
  EXPECT_EQ(CheckedLong(-2147483648LL), -2147483647 - 1);
  // 2147483648 is one past the 32-bit maximum, and 40000 is above the 16-bit maximum of 32767.
  for (const std::function<void()>& run : std::vector<std::function<void()>>{
           [] { CheckedLong(2147483648LL); },
           [] { FormatCurrency(1, 40000); },
       }) {
    try {
      run();
      // Reached only when the call returns without throwing.
      ADD_FAILURE() << "no overflow";
    } catch (const common::RuntimeFailure& e) {
      EXPECT_STREQ(e.what(), common::kRuntimeOverflow);
    }
  }
}

}  // namespace
}  // namespace ccaddin::ReceiptLines
