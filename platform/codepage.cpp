/*
 * Converts between single bytes and Unicode. Only the 32 bytes 0x80..0x9F go through the table,
 * and every other byte is its own code point. Encoding searches the table for characters outside
 * the direct ranges.
 */
#include "platform/codepage.h"

#include <array>

namespace platform {
namespace {

// Unicode of the bytes 0x80..0x9F; 0 where the code page leaves a byte undefined.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F && kHighControls[byte - 0x80] != 0)
    return kHighControls[byte - 0x80];
  return byte;
}

bool UnicodeToCp1252(char32_t code, unsigned char& byte) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    byte = static_cast<unsigned char>(code);
    return true;
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  // Reached for a C1 control whose byte has a 0 table entry. It maps back to that byte, so each
  // byte decoded by Cp1252ToUnicode encodes back to itself.
  if (code >= 0x80 && code <= 0x9F && kHighControls[code - 0x80] == 0) {
    byte = static_cast<unsigned char>(code);
    return true;
  }
  return false;
}

}  // namespace platform
