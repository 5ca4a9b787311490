#include "simulators/pinpad_sim.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

TEST(PinPadCardTest, CardFileSetsNamedMembersAndRefusesOthers) {
  PinPadCard card;
  std::string error;
  ASSERT_TRUE(PinPadCard::Parse(
      "# a contactless card\r\nentry=C\nlabel=VISA CREDIT\naccept_start=false\ncvm=\n", &card,
      &error))
      << error;
  EXPECT_EQ(card.entry, "C");
  EXPECT_EQ(card.label, "VISA CREDIT") << "blanks are part of the value";
  EXPECT_FALSE(card.accept_start);
  EXPECT_EQ(card.cvm, "");

  EXPECT_FALSE(PinPadCard::Parse("colour=red\n", &card, &error));
  EXPECT_EQ(error, "line 1: unknown card field: colour=red");
  EXPECT_FALSE(PinPadCard::Parse("\nfallback_allowed=yes\n", &card, &error));
  EXPECT_EQ(error, "line 2: true or false: fallback_allowed=yes");
  EXPECT_FALSE(PinPadCard::Parse("pan\n", &card, &error));
}

TEST(PinPadApplicationTest, FieldsWithCommasOrQuotesAreEnclosed) {
  EXPECT_EQ(PinPadApplication::Join({"A", "SMITH, J", "say \"hi\"", ""}),
            "A,\"SMITH, J\",\"say \"\"hi\"\"\",");
}

}  // namespace
}  // namespace sim
