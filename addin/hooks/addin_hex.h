// THex as the add-in's type library offers it: the conversions of
// common::THex, created late bound as "MervascoCcAddin.THex". Byte arrays
// cross late binding as byte arrays. The arguments the interface passes by
// reference are written back to the caller; only the outputs change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/hex.h"
#include "platform/automation/member_table.h"

namespace ccaddin {

class THex {
 public:
  int32_t ConvertByteArrayToHexString(std::vector<uint8_t>& btIn, int32_t lNoBytes,
                                      std::string& strOut) {
    return hex_.ConvertByteArrayToHexString(btIn, lNoBytes, strOut);
  }
  int32_t ConvertCharStringToHexString(std::string& strInBuffer, std::string& strOut) {
    return hex_.ConvertCharStringToHexString(strInBuffer, strOut);
  }
  int32_t ConvertHexStringToByteArray(const std::string& strHex, std::vector<uint8_t>& btOut) {
    return hex_.ConvertHexStringToByteArray(strHex, btOut);
  }
  int32_t ConvertHexStringToCharString(const std::string& strHex, std::string& strOutString) {
    return hex_.ConvertHexStringToCharString(strHex, strOutString);
  }
  const std::string& strErrorMessage() const { return hex_.strErrorMessage(); }

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<THex>& Members();

 private:
  common::THex hex_;
};

}  // namespace ccaddin
