// A currency amount as the automation runtime keeps it: a 64-bit count of
// ten-thousandths of the major unit, so 12.34 is 123400. Amounts move
// between it and whole minor units (cents, pence) exactly, and between it
// and a Double rounded to the nearest ten-thousandth, halves to the even
// neighbour. A Variant carries one (variant.h), which also reads it from
// text, exactly.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform::automation {

struct Currency {
  // Ten-thousandths in one major unit.
  static constexpr int64_t kScale = 10000;
  // The number of decimal places kept.
  static constexpr int32_t kPlaces = 4;

  int64_t value = 0;

  // `number` major units, rounded to the nearest ten-thousandth with halves
  // to the even neighbour; kOverflow beyond the range or for a Double that
  // is not finite.
  static Result<Currency> FromDouble(double number);
  // `amount` counted in units of 10^-exponent (minor units of a currency
  // with `exponent` decimal places), exactly when exponent is 4 or less,
  // else rounded halves to even; kOverflow beyond the range.
  static Result<Currency> FromMinorUnits(int64_t amount, int32_t exponent);

  // The nearest Double.
  double ToDouble() const;
  // The amount as a whole count of units of 10^-exponent, rounded halves
  // to even, computed exactly; kOverflow beyond 64 bits.
  Result<int64_t> ToMinorUnits(int32_t exponent) const;
  // The runtime's text: the decimal point ".", no trailing zeros in the
  // fraction, none at all for a whole amount ("12.34", "30", "-0.0005").
  std::string ToText() const;

  friend auto operator<=>(const Currency&, const Currency&) = default;
};

}  // namespace platform::automation
