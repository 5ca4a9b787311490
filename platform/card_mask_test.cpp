/*
 * Checks the card-number masking against a table of cases. Each text is masked once keeping only
 * its last four digits and once keeping its first six and last four digits, and the in-place form
 * must report whether it changed anything. The first test covers unbroken digit runs and the
 * 13-digit threshold. The second covers numbers written in groups joined by single blanks or
 * hyphens, and many dates, times, amounts, ids and field separators that must come back unchanged.
 */
#include "platform/card_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// A text, its masks keeping the last four and the first six and last four
// digits, and why.
struct MaskCase {
  const char* in;
  // In the second test a null here and in six_four means the text must come back unchanged under
  // both masks.
  const char* last_four;
  const char* six_four;
  const char* why;
};

// Each run of at least 13 digits is masked on its own. For the 16-digit case, last-four masking
// stars 16 − 4 = 12 digits and six-four masking stars 16 − 6 − 4 = 6. A 13-digit run under
// six-four keeps 6, stars 3 and keeps 4.
TEST(CardMaskTest, LongDigitRunsKeepTheirLastFourOrFirstSixAndLastFour) {
  const MaskCase cases[] = {
      {"card 4111111111111111 ok", "card ************1111 ok", "card 411111******1111 ok",
       "16 digits inside a text"},
      {"1234567890123", "*********0123", "123456***0123", "13 digits: the shortest run masked"},
      {"ref 123456789012 ok", "ref 123456789012 ok", "ref 123456789012 ok", "12 digits stay"},
      {";4761739001010119=15122011143804489?", ";************0119=*************4489?",
       ";476173******0119=151220*******4489?", "track data: each run on its own"},
      {"<0x2>123456789012345678<0x1c>", "<0x2>**************5678<0x1c>",
       "<0x2>123456********5678<0x1c>", "runs bounded by other characters"},
      {"", "", "", "empty"},
  };
  for (const auto& c : cases) {
    // The case's reason is streamed into any failure message so the failing row can be told apart.
    EXPECT_EQ(MaskedCardNumbers(c.in), c.last_four) << c.why;
    EXPECT_EQ(MaskedCardNumbers(c.in, 6), c.six_four) << c.why;
  }
  // MaskCardNumbers edits its argument in place and returns whether it changed it. A three-digit
  // run is below the threshold, so this text stays and the result is false.
  std::string unchanged = "no card 123";
  EXPECT_FALSE(MaskCardNumbers(unchanged));
  std::string changed = "4111111111111111";
  EXPECT_TRUE(MaskCardNumbers(changed));
}

// A card number written in groups is masked as an unbroken one, its
// separators kept; the dates, times, amounts and fields a log holds are not
// (a null result: the text stays as it is).
TEST(CardMaskTest, NumbersInGroupsAreMaskedAndDatesTimesAndAmountsKept) {
  // Worked case: "3782 822463 10005" holds 4+6+5 = 15 digits. Last-four masking stars the first 11
  // across the groups and keeps the blanks. Six-four keeps "3782 82", stars the next five digits
  // and keeps "0005".
  const MaskCase cases[] = {
      {"card 4111 1111 1111 1111 ok", "card **** **** **** 1111 ok", "card 4111 11** **** 1111 ok",
       "groups of four joined by blanks"},
      {"4111-1111-1111-1111", "****-****-****-1111", "4111-11**-****-1111", "joined by hyphens"},
      {"3782 822463 10005", "**** ****** *0005", "3782 82**** *0005", "groups of 4, 6 and 5"},
      {"1234 5678 9012 3", "**** **** *012 3", "1234 56** *012 3", "13 digits in all"},
      {"4111 1111-1111 1111", "**** ****-**** 1111", "4111 11**-**** 1111",
       "blanks and hyphens mixed"},
      {"12-4111 1111 1111 1111", "**-**** **** **** 1111", "12-4111 **** **** 1111",
       "a group in front belongs to the number"},
      {"1234 5678 9012 3456 7890 1234", "**** **** **** **** **** 1234",
       "1234 56** **** **** **** 1234", "more than 19 digits are masked as a long run is"},
      {"-4111 1111 1111 1111-", "-**** **** **** 1111-", "-4111 11** **** 1111-",
       "separators outside the number stay"},
      {"20150305 4111 1111 1111 1111", "20150305 **** **** **** 1111",
       "20150305 4111 11** **** 1111", "a run of eight digits in front stands apart"},
      {"4111111111111111 1234", "************1111 1234", "411111******1111 1234",
       "a long run is masked alone"},
      {"ref 1234 5678 9012 ok", nullptr, nullptr, "12 digits in groups"},
      {"2026-12-15 14:07:09", nullptr, nullptr, "a date and a time"},
      {"2026-12-15 12 34", nullptr, nullptr, "a date and a time with blanks: 12 digits"},
      {"05 Mar 2026: 14:07:09 : ", nullptr, nullptr, "the log's own prefix"},
      {"15-12-26 14:07:09.123 [0x0a1b] ", nullptr, nullptr, "the crypto log's prefix"},
      {"from 2026-12-15 to 2026-12-16", nullptr, nullptr, "two dates apart"},
      {"amount 1 234 567,89 and 12 34", nullptr, nullptr, "amounts"},
      {"/work/20150305-140709/f.txt", nullptr, nullptr, "a date and time: eight and six digits"},
      {"app-20261212-161553-002.log", nullptr, nullptr, "a dated file name"},
      {"2147483640-2147483647", nullptr, nullptr, "a range of two ten-digit numbers"},
      {"1234567 123456", nullptr, nullptr, "a run of seven joins no group"},
      {"[PID-TID=4194303-4194304] ", nullptr, nullptr, "the highest process and thread ids"},
      {"4111  1111  1111  1111", nullptr, nullptr, "groups joined by two blanks"},
      {"4111 - 1111 - 1111 - 1111", nullptr, nullptr, "joined by a blank, a hyphen, a blank"},
      {"4111--1111--1111--1111", nullptr, nullptr, "groups joined by two hyphens"},
      {"4111,1111,1111,1111|4111|1111", nullptr, nullptr, "packet fields: commas and pipes"},
      {"4111/1111/1111/1111 4111.1111.1111", nullptr, nullptr, "slashes and points"},
      {"4111\t1111\t1111\t1111", nullptr, nullptr, "tabs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A null last-four mask marks a text that must stay untouched. Then MaskCardNumbers must
    // return false and leave the text equal to the input, and the six-four form must also give
    // back the input.
    const bool kept = c.last_four == nullptr;
    std::string text = c.in;
    EXPECT_EQ(MaskCardNumbers(text), !kept);
    EXPECT_EQ(text, kept ? c.in : c.last_four);
    EXPECT_EQ(MaskedCardNumbers(c.in, 6), kept ? c.in : c.six_four);
  }
}

}  // namespace
}  // namespace platform
