/*
 * Tests the product list parser and builder. The FS and RS helpers build records in the two
 * layouts that QVClientPetrolProductInfo reads. The tests cover building a sold list, reading an
 * allowed list that ends in a cut-off record, index and length errors, and a sold break-out
 * replacing an allowed one.
 */
#include "payment_client/cards/petrol_product_info.h"

#include <gtest/gtest.h>

#include <string>

namespace qvclient {
namespace {

// The ASCII file separator (28) and record separator (30) close the fields and the records.
const std::string FS(1, 28), RS(1, 30);

// An allowed-product record has five fields: code, description, price lookup, data-field flags and
// tolerance.
std::string Allowed(const std::string& code, const std::string& description, const std::string& plu,
                    const std::string& flags, const std::string& tol) {
  return code + FS + description + FS + plu + FS + flags + FS + tol + RS;
}

// A sold-product record has four fields: code, value, litres and the negative flag.
std::string Sold(const std::string& code, const std::string& value, const std::string& litres,
                 const std::string& negative = "0") {
  return code + FS + value + FS + litres + FS + negative + RS;
}

TEST(PetrolProductInfoTest, AddProductInfoBuildsTheSoldList) {
  QVClientPetrolProductInfo info;
  // Written before InitProductInfo so the expected list shows that the stale line was cleared.
  info.AddProductInfo("stale", "1", "", 0, false);
  info.InitProductInfo();
  info.AddProductInfo("12", "1500", "", 3, false);
  info.AddProductInfo("13", "250", "2500", 3, true);
  EXPECT_EQ(info.strProductInfo(), Sold("12", "1500", "3") + Sold("13", "250", "2500", "1"));
}

TEST(PetrolProductInfoTest, AllowedProductsAreReadOneByOne) {
  QVClientPetrolProductInfo info;
  // The third record, "31" FS "CUT", has no closing RS and only two fields. It still gives product
  // 3, with empty remaining fields.
  ASSERT_EQ(info.BreakoutProducts(Allowed("007", "DIESEL", "P1", "5", "10") +
                                  Allowed("12", "OIL", "P2", "6", "") + "31" + FS + "CUT"),
            0);
  EXPECT_EQ(info.lProductCount(), 3) << "a cut-off last record still counts";

  ASSERT_EQ(info.GetProductInfo(1), 0);
  EXPECT_EQ(info.strProductCode(), "007");
  EXPECT_EQ(info.strDescription(), "DIESEL");
  EXPECT_EQ(info.strPriceLookupValue(), "P1");
  EXPECT_EQ(info.strPercentTolerance(), "10");
  // Flags "5" set bits 1 and 4, so litres and value are required but quantity is not.
  EXPECT_TRUE(info.DataFieldRequirement(QVPETROLPRODUCTINFO_DF_LITRES, 1));
  EXPECT_FALSE(info.DataFieldRequirement(QVPETROLPRODUCTINFO_DF_QUANTITY, 1));
  EXPECT_TRUE(info.DataFieldRequirement(QVPETROLPRODUCTINFO_DF_VALUE, 1));
  // Flags "6" include bit 2, so quantity is required for product 2.
  EXPECT_TRUE(info.DataFieldRequirement(QVPETROLPRODUCTINFO_DF_QUANTITY, 2));
  ASSERT_EQ(info.GetProductInfo(3), 0);
  EXPECT_EQ(info.strProductCode(), "31");
  EXPECT_EQ(info.strDescription(), "CUT");
  EXPECT_EQ(info.strPriceLookupValue(), "");
  EXPECT_EQ(info.lQuantity(), 0);

  // With three products, 0 and 4 lie just outside the valid range of 1 to 3.
  for (const int32_t index : {0, 4}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(info.GetProductInfo(index), 1);
    EXPECT_EQ(info.lErrorCode(), 30157);
    EXPECT_EQ(info.strErrorMessage(), "Product index value is invalid");
    // A failed GetProductInfo leaves selected_ untouched.
    EXPECT_EQ(info.strProductCode(), "31") << "the selection stays";
    EXPECT_FALSE(info.DataFieldRequirement(QVPETROLPRODUCTINFO_DF_LITRES, index));
  }
  EXPECT_EQ(info.lQuantity(), 0);
}

TEST(PetrolProductInfoTest, ShortListIsRefusedAndKeepsTheProducts) {
  QVClientPetrolProductInfo info;
  ASSERT_EQ(info.BreakoutProducts(Allowed("007", "DIESEL", "P1", "5", "10")), 0);
  // "12" FS "9" is four characters, one short of kShortestList.
  EXPECT_EQ(info.BreakoutProducts("12" + FS + "9"), 1);
  EXPECT_EQ(info.lErrorCode(), 30156);
  EXPECT_EQ(info.strErrorMessage(), "Product list length is invalid");
  EXPECT_EQ(info.lProductCount(), 1);
  ASSERT_EQ(info.GetProductInfo(1), 0);
  EXPECT_EQ(info.strDescription(), "DIESEL");
}

TEST(PetrolProductInfoTest, SoldBreakOutLeavesNothingOfAnEarlierOne) {
  QVClientPetrolProductInfo info;
  ASSERT_EQ(info.BreakoutProducts(Allowed("007", "DIESEL", "P1", "5", "10") +
                                  Allowed("12", "OIL", "P2", "6", "3")),
            0);
  // Product 2's value "x" is not a number.
  ASSERT_EQ(info.BreakoutProducts(Sold("12", "1500", "2500") + Sold("13", "x", "40", "1"), true),
            0);
  EXPECT_EQ(info.lProductCount(), 2);
  ASSERT_EQ(info.GetProductInfo(1), 0);
  EXPECT_EQ(info.strProductCode(), "12");
  EXPECT_EQ(info.lAmount(), 1500);
  EXPECT_EQ(info.lLitres(), 2500);
  // Sold records carry no description, price lookup or tolerance, and nothing from the earlier
  // allowed list is left.
  EXPECT_EQ(info.strDescription(), "");
  EXPECT_EQ(info.strPriceLookupValue(), "");
  EXPECT_EQ(info.strPercentTolerance(), "");
  // data_fields keeps its default of 0 in sold records, so no field is required.
  EXPECT_FALSE(info.DataFieldRequirement(QVPETROLPRODUCTINFO_DF_VALUE, 1));
  ASSERT_EQ(info.GetProductInfo(2), 0);
  EXPECT_EQ(info.lAmount(), 0) << "a value that is not a number";
  EXPECT_EQ(info.lLitres(), 40);
}

}  // namespace
}  // namespace qvclient
