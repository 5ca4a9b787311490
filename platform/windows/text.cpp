/*
 * Converts each Windows-1252 byte to one UTF-16 unit, and each UTF-16 unit or surrogate pair back
 * to one byte, through the code page lookups of platform/codepage.h.
 */
#include "platform/windows/text.h"

#include <cstdint>

#include "platform/codepage.h"

namespace platform::windows {
namespace {

// UnicodeToCp1252 reports whether the unit has a byte; a unit without one becomes "?".
char Encode(char16_t unit) {
  unsigned char byte = 0;
  return UnicodeToCp1252(unit, byte) ? static_cast<char>(byte) : '?';
}

}  // namespace

QString ToQString(std::string_view cp1252) {
  QString out;
  out.reserve(static_cast<qsizetype>(cp1252.size()));
  // As unsigned char, bytes 0x80 to 0xFF reach Cp1252ToUnicode as 128 to 255, never negative.
  for (unsigned char c : cp1252) out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(c))));
  return out;
}

std::string FromQString(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    // A surrogate pair is one character outside the code page: one "?".
    if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    out.push_back(Encode(ch.unicode()));
  }
  return out;
}

}  // namespace platform::windows
