/*
 * Checks both integer conversions against one table of texts, each case giving its 32-bit and
 * 16-bit result. IsDecimalNumber and SafeCDbl are then checked separately.
 */
#include "common/mervasco_string.h"

#include <gtest/gtest.h>

#include <string>

namespace common::MervascoString {
namespace {

TEST(MervascoStringTest, IntegerConversions) {
  // Each case holds the text, the SafeCLng and SafeCInt results, and a reason that is printed when
  // a check fails.
  struct Case {
    const char* text;
    int32_t lng;
    int16_t integer;
    const char* why;
  } cases[] = {
      {" 42 ", 42, 42, "blanks around"},
      {"\t-7", -7, -7, "sign, tab"},
      {"+12", 12, 12, "plus sign"},
      {"2.5", 2, 2, "half to even, down"},
      {"3.5", 4, 4, "half to even, up"},
      {"-2.5", -2, -2, "negative half to even"},
      {"2.50001", 3, 3, "just above a half"},
      {"2.4999999999999999999", 2, 2, "just below a half, beyond double precision"},
      {"0.5", 0, 0, "half of zero"},
      {".75", 1, 1, "no whole digits"},
      {"7.", 7, 7, "point without fraction"},
      {"00012", 12, 12, "leading zeros"},
      {"12abc", 0, 0, "trailing junk"},
      {"", 0, 0, "empty"},
      {"  ", 0, 0, "blanks only"},
      {"-", 0, 0, "sign only"},
      {".", 0, 0, "point only"},
      {"1 2", 0, 0, "blank inside"},
      {"1e3", 0, 0, "exponent"},
      {"&H1F", 0, 0, "hexadecimal notation"},
      {"1,000", 0, 0, "digit grouping"},
      {"40000", 40000, 0, "beyond 16 bits"},
      {"32767.5", 32768, 0, "rounds beyond 16 bits"},
      {"-32768", -32768, -32768, "16-bit minimum"},
      {"3000000000", 0, 0, "beyond 32 bits"},
      {"2147483647", 2147483647, 0, "32-bit maximum"},
      {"2147483647.5", 0, 0, "rounds beyond 32 bits"},
      {"-2147483648.5", -2147483648, 0, "rounds to the 32-bit minimum"},
      {"99999999999999999999999", 0, 0, "far beyond"},
  };
  // Range limits apply per type. "32767.5" rounds up to 32768 because 32767 is odd, which fits 32
  // bits but gives 0 for 16 bits. "2147483647.5" rounds to 2147483648 and gives 0 for both.
  for (const auto& c : cases) {
    EXPECT_EQ(SafeCLng(c.text), c.lng) << c.why;
    EXPECT_EQ(SafeCInt(c.text), c.integer) << c.why;
  }
  // A number out of range is still a number; junk is not.
  EXPECT_TRUE(IsDecimalNumber(" -3000000000.5 "));
  // 400 digits is far beyond any integer but is still a number, since ParseDecimal sets no limit
  // on length.
  EXPECT_TRUE(IsDecimalNumber(std::string(400, '9')));
  for (const char* junk : {"", " ", "-", ".", "12abc", "1e3", "1,000"})
    EXPECT_FALSE(IsDecimalNumber(junk)) << junk;
}

TEST(MervascoStringTest, DoubleConversion) {
  EXPECT_DOUBLE_EQ(SafeCDbl("1.25"), 1.25);
  EXPECT_DOUBLE_EQ(SafeCDbl(" -0.5 "), -0.5);
  EXPECT_DOUBLE_EQ(SafeCDbl("3000000000"), 3e9);
  EXPECT_DOUBLE_EQ(SafeCDbl(".5"), 0.5);
  EXPECT_EQ(SafeCDbl("1.2.3"), 0);
  EXPECT_EQ(SafeCDbl("abc"), 0);
  EXPECT_EQ(SafeCDbl(""), 0);
  // from_chars reports this value as out of range, and SafeCDbl turns that into 0.
  EXPECT_EQ(SafeCDbl("1" + std::string(400, '0')), 0);  // beyond a double
}

}  // namespace
}  // namespace common::MervascoString
