/*
 * Checks that a new list chooses nothing, that out-of-range indexes and unmatched texts behave as
 * documented, and that Clear empties the items and the choice.
 */
#include "common/choice_list.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(ChoiceList, ChoosingOutsideTheListChoosesNothing) {
  ChoiceList list;
  list.AddItem("EVEN");
  list.AddItem("ODD");
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.Text(), "");

  list.SetListIndex(1);
  EXPECT_EQ(list.Text(), "ODD");
  // The comparison is exact, so lower case matches no item and index 1 stays chosen.
  EXPECT_FALSE(list.SelectText("odd")) << "exact comparison";
  EXPECT_EQ(list.Text(), "ODD") << "a failed choice keeps the current one";
  list.SetListIndex(2);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.Text(), "");

  ASSERT_TRUE(list.SelectText("EVEN"));
  list.Clear();
  EXPECT_TRUE(list.Items().empty());
  EXPECT_EQ(list.ListIndex(), -1);
}

}  // namespace
}  // namespace common
