/*
 * Decides why a transaction must go online from three ten-character hex texts, reduced to five
 * bytes of (TAC OR IAC) AND TVR so that only TVR bits one action code names count. The five bits
 * in kNamedBits are tested in order; each one found is folded into the decision by
 * MergeForceOnlineReason, using the kReplacedBy rows, and then cleared. A bit still set afterwards
 * adds CAD, no bit at all gives ICC, and a text of the wrong length gives QVDECIDE.
 */
#include "payment_client/cards/emv_force_online.h"

#include <initializer_list>

namespace qvclient {

namespace {

// Five bytes at two hex characters each.
constexpr std::size_t kHexLength = 10;

// Which new reasons replace a current decision. A current decision outside
// the table (0, 2, 5, 6, anything above 13) is replaced by any new reason.
// From weakest to strongest: 12, 13, 1, 9 and 11, 10, 7, 8, 3 and 4; equal
// reasons keep the one that came first.
struct Replacement {
  // When true, every new reason replaces the current one and `reasons` is not read.
  bool any;
  uint32_t reasons;  // bit n set: reason n replaces
};

// Only the listed reasons replace: Reasons({3, 4}) sets bits 8 and 16 (0x18), and Reasons({})
// gives a row that nothing replaces.
constexpr Replacement Reasons(std::initializer_list<int> reasons) {
  uint32_t bits = 0;
  for (int r : reasons) bits |= uint32_t{1} << r;
  return {false, bits};
}

constexpr Replacement kAny{true, 0};

// Row n lists the new reasons that displace current decision n. An equal reason never displaces:
// no row lists its own number, and the rows for 9 and 11 each leave out the other.
constexpr std::array<Replacement, 14> kReplacedBy = {
    kAny,                                     // 0  QVDECIDE
    Reasons({3, 4, 7, 8, 9, 10, 11}),         // 1  FORCE
    kAny,                                     // 2  DONTFORCE
    Reasons({}),                              // 3  FORCEREFERRAL
    Reasons({}),                              // 4  FORCEDECLINE
    kAny,                                     // 5  FORCEAUTHORSE
    kAny,                                     // 6  FALLBACKTOMAGSTRIPE
    Reasons({3, 4, 8}),                       // 7  ICC
    Reasons({3, 4}),                          // 8  CAD
    Reasons({3, 4, 7, 8, 10}),                // 9  CARDEXPIRED
    Reasons({3, 4, 7, 8}),                    // 10 PREVALIDCARD
    Reasons({3, 4, 7, 8, 10}),                // 11 NEWCARD
    Reasons({1, 3, 4, 7, 8, 9, 10, 11, 13}),  // 12 OVERFLOORLIMIT
    Reasons({1, 3, 4, 7, 8, 9, 10, 11}),      // 13 CADRANDOM
};

// The TVR bits with a reason of their own, in the order they are tested
// (byte numbers count from 1).
struct NamedBit {
  std::size_t byte;
  int16_t mask;
  QVTRANSINFO_FORCEONLINE reason;
};

// The bits are tested in this order, so when two equal reasons are both found, the earlier one
// here stays. Byte 2's 0x40 (CARDEXPIRED) is tested before 0x08 (NEWCARD), so with both set the
// decision is CARDEXPIRED.
constexpr NamedBit kNamedBits[] = {
    {2, 0x40, QVTRANSINFO_FO_CARDEXPIRED}, {2, 0x20, QVTRANSINFO_FO_PREVALIDCARD},
    {2, 0x08, QVTRANSINFO_FO_NEWCARD},     {4, 0x80, QVTRANSINFO_FO_OVERFLOORLIMIT},
    {4, 0x10, QVTRANSINFO_FO_CADRANDOM},
};

}  // namespace

QVTRANSINFO_FORCEONLINE QVClientEmvForceOnline::GetForceOnlineType(const std::string& strTacOnline,
                                                                   const std::string& strIacOnline,
                                                                   const std::string& strTvr) {
  int32_t decision = QVTRANSINFO_FO_QVDECIDE;
  CombinedBytes bytes{};
  if (!CombineActionCodes(strTacOnline, strIacOnline, strTvr, bytes)) {
    return QVTRANSINFO_FO_QVDECIDE;
  }
  if (AllBytesZero(bytes)) {
    decision = MergeForceOnlineReason(decision, QVTRANSINFO_FO_ICC);
    return static_cast<QVTRANSINFO_FORCEONLINE>(decision);
  }
  for (const NamedBit& bit : kNamedBits) {
    int16_t& b = bytes[bit.byte - 1];
    if (b & bit.mask) {
      decision = MergeForceOnlineReason(decision, bit.reason);
      // Clearing the named bit leaves only bits without a reason of their own for the check after
      // the loop.
      b = static_cast<int16_t>(b & ~bit.mask);
    }
  }
  // Example: TAC 8000000000, IAC 0040000000 and TVR 8040000000 give bytes 80 40 00 00 00. Byte 2's
  // 0x40 yields CARDEXPIRED, byte 1 still holds 0x80, and the CARDEXPIRED row lists CAD, so CAD is
  // returned.
  if (!AllBytesZero(bytes)) decision = MergeForceOnlineReason(decision, QVTRANSINFO_FO_CAD);
  return static_cast<QVTRANSINFO_FORCEONLINE>(decision);
}

bool QVClientEmvForceOnline::CombineActionCodes(std::string_view strTac, std::string_view strIac,
                                                std::string_view strTvr, CombinedBytes& bytes) {
  // Lengths are checked first, so each substr call below always has two characters to take.
  if (strTac.size() != kHexLength || strIac.size() != kHexLength || strTvr.size() != kHexLength) {
    return false;
  }
  for (std::size_t k = 0; k < kBytes; ++k) {
    const std::size_t at = 2 * k;
    bytes[k] = static_cast<int16_t>(
        (HexByteToInteger(strTac.substr(at, 2)) | HexByteToInteger(strIac.substr(at, 2))) &
        HexByteToInteger(strTvr.substr(at, 2)));
  }
  return true;
}

int16_t QVClientEmvForceOnline::HexByteToInteger(std::string_view strPair) {
  // Example: "4F" gives 16 * 4 + 15 = 79; any other character counts as 0, so "G0" gives 0.
  return static_cast<int16_t>(16 * HexDigitToInteger(strPair[0]) + HexDigitToInteger(strPair[1]));
}

int16_t QVClientEmvForceOnline::HexDigitToInteger(char c) {
  if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
  return 0;
}

bool QVClientEmvForceOnline::AllBytesZero(const CombinedBytes& bytes) {
  for (int16_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

int32_t QVClientEmvForceOnline::MergeForceOnlineReason(int32_t lCurrent, int32_t lNewReason) {
  // A current value outside the 14 rows, negative included, is replaced by any new reason.
  if (lCurrent < 0 || static_cast<std::size_t>(lCurrent) >= kReplacedBy.size()) return lNewReason;
  const Replacement& r = kReplacedBy[static_cast<std::size_t>(lCurrent)];
  if (r.any) return lNewReason;
  // The shift is done only for 0 to 31, the width of the mask.
  const bool listed = lNewReason >= 0 && lNewReason < 32 && (r.reasons >> lNewReason) & 1u;
  return listed ? lNewReason : lCurrent;
}

const platform::automation::MemberTable<QVClientEmvForceOnline>& QVClientEmvForceOnline::Members() {
  static const platform::automation::MemberTable<QVClientEmvForceOnline> table = {
      platform::automation::Method<&QVClientEmvForceOnline::GetForceOnlineType>(
          "GetForceOnlineType"),
  };
  return table;
}

}  // namespace qvclient
