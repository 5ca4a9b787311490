// Key filters and amount formats of the text boxes of every window.
//
// A key filter takes the character code of a key pressed in a box (8 is
// backspace, 13 Enter; characters are Windows-1252 bytes) and returns the
// code to let through, possibly changed, or 0 to drop the key. The amount
// formats convert between minor units and decimal text with the currency's
// exponent. The class has no state; a window may hold an instance or call
// the members directly. No member throws: an unexpected failure inside gives
// the neutral result (0 or the empty text).
//
// Only ExpFormat and FormatCurrencyDown read the decimal separator
// (platform::DecimalSeparator(), the number separator of the locale), afresh
// on every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

class TextBoxFormat {
 public:
  static constexpr int16_t kBackspace = 8;
  static constexpr int16_t kEnter = 13;

  // The KeyPress step of an amount box that holds decimal text: digits
  // shift in from the right behind an automatic separator placed before the
  // last `iExponent` digits; 8 (and 37) removes the last digit; any other key
  // only formats the text again. `iMaxLength` above 0 stops digits once the
  // text has that many characters. The caller puts the result into the box
  // and drops the key. With the separator unavailable the text comes back
  // as it is.
  static std::string ExpFormat(int16_t iExponent, std::string_view strText, int16_t iKeyAscii,
                               int16_t iMaxLength);

  // The length rule of the next four: a key other than backspace is dropped
  // when `iMaxLength` is not 0, `iLength` has reached it and nothing is
  // selected (`iSelLength` 0: a selection is replaced by the key).
  // Digits and backspace.
  static int16_t NumericBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                            int16_t iMaxLength);
  // Letters and backspace.
  static int16_t AlphaBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                          int16_t iMaxLength);
  // Letters, digits and backspace.
  static int16_t AlphaNumericBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                                 int16_t iMaxLength);
  // Upper-case letters, digits and backspace; a lower-case letter becomes
  // its upper-case one.
  static int16_t UCAlphaNumericBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                                   int16_t iMaxLength);
  // Backspace, 37 and 39 always; letters and digits only while `iLength` is
  // below `iMaxLength` (a maximum of 0 lets none through).
  static int16_t AlphaNumLen(int16_t iKeyAscii, int16_t iLength, int16_t iMaxLength);
  // Control codes are dropped and backspace kept; digits, lower-case and
  // upper-case letters as their flags say, with no length rule; any other
  // character only with `bOthers`: then any one within the length rule
  // (`bAnyOther`), or those in `strAllowedChars` (exact bytes).
  static int16_t AllowedCharsBox(int16_t iKeyAscii, bool bDigits, bool bLowerCase, bool bUpperCase,
                                 bool bOthers, bool bAnyOther, std::string_view strAllowedChars,
                                 int16_t iLength, int16_t iMaxLength);

  // `dAmount` × 10^`iExponent` in minor units, to the nearest whole number
  // with an exact half to the even one, decided on the amount's decimal
  // value (its shortest text that reads back as the same double): 2.675 with
  // exponent 2 is 268. A result outside the 32-bit range, and an amount
  // that is not finite, give 0.
  static int32_t FormatCurrencyUp(double dAmount, int16_t iExponent);
  // `lAmount` minor units as decimal text: 1234 with exponent 2 is "12.34",
  // 5 is "0.05"; 0 is "0" and exponent 0 the plain number whatever the
  // separator. A negative amount is "-" and the text of its magnitude
  // (-5 is "-0.05"). "" when the separator is unavailable.
  static std::string FormatCurrencyDown(int32_t lAmount, int16_t iExponent);
};

}  // namespace common
