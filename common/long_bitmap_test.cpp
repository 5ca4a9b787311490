/*
 * Checks that the fields follow the bits of the stored value, including the sign bit, and that
 * indices outside the word leave the value unchanged.
 */
#include "common/long_bitmap.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(LongBitMapTest, FieldsFollowTheBitsOfTheValue) {
  TLongBitMap map;
  EXPECT_EQ(map.GetBitMapAsBinaryString(), std::string(32, '0'));
  map.SetBitMap(5);
  EXPECT_TRUE(map.GetField(0));
  EXPECT_FALSE(map.GetField(1));
  EXPECT_TRUE(map.GetField(2));
  EXPECT_EQ(map.GetBitMapAsBinaryString(), std::string(29, '0') + "101");

  map.SetBitMap(-1);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(map.GetField(i)) << i;
  map.SetField(0, false);
  // -1 has all 32 bits set; clearing field 0 leaves ...1110, which is -2.
  EXPECT_EQ(map.GetBitMap(), -2);

  TLongBitMap sign;
  sign.SetField(31, true);
  EXPECT_EQ(sign.GetBitMap(), INT32_MIN);
  EXPECT_EQ(sign.GetBitMapAsBinaryString(), "1" + std::string(31, '0'));
}

TEST(LongBitMapTest, FieldsOutsideTheWordAreIgnored) {
  TLongBitMap map;
  map.SetBitMap(-1);
  for (int32_t n : {-1, 32, 1000}) {
    map.SetField(n, false);
    // A clear at -1, 32 or 1000 is ignored, and a read there gives false, so the value stays -1.
    EXPECT_FALSE(map.GetField(n)) << n;
  }
  EXPECT_EQ(map.GetBitMap(), -1);
}

}  // namespace
}  // namespace common
