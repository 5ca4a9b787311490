/*
 * Tests the text box formats table by table. ExpFormat and FormatCurrencyDown run once with "."
 * and once with "," as the decimal separator. Their tables are written with ".", and With swaps it
 * for the current one before each comparison. ExpFormat is fed key by key, each result becoming
 * the text for the next key, as a box would use it. FormatCurrencyUp, the box filters, AlphaNumLen
 * and AllowedCharsBox have separator-free tables. Separate tests cover an unavailable separator
 * and a separator changed between calls. Each row carries a reason printed when it fails.
 */
#include "common/text_box_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/number_locale.h"

namespace common {
namespace {

using T = TextBoxFormat;

// `text` as the locale with `separator` writes it: the tables below are
// written with ".".
std::string With(std::string text, char separator) {
  for (char& c : text) {
    // Every "." becomes the separator, so a table text must not use "." for anything else.
    if (c == '.') c = separator;
  }
  return text;
}

// One amount box typed into: the text after each key.
struct Typing {
  // Count of decimals passed with every key of the case; -1 checks the invalid call.
  int16_t exponent;
  // Box limit passed with each key; 0 is no limit.
  int16_t max_length;
  // Box text before the first key, written with ".".
  const char* start;
  // Keys typed in order; `after` needs one expected text for each of them.
  std::vector<int16_t> keys;
  std::vector<const char*> after;
  // Printed on failure together with the index of the key.
  const char* why;
};

const std::vector<Typing>& TypingCases() {
  // Built once and shared by both separator instances of the parametrized suite.
  static const std::vector<Typing> cases = {
      {2,
       12,
       "",
       {'5', '1', '2', 8, 8, 8},
       {"0.05", "0.51", "5.12", "0.51", "0.05", "0"},
       "digits shift in from the right; backspace shifts them out"},
      {2,
       10,
       "",
       {'1', '2', '3', 8, 8, 8, 8},
       {"0.01", "0.12", "1.23", "0.12", "0.01", "0", "0"},
       "backspace on an empty amount stays 0"},
      {3,
       10,
       "",
       {'1', '2', '3', '4', 8},
       {"0.001", "0.012", "0.123", "1.234", "0.123"},
       "three decimals"},
      {3, 0, "", {'7'}, {"0.007"}, "zeros fill up to the exponent"},
      {0, 0, "12", {'3'}, {"123"}, "exponent 0 has no separator"},
      {0, 0, "", {8, '0'}, {"0", "0"}, "exponent 0 and nothing typed"},
      {2, 0, "12.34", {'A'}, {"12.34"}, "a letter only formats again"},
      {2, 0, "1.23", {37}, {"0.12"}, "37 acts as backspace"},
      {2,
       4,
       "1.23",
       {'5', 37, 8},
       {"1.23", "1.23", "0.12"},
       "a full box takes no digit and no 37, only backspace"},
      {2, 10, "1234567.89", {'1', 8}, {"1234567.89", "123456.78"}, "ten characters is full"},
      {2, 0, "abc", {'5'}, {"0.05"}, "a text that is no number starts from nothing"},
      {2, 0, "0.00", {'5'}, {"0.05"}, "so does a zero amount"},
      {2, 0, "0012.5", {'0'}, {"12.50"}, "leading zeros go, the text is placed again"},
      {-1, 0, "12", {'3'}, {""}, "a negative exponent is an invalid call"},
  };
  return cases;
}

class TextBoxFormatBySeparator : public testing::TestWithParam<char> {
 protected:
  // The member sets the parameter as the separator the formats read while the fixture lives, so
  // each call in a test sees it.
  TextBoxFormatBySeparator() : separator_(std::string(1, GetParam())) {}
  // Converts a table text written with "." to this instance's separator.
  std::string With(const char* text) const { return common::With(text, GetParam()); }

 private:
  platform::ScopedDecimalSeparator separator_;
};

TEST_P(TextBoxFormatBySeparator, ExpFormatKeyByKey) {
  for (const Typing& c : TypingCases()) {
    std::string text = With(c.start);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Each result feeds the next key, so one wrong step also spoils the later ones; the key
      // index in the message points to the first.
      text = T::ExpFormat(c.exponent, text, c.keys[i], c.max_length);
      EXPECT_EQ(text, With(c.after[i])) << c.why << ", key " << i;
    }
  }
}

TEST_P(TextBoxFormatBySeparator, FormatCurrencyDown) {
  // The extremes check that the highest amount keeps all ten digits and that the lowest is negated
  // without overflow.
  const int32_t lowest = std::numeric_limits<int32_t>::min();
  const int32_t highest = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t amount;
    int16_t exponent;
    const char* expected;
    const char* why;
  } cases[] = {
      {5, 2, "0.05", "zeros in front"},
      {1234, 2, "12.34", "two decimals"},
      {100, 2, "1.00", "trailing zeros stay"},
      {5, 3, "0.005", "three decimals"},
      {0, 2, "0", "zero has no decimals"},
      {1234, 0, "1234", "exponent 0"},
      {-500, 2, "-5.00", "a negative amount with more digits than decimals"},
      {-50, 2, "-0.50", "the sign before the text of the magnitude"},
      {-5, 2, "-0.05", "the sign before the text of the magnitude"},
      {-5, 0, "-5", "a negative whole number"},
      {highest, 2, "21474836.47", "the highest amount"},
      {lowest, 2, "-21474836.48", "the lowest amount does not overflow"},
      {5, -1, "", "a negative exponent is an invalid call"},
  };
  // Texts without ".", such as "" and "0", pass through With unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(T::FormatCurrencyDown(c.amount, c.exponent), With(c.expected)) << c.why;
  }
}

// Names the instances Point and Comma, so a failure shows which separator was in force.
INSTANTIATE_TEST_SUITE_P(PointAndComma, TextBoxFormatBySeparator, testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

TEST(TextBoxFormat, WithoutASeparator) {
  // With nullopt no separator is available: ExpFormat returns its text, and FormatCurrencyDown
  // formats only the cases that need no separator.
  platform::ScopedDecimalSeparator unavailable(std::nullopt);
  EXPECT_EQ(T::ExpFormat(2, "1.23", '4', 0), "1.23") << "the text comes back as it is";
  EXPECT_EQ(T::ExpFormat(2, "", '4', 0), "");
  EXPECT_EQ(T::FormatCurrencyDown(5, 2), "") << "nothing to place";
  // 0 and exponent 0 return before the separator is read, so they still format.
  EXPECT_EQ(T::FormatCurrencyDown(0, 2), "0") << "zero needs no separator";
  EXPECT_EQ(T::FormatCurrencyDown(-1234, 0), "-1234") << "nor does exponent 0";
}

TEST(TextBoxFormat, ExpFormatReadsTheSeparatorOfEachCall) {
  std::string text;
  {
    platform::ScopedDecimalSeparator comma(",");
    // Two keys under the comma build "0,12"; the scope ends before the next call.
    text = T::ExpFormat(2, "", '1', 0);
    text = T::ExpFormat(2, text, '2', 0);
    EXPECT_EQ(text, "0,12");
  }
  // A second object, made after the first is destroyed. The next call must see ".", not a comma
  // kept from before.
  platform::ScopedDecimalSeparator point(".");
  // "0,12" is no number where the separator is ".": the box starts again.
  EXPECT_EQ(T::ExpFormat(2, text, '3', 0), "0.03");
}

// 2.675 needs the decimal digits: as a binary product it falls just below 267.5 and would round to
// 267. 21474836.48 is one past the highest value. Thirty million reaches exactly ten digits and is
// stopped by the 32-bit range check. 1 with exponent 32767 and 1e300 exceed the ten-digit limit,
// and 1e-300 gives a negative whole length.
TEST(TextBoxFormat, FormatCurrencyUp) {
  // NaN and the infinities exercise the isfinite guard, which returns before to_chars is reached.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double amount;
    int16_t exponent;
    int32_t expected;
    const char* why;
  } cases[] = {
      {0.57, 2, 57, "0.57 is 56.99999... as a binary product"},
      {0.125, 2, 12, "a half goes to the even neighbour"},
      {0.375, 2, 38, "a half goes to the even neighbour"},
      {2.675, 2, 268, "decided on the decimal value, not on 2.67499999..."},
      {1.005, 2, 100, "decided on the decimal value, not on 1.00499999..."},
      {-0.125, 2, -12, "halves of negative amounts alike"},
      {12.5, 0, 12, "exponent 0"},
      {13.5, 0, 14, "exponent 0"},
      {25, -1, 2, "a negative exponent divides"},
      {0.004, 2, 0, "below half a minor unit"},
      {21474836.47, 2, 2147483647, "the highest amount"},
      {-21474836.48, 2, std::numeric_limits<int32_t>::min(), "the lowest amount"},
      {21474836.48, 2, 0, "beyond the range"},
      {30000000, 2, 0, "thirty million is beyond the range"},
      {1, 32767, 0, "a huge exponent"},
      {1e300, 2, 0, "a huge amount"},
      {1e-300, 2, 0, "a tiny amount"},
      {0.0, 2, 0, "zero"},
      {nan, 2, 0, "not a number"},
      {inf, 2, 0, "not finite"},
      {-inf, 0, 0, "not finite"},
  };
  // The amount is printed too, so a failing row is identified even where reasons repeat.
  for (const Case& c : cases) {
    EXPECT_EQ(T::FormatCurrencyUp(c.amount, c.exponent), c.expected) << c.amount << ": " << c.why;
  }
}

// The four filters share one function pointer type, so each row names its filter. The length rule
// is checked with full, nearly full and selected boxes.
TEST(TextBoxFormat, BoxFilters) {
  using Filter = int16_t (*)(int16_t, int16_t, int16_t, int16_t);
  struct Case {
    Filter filter;
    int16_t key, sel_length, length, max_length, expected;
    const char* why;
  } cases[] = {
      {T::NumericBox, 'A', 0, 0, 0, 0, "a letter is no digit"},
      {T::NumericBox, '7', 0, 0, 0, '7', "a digit with no limit"},
      {T::NumericBox, 8, 0, 5, 5, 8, "backspace in a full box"},
      {T::NumericBox, '1', 0, 5, 5, 0, "a full box"},
      {T::NumericBox, '1', 2, 5, 5, '1', "a selection is replaced"},
      {T::NumericBox, '1', 0, 4, 5, '1', "room for one more"},
      {T::NumericBox, 13, 0, 0, 0, 0, "Enter"},
      {T::NumericBox, '.', 0, 0, 0, 0, "a point"},
      {T::AlphaBox, 'z', 0, 0, 0, 'z', "a lower-case letter"},
      {T::AlphaBox, 'Q', 0, 0, 0, 'Q', "an upper-case letter"},
      {T::AlphaBox, '5', 0, 0, 0, 0, "a digit is no letter"},
      {T::AlphaBox, 'a', 0, 3, 3, 0, "a full box"},
      {T::AlphaNumericBox, '5', 0, 0, 0, '5', "a digit"},
      {T::AlphaNumericBox, 'b', 0, 0, 0, 'b', "a letter"},
      {T::AlphaNumericBox, ' ', 0, 0, 0, 0, "a blank"},
      {T::AlphaNumericBox, 0xE9, 0, 0, 0, 0, "an accented letter is not in the ranges"},
      {T::UCAlphaNumericBox, 'a', 0, 0, 0, 'A', "lower case becomes upper case"},
      {T::UCAlphaNumericBox, 'z', 0, 0, 0, 'Z', "lower case becomes upper case"},
      {T::UCAlphaNumericBox, 'a', 0, 2, 2, 0, "a full box"},
      {T::UCAlphaNumericBox, 'a', 1, 2, 2, 'A', "a selection is replaced"},
      {T::UCAlphaNumericBox, '-', 0, 0, 0, 0, "a hyphen"},
      {T::UCAlphaNumericBox, 8, 0, 2, 2, 8, "backspace"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter(c.key, c.sel_length, c.length, c.max_length), c.expected) << c.why;
  }
}

// Unlike the box filters, a maximum of 0 blocks letters, and 37, 39 and backspace pass even when
// the length is far over the maximum.
TEST(TextBoxFormat, AlphaNumLen) {
  struct Case {
    int16_t key, length, max_length, expected;
    const char* why;
  } cases[] = {
      {'A', 0, 0, 0, "a maximum of 0 lets no letter through"},
      {'A', 2, 3, 'A', "below the maximum"},
      {'7', 3, 3, 0, "at the maximum"},
      {37, 9, 3, 37, "37 always"},
      {39, 9, 3, 39, "39 always"},
      {8, 9, 3, 8, "backspace always"},
      {'-', 0, 5, 0, "nothing else"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T::AlphaNumLen(c.key, c.length, c.max_length), c.expected) << c.why;
  }
}

// The rows walk the branches in order: the list, each flag, backspace, control codes and 127 even
// when listed, exact bytes above 127, the length rule of any other character, and a code beyond a
// byte.
TEST(TextBoxFormat, AllowedCharsBox) {
  struct Case {
    int16_t key;
    bool digits, lower, upper, others, any_other;
    const char* allowed;
    int16_t length, max_length, expected;
    const char* why;
  } cases[] = {
      {'-', true, true, true, true, false, "-/", 0, 0, '-', "in the list"},
      {'/', true, true, true, true, false, "-/", 0, 0, '/', "in the list"},
      {'*', true, true, true, true, false, "-/", 0, 0, 0, "not in the list"},
      {'-', true, true, true, true, false, "", 0, 0, 0, "an empty list lets no other through"},
      {'a', true, true, true, true, false, "", 9, 1, 'a', "letters have no length rule"},
      {'a', true, false, true, true, false, "a", 0, 0, 0, "lower case off, list or not"},
      {'A', true, true, false, true, false, "", 0, 0, 0, "upper case off"},
      {'5', false, true, true, true, true, "", 0, 0, 0, "digits off"},
      {'-', true, true, true, false, true, "-", 0, 0, 0, "others off"},
      {8, false, false, false, false, false, "", 0, 0, 8, "backspace"},
      {1, true, true, true, true, true, "\x01", 0, 0, 0, "a control code"},
      {13, true, true, true, true, true, "", 0, 0, 0, "Enter"},
      {9, true, true, true, true, true, "", 0, 0, 0, "Tab"},
      {127, true, true, true, true, true, "\x7F", 0, 0, 0, "127"},
      {0xE9, true, true, true, true, false, "\xE9", 0, 0, 0xE9, "\"\xE9\" in the list"},
      {0xE9, true, true, true, true, false, "e", 0, 0, 0, "an exact comparison"},
      {0xE9, true, true, true, true, true, "", 4, 5, 0xE9, "any other below the maximum"},
      {0xE9, true, true, true, true, true, "", 5, 5, 0, "any other at the maximum"},
      {0xE9, true, true, true, true, true, "", 50, 0, 0xE9, "any other with no maximum"},
      {0x1E9, true, true, true, true, false, "\xE9", 0, 0, 0, "a code beyond a byte"},
  };
  for (const Case& c : cases) {
    // c.allowed becomes a string_view up to its terminator, so "" is the empty list.
    EXPECT_EQ(T::AllowedCharsBox(c.key, c.digits, c.lower, c.upper, c.others, c.any_other,
                                 c.allowed, c.length, c.max_length),
              c.expected)
        << c.why;
  }
}

}  // namespace
}  // namespace common
