// The line primitives of the 40-column receipt text (module ReceiptLines):
// centring, two-column lines, right alignment, word wrapping, card dates and
// amounts. Every receipt block is made of them. Texts are Windows-1252
// bytes and a length is a count of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ccaddin::ReceiptLines {

// The width of a receipt line.
inline constexpr int32_t kWidth = 40;

// With k the width less the text's length, made even by taking 1 from an
// odd k, and h half of |k|: h blanks, the text, h blanks. A text longer than
// the width is framed the same way.
std::string CentreText(std::string_view text, int64_t width = kWidth);

// The left text cut to the width and trimmed of blanks, then the right text
// brought to the columns left over: padded on the left with blanks, or cut
// to its first characters when longer (nothing when no column is left).
std::string JustifyLine(std::string_view left, std::string_view right);

// The text padded on the left with blanks to the width, or its first
// characters when longer.
std::string RightAlign(std::string_view text);

// The words of `text` (runs of non-blank characters) gathered into lines:
// a word joins the line behind one blank while the word, the line and that
// blank take fewer than 39 columns; otherwise the line is given out and the
// word starts the next. The first line therefore begins with a blank, and a
// first word of 38 characters or more gives an empty line first.
std::vector<std::string> WrapText(std::string_view text);

// A YYMM text as MM/YY and a YYMMDD text as DD/MM/YY; any other text as it
// stands.
std::string FormatCardDate(std::string_view text);

// `lAmount` minor units through TextBoxFormat::FormatCurrencyDown; zero as
// "0", "0.0", "0.00" or "0.000" for exponents 0 to 3 and the empty text for
// any other exponent. An exponent outside 16 bits throws
// common::RuntimeFailure (kRuntimeOverflow).
std::string FormatAmount(int32_t lAmount, int32_t lExponent);

// TextBoxFormat::FormatCurrencyDown with a 32-bit exponent: one outside 16
// bits throws common::RuntimeFailure (kRuntimeOverflow).
std::string FormatCurrency(int32_t lAmount, int32_t lExponent);

// Brings the shorter of the two amount texts to the length of the longer
// with blanks on the left, then puts the currency code in front of each.
void PrefixCurrency(std::string_view strCurrencyCode, std::string& strAmount1,
                    std::string& strAmount2);

// The text in upper case as Windows-1252 writes it (the accented letters
// included; "ß" and "µ" have no upper-case letter there and stay).
std::string UpperCase(std::string_view text);

// The text with every occurrence of `from` (not empty), searched from the
// left, replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The text without blanks at either end, or at its start only.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);

// A sum of 32-bit amounts as a 32-bit amount, as Long arithmetic gives it:
// a value outside 32 bits throws common::RuntimeFailure (kRuntimeOverflow).
int32_t CheckedLong(int64_t value);

}  // namespace ccaddin::ReceiptLines
