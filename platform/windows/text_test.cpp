/*
 * Checks that each byte maps to one character and back, including the block where Windows-1252
 * differs from Latin-1, that unmappable characters become "?", and that a NUL byte survives.
 */
#include "platform/windows/text.h"

#include <gtest/gtest.h>

namespace platform::windows {
namespace {

TEST(WindowsText, CodePageBytesMapBothWays) {
  struct Case {
    std::string bytes;
    char16_t unicode;
    const char* why;
  } cases[] = {
      {"A", u'A', "ASCII is itself"},
      {"\xA3", u'\u00A3', "pound sign sits where Latin-1 has it"},
      {"\x80", u'\u20AC', "euro sign is not Latin-1"},
      {"\x93", u'\u201C', "curly quote is not Latin-1"},
      {"\x9F", u'\u0178', "last of the high block"},
      {"\x81", u'\u0081', "an undefined byte survives the round trip"},
  };
  for (const auto& c : cases) {
    const QString text = ToQString(c.bytes);
    // Each byte must give exactly one UTF-16 unit, or the round trip below could not hold.
    ASSERT_EQ(text.size(), 1) << c.why;
    EXPECT_EQ(text.at(0).unicode(), c.unicode) << c.why;
    EXPECT_EQ(FromQString(text), c.bytes) << c.why;
  }
}

TEST(WindowsText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(FromQString(QString::fromUtf8("a\xE4\xB8\xAD"
                                          "b")),
            "a?b");
  // One character outside the basic plane is one "?", not two.
  EXPECT_EQ(FromQString(QString::fromUtf8("\xF0\x9F\x98\x80!")), "?!");
  // The std::string and string_view carry their length, so the NUL in the middle is kept both
  // ways.
  EXPECT_EQ(FromQString(ToQString(std::string("a\0b", 3))), std::string("a\0b", 3));
}

}  // namespace
}  // namespace platform::windows
