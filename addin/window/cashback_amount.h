// The cashback amount that the cashier types, in minor units, read exactly
// (never through floating point).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ccaddin {

// The cashback box's text in minor units: `entry_type` 0 the digits
// (minor units), 1 a decimal text with the locale's separator and at most
// `exponent` decimals, any other type whole major units (times 10 to the
// power `exponent`). Blanks around the text are ignored. 0 for an empty or
// unreadable text; nothing when the amount passes the 32-bit range.
std::optional<int32_t> CashbackMinorUnits(std::string_view text, int32_t entry_type,
                                          int32_t exponent);

}  // namespace ccaddin
