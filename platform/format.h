// Texts made from one printf-style format string, so that a message with
// values in it is still written whole, in one place, where a reader finds it.
#pragma once

#include <string>

namespace platform {

// The text that snprintf() makes of `format` and the arguments, whatever its
// length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
