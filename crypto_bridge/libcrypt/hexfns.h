// Hexadecimal text for the crypto workers: keys, IVs, cipher texts and
// random data cross the library as upper-case hex, two digits per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt::hexfns {

// Appends `count` bytes to `out` as "%02X" pairs.
void AppendHex(const uint8_t* bytes, size_t count, TString& out);

// Decodes the first 2 * (chars / 2) characters of `hex` (upper or lower
// case) into `out`, which must hold chars / 2 bytes; a trailing odd digit is
// ignored. False when any decoded character is not a hex digit.
bool DecodeHex(const char* hex, size_t chars, uint8_t* out);

}  // namespace vanticrypt::hexfns
