/*
 * Converts Currency's ten-thousandth count to and from Doubles, scaled whole numbers and text.
 * Scaling by a power of ten uses a 128-bit intermediate, so products and remainders are exact
 * before the range check. Both the integer and the Double paths round halves to the even
 * neighbour.
 */
#include "platform/automation/currency.h"

#include <cmath>
#include <cstdio>

#include "platform/automation/variant.h"
#include "platform/runtime_errors.h"

namespace platform::automation {
namespace {

// 128 bits hold any int64 times 10^18 (below 2^123) and 10^19, the largest divisor reached.
__extension__ using Wide = __int128;

Status Overflow() {
  return Failure(kOverflow, kRuntimeOverflow);
}

// `value` × 10^shift, rounded to a whole number with halves to the even
// neighbour, in exact arithmetic.
Result<int64_t> ScaleByPowerOfTen(int64_t value, int32_t shift) {
  if (value == 0) return int64_t{0};
  // |value| < 10^19, so a division by 10^20 or more leaves less than a half.
  if (shift <= -20) return int64_t{0};
  // A nonzero value times 10^19 is at least 10^19, which is past INT64_MAX.
  if (shift > 18) return Overflow();
  Wide power = 1;
  for (int32_t i = 0; i < (shift < 0 ? -shift : shift); ++i) power *= 10;
  Wide scaled = 0;
  if (shift >= 0) {
    scaled = static_cast<Wide>(value) * power;
  } else {
    scaled = static_cast<Wide>(value) / power;
    const Wide rest = static_cast<Wide>(value) % power;
    const Wide twice = 2 * (rest < 0 ? -rest : rest);
    // For example, 15 at shift -1 gives 1 rest 5. Twice the rest equals the power and 1 is odd, so
    // the result is 2. Likewise 25 gives 2 rest 5 and stays 2.
    if (twice > power || (twice == power && scaled % 2 != 0)) scaled += value < 0 ? -1 : 1;
  }
  if (scaled < INT64_MIN || scaled > INT64_MAX) return Overflow();
  return static_cast<int64_t>(scaled);
}

}  // namespace

Result<Currency> Currency::FromDouble(double number) {
  if (!std::isfinite(number)) return Overflow();
  const double scaled = number * static_cast<double>(kScale);
  double rounded = std::floor(scaled);
  const double rest = scaled - rounded;
  // floor keeps rest in [0, 1) for negatives too: -3.5 floors to -4 with rest 0.5, and -4 is even,
  // so it stays -4.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
  // 2^63 is the first value past the range; -2^63 is in it.
  constexpr double kLimit = 9223372036854775808.0;
  if (rounded < -kLimit || rounded >= kLimit) return Overflow();
  return Currency{static_cast<int64_t>(rounded)};
}

Result<Currency> Currency::FromMinorUnits(int64_t amount, int32_t exponent) {
  const Result<int64_t> value = ScaleByPowerOfTen(amount, kPlaces - exponent);
  if (!value.ok()) return value.status();
  return Currency{*value};
}

double Currency::ToDouble() const {
  return static_cast<double>(value) / static_cast<double>(kScale);
}

Result<int64_t> Currency::ToMinorUnits(int32_t exponent) const {
  return ScaleByPowerOfTen(value, exponent - kPlaces);
}

std::string Currency::ToText() const {
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string text = (value < 0 ? "-" : "") + std::to_string(magnitude / kScale);
  uint64_t fraction = magnitude % kScale;
  if (fraction == 0) return text;
  int places = kPlaces;
  // For example, 123400 leaves fraction 3400, which trims to 34 with 2 places and gives "12.34".
  while (fraction % 10 == 0) {
    fraction /= 10;
    --places;
  }
  char digits[8];
  std::snprintf(digits, sizeof digits, ".%0*llu", places,
                static_cast<unsigned long long>(fraction));
  return text + digits;
}

}  // namespace platform::automation
