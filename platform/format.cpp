/*
 * Builds the text for FormatText by copying the format and putting each piece, in order, where a
 * "{}" stands, with the whole length reserved before the copy.
 */
#include "platform/format.h"

namespace platform::format_internal {

std::string Fill(std::string_view format, std::initializer_list<std::string_view> pieces) {
  std::string out;
  std::size_t size = format.size();
  for (std::string_view piece : pieces) size += piece.size();
  out.reserve(size);
  auto next = pieces.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Once the pieces run out, "{}" is copied as plain bytes: "a{}b{}" with the one piece "1"
    // gives "a1b{}".
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && next != pieces.end()) {
      out += *next++;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

}  // namespace platform::format_internal
