// QVClientEmvForceOnline: terminal action analysis for the "online" action
// codes. The till passes the terminal action code (TAC), the issuer action
// code (IAC) and the terminal verification results (TVR), each five bytes
// written as ten hexadecimal characters, and learns why the transaction must
// go online. The class keeps no state and never fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/record/trans_info_enums.h"
#include "platform/automation/member_table.h"

namespace qvclient {

class QVClientEmvForceOnline {
 public:
  // QVTRANSINFO_FO_QVDECIDE when any text is not exactly ten characters
  // long; otherwise the strongest reason among the TVR bits that TAC or IAC
  // names, or QVTRANSINFO_FO_ICC when none is set.
  QVTRANSINFO_FORCEONLINE GetForceOnlineType(const std::string& strTacOnline,
                                             const std::string& strIacOnline,
                                             const std::string& strTvr);

  // The members for late binding: GetForceOnlineType.
  static const platform::automation::MemberTable<QVClientEmvForceOnline>& Members();

 private:
  friend struct EmvForceOnlineTestPeer;

  static constexpr std::size_t kBytes = 5;
  using CombinedBytes = std::array<int16_t, kBytes>;

  // False when a text is not ten characters long; otherwise fills `bytes`
  // with (TAC OR IAC) AND TVR, byte by byte.
  static bool CombineActionCodes(std::string_view strTac, std::string_view strIac,
                                 std::string_view strTvr, CombinedBytes& bytes);
  // Two hexadecimal characters as 0 to 255.
  static int16_t HexByteToInteger(std::string_view strPair);
  // 0-9, A-F and a-f as 0 to 15; any other character as 0.
  static int16_t HexDigitToInteger(char c);
  static bool AllBytesZero(const CombinedBytes& bytes);
  // The decision after `lNewReason` is weighed against `lCurrent`.
  static int32_t MergeForceOnlineReason(int32_t lCurrent, int32_t lNewReason);
};

}  // namespace qvclient
