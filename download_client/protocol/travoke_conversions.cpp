#include "download_client/protocol/travoke_conversions.h"

#include <limits>

namespace travoke::TravokeClnt {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();

// The value of a hexadecimal digit, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Read from the first character: the running value only grows, so once it
// passes the largest Long it stays past it (and leading zeros add nothing).
int32_t HexToLong(std::string_view strHex) {
  int64_t total = 0;
  for (const char c : strHex) {
    const int digit = DigitValue(c);
    if (digit < 0) return 0;
    total = total * 16 + digit;
    if (total > kLargest) return 0;
  }
  return static_cast<int32_t>(total);
}

int32_t BytesToLong(std::string_view strBytes) {
  int64_t total = 0;
  for (const char c : strBytes) {
    total = total * 256 + static_cast<uint8_t>(c);
    if (total > kLargest) return 0;
  }
  return static_cast<int32_t>(total);
}

}  // namespace travoke::TravokeClnt
