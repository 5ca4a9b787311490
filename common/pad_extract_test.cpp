/*
 * Checks PadString's pad characters, sides and cutting, StripPadding as its inverse, and where
 * ExtractData stops, all against fixed cases.
 */
#include "common/pad_extract.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(PadExtractTest, PadString) {
  struct Case {
    const char* text;
    int32_t pad;
    int32_t width;
    const char* expected;
  } cases[] = {
      {"123", 0, 6, "123000"},     {"123", 1, 6, "123   "}, {"123", 2, 6, "000123"},
      {"123", 3, 6, "   123"},     {"123", 7, 6, "000123"}, {"1234567", 0, 6, "123456"},
      {"1234567", 3, 6, "123456"}, {"123", 0, 3, "123"},    {"", 3, 2, "  "},
      {"123", 0, 0, ""},           {"123", 2, -1, ""},
  };
  PadExtract p;
  for (const auto& c : cases)
    EXPECT_EQ(p.PadString(c.text, c.pad, c.width), c.expected)
        << c.text << " " << c.pad << " " << c.width;
}

TEST(PadExtractTest, StripPaddingUndoesPadString) {
  struct Case {
    int32_t pad;
    const char* text;
    const char* expected;
  } cases[] = {
      {2, "000123", "123"}, {0, "123000", "123"},  {0, "000", "0"},
      {2, "000", ""},       {1, "12 3  ", "12 3"}, {3, "  1 23", "1 23"},
      {0, "102", "102"},    {5, "123", ""},        {0, "", ""},
  };
  PadExtract p;
  for (const auto& c : cases)
    EXPECT_EQ(p.StripPadding(c.pad, c.text), c.expected) << c.pad << " " << c.text;
  // Padding "7" to width 4 with each of the four types, then stripping with the same type, gives
  // back "7".
  for (int32_t pad = 0; pad < 4; ++pad)
    EXPECT_EQ(p.StripPadding(pad, p.PadString("7", pad, 4)), "7");

  // With kKeepLastZero an all-zero text keeps one "0", while a text with other digits loses only
  // its leading zeros.
  PadExtract older(PadExtract::AllZeros::kKeepLastZero);
  EXPECT_EQ(older.StripPadding(2, "000"), "0");
  EXPECT_EQ(older.StripPadding(2, "00120"), "120");
}

TEST(PadExtractTest, ExtractData) {
  struct Case {
    int32_t start;
    int16_t ch;
    int32_t max;
    const char* expected;
    const char* why;
  } cases[] = {
      {1, ';', 10, "ABC", "up to the terminator"},
      {1, ';', 2, "AB", "up to the maximum"},
      {5, ';', 10, "", "text ends first"},
      {5, ';', 3, "DEF", "maximum reached as the text ends"},
      {4, ';', 10, "", "terminator at the start"},
      {0, ';', 10, "", "position before the text"},
      {20, ';', 10, "", "position after the text"},
      {1, 300, 10, "", "no character has that code"},
  };
  PadExtract p;
  for (const auto& c : cases)
    EXPECT_EQ(p.ExtractData("ABC;DEF", c.start, c.ch, c.max), c.expected) << c.why;
  // 0xA3 is matched through an unsigned char cast, so from position 2 the field is the "5" between
  // the two such bytes.
  EXPECT_EQ(p.ExtractData("\xA3"
                          "5\xA3",
                          2, 0xA3, 5),
            "5");  // codes above 127
}

}  // namespace
}  // namespace common
