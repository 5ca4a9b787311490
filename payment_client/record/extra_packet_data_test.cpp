/*
 * Checks that a default-constructed TQVExtraPacketData starts with each listed string empty, each
 * listed integer zero and each listed flag false.
 */
#include "payment_client/record/extra_packet_data.h"

#include <gtest/gtest.h>

namespace qvclient {
namespace {

TEST(ExtraPacketDataTest, NewObjectIsEmptyZeroAndFalse) {
  const TQVExtraPacketData d;
  // Taking pointers checks each member in place; a list of strings would copy them into the
  // initializer list.
  for (const std::string* s :
       {&d.strMerchantID, &d.strClientID, &d.strIsoCurrCodeNumeric, &d.strAllowedCurrencies,
        &d.strCardClass, &d.strPacketType, &d.strE2eeClearTextCardNumber})
    EXPECT_TRUE(s->empty());
  for (int32_t v : {d.lCardReaderIndex, d.lTrueDataEntry, d.lFloorLimit, d.lDataFieldsBitmap,
                    d.lAllowedTransactionsBitmap, d.lLimitRecID, d.lAcquirerRecID,
                    d.lStandInFloorLimit, d.lCashFloorLimit, d.lStandInCashFloorLimit,
                    d.lMaxTransactionAmount, d.lMaxCashAmount, d.lFallbackResponse})
    EXPECT_EQ(v, 0);
  for (bool b : {d.bUnderFloorLimit, d.bAllowPinBypass, d.bClearFallback, d.bNoUsingMervascoReader,
                 d.bQuillseyGiftCardTxn, d.bFuelTransaction})
    EXPECT_FALSE(b);
}

}  // namespace
}  // namespace qvclient
