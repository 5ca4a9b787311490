/*
 * Checks that TByteString keeps embedded zero bytes through assignment, editing, copying and
 * TString's inherited text operations, where a plain TString stops at the first NUL.
 */
#include "crypto_bridge/libcommon/tbytestring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto_bridge/libcommon/log_recorder_testing.h"

namespace vanticrypt {
namespace {

using namespace std::string_literals;

// Builds the comparison string from the reported length, so embedded zero bytes take part in each
// EXPECT_EQ.
std::string Bytes(const TString& s) {
  return std::string(s.GetData(), s.GetLength());
}

TEST(TByteStringTest, KeepsZeroBytesWhereATextStops) {
  const char data[] = {'a', '\0', 'b', 'c'};
  TByteString bytes;
  bytes.Assign(data, 4);
  EXPECT_EQ(bytes.GetLength(), 4u);
  EXPECT_EQ(bytes.GetData()[4], '\0');
  TString text;
  text.Assign(data, 4);
  // The same four bytes in a TString end at the zero after 'a', giving length 1.
  EXPECT_EQ(text.GetLength(), 1u);

  bytes.AppendChar('\0');
  bytes.Append("\0z", 2);
  // Trace: "a\0bc" gains a zero, then "\0z", then its first byte becomes zero. SetAt at the length
  // (7) appends 'e', and index 99 lies past the end and is ignored, leaving eight bytes.
  bytes.SetAt(0, '\0');
  bytes.SetAt(bytes.GetLength(), 'e');
  bytes.SetAt(99, 'f');
  EXPECT_EQ(Bytes(bytes), "\0\0bc\0\0ze"s);

  // A null pointer and a zero count both leave the eight bytes untouched.
  bytes.Append(nullptr, 3);
  bytes.Append("x", 0);
  EXPECT_EQ(bytes.GetLength(), 8u);
  bytes.Assign("abc", 0);
  EXPECT_EQ(bytes.GetLength(), 0u);
}

TEST(TByteStringTest, ConstructionAndAssignmentCopyEveryByte) {
  const TByteString original("a\0b", 3);
  const TByteString copy(original);
  const TString& as_text = original;
  const TByteString from_base(as_text);
  EXPECT_EQ(Bytes(copy), "a\0b"s);
  EXPECT_EQ(Bytes(from_base), "a\0b"s);
  EXPECT_EQ(Bytes(TByteString("up\0to", 5)), "up\0to"s);
  EXPECT_EQ(Bytes(TByteString("up")), "up");
  // Copying into a TString stops at the first zero byte.
  EXPECT_EQ(Bytes(TString(original)), "a");  // a text copy stops at the NUL

  TByteString b;
  b = original;
  EXPECT_EQ(Bytes(b), "a\0b"s);
  b = '\0';
  EXPECT_EQ(Bytes(b), "\0"s);
  b = "text";
  EXPECT_EQ(Bytes(b), "text");
  b = static_cast<const char*>(nullptr);
  EXPECT_EQ(b.GetLength(), 0u);

  // Assignment through the base class goes through the byte operations.
  TString& base = b;
  base = as_text;
  EXPECT_EQ(Bytes(b), "a\0b"s);
  base += original;
  EXPECT_EQ(Bytes(b), "a\0ba\0b"s);
  // The source lies inside b's own block; bytes 1 to 4 of "a\0ba\0b" survive because Assign copies
  // them before resetting.
  b.Assign(b.GetData() + 1, 4);
  EXPECT_EQ(Bytes(b), "\0ba\0"s);
}

TEST(TByteStringTest, TextOperationsWorkOnEveryByte) {
  LogRecorder log;
  TByteString b;
  // The hex pairs are 00, ff, 0x and 41; the malformed pair logs once and becomes a zero byte.
  b.BuildFromHexString(TString("00ff0x41"));
  EXPECT_EQ(Bytes(b), "\0\xff\0A"s);  // the bad pair still gives a 00 byte
  TString hex;
  b.GetHexString(hex);
  EXPECT_EQ(Bytes(hex), "00FF0041");

  EXPECT_EQ(b.ChangeOccurrencesOf('\xff', '\0'), 1u);
  EXPECT_EQ(Bytes(b), "\0\0\0A"s);
  b.PadTo(6, '\0');
  EXPECT_EQ(b.GetLength(), 6u);

  TByteString left("k\0a", 3), right("k\0b", 3);
  // Comparison goes on past the equal 'k' and zero bytes and orders by 'a' against 'b'.
  EXPECT_LT(left.Compare(right), 0);
  EXPECT_TRUE(left != right);
  EXPECT_TRUE(left.Contains(TByteString("\0a", 2)));
  EXPECT_EQ(log.Texts().size(), 1u);  // the bad pair
}

}  // namespace
}  // namespace vanticrypt
