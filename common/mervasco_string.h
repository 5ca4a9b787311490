// Text to number conversions that never fail: every number read from a
// packet field, an INI value or a file record goes through them. The text is
// a plain decimal number with optional blanks around it, a leading sign and
// a fraction; the integer forms round a fraction to the nearest whole number,
// halves to the even one. Anything else, and a value outside the result's
// range, gives 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace common::MervascoString {

int32_t SafeCLng(std::string_view text);
// SafeCLng's reading that tells a failure apart from 0: nothing for text
// that is not a number or a value outside the 32-bit range. Decided on the
// decimal digits themselves, however many there are.
std::optional<int32_t> CheckedCLng(std::string_view text);
// Whether the text is a number as these conversions read one, of any size:
// where CheckedCLng fails on such a text, the number is out of its range.
bool IsDecimalNumber(std::string_view text);
int16_t SafeCInt(std::string_view text);
double SafeCDbl(std::string_view text);

}  // namespace common::MervascoString
