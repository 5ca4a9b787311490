/*
 * Checks THex against exact outputs: encoders append to what the string holds, decoders replace or
 * clear it, and each failure leaves a specific message and whatever was converted before the bad
 * input.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(HexTest, ToHexAppends) {
  THex hex;
  std::string out;
  EXPECT_EQ(hex.ConvertByteArrayToHexString({0, 171, 255}, 3, out), 0);
  EXPECT_EQ(out, "00ABFF");
  // A count of 0 appends nothing even though the array holds a byte.
  EXPECT_EQ(hex.ConvertByteArrayToHexString({1}, 0, out), 0);
  EXPECT_EQ(out, "00ABFF");
  // The character with code 0xA3 must come out as "A3", so characters above 0x7F are treated as
  // unsigned bytes.
  EXPECT_EQ(hex.ConvertCharStringToHexString("AB\xA3", out), 0);
  EXPECT_EQ(out, "00ABFF4142A3");
  EXPECT_EQ(hex.strErrorMessage(), "");
}

TEST(HexTest, ByteCountBeyondTheArrayFailsKeepingWhatWasAppended) {
  THex hex;
  std::string out = "X";
  // Two of the three requested bytes exist, so both are appended before the out-of-range failure.
  EXPECT_EQ(hex.ConvertByteArrayToHexString({0x12, 0x34}, 3, out), 1);
  EXPECT_EQ(out, "X1234");
  EXPECT_EQ(hex.strErrorMessage(),
            "THex.ConvertByteArrayTohexString() Failed - Subscript out of range");
}

TEST(HexTest, FromHex) {
  THex hex;
  std::string text = "old";
  std::vector<uint8_t> bytes = {9, 9, 9, 9};
  EXPECT_EQ(hex.ConvertHexStringToCharString("4142", text), 0);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(hex.ConvertHexStringToByteArray("4142", bytes), 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{65, 66}));
  // The odd final digit is dropped rather than reported.
  EXPECT_EQ(hex.ConvertHexStringToCharString("41424", text), 0);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(hex.ConvertHexStringToByteArray("00FFA", bytes), 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 255}));
}

TEST(HexTest, FromHexFailures) {
  struct Case {
    const char* hex;
    const char* message;
    const char* chars_left;
  } cases[] = {
      {"7", "Invalid hex string. must be greater 1 char in length", "keep"},
      {"", "Invalid hex string. must be greater 1 char in length", "keep"},
      {"4a", "THex.ConvertHexStringToCharString() Failed - Invalid hex digit 'a' at position 2",
       ""},
      {"414G", "THex.ConvertHexStringToCharString() Failed - Invalid hex digit 'G' at position 4",
       "A"},
      {"41 2", "THex.ConvertHexStringToCharString() Failed - Invalid hex digit ' ' at position 3",
       "A"},
  };
  // A fresh THex per case, because a success does not clear an earlier message.
  for (const auto& c : cases) {
    THex hex;
    std::string text = "keep";
    EXPECT_EQ(hex.ConvertHexStringToCharString(c.hex, text), 1) << c.hex;
    EXPECT_EQ(hex.strErrorMessage(), c.message);
    EXPECT_EQ(text, c.chars_left);
  }
  THex hex;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(hex.ConvertHexStringToByteArray("41G1", bytes), 1);
  // The vector is sized to both pairs before decoding, so the undecoded second byte stays 0.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x41, 0}));
  EXPECT_EQ(hex.strErrorMessage(),
            "THex.ConvertHexStringToByteArray() Failed - Invalid hex digit 'G' at position 3");
  // A later success leaves the message.
  EXPECT_EQ(hex.ConvertHexStringToByteArray("41", bytes), 0);
  EXPECT_NE(hex.strErrorMessage(), "");
}

}  // namespace
}  // namespace common
