// THex as the payment client's type library offers it to tills: the
// conversions of common::THex, created late bound as "QVClient2.THex". A
// byte array crosses late binding as a text of one character per byte.
#pragma once

#include <cstdint>
#include <string>

#include "common/hex.h"
#include "platform/automation/member_table.h"

namespace qvclient {

class THex : public common::THex {
 public:
  using common::THex::ConvertByteArrayToHexString;
  using common::THex::ConvertHexStringToByteArray;

  // The byte array as a text of bytes.
  int32_t ConvertByteArrayToHexString(const std::string& btIn, int32_t lNoBytes,
                                      std::string& strOut);
  int32_t ConvertHexStringToByteArray(const std::string& strHex, std::string& btOut);
  int32_t ConvertCharStringToHexString(const std::string& strInBuffer, std::string& strOut) {
    return common::THex::ConvertCharStringToHexString(strInBuffer, strOut);
  }
  int32_t ConvertHexStringToCharString(const std::string& strHex, std::string& strOutString) {
    return common::THex::ConvertHexStringToCharString(strHex, strOutString);
  }

  const std::string& strErrorMessage() const { return common::THex::strErrorMessage(); }

  static const platform::automation::MemberTable<THex>& Members();
};

}  // namespace qvclient
