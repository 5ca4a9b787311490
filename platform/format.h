// Texts made from one format string, so that a message with values in it is
// still written whole, in one place, where a reader finds it:
//   FormatText("Connected to {}, Port {}, Socket {}", address, port, socket)
// Each "{}" takes the next argument: a text byte for byte (NUL bytes and all,
// as the system's texts are bytes), a whole number in decimal. A "{}"
// without an argument stays as it is; an argument without a "{}" is dropped.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

namespace format_internal {

inline std::string Piece(std::string_view text) {
  return std::string(text);
}
inline std::string Piece(const char* text) {
  return text ? std::string(text) : std::string();
}
inline std::string Piece(char c) {
  return std::string(1, c);
}
template <typename Number,
          typename = std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, char>>>
std::string Piece(Number n) {
  return std::to_string(n);
}

std::string Fill(std::string_view format, std::initializer_list<std::string_view> pieces);

}  // namespace format_internal

template <typename... Args>
std::string FormatText(std::string_view format, const Args&... args) {
  // The pieces are temporaries that live until the text is made.
  return format_internal::Fill(format, {std::string_view(format_internal::Piece(args))...});
}

}  // namespace platform
