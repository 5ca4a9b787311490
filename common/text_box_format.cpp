/*
 * Implements the key filters and amount conversions declared for text boxes. The four box filters
 * share BoxFilter, which lets backspace through, then asks a per-filter predicate and the full-box
 * rule. AlphaNumLen and AllowedCharsBox apply their own checks. ExpFormat and FormatCurrencyDown
 * place the locale's decimal separator. FormatCurrencyUp splits the shortest scientific text of a
 * double into digits and an exponent and rounds on those decimal digits. Each public member runs
 * its body inside OrOnFailure, with 0 or the empty string as the fallback result.
 */
#include "common/text_box_format.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "platform/number_locale.h"

namespace common {
namespace {

constexpr int16_t kPercent = 37;
constexpr int16_t kApostrophe = 39;
constexpr int16_t kDelete = 127;

bool IsDigit(int16_t key) {
  return key >= '0' && key <= '9';
}
bool IsLower(int16_t key) {
  return key >= 'a' && key <= 'z';
}
bool IsUpper(int16_t key) {
  return key >= 'A' && key <= 'Z';
}

// The length rule of the box filters: whether a key other than backspace is
// dropped because the box is full and no selection would be replaced.
bool BoxIsFull(int16_t iSelLength, int16_t iLength, int16_t iMaxLength) {
  // A max of 0 means no limit. With max 5 and length 5 the box is full when nothing is selected;
  // with 2 characters selected the key would replace them, so it passes.
  return iMaxLength != 0 && iLength >= iMaxLength && iSelLength == 0;
}

// One box filter: backspace always, `allowed` keys within the length rule.
template <typename Allowed>
int16_t BoxFilter(int16_t key, int16_t sel_length, int16_t length, int16_t max_length,
                  Allowed allowed) {
  return OrOnFailure<int16_t>(0, [&]() -> int16_t {
    // Backspace is checked first, so it passes even in a full box and whatever the predicate says.
    if (key == TextBoxFormat::kBackspace) return key;
    if (!allowed(key) || BoxIsFull(sel_length, length, max_length)) return 0;
    return key;
  });
}

// `digits` (an amount's decimal digits, no sign) with the separator placed
// before the last `exponent` of them; "" when the separator is unavailable.
std::string PlaceSeparator(std::string digits, int16_t exponent) {
  // "0" and exponent 0 return before the separator is read, which is why FormatCurrencyDown still
  // gives "0" and plain whole numbers when no separator is available.
  if (digits == "0" || exponent == 0) return digits;
  if (exponent > 0 && digits.size() <= static_cast<size_t>(exponent)) {
    // Pads with zeros so at least one digit stands before the separator: "5" with exponent 2
    // becomes "005", then "0" + separator + "05".
    digits.insert(0, static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  }
  const auto separator = platform::DecimalSeparator();
  if (!separator) return {};
  // A negative count of decimals is an invalid call: the neutral result.
  if (exponent < 0) return {};
  // After the padding, whole is at least 1 for a positive exponent: "1234" with exponent 2 splits
  // after two digits into "12" and "34".
  const size_t whole = digits.size() - static_cast<size_t>(exponent);
  return digits.substr(0, whole) + *separator + digits.substr(whole);
}

// `text` without any occurrence of `part`.
std::string RemoveAll(std::string_view text, std::string_view part) {
  std::string out;
  // Each match is skipped whole and the scan resumes after it, so "1.2.3" without "." is "123".
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at, part.size()) == part) {
      at += part.size();
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

}  // namespace

std::string TextBoxFormat::ExpFormat(int16_t iExponent, std::string_view strText, int16_t iKeyAscii,
                                     int16_t iMaxLength) {
  return OrOnFailure(std::string(), [&]() -> std::string {
    const auto separator = platform::DecimalSeparator();
    // With no separator nothing can be placed, so the box text comes back unchanged, before even
    // the length check.
    if (!separator) return std::string(strText);
    // Once the text is full, every key but backspace is blocked, including kPercent and letters:
    // "1.23" in a box of 4 stays as it is.
    if (iMaxLength > 0 && strText.size() >= static_cast<size_t>(iMaxLength) &&
        iKeyAscii != kBackspace) {
      return std::string(strText);
    }
    std::string digits = RemoveAll(strText, *separator);
    // A zero amount, or a text that is no number, starts from nothing.
    if (MervascoString::SafeCDbl(digits) != 0) {
      digits.erase(0, digits.find_first_not_of('0'));
    } else {
      digits.clear();
    }
    if (iKeyAscii == kBackspace || iKeyAscii == kPercent) {
      // Backspace and kPercent both drop the last digit. A non-digit key leaves the digits alone,
      // so the text is only placed again.
      if (!digits.empty()) digits.pop_back();
    } else if (IsDigit(iKeyAscii)) {
      digits.push_back(static_cast<char>(iKeyAscii));
      digits = std::string(TrimSpaces(digits));
    }
    if (iExponent < 0) return {};  // a negative count of decimals: an invalid call
    const size_t length = digits.size();
    const auto exponent = static_cast<size_t>(iExponent);
    // With exponent 2, the digits "512" give "5" + separator + "12"; exponent 0 returns the digits
    // with no separator.
    if (length > exponent) {
      if (exponent == 0) return digits;
      return digits.substr(0, length - exponent) + *separator + digits.substr(length - exponent);
    }
    if (digits.empty()) return "0";
    // Fewer digits than the exponent are zero-filled: "5" with exponent 3 becomes "0" + separator
    // + "00" + "5", and no digits at all give "0".
    return "0" + *separator + std::string(exponent - length, '0') + digits;
  });
}

int16_t TextBoxFormat::NumericBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                                  int16_t iMaxLength) {
  return BoxFilter(iKeyAscii, iSelLength, iLength, iMaxLength, IsDigit);
}

int16_t TextBoxFormat::AlphaBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                                int16_t iMaxLength) {
  return BoxFilter(iKeyAscii, iSelLength, iLength, iMaxLength,
                   [](int16_t key) { return IsLower(key) || IsUpper(key); });
}

int16_t TextBoxFormat::AlphaNumericBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                                       int16_t iMaxLength) {
  return BoxFilter(iKeyAscii, iSelLength, iLength, iMaxLength,
                   [](int16_t key) { return IsDigit(key) || IsLower(key) || IsUpper(key); });
}

int16_t TextBoxFormat::UCAlphaNumericBox(int16_t iKeyAscii, int16_t iSelLength, int16_t iLength,
                                         int16_t iMaxLength) {
  const int16_t key = BoxFilter(iKeyAscii, iSelLength, iLength, iMaxLength,
                                [](int16_t k) { return IsDigit(k) || IsLower(k) || IsUpper(k); });
  // The filter runs first, so a dropped key (0) is not case-mapped; a passed lower-case letter is
  // shifted by the 'a' - 'A' distance.
  return IsLower(key) ? static_cast<int16_t>(key - ('a' - 'A')) : key;
}

int16_t TextBoxFormat::AlphaNumLen(int16_t iKeyAscii, int16_t iLength, int16_t iMaxLength) {
  return OrOnFailure<int16_t>(0, [&]() -> int16_t {
    // These three keys skip both the character check and the length.
    if (iKeyAscii == kBackspace || iKeyAscii == kPercent || iKeyAscii == kApostrophe) {
      return iKeyAscii;
    }
    const bool letter_or_digit = IsDigit(iKeyAscii) || IsLower(iKeyAscii) || IsUpper(iKeyAscii);
    // The comparison is strictly below, so a max of 0 lets no letter or digit through, unlike the
    // box filters, where 0 means no limit.
    return letter_or_digit && iLength < iMaxLength ? iKeyAscii : 0;
  });
}

int16_t TextBoxFormat::AllowedCharsBox(int16_t iKeyAscii, bool bDigits, bool bLowerCase,
                                       bool bUpperCase, bool bOthers, bool bAnyOther,
                                       std::string_view strAllowedChars, int16_t iLength,
                                       int16_t iMaxLength) {
  return OrOnFailure<int16_t>(0, [&]() -> int16_t {
    // Codes below a blank other than backspace, and kDelete, are dropped whatever the flags say,
    // even when strAllowedChars lists them.
    if ((iKeyAscii >= 0 && iKeyAscii < ' ' && iKeyAscii != kBackspace) || iKeyAscii == kDelete) {
      return 0;
    }
    if (iKeyAscii == kBackspace) return iKeyAscii;
    if (IsDigit(iKeyAscii)) return bDigits ? iKeyAscii : 0;
    if (IsLower(iKeyAscii)) return bLowerCase ? iKeyAscii : 0;
    if (IsUpper(iKeyAscii)) return bUpperCase ? iKeyAscii : 0;
    if (!bOthers) return 0;
    // Here a max of 0 means no limit. The digit and letter branches above apply no length rule at
    // all.
    if (bAnyOther) return iLength < iMaxLength || iMaxLength == 0 ? iKeyAscii : 0;
    // A code beyond a byte is no character of the list.
    if (strAllowedChars.empty() || iKeyAscii < 0 || iKeyAscii > 0xFF) return 0;
    // Going through unsigned char makes a code such as 0xE9 match the same byte in strAllowedChars
    // where char is signed.
    const char character = static_cast<char>(static_cast<unsigned char>(iKeyAscii));
    return strAllowedChars.find(character) != std::string_view::npos ? iKeyAscii : 0;
  });
}

int32_t TextBoxFormat::FormatCurrencyUp(double dAmount, int16_t iExponent) {
  return OrOnFailure<int32_t>(0, [&]() -> int32_t {
    if (!std::isfinite(dAmount)) return 0;
    // The amount's decimal value: the shortest text that reads back as it.
    char text[64];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, dAmount, std::chars_format::scientific);
    if (ec != std::errc()) return 0;
    std::string_view s(text, static_cast<size_t>(end - text));
    const bool negative = s.front() == '-';
    if (negative) s.remove_prefix(1);
    const size_t e_at = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e_at)) {
      if (c != '.') digits.push_back(c);
    }
    std::string_view exponent_text = s.substr(e_at + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int decimal_exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                    decimal_exponent);
    // The value in minor units is digits × 10^shift.
    const long shift = decimal_exponent - static_cast<long>(digits.size()) + 1 + iExponent;
    const long whole_length = static_cast<long>(digits.size()) + shift;
    constexpr long kMostDigits = 10;  // of a 32-bit value
    // A negative whole length puts the amount below a tenth of a minor unit, which rounds to 0.
    // More than 10 whole digits cannot fit 32 bits, and that limit also keeps the 64-bit
    // accumulation below from overflowing.
    if (digits == "0" || whole_length < 0) return 0;
    if (whole_length > kMostDigits) return 0;
    std::string whole;
    std::string fraction;
    if (shift >= 0) {
      whole = digits + std::string(static_cast<size_t>(shift), '0');
    } else {
      whole = digits.substr(0, static_cast<size_t>(whole_length));
      fraction = digits.substr(static_cast<size_t>(whole_length));
    }
    int64_t value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    if (!fraction.empty()) {
      const bool beyond_half = fraction.find_first_not_of('0', 1) != std::string::npos;
      // Halves round to even on the decimal digits. A first fraction digit above 5, or 5 with any
      // later nonzero digit, rounds up; an exact 5 rounds up only from an odd value. So 267 + "5"
      // gives 268, and 0.125 with exponent 2 gives 12.
      if (fraction[0] > '5' || (fraction[0] == '5' && (beyond_half || value % 2 == 1))) ++value;
    }
    // The sign is applied after rounding the magnitude, so halves of negative amounts also go to
    // the even neighbour.
    if (negative) value = -value;
    // Ten digits can still exceed 32 bits (21474836.48 with exponent 2 is 2147483648), so the
    // range is checked on the 64-bit value.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      return 0;
    return static_cast<int32_t>(value);
  });
}

std::string TextBoxFormat::FormatCurrencyDown(int32_t lAmount, int16_t iExponent) {
  return OrOnFailure(std::string(), [&]() -> std::string {
    if (lAmount >= 0) return PlaceSeparator(std::to_string(lAmount), iExponent);
    // The magnitude of the lowest 32-bit value does not fit in 32 bits.
    const std::string magnitude = PlaceSeparator(std::to_string(-int64_t{lAmount}), iExponent);
    // An empty magnitude (no separator, or a negative exponent) stays empty rather than becoming
    // "-".
    return magnitude.empty() ? magnitude : "-" + magnitude;
  });
}

}  // namespace common
