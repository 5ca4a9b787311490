/*
 * Checks the decision through the public call on a table of TAC, IAC and TVR texts, and checks
 * MergeForceOnlineReason for every pair from -1 to 15 against a ranking rebuilt in the test.
 */
#include "payment_client/cards/emv_force_online.h"

#include <gtest/gtest.h>

#include <map>

namespace qvclient {

// Named as a friend in the class, so it can reach the private merge.
struct EmvForceOnlineTestPeer {
  static int32_t Merge(int32_t current, int32_t reason) {
    return QVClientEmvForceOnline::MergeForceOnlineReason(current, reason);
  }
};

namespace {

constexpr const char* kZero = "0000000000";

TEST(EmvForceOnlineTest, DecidesFromTheNamedTvrBits) {
  // Each row's `why` is printed when its check fails. In the PREVALIDCARD row, TVR byte 2 is 0x68,
  // holding 0x40, 0x20 and 0x08, and the middle bit's reason wins.
  struct Case {
    const char* tac;
    const char* iac;
    const char* tvr;
    QVTRANSINFO_FORCEONLINE want;
    const char* why;
  } cases[] = {
      {kZero, kZero, "FFFFFFFFFF", QVTRANSINFO_FO_ICC, "no action code bit named"},
      {kZero, kZero, kZero, QVTRANSINFO_FO_ICC, "all zero"},
      {"0040000000", kZero, "0040000000", QVTRANSINFO_FO_CARDEXPIRED, "expired"},
      {kZero, "0040000000", "0040000000", QVTRANSINFO_FO_CARDEXPIRED, "named by the IAC alone"},
      {"00FF000000", kZero, "0068000000", QVTRANSINFO_FO_PREVALIDCARD,
       "not yet effective outranks expired and new card"},
      {"0048000000", kZero, "0048000000", QVTRANSINFO_FO_CARDEXPIRED,
       "expired and new card rank equal: the first stays"},
      {"0008000000", kZero, "0008000000", QVTRANSINFO_FO_NEWCARD, "new card"},
      {"0000008000", kZero, "0000009000", QVTRANSINFO_FO_OVERFLOORLIMIT, "floor limit"},
      {"0000009000", kZero, "0000009000", QVTRANSINFO_FO_CADRANDOM,
       "random selection outranks the floor limit"},
      {"8000000000", "0040000000", "8040000000", QVTRANSINFO_FO_CAD,
       "another bit left after the named ones are cleared"},
      {"0000000001", kZero, "0000000001", QVTRANSINFO_FO_CAD, "byte 5 has no named bit"},
      {"00ff000000", kZero, "0040000000", QVTRANSINFO_FO_CARDEXPIRED, "lower-case hex digits"},
      {"00G0000000", kZero, "00FF000000", QVTRANSINFO_FO_ICC, "G0 counts as 00"},
      {"0040000000", "00400000", "0040000000", QVTRANSINFO_FO_QVDECIDE, "IAC of 8 characters"},
      {"00400000000", kZero, "0040000000", QVTRANSINFO_FO_QVDECIDE, "TAC of 11 characters"},
      {"0040000000", kZero, "", QVTRANSINFO_FO_QVDECIDE, "empty TVR"},
  };
  QVClientEmvForceOnline emv;
  for (const auto& c : cases) {
    EXPECT_EQ(emv.GetForceOnlineType(c.tac, c.iac, c.tvr), c.want) << c.why;
  }
}

// Every (current, new) pair against the ranking, weakest first:
// 12, 13, 1, 9 = 11, 10, 7, 8, 3 = 4. A current decision outside the ranking
// is replaced by anything; a new reason outside it replaces nothing ranked.
TEST(EmvForceOnlineTest, MergeFollowsTheRanking) {
  // Equal numbers mean equal rank; the values missing here (0, 2, 5, 6, 14, 15) are outside the
  // ranking.
  const std::map<int32_t, int> rank = {{12, 0}, {13, 1}, {1, 2}, {9, 3}, {11, 3},
                                       {10, 4}, {7, 5},  {8, 6}, {3, 7}, {4, 7}};
  // Current runs from -1 to 15, so a negative value and two values past the 14 table rows are
  // covered.
  for (int32_t current = -1; current <= 15; ++current) {
    for (int32_t reason = 0; reason <= 15; ++reason) {
      const auto c = rank.find(current);
      const auto r = rank.find(reason);
      // Example: current 9 and new 11 share rank 3, so 9 stays; current 14 is unranked, so any new
      // reason wins.
      const bool replaces = c == rank.end() || (r != rank.end() && r->second > c->second);
      EXPECT_EQ(EmvForceOnlineTestPeer::Merge(current, reason), replaces ? reason : current)
          << "current " << current << ", new " << reason;
    }
  }
}

}  // namespace
}  // namespace qvclient
