// The texts of the run-time errors that the Windows runtime raised on its
// own (a number too large for its type, text that is not a number, a bad
// argument, an index outside an array). The payment client reproduces them
// with explicit checks (common/failure.h) and the automation layer reports
// them from its conversions; both take the texts from here.
#pragma once

namespace platform {

inline constexpr char kRuntimeOverflow[] = "Overflow";
inline constexpr char kRuntimeInvalidCall[] = "Invalid procedure call or argument";
inline constexpr char kRuntimeTypeMismatch[] = "Type mismatch";
inline constexpr char kRuntimeSubscriptOutOfRange[] = "Subscript out of range";
inline constexpr char kRuntimeOutOfMemory[] = "Out of memory";

}  // namespace platform
