// Text to number conversions that never fail: every number read from a
// packet field, an INI value or a file record goes through them. The text is
// a plain decimal number with optional blanks around it, a leading sign and
// a fraction; the integer forms round a fraction to the nearest whole number,
// halves to the even one. Anything else, and a value outside the result's
// range, gives 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace common::MervascoString {

int32_t SafeCLng(std::string_view text);
int16_t SafeCInt(std::string_view text);
double SafeCDbl(std::string_view text);

}  // namespace common::MervascoString
