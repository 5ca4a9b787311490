/*
 * Checks that each of the 256 bytes decodes and encodes back to itself, spot-checks the high
 * range, and checks that characters beyond the code page are refused.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage, EveryByteRoundTripsAndTheHighRangeIsWindows1252) {
  for (int b = 0; b < 256; ++b) {
    unsigned char back = 0;
    ASSERT_TRUE(UnicodeToCp1252(Cp1252ToUnicode(static_cast<unsigned char>(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
  EXPECT_EQ(Cp1252ToUnicode(0x80), U'\u20AC');  // euro sign
  EXPECT_EQ(Cp1252ToUnicode(0xA3), U'\u00A3');  // pound sign
  EXPECT_EQ(Cp1252ToUnicode(0x81), U'\u0081');  // undefined: its own C1 control
  unsigned char byte = 0;
  EXPECT_FALSE(UnicodeToCp1252(U'\u0100', byte));
  EXPECT_FALSE(UnicodeToCp1252(U'\U0001F600', byte));
}

}  // namespace
}  // namespace platform
