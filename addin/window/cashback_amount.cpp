#include "addin/window/cashback_amount.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/trim_spaces.h"
#include "platform/number_locale.h"

namespace ccaddin {
namespace {

// Appends the digits of `digits` to `value`; false when a character is not
// a digit or the value passes the 32-bit range.
bool AddDigits(std::string_view digits, int64_t& value) {
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<int32_t> CashbackMinorUnits(std::string_view text, int32_t entry_type,
                                          int32_t exponent) {
  text = common::TrimSpaces(text);
  if (text.empty()) return 0;
  std::string_view whole = text;
  std::string_view fraction;
  if (entry_type == 1) {
    const std::string separator = platform::DecimalSeparator().value_or(".");
    const size_t at = text.find(separator);
    if (at != std::string_view::npos) {
      whole = text.substr(0, at);
      fraction = text.substr(at + separator.size());
    }
    if (fraction.size() > static_cast<size_t>(std::max(exponent, 0))) return 0;
  }
  if (!AllDigits(whole) || !AllDigits(fraction) || (whole.empty() && fraction.empty())) return 0;
  // Leading zeros never count against the range.
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  int64_t value = 0;
  if (!AddDigits(whole, value)) return std::nullopt;
  if (entry_type == 0) return static_cast<int32_t>(value);
  const int32_t scale = std::max(exponent, 0);
  for (int32_t i = 0; i < scale; ++i) {
    // Nothing more to scale: zero stays zero whatever the exponent.
    if (value == 0 && static_cast<size_t>(i) >= fraction.size()) break;
    const char digit = static_cast<size_t>(i) < fraction.size() ? fraction[i] : '0';
    if (!AddDigits(std::string_view(&digit, 1), value)) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

}  // namespace ccaddin
