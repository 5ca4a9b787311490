/*
 * Converts decimal text to numbers in two steps. ParseDecimal splits the trimmed text into a sign,
 * the whole digits and the fraction digits, and RoundToRange or from_chars then turns those parts
 * into a value. The integer forms round halves to even on the digit text itself and reject
 * anything outside the target type's range. The Safe forms turn each failure into 0, while
 * CheckedCLng and IsDecimalNumber let a caller see the failure.
 */
#include "common/mervasco_string.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace common::MervascoString {

namespace {

struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits before the point, maybe empty
  std::string_view fraction;  // digits after the point, maybe empty
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Takes the leading run of digits off `s`, advancing `s` past it, and returns that run, which may
// be empty.
std::string_view Digits(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  std::string_view d = s.substr(0, n);
  s.remove_prefix(n);
  return d;
}

std::optional<Decimal> ParseDecimal(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  Decimal d;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    d.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  d.whole = Digits(s);
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    d.fraction = Digits(s);
  }
  // Rejects leftover text such as "12abc" or "1e3", and text with no digits at all such as "-" or
  // "."; "7." and ".75" pass.
  if (!s.empty() || (d.whole.empty() && d.fraction.empty())) return std::nullopt;
  return d;
}

// The decimal rounded to a whole number, halves to even, or nothing when it
// lies outside [lo, hi]. Works on the digits, so no binary rounding creeps in.
std::optional<int64_t> RoundToRange(const Decimal& d, int64_t lo, int64_t hi) {
  std::string_view whole = d.whole;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > 12) return std::nullopt;  // far beyond any 32-bit value
  int64_t value = 0;
  for (char c : whole) value = value * 10 + (c - '0');

  std::string_view frac = d.fraction;
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  // Trailing zeros were dropped, so "2.50" is an exact half. Above a half ("2.50001") rounds up,
  // and exactly "5" rounds up only an odd value: 2.5 stays 2, while 3.5 becomes 4.
  if (!frac.empty()) {
    if (frac.front() > '5' || (frac.front() == '5' && frac.size() > 1)) {
      ++value;
    } else if (frac == "5" && value % 2 != 0) {
      ++value;
    }
  }
  // Negated after rounding, so -2.5 rounds like 2.5 to -2, and -2147483648.5 lands on the 32-bit
  // minimum.
  if (d.negative) value = -value;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

template <typename Int>
std::optional<Int> CheckedInteger(std::string_view text) {
  auto d = ParseDecimal(text);
  if (!d) return std::nullopt;
  auto v = RoundToRange(*d, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max());
  if (!v) return std::nullopt;
  return static_cast<Int>(*v);
}

}  // namespace

int32_t SafeCLng(std::string_view text) {
  return CheckedInteger<int32_t>(text).value_or(0);
}

std::optional<int32_t> CheckedCLng(std::string_view text) {
  return CheckedInteger<int32_t>(text);
}

bool IsDecimalNumber(std::string_view text) {
  return ParseDecimal(text).has_value();
}

int16_t SafeCInt(std::string_view text) {
  return CheckedInteger<int16_t>(text).value_or(0);
}

double SafeCDbl(std::string_view text) {
  auto d = ParseDecimal(text);
  if (!d) return 0;
  // Rebuilt from the parsed parts as sign, digits and point only, so no blanks or '+' reach
  // from_chars.
  std::string plain;
  plain.reserve(d->whole.size() + d->fraction.size() + 3);
  if (d->negative) plain += '-';
  plain.append(d->whole.empty() ? "0" : d->whole);
  if (!d->fraction.empty()) plain.append(".").append(d->fraction);
  double value = 0;
  auto [end, ec] =
      std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
  // A value beyond a double, such as "1" followed by 400 zeros, or any unread character gives 0.
  if (ec != std::errc() || end != plain.data() + plain.size()) return 0;
  return value;
}

}  // namespace common::MervascoString
