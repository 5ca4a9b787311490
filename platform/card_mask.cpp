/*
 * Scans the text once, left to right, treating each run of digits plus the groups joined to it as
 * one number, and overwrites that number's hidden digits with '*' in place.
 */
#include "platform/card_mask.h"

namespace platform {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsGroupSeparator(char c) {
  return c == ' ' || c == '-';
}

// One past the run of digits that starts at `from`.
std::size_t RunEnd(const char* text, std::size_t length, std::size_t from) {
  while (from < length && IsDigit(text[from])) ++from;
  return from;
}

}  // namespace

bool MaskCardNumbers(char* text, std::size_t length, std::size_t keep_first) {
  bool masked = false;
  std::size_t i = 0;
  while (i < length) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = RunEnd(text, length, i);
    std::size_t digits = end - i;
    // Groups join while each is no wider than a card number's widest group.
    if (digits <= kCardNumberWidestGroup) {
      // A separator joins only when a digit follows it directly; a following group wider than six
      // stops the join and is scanned afresh from `end`.
      while (end + 1 < length && IsGroupSeparator(text[end]) && IsDigit(text[end + 1])) {
        const std::size_t next_end = RunEnd(text, length, end + 1);
        if (next_end - (end + 1) > kCardNumberWidestGroup) break;
        digits += next_end - (end + 1);
        end = next_end;
      }
    }
    // Example: 16 digits with keep_first 6 gives hidden_end 12, so digits 6 to 11 are masked; 13
    // digits with keep_first 10 stay whole.
    if (digits >= kCardNumberDigits && digits > keep_first + kCardNumberVisibleDigits) {
      const std::size_t hidden_end = digits - kCardNumberVisibleDigits;
      std::size_t seen = 0;
      for (std::size_t k = i; k < end; ++k) {
        if (!IsDigit(text[k])) continue;
        if (seen >= keep_first && seen < hidden_end) text[k] = '*';
        ++seen;
      }
      masked = true;
    }
    i = end;
  }
  return masked;
}

}  // namespace platform
