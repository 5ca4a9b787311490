// The system's single-byte code page, Windows-1252: texts are kept as its
// bytes, and this is the one table that turns them into Unicode and back.
#pragma once

namespace platform {

// The Unicode character of a byte. The five bytes that Windows-1252 leaves
// undefined map to the C1 control of the same value, as Windows maps them.
char32_t Cp1252ToUnicode(unsigned char byte);

// The byte of a Unicode character; false when the code page cannot hold it.
bool UnicodeToCp1252(char32_t code, unsigned char& byte);

}  // namespace platform
