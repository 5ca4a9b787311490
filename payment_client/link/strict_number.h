// The strict text-to-number conversion of the runtime: unlike the safe
// conversions, text that is not a number is an error, not 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvclient {

// A decimal number with optional blanks around it, a sign and a fraction,
// rounded half to even. Throws common::RuntimeFailure with the type-mismatch
// text for any other text and the overflow text outside the 32-bit range.
int32_t StrictCLng(std::string_view text);

}  // namespace qvclient
