// A signed 32-bit value as 32 one-bit fields, for building flag words bit by
// bit. Field i is the bit of value 2 to the power i; field 31 is the sign.
#pragma once

#include <cstdint>
#include <string>

namespace common {

class TLongBitMap {
 public:
  void SetBitMap(int32_t lValue) { bits_ = static_cast<uint32_t>(lValue); }
  int32_t GetBitMap() const { return static_cast<int32_t>(bits_); }

  // An index outside 0 to 31 does nothing (set) or gives false (get).
  void SetField(int32_t lFieldNumber, bool bTurnOn);
  bool GetField(int32_t lFieldNumber) const;

  // 32 digits "0"/"1", field 31 first.
  std::string GetBitMapAsBinaryString() const;

 private:
  uint32_t bits_ = 0;
};

}  // namespace common
