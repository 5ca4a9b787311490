// Card numbers hidden in texts bound for a log or a file: the one rule that
// the logs of every deliverable share. A number of 13 or more decimal digits
// is taken for a card number (or track data), whether its digits run
// unbroken or stand in groups of up to six digits joined by single blanks or
// single hyphens, as a card number is written ("4111 1111 1111 1111",
// "4111-1111-1111-1111", "3782 822463 10005"). All of its digits but the
// last four become '*', and a caller may keep the first six (the issuer's
// number) as well; the separators stay where they are. Shorter numbers stay
// as they are (amounts, dates such as "2026-12-15", times, references), as
// do digits joined by anything else or by more than one character, and a
// run of more than six digits joins no group: a date and time written
// "20150305-140709" is two numbers, not one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The fewest digits taken for a card number, and the digits left at its end.
inline constexpr std::size_t kCardNumberDigits = 13;
inline constexpr std::size_t kCardNumberVisibleDigits = 4;
// The widest group of digits that joins others into one number.
inline constexpr std::size_t kCardNumberWidestGroup = 6;

// Masks `text[0, length)` in place, keeping the first `keep_first` and the
// last four digits of each number; the length never changes. Returns whether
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
