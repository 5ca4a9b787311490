/*
 * Converts between bytes and hex text: AppendHex writes two upper-case digits per byte, and
 * DecodeHex reads digit pairs back in either case.
 */
#include "crypto_bridge/libcrypt/hexfns.h"

#include <string>

namespace vanticrypt::hexfns {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void AppendHex(const uint8_t* bytes, size_t count, TString& out) {
  if (!bytes || count == 0) return;
  // Built aside and appended once: a byte-by-byte append would reformat
  // the whole text for every byte.
  std::string hex(count * 2, '\0');
  for (size_t i = 0; i < count; ++i) {
    // High nibble first, so byte 0xA7 gives 'A' then '7'.
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out.Append(hex.c_str(), static_cast<uint32_t>(hex.size()));
}

bool DecodeHex(const char* hex, size_t chars, uint8_t* out) {
  // With chars 5 the loop runs for i 0 and 2, so two bytes are written. On a bad digit, the bytes
  // decoded before it stay in out.
  for (size_t i = 0; i + 1 < chars; i += 2) {
    const int high = DigitValue(hex[i]);
    const int low = DigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace vanticrypt::hexfns
