/*
 * Tests TTender through its public getters only. Dump writes every field of indices -1 to 3,
 * followed by the three totals, into one string, so a single comparison shows that indices outside
 * the table read as zero and that writes through them change nothing. The other cases check the
 * argument order of InitialiseTender, that only authorised tenders count in the totals, and the
 * overflow exception.
 */
#include "addin/core/tender.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace ccaddin {
namespace {

// Every getter of every index, and the three totals, in one line.
std::string Dump(const TTender& t) {
  std::string out;
  // -1 and 3 lie just outside the table on each side, so their fields show up as the zero
  // fallbacks.
  for (int32_t i = -1; i <= 3; ++i)
    out += std::to_string(t.GetSaleAmount(i)) + "/" + std::to_string(t.GetGratuityAmount(i)) + "/" +
           std::to_string(t.GetCashAmount(i)) + "/" + std::to_string(t.GetTransRefNo(i)) + "/" +
           std::to_string(t.GetState(i)) + "/" + t.GetAuthCode(i) + " ";
  return out + std::to_string(t.GetTotalSaleAmount()) + "/" +
         std::to_string(t.GetTotalGratuityAmount()) + "/" + std::to_string(t.GetTotalCashAmount());
}

TEST(TTenderTest, NewTableIsEmpty) {
  EXPECT_EQ(Dump(TTender()), "0/0/0/0/0/ 0/0/0/0/0/ 0/0/0/0/0/ 0/0/0/0/0/ 0/0/0/0/0/ 0/0/0");
}

TEST(TTenderTest, InitialiseTakesSaleGratuityCashAndKeepsTheCode) {
  TTender t;
  t.UpdateAuthCode(0, "OLD");
  t.UpdateTransRefNo(0, 99);
  t.InitialiseTender(0, 1000, 50, 200);
  EXPECT_EQ(t.GetSaleAmount(0), 1000);
  EXPECT_EQ(t.GetGratuityAmount(0), 50);
  EXPECT_EQ(t.GetCashAmount(0), 200);
  EXPECT_EQ(t.GetTransRefNo(0), 0);
  EXPECT_EQ(t.GetState(0), kTenderToBePaid);
  EXPECT_EQ(t.GetAuthCode(0), "OLD");
  // InitialiseTender leaves the state at kTenderToBePaid, so the 1000 joins the total only after
  // UpdateState sets kTenderAuthorised.
  EXPECT_EQ(t.GetTotalSaleAmount(), 0) << "not authorised yet";
}

TEST(TTenderTest, TotalsCountAuthorisedTendersOnly) {
  // Tender 1 in each state that is not authorised, cancelled (a voided
  // authorisation) included: it counts in no total.
  for (const int32_t other :
       {int32_t{kTenderNotInUse}, int32_t{kTenderToBePaid}, int32_t{kTenderDeclined},
        int32_t{kTenderCancelled}, int32_t{5}, int32_t{-1}}) {
    SCOPED_TRACE(other);
    TTender t;
    const struct {
      int32_t sale, gratuity, cash, state;
    } tenders[] = {{600, 10, 100, kTenderAuthorised},
                   {300, 20, 200, other},
                   {400, 30, 300, kTenderAuthorised}};
    for (int32_t i = 0; i < 3; ++i) {
      t.InitialiseTender(i, tenders[i].sale, tenders[i].gratuity, tenders[i].cash);
      t.UpdateState(i, tenders[i].state);
    }
    // Tenders 0 and 2 are authorised: sale 600+400=1000, gratuity 10+30=40, cash 100+300=400.
    // Tender 1's 300/20/200 stays out for every state tried, including the values 5 and -1 that
    // are outside the enum.
    EXPECT_EQ(t.GetTotalSaleAmount(), 1000);
    EXPECT_EQ(t.GetTotalGratuityAmount(), 40);
    EXPECT_EQ(t.GetTotalCashAmount(), 400);
    t.UpdateSaleAmount(2, 450);
    t.UpdateCashAmount(2, 350);
    // Tender 2 raised to sale 450 and cash 350 gives 600+450=1050 and 100+350=450.
    EXPECT_EQ(t.GetTotalSaleAmount(), 1050);
    EXPECT_EQ(t.GetTotalCashAmount(), 450);
  }
}

TEST(TTenderTest, AnIndexOutsideTheTableChangesNothing) {
  TTender t;
  t.InitialiseTender(1, 500, 5, 50);
  const std::string before = Dump(t);
  for (int32_t index : {-1, 3, 1000}) {
    t.InitialiseTender(index, 1, 2, 3);
    t.UpdateCashAmount(index, 4);
    t.UpdateSaleAmount(index, 5);
    t.UpdateTransRefNo(index, 6);
    t.UpdateAuthCode(index, "X");
    t.UpdateState(index, kTenderAuthorised);
  }
  EXPECT_EQ(Dump(t), before);
  // Index 3 is one past the last slot, so GetState gives the fallback 0 even after UpdateState(3,
  // kTenderAuthorised).
  EXPECT_EQ(t.GetState(3), 0);
}

TEST(TTenderTest, ATotalBeyondThirtyTwoBitsIsAnOverflow) {
  TTender t;
  for (int32_t i = 0; i < 2; ++i) {
    t.InitialiseTender(i, INT32_MAX, 0, 0);
    t.UpdateState(i, kTenderAuthorised);
  }
  // INT32_MAX+INT32_MAX is 4294967294, beyond 32 bits, so the sale total throws. The cash total of
  // the same tenders is 0 and still returns, which shows each total is checked on its own.
  EXPECT_THROW(t.GetTotalSaleAmount(), common::RuntimeFailure);
  EXPECT_EQ(t.GetTotalCashAmount(), 0);
}

}  // namespace
}  // namespace ccaddin
