// Removes the leading and trailing space characters (code 32 only; tabs and
// other blanks stay), as the record and configuration readers trim.
#pragma once

#include <string_view>

namespace common {

inline std::string_view TrimSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace common
