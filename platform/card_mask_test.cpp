#include "platform/card_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(CardMaskTest, LongDigitRunsKeepTheirLastFourOrFirstSixAndLastFour) {
  const struct {
    const char* in;
    const char* last_four;
    const char* six_four;
    const char* why;
  } cases[] = {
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
    EXPECT_EQ(MaskedCardNumbers(c.in), c.last_four) << c.why;
    EXPECT_EQ(MaskedCardNumbers(c.in, 6), c.six_four) << c.why;
  }
  std::string unchanged = "no card 123";
  EXPECT_FALSE(MaskCardNumbers(unchanged));
  std::string changed = "4111111111111111";
  EXPECT_TRUE(MaskCardNumbers(changed));
}

}  // namespace
}  // namespace platform
