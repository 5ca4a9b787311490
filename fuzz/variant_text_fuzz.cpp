// A late-bound caller's text converted to the other Variant types: the
// conversions agree with one another, and a Double written as text reads
// back to the same value within its fifteen significant digits; Currency
// is the number to the ten-thousandth, and its text reads back exactly.
#include <cmath>
#include <limits>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/automation/variant.h"

using platform::automation::Variant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Variant text{std::string(fuzz::AsText(data, size))};

  const auto as_double = text.ToDouble();
  const auto as_long = text.ToLong();
  const auto as_integer = text.ToInteger();
  const auto as_boolean = text.ToBoolean();
  const auto as_currency = text.ToCurrency();
  fuzz::Expect(text.ToText().ok() && *text.ToText() == fuzz::AsText(data, size),
               "text reads as itself");
  fuzz::Expect(!text.ToObject().ok(), "text is no object");

  if (as_long.ok()) {
    fuzz::Expect(as_double.ok(), "a Long is a number");
    fuzz::Expect(std::fabs(*as_double - *as_long) <= 0.5, "a Long is the rounded number");
  }
  if (as_integer.ok()) fuzz::Expect(as_long.ok() && *as_long == *as_integer, "Integer is Long");
  if (as_double.ok()) {
    fuzz::Expect(std::isfinite(*as_double), "a number is finite");
    fuzz::Expect(as_boolean.ok() && *as_boolean == (*as_double != 0), "a number is a Boolean");
    if (std::fabs(*as_double) < 2147483647.0)
      fuzz::Expect(as_long.ok(), "a number within the range is a Long");

    const auto written = Variant(*as_double).ToText();
    fuzz::Expect(written.ok(), "a Double writes as text");
    const auto back = Variant(*written).ToDouble();
    fuzz::Expect(back.ok(), "a Double's text reads back");
    fuzz::Expect(std::fabs(*back - *as_double) <=
                     1e-14 * std::fabs(*as_double) + std::numeric_limits<double>::denorm_min(),
                 "a Double's text keeps its value");
  }
  if (as_currency.ok()) {
    fuzz::Expect(as_double.ok(), "Currency is a number");
    fuzz::Expect(
        std::fabs(as_currency->ToDouble() - *as_double) <= 0.00005 + 1e-15 * std::fabs(*as_double),
        "Currency is the number to the ten-thousandth");
    const auto back = Variant(as_currency->ToText()).ToCurrency();
    fuzz::Expect(back.ok() && *back == *as_currency, "Currency's text reads back exactly");
  } else if (as_double.ok()) {
    fuzz::Expect(std::fabs(*as_double) > 9e14, "a number within the range is Currency");
  }
  return 0;
}
