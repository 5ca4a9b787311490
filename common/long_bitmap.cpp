/*
 * Keeps the 32 fields in an unsigned word, so that bit 31 can be set, cleared and shifted with
 * defined results. ValidField screens every index before it is used.
 */
#include "common/long_bitmap.h"

namespace common {

namespace {
bool ValidField(int32_t n) {
  return n >= 0 && n < 32;
}
}  // namespace

void TLongBitMap::SetField(int32_t lFieldNumber, bool bTurnOn) {
  if (!ValidField(lFieldNumber)) return;
  const uint32_t mask = uint32_t{1} << lFieldNumber;
  bits_ = bTurnOn ? (bits_ | mask) : (bits_ & ~mask);
}

bool TLongBitMap::GetField(int32_t lFieldNumber) const {
  return ValidField(lFieldNumber) && ((bits_ >> lFieldNumber) & 1u) != 0;
}

std::string TLongBitMap::GetBitMapAsBinaryString() const {
  std::string digits(32, '0');
  for (int i = 0; i < 32; ++i)
    if (GetField(i)) digits[static_cast<std::size_t>(31 - i)] = '1';
  return digits;
}

}  // namespace common
