/*
 * Checks the text and buffer helpers case by case, comparing each result with the exact ERROR
 * texts the call wrote, as gathered by the fixture's LogRecorder. Table-driven tests call
 * ExpectLog after every row, which also empties the recorder, so each entry belongs to the row
 * that caused it. The other tests read all entries once at the end. The log settings test runs
 * under a fixed local time so the stamp in the default file name is predictable.
 */
#include "crypto_bridge/libcommon/textutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// gtest builds a new fixture, and so a new recorder, for each test; every test reads log_ to check
// which entries its calls wrote.
class TextUtilsTest : public ::testing::Test {
 protected:
  LogRecorder log_;
};

// One expected log text, or none when empty.
void ExpectLog(LogRecorder& log, const std::string& expected, const std::string& what) {
  // An empty expectation means the call logged nothing at all, not just nothing that matches.
  if (expected.empty())
    EXPECT_THAT(log.Texts(), IsEmpty()) << what;
  else
    EXPECT_THAT(log.Texts(), ElementsAre(expected)) << what;
  // Cleared so the next row starts with no entries; without it ElementsAre would also see the
  // texts of earlier rows.
  log.Clear();
}

// The prefix picks the base and is stripped before ExplicitAntoi runs: "0x1F" leaves "1F" in base
// 16, giving 31. A bare prefix such as "0" or "x" leaves nothing, so the complaint comes from
// ExplicitAntoi, while an empty input is refused by BetterAtoi itself. "xFFFFFFFF" shows the
// 32-bit wrap to -1, and "-5" shows that a sign is not a digit.
TEST_F(TextUtilsTest, BetterAtoiChoosesTheBaseByPrefix) {
  const struct {
    const char* text;
    int32_t value;
    const char* entry;
  } cases[] = {
      {"0x1F", 31, ""},
      {"X1f", 31, ""},
      {"x1F", 31, ""},
      {"017", 15, ""},
      {"o17", 15, ""},
      {"O17", 15, ""},
      {"19", 19, ""},
      {"xFFFFFFFF", -1, ""},
      {"0", 0, "Null value(s) passed to ExplicitAntoi()."},
      {"x", 0, "Null value(s) passed to ExplicitAntoi()."},
      {"018", 0, "'18' is not a number of base: 8."},
      {"-5", 0, "'-5' is not a number of base: 10."},
      {"0x1G", 0, "'1G' is not a number of base: 16."},
      {"", 0, "Null value(s) passed to BetterAtoi()."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BetterAtoi(c.text), c.value) << c.text;
    ExpectLog(log_, c.entry, c.text);
  }
}

// Parsing "12345678901" in base 10 overflows 32 bits twice over: subtracting 2 × 4294967296 leaves
// 3755744309, which reads -539222987 as a signed 32-bit value.
TEST_F(TextUtilsTest, ExplicitAntoiCountsAndWraps) {
  EXPECT_EQ(ExplicitAntoi("ff", 2, 16), 255);
  EXPECT_EQ(ExplicitAntoi("FF", 16), 255);
  EXPECT_EQ(ExplicitAntoi("12ab", 2, 10), 12);  // only the first two count
  EXPECT_EQ(ExplicitAntoi("777", 8), 511);
  EXPECT_EQ(ExplicitAntoi("12345678901", 10),
            static_cast<int32_t>(12345678901LL - 2 * 4294967296LL));
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Base 7 yields two entries, the base complaint and then the number complaint. A count of 3 over
  // the two-character "12" is refused rather than stopping at the NUL.
  EXPECT_EQ(ExplicitAntoi("12", 2, 7), 0);
  EXPECT_EQ(ExplicitAntoi("12", 3, 10), 0);  // shorter than the count
  EXPECT_THAT(log_.Texts(), ElementsAre("Unsupported base: 7.", "'12' is not a number of base: 7.",
                                        "'12' is not a number of base: 10."));
}

// Blanks and tabs on both sides are trimmed before parsing, a minus sign is accepted and leading
// zeros vanish, so "  007" gives 7.
TEST_F(TextUtilsTest, AntoiTrimsAndDropsLeadingZeros) {
  EXPECT_EQ(antoi("  007", 5), 7);
  EXPECT_EQ(antoi("0000", 4), 0);
  EXPECT_EQ(antoi("12345", 3), 123);
  EXPECT_EQ(antoi("\t-5 ", 4), -5);
  // Unlike ExplicitAntoi, a count past the end of the text is accepted: "42" with a count of 10
  // still gives 42.
  EXPECT_EQ(antoi("42", 10), 42);
  EXPECT_THAT(log_.Texts(), IsEmpty());
  // A count of 0 and a null text both give -1 and write the same entry.
  EXPECT_EQ(antoi("  007", 0), -1);
  EXPECT_EQ(antoi(nullptr, 3), -1);
  EXPECT_THAT(log_.Texts(),
              ElementsAre("Null value(s) passed to antoi().", "Null value(s) passed to antoi()."));
}

// With a count, only that many leading characters are tested, so "12a" with 2 passes. A count
// longer than the text fails without an entry, while a null or empty text fails with one.
TEST_F(TextUtilsTest, Classification) {
  EXPECT_TRUE(IsNumeric("123", 0));
  EXPECT_TRUE(IsNumeric("12a", 2));
  EXPECT_FALSE(IsNumeric("12", 3));
  EXPECT_FALSE(IsNumeric("12a"));
  EXPECT_TRUE(IsHexadecimal("09afAF"));
  EXPECT_FALSE(IsHexadecimal("0g"));
  EXPECT_TRUE(IsAlphabetic("abcXYZ"));
  EXPECT_FALSE(IsAlphabetic("ab1"));
  EXPECT_THAT(log_.Texts(), IsEmpty());
  EXPECT_FALSE(IsAlphabetic(""));
  EXPECT_FALSE(IsNumeric(nullptr, 2));
  EXPECT_FALSE(IsHexadecimal(nullptr));
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to IsAlphabetic().",
                                        "Null value(s) passed to IsNumeric().",
                                        "Null value(s) passed to IsHexadecimal()."));
}

// DigitValue gives 0 both for '0' and for a character with no digit value, as '-' shows.
// AsciiToDouble stops at the first character that cannot continue the number and gives 0.0 for
// null.
TEST_F(TextUtilsTest, SmallNumberHelpers) {
  EXPECT_EQ(DigitValue('7'), 7);
  EXPECT_EQ(DigitValue('a'), 10);
  EXPECT_EQ(DigitValue('Z'), 35);
  EXPECT_EQ(DigitValue('-'), 0);
  EXPECT_EQ(GetByteOf(0, 0x11223344), 0x44u);
  EXPECT_EQ(GetByteOf(3, 0x11223344), 0x11u);
  EXPECT_EQ(GetByteOf(4, 0x11223344), 0u);
  EXPECT_EQ(GetWordOf(0, 0x11223344), 0x3344u);
  EXPECT_EQ(GetWordOf(1, 0x11223344), 0x1122u);
  EXPECT_EQ(GetWordOf(2, 0x11223344), 0u);
  EXPECT_DOUBLE_EQ(AsciiToDouble("2.5x"), 2.5);
  EXPECT_DOUBLE_EQ(AsciiToDouble(nullptr), 0.0);
}

// A trailing delimiter adds an empty last field, so "a,b," gives three fields and "," gives two.
// Without escapes a backslash is an ordinary character.
TEST_F(TextUtilsTest, TokeniseFields) {
  const struct {
    std::string text;
    bool escapes;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,", false, {"a", "b", ""}},
      {"a", false, {"a"}},
      {",a", false, {"", "a"}},
      {"a,,b", false, {"a", "", "b"}},
      {",", false, {"", ""}},
      {"a\\,b,c", true, {"a,b", "c"}},
      {"a\\,b,c", false, {"a\\", "b", "c"}},
      {"a\\\\,b", true, {"a\\", "b"}},
      {"a\\", true, {"a"}},  // a backslash at the end escapes nothing
      {std::string("a\0b", 3), false, {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    // Starting with a stale entry proves that Tokenise empties the list rather than appending to
    // it.
    std::vector<std::string> list{"stale"};
    Tokenise(c.text, ',', list, c.escapes);
    EXPECT_EQ(list, c.fields) << c.text << (c.escapes ? " with escapes" : "");
  }
  // Zero bytes can delimit as well.
  std::vector<std::string> list;
  // The zero byte works as a delimiter too, so field ends come from the std::string's length, not
  // from a terminating NUL.
  Tokenise(std::string("x\0y", 3), '\0', list, false);
  EXPECT_THAT(list, ElementsAre("x", "y"));
  EXPECT_THAT(log_.Texts(), IsEmpty());

  list = {"stale"};
  // An empty text is refused with an entry, yet the list is still emptied.
  Tokenise("", ',', list, false);
  EXPECT_THAT(list, IsEmpty());
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to Tokenise()."));
}

TEST_F(TextUtilsTest, GetUptoCharReportsConsumedCharacters) {
  std::string out;
  int32_t position = 0;
  EXPECT_EQ(GetUptoChar("ab;\\;c;", position, out, ';', true), 3);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(GetUptoChar("ab;\\;c;", position, out, ';', true), 4);
  EXPECT_EQ(out, ";c");
  EXPECT_EQ(position, 7);
  EXPECT_EQ(GetUptoChar("ab;\\;c;", position, out, ';', true), 0);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(GetUptoChar("ab;\\;c;", position, out, ';', true), -1);
}

// Field numbers start at 0, and leading or trailing delimiters make empty fields, so field 0 of
// ";x;y" is "". Asking for field 3 of "a;b;c" fails, and out is emptied rather than left stale.
TEST_F(TextUtilsTest, SubFields) {
  const struct {
    const char* text;
    int32_t field;
    bool to_end;
    int result;
    const char* out;
    const char* entry;
  } cases[] = {
      {"a;b;c", 0, false, 0, "a", ""},
      {"a;b;c", 1, false, 0, "b", ""},
      {"a;b;c", 2, false, 0, "c", ""},
      {"a;b;c", 1, true, 0, "b;c", ""},
      {"a;b;c", 3, false, -1, "", "Failed to find start of field: 3."},
      {";x;y", 0, false, 0, "", ""},
      {";x;y", 1, false, 0, "x", ""},
      {"a;b;", 2, false, 0, "", ""},
      {"", 0, false, -1, "", "Null value(s) passed to GetSubField()."},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(GetSubField(c.text, c.field, ';', out, c.to_end), c.result) << c.text << c.field;
    EXPECT_EQ(out, c.out) << c.text << c.field;
    ExpectLog(log_, c.entry, c.text);
  }
}

// Blanks and tabs separate words, surrounding blanks are skipped, and the double quotes stay part
// of a quoted word.
TEST_F(TextUtilsTest, FirstAndLastWordsRespectQuotes) {
  const struct {
    const char* text;
    const char* first;
    const char* last;
  } cases[] = {
      {"  copy  a.txt\tb.txt ", "copy", "b.txt"},
      {"\"c:\\my files\\x.exe\" -v", "\"c:\\my files\\x.exe\"", "-v"},
      {"run \"a b\"", "run", "\"a b\""},
      {"single", "single", "single"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    GetFirstWord(c.text, out);
    EXPECT_EQ(out, c.first) << c.text;
    GetLastWord(c.text, out);
    EXPECT_EQ(out, c.last) << c.text;
  }
}

// Searching for '\0' counts nothing, because the terminator is not part of the text. An empty text
// is refused with an entry but still gives 0.
TEST_F(TextUtilsTest, CountCharacters) {
  EXPECT_EQ(CountCharacters(',', "a,b,,c"), 3);
  EXPECT_EQ(CountCharacters('x', "abc"), 0);
  EXPECT_EQ(CountCharacters('\0', "abc"), 0);
  EXPECT_THAT(log_.Texts(), IsEmpty());
  EXPECT_EQ(CountCharacters(',', ""), 0);
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to CountCharacters()."));
}

TEST_F(TextUtilsTest, ReplaceStringGivesANewText) {
  EXPECT_EQ(ReplaceString("a%S1%b", "%S1%", "Monday"), "aMondayb");
  EXPECT_EQ(ReplaceString("a%S1%b", "%S1%", "Mon"), "aMonb");
  EXPECT_EQ(ReplaceString("x.x.x", ".", "--"), "x--x--x");
  EXPECT_EQ(ReplaceString("abc", "z", "y"), "abc");
  // Would never end if searched again from the start after each step.
  EXPECT_EQ(ReplaceString("abb", "ab", "bbaa"), "bbaab");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Refusals give std::nullopt. A `to` that contains `from` ("XY" holds "X") is refused, and so is
  // an empty `from` or `to`; the last two share one log text.
  EXPECT_EQ(ReplaceString("aXb", "X", "XY"), std::nullopt);
  EXPECT_EQ(ReplaceString("aXb", "", "Y"), std::nullopt);
  EXPECT_EQ(ReplaceString("aXb", "X", ""), std::nullopt);
  EXPECT_THAT(log_.Texts(),
              ElementsAre("Replacement string contains string we're replacing (XY, X).",
                          "Null value(s) passed to ReplaceString().",
                          "Null value(s) passed to ReplaceString()."));
}

// TrimCharacter returns the buffer it was given. A side of 3, both flags together, leaves the text
// unchanged, and so does trimming '\0'. A text made only of the trim character ends empty.
TEST_F(TextUtilsTest, TrimCharacterInPlace) {
  const struct {
    const char* text;
    int side;
    char character;
    const char* out;
  } cases[] = {
      {"000120", kTrimStart, '0', "120"},
      {"000120", kTrimEnd, '0', "00012"},
      {"0000", kTrimStart, '0', ""},
      {"0000", kTrimEnd, '0', ""},
      {"", kTrimEnd, '0', ""},
      {"0120", kTrimStart, '\0', "0120"},
      {"0120", 3, '0', "0120"},
  };
  for (const auto& c : cases) {
    // A writable copy is needed because trimming works in place; 16 bytes hold every text in the
    // table.
    char buffer[16];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(TrimCharacter(buffer, c.side, c.character), buffer);
    EXPECT_STREQ(buffer, c.out) << c.text << " side " << c.side;
  }
}

// Centring puts the odd pad character on the right: width 6 around "abc" leaves 3 to pad, 1 before
// and 2 after. A justification of 0 pads like left. A longer text is cut to its first `width`
// characters whatever the justification, and width 0 gives an empty result.
TEST_F(TextUtilsTest, PadText) {
  const struct {
    const char* in;
    int width;
    int justification;
    const char* out;
  } cases[] = {
      {"abc", 7, kJustifyRight, "****abc"},
      {"abc", 7, kJustifyCentre, "**abc**"},
      {"abc", 6, kJustifyCentre, "*abc**"},
      {"abc", 7, kJustifyLeft, "abc****"},
      {"abc", 7, 0, "abc****"},
      {"abcdefgh", 5, kJustifyRight, "abcde"},
      {"abcdefgh", 5, kJustifyCentre, "abcde"},
      {"abc", 0, kJustifyLeft, ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    PadText(c.in, out, c.width, c.justification, '*');
    EXPECT_EQ(out, c.out) << c.in << " " << c.width << " " << c.justification;
  }
  EXPECT_THAT(log_.Texts(), IsEmpty());
  std::string out;
  // A '\0' pad is replaced by '0' with an entry, which gives "007".
  PadText("7", out, 3, kJustifyRight, '\0');
  EXPECT_EQ(out, "007");
  EXPECT_THAT(log_.Texts(),
              ElementsAre("Attempted to use NULL pad character - using zero instead."));
}

// Caret pairs become control codes for upper and lower case letters alike ("^A" gives 0x01, "^z"
// gives 0x1a). "^^" gives one caret, and a lone caret at the end adds nothing.
TEST_F(TextUtilsTest, CaretNotationAndEscapes) {
  std::string out;
  ExpandCaretNotation("^A^z^^x^[^", out);
  EXPECT_EQ(out, "\x01\x1a^x\xfb");
  ExpandCaretNotation("a^`b", out);  // a zero result is not kept
  EXPECT_EQ(out, "ab");

  // Escapes use "%x" with no padding, so a tab becomes "<0x9>" and 0xA3 becomes "<0xa3>". With
  // `all`, printable letters and blanks are escaped too.
  EscapeNonPrintable("a\tb\xA3", out, false);
  EXPECT_EQ(out, "a<0x9>b<0xa3>");
  EscapeNonPrintable("a ", out, true);
  EXPECT_EQ(out, "<0x61><0x20>");
}

// A name or a "0x" number in angle brackets gives one code: "<STX>" gives 2 and "<0x1c>" gives 28.
// A "<" with no closing ">" comes back as itself (60), followed by each following character.
TEST_F(TextUtilsTest, NextTokenReadsNamesNumbersAndCharacters) {
  const char* cursor = "<STX>A<0x1c><abc";
  std::vector<int32_t> tokens;
  for (int32_t t = NextToken(&cursor); t != -1; t = NextToken(&cursor)) tokens.push_back(t);
  EXPECT_THAT(tokens, ElementsAre(2, 65, 28, 60, 97, 98, 99));

  // Numbers may use other bases, so "<o17>" gives 15. "<toolong>" comes back character by
  // character with no entry. The byte 0xFF comes back as 255, not -1, so it cannot be mistaken for
  // the end.
  cursor = "<XON><XOFF><SP><o17><toolong>\xFF";
  tokens.clear();
  for (int32_t t = NextToken(&cursor); t != -1; t = NextToken(&cursor)) tokens.push_back(t);
  std::vector<int32_t> expected{17, 19, 32, 15};
  for (char c : std::string("<toolong>")) expected.push_back(c);
  expected.push_back(0xFF);
  EXPECT_EQ(tokens, expected);
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Neither a name nor a number: 0, after the number's complaint.
  cursor = "<stx>!";
  // Lowercase "<stx>" is not a name, so it is parsed as a decimal number and logged. It returns 0
  // with the cursor moved past the ">".
  EXPECT_EQ(NextToken(&cursor), 0);
  EXPECT_STREQ(cursor, "!");
  EXPECT_THAT(log_.Texts(), ElementsAre("'stx' is not a number of base: 10."));

  // A null cursor, and a cursor pointing at a null text, both end the walk at once.
  EXPECT_EQ(NextToken(nullptr), -1);
  const char* null_text = nullptr;
  EXPECT_EQ(NextToken(&null_text), -1);
}

// A buffer of 6 holds five characters and the NUL. "hello!" needs 7, so it is refused, and the
// buffer is left as zero bytes because clearing comes before the size check.
TEST_F(TextUtilsTest, NarrowBufferCopies) {
  char buffer[6];
  EXPECT_EQ(AsciiBufToTchar("hello", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "hello");
  // An explicit length copies only that many characters ("hell") and still ends with a NUL.
  EXPECT_EQ(TcharBufToAscii("hello world", 4, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "hell");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  EXPECT_EQ(AsciiBufToTchar("hello!", buffer, sizeof buffer), -1);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
  EXPECT_EQ(TcharBufToAscii("", buffer, sizeof buffer), -1);
  EXPECT_EQ(AsciiBufToTchar("x", buffer, 0), -1);
  EXPECT_THAT(log_.Texts(), ElementsAre("Output buffer of 6 too small for 'hello!'.",
                                        "Null value(s) passed to TcharBufToAscii().",
                                        "Null value(s) passed to AsciiBufToTchar()."));
}

// The narrow side uses the system code page: a character it lacks, here U+0100, becomes "?".
TEST_F(TextUtilsTest, WideConversionsUseTheSystemCodePage) {
  char narrow[8];
  EXPECT_EQ(WcharBufToTchar(L"\u00A3\u20AC\u0100x", narrow, sizeof narrow), 0);
  EXPECT_STREQ(narrow, "\xA3\x80?x");
  wchar_t wide[8];
  EXPECT_EQ(TcharBufToWchar("\xA3\x80z", wide, 8), 0);
  EXPECT_EQ(std::wstring(wide), L"\u00A3\u20ACz");
  EXPECT_EQ(TcharBufToWchar("abcdef", 2, wide, 8), 0);
  EXPECT_EQ(std::wstring(wide), L"ab");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Sizes count the NUL. Three wide slots cannot hold "abc", and eight narrow bytes cannot hold
  // eight characters, so both conversions fail and log the system's error text. An empty wide text
  // is refused before any conversion.
  EXPECT_EQ(TcharBufToWchar("abc", wide, 3), -1);
  EXPECT_EQ(WcharBufToTchar(L"abcdefgh", narrow, sizeof narrow), -1);
  EXPECT_EQ(WcharBufToTchar(L"", narrow, sizeof narrow), -1);
  ASSERT_EQ(log_.Entries().size(), 3u);
  EXPECT_THAT(log_.Entries()[0].text, HasSubstr("MultiByteToWideChar() failed, error text="));
  EXPECT_THAT(log_.Entries()[1].text, HasSubstr("WideCharToMultiByte() failed, error text="));
  EXPECT_EQ(log_.Entries()[2].text, "Null value(s) passed to WcharBufToTchar().");
}

// tcsmemmove handles overlap in both directions. Moving "abcd" two places right in "abcdef" gives
// "ababcd", and moving the four bytes at offset 2 back to the start gives "abcdcd".
TEST_F(TextUtilsTest, MemoryHelpers) {
  char text[] = "abcdef";
  tcsmemmove(text + 2, text, 4);  // forward overlap
  EXPECT_STREQ(text, "ababcd");
  tcsmemmove(text, text + 2, 4);  // backward overlap
  EXPECT_STREQ(text, "abcdcd");
  // A zero count for tcsmemmove does nothing and logs nothing, whereas a zero count for tcsmemset
  // is refused with an entry.
  tcsmemmove(text, text, 0);
  tcsmemcpy(text, "xy", 2);
  EXPECT_STREQ(text, "xycdcd");
  tcsmemset(text, '-', 3);
  EXPECT_STREQ(text, "---dcd");
  auto copy = DuplicateText(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy.get(), "---dcd");
  // An empty text gives null, not a one-byte copy.
  EXPECT_EQ(DuplicateText(""), nullptr);
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // Three refused calls: a zero count for tcsmemset, a null source for tcsmemcpy and a negative
  // count for tcsmemmove. Each writes an entry and leaves the buffer untouched.
  tcsmemset(text, 0, 0);
  tcsmemcpy(text, nullptr, 2);
  tcsmemmove(text, text + 1, -1);
  EXPECT_STREQ(text, "---dcd");
  EXPECT_THAT(log_.Texts(), ElementsAre("Null value(s) passed to tcsmemset().",
                                        "Null value(s) passed to tcsmemcpy().",
                                        "Null value(s) passed to tcsmemmove()."));
}

// The fixed local time and fake clock make the default file name predictable; advancing by 123 ms
// shows the milliseconds in the name as "-123".
TEST_F(TextUtilsTest, LogSettingsDefaultsAndAssignment) {
  testsupport::FixedLocalTime local_time(1797092153);  // 2026-12-12 16:15:53 UTC
  platform::FakeClock& clock = local_time.clock();
  clock.Advance(std::chrono::milliseconds(123));
  TLogSettings first;
  EXPECT_EQ(first.FileName, "default-20261212-161553-123.log");
  EXPECT_EQ(first.Folder, DefaultLogFolder());
  EXPECT_EQ(first.LevelMask, 0xFFFFu);
  EXPECT_EQ(first.Flags, 0u);
  EXPECT_EQ(first.MaximumSize, 1048576);
  EXPECT_EQ(first.DateFormat, "dd-MM-yy HH:mm:ss.mmm");

  // One more millisecond changes the stamped file name, so the two defaults compare unequal until
  // one is assigned to the other.
  clock.Advance(std::chrono::milliseconds(1));
  TLogSettings second;
  EXPECT_NE(first, second);  // stamped at another moment
  second = first;
  EXPECT_EQ(first, second);

  // The copy constructor goes through operator=, so both routes turn a size of 0 or less into the
  // default 1048576.
  for (int32_t size : {0, -5}) {
    TLogSettings odd = first;
    odd.MaximumSize = size;
    TLogSettings assigned;
    assigned = odd;
    EXPECT_EQ(assigned.MaximumSize, 1048576) << size;
    TLogSettings copied(odd);
    EXPECT_EQ(copied.MaximumSize, 1048576) << size;
  }
  // A positive size survives self-assignment unchanged.
  TLogSettings self = first;
  self.MaximumSize = 77;
  self = *&self;
  EXPECT_EQ(self.MaximumSize, 77);
}

}  // namespace
}  // namespace vanticrypt
