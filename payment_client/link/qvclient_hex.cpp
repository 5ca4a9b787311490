/*
 * Adapts common::THex for late binding, where a byte array crosses as a string of one character
 * per byte. The two string wrappers copy between that string and a vector of bytes and call the
 * base overloads; Members lists the conversions and the error text for the late-bound table.
 */
#include "payment_client/link/qvclient_hex.h"

#include <vector>

namespace qvclient {

// Each char becomes one byte by value, so a char of -1 becomes 255.
int32_t THex::ConvertByteArrayToHexString(const std::string& btIn, int32_t lNoBytes,
                                          std::string& strOut) {
  return ConvertByteArrayToHexString(std::vector<uint8_t>(btIn.begin(), btIn.end()), lNoBytes,
                                     strOut);
}

int32_t THex::ConvertHexStringToByteArray(const std::string& strHex, std::string& btOut) {
  std::vector<uint8_t> bytes;
  const int32_t result = ConvertHexStringToByteArray(strHex, bytes);
  // btOut gets whatever bytes the base call left, whichever result it returns.
  btOut.assign(bytes.begin(), bytes.end());
  return result;
}

const platform::automation::MemberTable<THex>& THex::Members() {
  using namespace platform::automation;
  using C = THex;
  using FromBytes = int32_t (C::*)(const std::string&, int32_t, std::string&);
  using ToBytes = int32_t (C::*)(const std::string&, std::string&);
  // The casts pick the string overloads among the same names brought in by the using-declarations;
  // the table is built once, on first call.
  static const MemberTable<C> table = {
      Method<static_cast<FromBytes>(&C::ConvertByteArrayToHexString)>(
          "ConvertByteArrayToHexString"),
      Method<&C::ConvertCharStringToHexString>("ConvertCharStringToHexString"),
      Method<static_cast<ToBytes>(&C::ConvertHexStringToByteArray)>("ConvertHexStringToByteArray"),
      Method<&C::ConvertHexStringToCharString>("ConvertHexStringToCharString"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
  };
  return table;
}

}  // namespace qvclient
