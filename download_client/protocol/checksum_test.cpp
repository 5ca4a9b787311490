#include "download_client/protocol/checksum.h"

#include <gtest/gtest.h>

namespace travoke {
namespace {

TEST(TChecksumTest, CheckValues) {
  const TChecksum checksum;
  EXPECT_EQ(checksum.GenerateCRC16("123456789", 2), "\xFE\xE8");
  EXPECT_EQ(checksum.GenerateCRC16("123456789", 1), "\xE8\xFE");
  EXPECT_EQ(checksum.GenerateCRC16("123456789", 7), "\xFE\xE8");  // any other type: high first
  EXPECT_EQ(checksum.GenerateCRC16("", 2), std::string("\0\0", 2));
  EXPECT_EQ(checksum.GenerateLRC("A\x03"), "\x42");
  EXPECT_EQ(checksum.GenerateLRC(""), std::string(1, '\0'));
  // Every byte value takes part, those above 0x7F included.
  EXPECT_EQ(checksum.GenerateLRC("\xFF\x0F"), "\xF0");
  EXPECT_EQ(TChecksum::Trailer("123456789", 0), "\x31");
  EXPECT_EQ(TChecksum::Trailer("123456789", 1), "\xE8\xFE");
}

}  // namespace
}  // namespace travoke
