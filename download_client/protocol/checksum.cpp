/*
 * Computes the check characters of frames: an exclusive-or LRC over every byte, and a CRC-16
 * driven by a 256-entry table built at compile time, which Crc16 walks one input byte at a time.
 * GenerateCRC16 splits the 16-bit result into two characters in the order the format picks, and
 * Trailer chooses between the LRC and the CRC by checksum type.
 */
#include "download_client/protocol/checksum.h"

#include <array>

namespace travoke {
namespace {

constexpr uint16_t kPolynomial = 0x8005;

// The CRC of each byte value entered into a register of zero.
constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    // The byte sits in the high half so that its bits leave the register most significant first.
    uint16_t crc = static_cast<uint16_t>(value << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
    table[value] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t TChecksum::Crc16(std::string_view bytes) {
  uint16_t crc = 0;
  for (const char c : bytes) {
    // The register's top byte, mixed with the next input byte, picks the table entry. The char
    // goes through uint8_t so that bytes above 0x7F index entries 128 to 255 instead of
    // sign-extending.
    const auto index = static_cast<uint8_t>((crc >> 8) ^ static_cast<uint8_t>(c));
    crc = static_cast<uint16_t>((crc << 8) ^ kTable[index]);
  }
  return crc;
}

std::string TChecksum::GenerateLRC(std::string_view strPacket) const {
  uint8_t lrc = 0;
  for (const char c : strPacket) lrc ^= static_cast<uint8_t>(c);
  return std::string(1, static_cast<char>(lrc));
}

std::string TChecksum::GenerateCRC16(std::string_view strPacket, int32_t lFormat) const {
  const uint16_t crc = Crc16(strPacket);
  const char high = static_cast<char>(crc >> 8);
  const char low = static_cast<char>(crc & 0xFF);
  return lFormat == kCrcLowFirst ? std::string{low, high} : std::string{high, low};
}

std::string TChecksum::Trailer(std::string_view bytes, int32_t type) {
  const TChecksum checksum;
  return type == kLrc ? checksum.GenerateLRC(bytes) : checksum.GenerateCRC16(bytes, type);
}

}  // namespace travoke
