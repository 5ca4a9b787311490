// The earlier non-GUI interface does nothing, whatever it is given.
#include "addin/hooks/non_gui_transaction_hook.h"

#include <gtest/gtest.h>

namespace ccaddin {
namespace {

TEST(NonGuiTransactionHookTest, EveryMemberReturnsFalseOrEmptyAndTouchesNothing) {
  TNonGuiTransactionHook hook;
  TTillInformation till;
  // Inputs are given known values so the test can check afterwards that no member changed them.
  till.strStoreNumber = "12";
  TTransactionInfo info;
  info.strAuthorisationCode = "kept";
  info.lTransactionRefNo = 7;
  for (MERVASCO_TRANSACTIONTYPE type : {MRV_TT_SALE, MRV_TT_REFUND, MRV_TT_FINALAUTH})
    EXPECT_FALSE(hook.AuthoriseTransaction(type, 1500, till, info)) << type;
  // The reference has the stored-record form, so a False answer here is not caused by a malformed
  // reference.
  for (TRANSACTION_CONFIRMTYPE type : {CONFIRMTYPE_AUTHORISED, CONFIRMTYPE_CANCELLED})
    EXPECT_FALSE(hook.ConfirmTransaction(type, "0000012345_20240115_1430", "A1", till, info))
        << type;
  EXPECT_EQ(hook.strErrorMessage(), "");
  EXPECT_EQ(hook.strMerchantReceipt(), "");
  EXPECT_EQ(hook.strTransactionReference(), "");
  // The till and transaction info still hold what was set before the calls, so the members wrote
  // nothing into them.
  EXPECT_EQ(info.strAuthorisationCode, "kept");
  EXPECT_EQ(info.lTransactionRefNo, 7);
  EXPECT_EQ(till.strStoreNumber, "12");
}

}  // namespace
}  // namespace ccaddin
