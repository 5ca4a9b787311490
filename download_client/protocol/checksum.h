// TChecksum: the check characters of the download link's frames. A text
// holds one byte value per character, and so does each result.
//   LRC: the exclusive-or of every byte, one character.
//   CRC-16: polynomial 0x8005, initial value 0, bits entered most
//   significant first, no reflection and no final exclusive-or
//   ("123456789" gives 0xFEE8); two characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace travoke {

class TChecksum {
 public:
  // Checksum types of a link: the LRC, or the CRC-16 with its low byte first
  // (1) or its high byte first (any other value).
  static constexpr int32_t kLrc = 0;
  static constexpr int32_t kCrcLowFirst = 1;
  static constexpr int32_t kCrcHighFirst = 2;

  std::string GenerateLRC(std::string_view strPacket) const;
  // Low byte then high byte when lFormat is 1, else high byte then low byte.
  std::string GenerateCRC16(std::string_view strPacket, int32_t lFormat) const;

  static uint16_t Crc16(std::string_view bytes);
  // The trailer of checksum type `type`: one character for the LRC, else two.
  static std::string Trailer(std::string_view bytes, int32_t type);
  static size_t TrailerLength(int32_t type) { return type == kLrc ? 1 : 2; }
};

}  // namespace travoke
