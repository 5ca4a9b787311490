#include "platform/automation/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "platform/path.h"
#include "platform/runtime_errors.h"

namespace platform::automation {
namespace {

Status TypeMismatch() {
  return Failure(kTypeMismatch, kRuntimeTypeMismatch);
}

Status Overflow() {
  return Failure(kOverflow, kRuntimeOverflow);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Digits at the front of `s`, taken off it.
std::string_view TakeDigits(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  const std::string_view digits = s.substr(0, n);
  s.remove_prefix(n);
  return digits;
}

// A number's text taken apart: sign, whole and fraction digits and the
// power of ten of its exponent (saturated far beyond any value).
struct NumberText {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
  int64_t exponent = 0;
};

// Text as a number: blanks around it, a sign, digits with a decimal point,
// an optional exponent. Type mismatch for any other text.
Result<NumberText> SplitNumber(std::string_view text) {
  NumberText number;
  std::string_view s = TrimBlanks(text);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    number.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  number.whole = TakeDigits(s);
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    number.fraction = TakeDigits(s);
  }
  if (number.whole.empty() && number.fraction.empty()) return TypeMismatch();
  if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
    s.remove_prefix(1);
    bool exponent_negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      exponent_negative = s.front() == '-';
      s.remove_prefix(1);
    }
    const std::string_view digits = TakeDigits(s);
    if (digits.empty()) return TypeMismatch();
    // Far beyond any Double either way; the value saturates.
    int64_t exponent = 0;
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000);
    number.exponent = exponent_negative ? -exponent : exponent;
  }
  if (!s.empty()) return TypeMismatch();
  return number;
}

// Text as a Double: Overflow beyond a Double; a value too small for a
// Double reads as 0.
Result<double> ParseNumber(std::string_view text) {
  const Result<NumberText> parts = SplitNumber(text);
  if (!parts.ok()) return parts.status();
  const auto& [negative, whole, fraction, exponent] = *parts;
  std::string plain;
  plain.reserve(whole.size() + fraction.size() + 24);
  plain.append(whole.empty() ? "0" : whole).append(".").append(fraction);
  plain.append("e").append(std::to_string(exponent));
  double value = 0;
  const auto [end, error] =
      std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // The power of ten of the first significant digit tells a value too
    // large from one too small.
    const size_t lead = whole.find_first_not_of('0');
    const int64_t magnitude =
        lead != std::string_view::npos
            ? static_cast<int64_t>(whole.size() - lead) - 1 + exponent
            : -static_cast<int64_t>(fraction.find_first_not_of('0')) - 1 + exponent;
    if (magnitude > 0) return Overflow();
    value = 0;
  } else if (error != std::errc() || end != plain.data() + plain.size()) {
    return TypeMismatch();
  }
  return negative ? -value : value;
}

// Text as Currency, from its decimal digits: exact to the ten-thousandth,
// further places rounded halves to even; Overflow beyond 64 bits.
Result<Currency> ParseCurrency(std::string_view text) {
  const Result<NumberText> parts = SplitNumber(text);
  if (!parts.ok()) return parts.status();
  std::string digits = std::string(parts->whole) + std::string(parts->fraction);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return Currency{};
  // How many of the digits (padded with zeros on the right) count whole
  // ten-thousandths; those after them are rounded away.
  const int64_t kept = static_cast<int64_t>(digits.size()) + parts->exponent -
                       static_cast<int64_t>(parts->fraction.size()) + Currency::kPlaces;
  // The first digit is not 0, so 20 or more digits are at least 10^19.
  if (kept > 19) return Overflow();
  __extension__ using Wide = __int128;
  Wide units = 0;
  for (int64_t i = 0; i < kept; ++i)
    units = units * 10 + (i < static_cast<int64_t>(digits.size()) ? digits[i] - '0' : 0);
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size())) {
    const std::string_view rest = std::string_view(digits).substr(static_cast<size_t>(kept));
    const bool beyond_half = rest.find_first_not_of('0', 1) != std::string_view::npos;
    if (rest.front() > '5' || (rest.front() == '5' && (beyond_half || units % 2 != 0))) ++units;
  }
  if (parts->negative) units = -units;
  if (units < std::numeric_limits<int64_t>::min() || units > std::numeric_limits<int64_t>::max())
    return Overflow();
  return Currency{static_cast<int64_t>(units)};
}

// `value` rounded to the nearest whole number, halves to the even one, when
// that lies in the range of Int.
template <typename Int>
Result<Int> RoundToRange(double value) {
  if (!std::isfinite(value)) return Overflow();
  double rounded = std::floor(value);
  const double rest = value - rounded;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
  if (rounded < std::numeric_limits<Int>::min() || rounded > std::numeric_limits<Int>::max())
    return Overflow();
  return static_cast<Int>(rounded);
}

// The number a Variant stands for, as a Double: Empty 0, True -1, text
// when it is a number.
struct AsNumber {
  Result<double> operator()(std::monostate) const { return 0.0; }
  Result<double> operator()(bool v) const { return v ? -1.0 : 0.0; }
  Result<double> operator()(int16_t v) const { return static_cast<double>(v); }
  Result<double> operator()(int32_t v) const { return static_cast<double>(v); }
  Result<double> operator()(double v) const { return v; }
  Result<double> operator()(const std::string& v) const { return ParseNumber(v); }
  Result<double> operator()(const std::shared_ptr<Dispatch>&) const { return TypeMismatch(); }
  Result<double> operator()(const std::vector<uint8_t>&) const { return TypeMismatch(); }
  Result<double> operator()(Currency v) const { return v.ToDouble(); }
};

// A whole number of type Int: whole numbers directly, others through a
// Double.
template <typename Int, typename Value>
Result<Int> ToWholeNumber(const Value& value) {
  return std::visit(
      [](const auto& v) -> Result<Int> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>) {
          if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
            return Overflow();
          return static_cast<Int>(v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          const Result<int64_t> whole = v.ToMinorUnits(0);
          if (!whole.ok()) return whole.status();
          if (*whole < std::numeric_limits<Int>::min() || *whole > std::numeric_limits<Int>::max())
            return Overflow();
          return static_cast<Int>(*whole);
        } else {
          const Result<double> number = AsNumber{}(v);
          if (!number.ok()) return number.status();
          return RoundToRange<Int>(*number);
        }
      },
      value);
}

// A Double as the runtime writes it: up to 15 significant digits, an
// exponent ("1E+20") when the value is too large or small for plain digits.
std::string DoubleText(double value) {
  if (value == 0) return "0";
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

}  // namespace

Status Failure(int kind, std::string_view text) {
  return Status::PosixError(text, kind);
}

Result<bool> Variant::ToBoolean() const {
  if (const auto* text = std::get_if<std::string>(&value_)) {
    const std::string_view word = TrimBlanks(*text);
    if (EqualsNoCase(word, "True")) return true;
    if (EqualsNoCase(word, "False")) return false;
  }
  const Result<double> number = std::visit(AsNumber{}, value_);
  if (!number.ok()) return number.status();
  return *number != 0;
}

Result<int16_t> Variant::ToInteger() const {
  return ToWholeNumber<int16_t>(value_);
}

Result<int32_t> Variant::ToLong() const {
  return ToWholeNumber<int32_t>(value_);
}

Result<double> Variant::ToDouble() const {
  return std::visit(AsNumber{}, value_);
}

Result<std::string> Variant::ToText() const {
  return std::visit(
      [](const auto& v) -> Result<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return std::string();
        else if constexpr (std::is_same_v<T, bool>)
          return std::string(v ? "True" : "False");
        else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          return DoubleText(v);
        else if constexpr (std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, Currency>)
          return v.ToText();
        else  // an object or a byte array
          return TypeMismatch();
      },
      value_);
}

Result<std::shared_ptr<Dispatch>> Variant::ToObject() const {
  if (const auto* object = std::get_if<std::shared_ptr<Dispatch>>(&value_)) return *object;
  return TypeMismatch();
}

Result<std::vector<uint8_t>> Variant::ToBytes() const {
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value_)) return *bytes;
  return TypeMismatch();
}

Result<Currency> Variant::ToCurrency() const {
  return std::visit(
      [](const auto& v) -> Result<Currency> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return Currency{};
        else if constexpr (std::is_same_v<T, bool>)
          return Currency{v ? -Currency::kScale : 0};
        else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>)
          return Currency{v * Currency::kScale};
        else if constexpr (std::is_same_v<T, double>)
          return Currency::FromDouble(v);
        else if constexpr (std::is_same_v<T, std::string>)
          return ParseCurrency(v);
        else if constexpr (std::is_same_v<T, Currency>)
          return v;
        else
          return TypeMismatch();
      },
      value_);
}

}  // namespace platform::automation
