/*
 * Exercises TString with gtest cases that build strings, call one group of operations and compare
 * the resulting text, the capacity and, where a LogRecorder exists, the ERROR messages logged, in
 * order. Every text check goes through Str, so the stored length is checked along with the bytes.
 * Cases that test misuse create the recorder before any call, often assert it is still empty after
 * the valid calls, and then compare the whole list of messages produced by the bad ones.
 */
#include "crypto_bridge/libcommon/tstring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto_bridge/libcommon/log_recorder_testing.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies exactly GetLength bytes rather than reading up to a NUL, so a wrong length or an embedded
// NUL would show in the comparison.
std::string Str(const TString& s) {
  return std::string(s.GetData(), s.GetLength());
}

// A default string is inline: capacity 2, length 0. GetAt(0) returns the terminator without
// logging. Index 1 and a negative index each log one message and return NUL. GetPointer past the
// end returns an empty text without a log entry, since the list holds only two messages.
TEST(TStringTest, FreshStringAndIndexChecks) {
  LogRecorder log;
  TString s;
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_EQ(s.GetCapacity(), 2u);
  EXPECT_STREQ(s.GetData(), "");
  EXPECT_EQ(s.GetAt(0), '\0');
  EXPECT_THAT(log.Texts(), IsEmpty());  // index 0 of an empty string is not misuse

  EXPECT_EQ(s.GetAt(1), '\0');
  EXPECT_EQ(s[-2], '\0');
  EXPECT_STREQ(s.GetPointer(7), "");
  EXPECT_THAT(log.Texts(), ElementsAre("Attempted to get character at invalid index: 1 (max=0).",
                                       "Attempted to get character at negative index: -2."));
}

// Appending n characters to a fresh string gives a capacity of n + 1 + 2, so "abc" gets 6 and
// still has room for 'd'.
TEST(TStringTest, GrowthFollowsTheCapacityRules) {
  TString three;
  three.Append("abc", 0);
  EXPECT_EQ(three.GetCapacity(), 6u);  // n=3: 3 + 1 + 2
  three.AppendChar('d');
  EXPECT_EQ(three.GetCapacity(), 6u);

  TString chars;
  chars.AppendChar('x');
  EXPECT_EQ(chars.GetCapacity(), 2u);  // still inline
  chars.AppendChar('y');
  // The second character leaves the two-byte inline buffer; 5 matches the same n + 1 + 2 rule for
  // n = 2.
  EXPECT_EQ(chars.GetCapacity(), 5u);
  EXPECT_EQ(Str(chars), "xy");

  TString inserted("abc");
  inserted.Insert(1, 2, '-');
  EXPECT_EQ(Str(inserted), "a--bc");
  EXPECT_EQ(inserted.GetCapacity(), 6u);  // exact: Reserve(5)

  // Emptying keeps the block; sizes only grow.
  inserted.Reset();
  EXPECT_EQ(inserted.GetLength(), 0u);
  EXPECT_EQ(inserted.GetCapacity(), 6u);
  // Reset and Reserve take a character count and add one for the terminator, so Reset(20) gives
  // 21; a smaller Reserve(3) leaves the block alone.
  inserted.Reset(20);
  EXPECT_EQ(inserted.GetCapacity(), 21u);
  inserted.Reserve(3);
  EXPECT_EQ(inserted.GetCapacity(), 21u);
}

// A nonzero maximum cuts the copy, a maximum past the NUL copies only up to the NUL, and a null
// text appends nothing.
TEST(TStringTest, AppendHonoursItsMaximumAndIgnoresNul) {
  struct Case {
    const char* text;
    uint32_t maximum;
    const char* expected;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"abcdef", 0, "abcdef"}, {"abcdef", 10, "abcdef"}, {nullptr, 3, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    TString s;
    s.Append(c.text, c.maximum);
    EXPECT_EQ(Str(s), c.expected) << (c.text ? c.text : "(null)") << " max " << c.maximum;
  }
  TString s("ab");
  s.AppendChar('\0');
  s += "";
  s += static_cast<const char*>(nullptr);
  EXPECT_EQ(s.GetLength(), 2u);
  // PadTo appends until the length reaches its target, 2 to 5 here; a shorter target and a NUL pad
  // character both leave "ab..." unchanged.
  s.PadTo(5, '.');
  s.PadTo(3, '!');  // never shortens
  s.PadTo(8, '\0');
  EXPECT_EQ(Str(s), "ab...");
  EXPECT_EQ(Str(s + "cd"), "ab...cd");
}

// Format replaces the text and reserves 513 bytes even for a one-character result.
TEST(TStringTest, FormatGrowsInSteps) {
  TString s("xyz");
  s.Format("%d", 5);
  EXPECT_EQ(Str(s), "5");
  EXPECT_EQ(s.GetCapacity(), 513u);

  // 2000 characters need 2001 bytes, so growth in 513-byte steps stops at the first total above
  // that.
  TString big;
  const std::string expected(2000, 'q');
  big.Format("%s", expected.c_str());
  EXPECT_EQ(Str(big), expected);
  EXPECT_EQ(big.GetCapacity(), 513u * 4);  // 513, 1026, 1539, 2052

  // Reformat appends the formatted output to the current text instead of replacing it.
  s.Reformat("-%s-", "six");
  EXPECT_EQ(Str(s), "5-six-");

  TString exact;
  exact.Reserve(511);  // 512 bytes: not below the first reserve, so kept
  exact.Format("%s", std::string(600, 'w').c_str());
  // The existing 512-byte block is the starting size; 600 characters need 601 bytes, so one
  // 513-byte step gives 1025.
  EXPECT_EQ(exact.GetCapacity(), 512u + 513);
}

// A null format to Format and an empty format to Reformat each log once and change nothing; "%s"
// with an empty argument is accepted silently, so only two messages appear and "keep" survives.
TEST(TStringTest, FormatRefusesAMissingFormat) {
  LogRecorder log;
  TString s("keep");
  s.Format(nullptr);
  s.Reformat("%s", "");  // an empty output is fine
  const char* empty = "";
  s.Reformat(empty, 0);
  EXPECT_EQ(Str(s), "keep");
  EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to TString::Format().",
                                       "Null value(s) passed to TString::Reformat()."));
}

// Each call reads its argument from s's own buffer, which the same call may regrow; the results
// show every copy is taken from the old bytes.
TEST(TStringTest, ArgumentsThatPointIntoTheStringItself) {
  TString s("abcdefgh");
  s.Append(s);
  EXPECT_EQ(Str(s), "abcdefghabcdefgh");
  // Both arguments are read from the 16-character text, so the second %s yields the four
  // characters starting at index 12.
  s.Reformat("|%s|%s", s.GetData(), s.GetPointer(12));
  EXPECT_EQ(Str(s), "abcdefghabcdefgh|abcdefghabcdefgh|efgh");
  s.Assign(s.GetPointer(17));
  EXPECT_EQ(Str(s), "abcdefghabcdefgh|efgh");
  s = s.GetPointer(17);
  EXPECT_EQ(Str(s), "efgh");
  // Inserting "efgh" at index 1 of "efgh" gives "e" + "efgh" + "fgh".
  s.Insert(1, s.GetData());
  EXPECT_EQ(Str(s), "eefghfgh");
  s.Insert(1, s);
  EXPECT_EQ(Str(s), "eeefghfghefghfgh");
  // Replacing the whole text with "x" counts as a single match.
  s.ChangeOccurrencesOf(s, TString("x"));
  EXPECT_EQ(Str(s), "x");
  s = s;
  EXPECT_EQ(Str(s), "x");
}

// An empty string sorts after any nonempty text and a null right side counts as empty. A nonzero
// count limits how many characters are compared, and bytes compare unsigned, so 0xA3 sorts after
// 'a'.
TEST(TStringTest, CompareOrdersEmptyAfterEverything) {
  struct Case {
    const char* left;
    const char* right;
    uint32_t count;
    int expected;
  } cases[] = {
      {"", "a", 0, 1},       {"a", "", 0, -1},      {"", "", 0, 0},       {"", nullptr, 0, 0},
      {"a", nullptr, 0, -1}, {"abc", "abd", 0, -1}, {"abd", "abc", 0, 1}, {"abc", "abd", 2, 0},
      {"ab", "abc", 0, -1},  {"abc", "ab", 2, 0},   {"\xA3", "a", 0, 1},  {"abc", "abc", 9, 0},
  };
  for (const Case& c : cases) {
    const TString left(c.left);
    EXPECT_EQ(left.Compare(c.right, c.count), c.expected)
        << "'" << c.left << "' vs '" << (c.right ? c.right : "(null)") << "' count " << c.count;
    if (c.right) {
      EXPECT_EQ(left.Compare(TString(c.right), c.count), c.expected) << c.left << " vs " << c.right;
    }
  }
  EXPECT_TRUE(TString() > "zzz");
  EXPECT_TRUE(TString("zzz") < TString());
  EXPECT_TRUE(TString("a") == 'a');
  EXPECT_TRUE(TString("aa") != 'a');
  EXPECT_TRUE(TString("abc") == "abc");
}

// GetIndexOf gives 0 both for a match at index 0 and for no match, and text matches may overlap:
// "aa" occurs in "aaa" at 0 and at 1.
TEST(TStringTest, SearchCountsOverlappingMatches) {
  LogRecorder log;
  EXPECT_EQ(TString("abc").GetIndexOf('a', 1), 0u);
  EXPECT_EQ(TString("xyz").GetIndexOf('a', 1), 0u);
  EXPECT_EQ(TString("abcb").GetIndexOf('b', 2), 3u);
  EXPECT_EQ(TString("abcb").GetIndexOf('b', 3), 0u);
  EXPECT_EQ(TString("aaa").GetIndexOf(TString("aa"), 2), 1u);
  EXPECT_EQ(TString("aaa").GetIndexOf(TString("aa"), 3), 0u);
  EXPECT_EQ(TString("abcb").CountOf('b'), 2u);
  EXPECT_EQ(TString("abcb").CountOf('a'), 1u);
  EXPECT_EQ(TString("abcb").CountOf('z'), 0u);
  EXPECT_TRUE(TString("abc").Contains(TString("bc")));
  EXPECT_FALSE(TString("abc").Contains(TString("cb")));
  EXPECT_TRUE(TString("abc").Contains('\0'));
  EXPECT_TRUE(TString("abc").Starts("ab"));
  EXPECT_FALSE(TString().Starts("a"));
  EXPECT_TRUE(TString("abc").Ends("bc"));
  EXPECT_FALSE(TString("bc").Ends("abc"));
  EXPECT_THAT(log.Texts(), IsEmpty());

  // An n of 0, an empty search text, an empty prefix and a null suffix each log a null-value
  // message and return 0 or false.
  EXPECT_EQ(TString("abc").GetIndexOf('a', 0), 0u);
  EXPECT_EQ(TString("abc").GetIndexOf(TString(), 1), 0u);
  EXPECT_FALSE(TString("abc").Starts(""));
  EXPECT_FALSE(TString("abc").Ends(nullptr));
  EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to TString::GetIndexOf().",
                                       "Null value(s) passed to TString::GetIndexOf().",
                                       "Null value(s) passed to TString::Starts().",
                                       "Null value(s) passed to TString::Ends()."));
}

TEST(TStringTest, ChangeOccurrencesOf) {
  LogRecorder log;
  TString s("12-34-56");
  // Changing a character to NUL cuts the text at the first change, so only one change is counted.
  EXPECT_EQ(s.ChangeOccurrencesOf('-', '\0'), 1u);
  EXPECT_EQ(Str(s), "12");

  s = "aab";
  // The replacement creates a new match, which is changed too: "aab" becomes "ab", then "b".
  EXPECT_EQ(s.ChangeOccurrencesOf(TString("ab"), TString("b")), 2u);
  EXPECT_EQ(Str(s), "b");

  s = "a.b.c.d";
  // A maximum of 2 stops after two changes; 0 means no limit, and an empty replacement deletes
  // each match.
  EXPECT_EQ(s.ChangeOccurrencesOf('.', '/', 2), 2u);
  EXPECT_EQ(Str(s), "a/b/c.d");
  EXPECT_EQ(s.ChangeOccurrencesOf(TString("/"), TString(), 0), 2u);
  EXPECT_EQ(Str(s), "abc.d");
  EXPECT_THAT(log.Texts(), IsEmpty());

  // An identical pair, a replacement that contains the searched text, a NUL source and an empty
  // search text each log once and leave the text unchanged.
  EXPECT_EQ(s.ChangeOccurrencesOf('c', 'c'), 0u);
  EXPECT_EQ(s.ChangeOccurrencesOf(TString("b"), TString("ab")), 0u);
  EXPECT_EQ(s.ChangeOccurrencesOf('\0', 'x'), 0u);
  EXPECT_EQ(s.ChangeOccurrencesOf(TString(), TString("x")), 0u);
  EXPECT_EQ(Str(s), "abc.d");
  EXPECT_THAT(log.Texts(), ElementsAre("From character = to character (c).",
                                       "To string (ab) contains from string (b).",
                                       "Null value(s) passed to TString::ChangeOccurrencesOf().",
                                       "Null value(s) passed to TString::ChangeOccurrencesOf()."));
}

TEST(TStringTest, TrimAndStrip) {
  LogRecorder log;
  TString s(" \tab \r\n");
  s.Trim(TString::TrimBoth);
  EXPECT_EQ(Str(s), "ab \r\n");  // the line feed ends the text, so nothing goes at the end

  s = "  ab\t ";
  s.Trim(TString::TrimEnd);
  EXPECT_EQ(Str(s), "  ab");
  // Side 0 trims nothing.
  s.Trim(0);
  EXPECT_EQ(Str(s), "  ab");
  s.Trim(TString::TrimStart);
  EXPECT_EQ(Str(s), "ab");

  s = "xxabxx";
  s.Trim('x', TString::TrimBoth);
  EXPECT_EQ(Str(s), "ab");
  s = "-=a-=b=";
  // Characters from the set are removed from each side until one outside the set; inner ones stay.
  // An empty set logs a null-value message.
  s.Trim("=-", TString::TrimBoth);
  EXPECT_EQ(Str(s), "a-=b");
  s.Trim("", TString::TrimBoth);

  s = "a--b--c-";
  // Strip removes every occurrence of the text anywhere, so the lone trailing '-' stays until the
  // single character is stripped.
  s.Strip("--");
  EXPECT_EQ(Str(s), "abc-");
  s.Strip('-');
  EXPECT_EQ(Str(s), "abc");
  s.Strip(nullptr);
  EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to TString::Trim().",
                                       "Null value(s) passed to TString::Strip()."));
}

TEST(TStringTest, SkipDeleteInsertWipeAtTheEdges) {
  LogRecorder log;
  TString s("abc");
  // Skipping more than remains logs and empties the text. The two-argument form logs and cuts at
  // the end when the count overruns, and logs with no change when the position is past the end.
  s.Skip(10);
  EXPECT_EQ(Str(s), "");

  s = "abcdef";
  s.Skip(1, 2);
  EXPECT_EQ(Str(s), "adef");
  s.Skip(2, 10);
  EXPECT_EQ(Str(s), "ad");
  s.Skip(5, 1);
  EXPECT_EQ(Str(s), "ad");

  s = "abc";
  // Delete clips an oversized count without logging, and a position past the end does nothing.
  s.Delete(1, TString::kAll);
  EXPECT_EQ(Str(s), "a");
  s = "abcdef";
  s.Delete(1, 2).Delete(9, 1);
  EXPECT_EQ(Str(s), "adef");
  s.RemoveLastChar();
  EXPECT_EQ(Str(s), "ade");

  // Inserting at a position equal to the length does nothing and logs nothing, and an empty text
  // inserts nothing.
  s.Insert(3, "xy");
  s.Insert(3, 2, 'z');
  EXPECT_EQ(Str(s), "ade");
  s.Insert(0, "<").Insert(1, TString());
  EXPECT_EQ(Str(s), "<ade");

  s = "abc";
  // Wipe logs only for an index past the length. SetAt at the length appends, past it is ignored
  // silently, and a NUL cuts the text there.
  s.Wipe(4);
  EXPECT_EQ(Str(s), "abc");
  s.Wipe(3);
  EXPECT_EQ(Str(s), "abc");
  s.SetAt(3, 'd');
  s.SetAt(9, 'e');
  s.SetAt(0, 'A');
  EXPECT_EQ(Str(s), "Abcd");
  s.SetAt(2, '\0');
  EXPECT_EQ(Str(s), "Ab");

  EXPECT_THAT(log.Texts(), ElementsAre("Can't skip more bytes than are available.",
                                       "Can't skip more bytes than are available.",
                                       "Can't skip more bytes than are available.",
                                       "Invalid Wipe() index (UsedLength=3, wipe index=4)."));
}

// A field holding a comma or a quote is wrapped in quotes with each inner quote doubled. A field
// already wrapped in quotes is kept, but a lone quote is escaped to four quote characters. The
// comma follows the field.
TEST(TStringTest, AppendCsvFieldQuotesWhenNeeded) {
  struct Case {
    const char* field;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"already, quoted\"", "\"already, quoted\""},
      {"\"", "\"\"\"\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    for (bool comma : {false, true}) {
      TString s;
      s.AppendCsvField(TString(c.field), comma);
      EXPECT_EQ(Str(s), std::string(c.expected) + (comma ? "," : "")) << c.field;
    }
  }
}

// Quotes come off only when the text is at least three characters long, starts and ends with a
// quote, and its second and second-to-last characters are not quotes.
TEST(TStringTest, RemoveEnclosingQuotes) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\"ab\"", "ab"},         {"\"a\"", "a"},   {"\"\"", "\"\""}, {"\"\"ab\"", "\"\"ab\""},
      {"\"ab\"\"", "\"ab\"\""}, {"ab\"", "ab\""}, {"\"ab", "\"ab"},
  };
  for (const Case& c : cases) {
    TString s(c.text);
    s.RemoveEnclosingQuotes();
    EXPECT_EQ(Str(s), c.expected) << c.text;
  }
}

TEST(TStringTest, HexConversions) {
  LogRecorder log;
  TString hex;
  // Each byte becomes two uppercase hex digits.
  TString("AZ").GetHexString(hex);
  EXPECT_EQ(Str(hex), "415A");

  TString s;
  // The log shows the input from the bad pair on; that pair yields a 0 byte, which is dropped, and
  // the pair after it still converts.
  s.BuildFromHexString(TString("414g42"));
  EXPECT_EQ(Str(s), "AB");  // the bad pair gives a 0, which a text drops
  // Lowercase digits are accepted and the trailing odd digit is ignored.
  s.SetFromHexString(TString("6a6B6"));
  EXPECT_EQ(Str(s), "jk");
  s.BuildFromHexString(TString());
  EXPECT_EQ(Str(s), "jk");
  // Writing the hex form into the string itself still reads the old bytes.
  s.GetHexString(s);
  EXPECT_EQ(Str(s), "6A6B");
  EXPECT_THAT(log.Texts(), ElementsAre("'4g42' is not a number of base: 16.",
                                       "Null value(s) passed to TString::BuildFromHexString()."));
}

TEST(TStringTest, LinesDigitsNumbersAndCase) {
  TString text("first\r\n\r\nsecond\nthird");
  TString line;
  // The line is taken up to the first break; the CR LF and the blank line after it are removed,
  // and the last calls leave the final unterminated line in line and the text empty.
  text.ExtractLine(line);
  EXPECT_EQ(Str(line), "first");
  EXPECT_EQ(Str(text), "second\nthird");
  text.ExtractLine(line);
  text.ExtractLine(line);
  EXPECT_EQ(Str(line), "third");
  EXPECT_EQ(Str(text), "");

  TString mixed("a1b2 c3");
  mixed.GetDigits(line);
  EXPECT_EQ(Str(line), "123");
  // Parsing starts at the given position and accepts a leading minus; a position past the end
  // gives 0.
  EXPECT_EQ(TString("x-42").GetInt(1), -42);
  EXPECT_DOUBLE_EQ(TString("v=2.5").GetDouble(2), 2.5);
  EXPECT_EQ(TString("x").GetInt(9), 0);

  TString word("MiXed\xE9");
  // Case changes touch only ASCII letters and return the string, so the calls chain.
  EXPECT_EQ(Str(word.ToUpper()), "MIXED\xE9");
  EXPECT_EQ(Str(word.ToLower()), "mixed\xE9");
  word.Reverse();
  EXPECT_EQ(Str(word),
            "\xE9"
            "dexim");
  // Masking each byte to 7 bits turns 0xE9 into 0x69, an 'i'.
  word.ClearHighBits();
  EXPECT_EQ(Str(word), "idexim");
}

}  // namespace
}  // namespace vanticrypt
