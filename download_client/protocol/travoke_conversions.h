// The download client's two number conversions of packet fields: text of
// hexadecimal digits, and bytes read as one big-endian number. Both give a
// 32-bit signed number and read anything they cannot take as 0, so a field
// from the peer never fails the caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace travoke::TravokeClnt {

// Hexadecimal digits in either case; any other character, or a value above
// 0x7FFFFFFF, gives 0, as does empty text.
int32_t HexToLong(std::string_view strHex);

// Each character one byte, the first the most significant; a value above
// 0x7FFFFFFF gives 0, as does empty text.
int32_t BytesToLong(std::string_view strBytes);

}  // namespace travoke::TravokeClnt
