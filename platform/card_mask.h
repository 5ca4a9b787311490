// Card numbers hidden in texts bound for a log or a file: the one rule that
// the logs of every deliverable share. A run of 13 or more decimal digits is
// taken for a card number (or track data); all of its digits but the last
// four become '*', and a caller may keep the first six (the issuer's number)
// as well. Shorter runs (amounts, dates, references) stay as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The shortest digit run taken for a card number, and the digits left at its end.
inline constexpr std::size_t kCardNumberDigits = 13;
inline constexpr std::size_t kCardNumberVisibleDigits = 4;

// Masks `text[0, length)` in place, keeping the first `keep_first` and the
// last four digits of each run; the length never changes. Returns whether
// any digit was masked.
bool MaskCardNumbers(char* text, std::size_t length, std::size_t keep_first = 0);

inline bool MaskCardNumbers(std::string& text, std::size_t keep_first = 0) {
  return MaskCardNumbers(text.data(), text.size(), keep_first);
}

// A masked copy.
inline std::string MaskedCardNumbers(std::string_view text, std::size_t keep_first = 0) {
  std::string out(text);
  MaskCardNumbers(out, keep_first);
  return out;
}

}  // namespace platform
