#include "platform/card_mask.h"

#include <algorithm>

namespace platform {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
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
    std::size_t end = i + 1;
    while (end < length && IsDigit(text[end])) ++end;
    const std::size_t run = end - i;
    if (run >= kCardNumberDigits && run > keep_first + kCardNumberVisibleDigits) {
      std::fill(text + i + keep_first, text + end - kCardNumberVisibleDigits, '*');
      masked = true;
    }
    i = end;
  }
  return masked;
}

}  // namespace platform
