#include "payment_client/cards/fuel_product_lists.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace qvclient {
namespace {

// Writes a list with '|' for FS and ';' for RS.
std::string List(std::string text) {
  for (char& c : text) {
    if (c == '|') c = kFuelFieldEnd;
    if (c == ';') c = kFuelRecordEnd;
  }
  return text;
}

TEST(FuelProductInfoTest, OneRecordRoundTrips) {
  const std::string list = List("12|1500|2500|0;");
  TQvFuelProductInfo info;
  ASSERT_EQ(info.BreakoutProductInfo(list), 0);
  EXPECT_EQ(info.lProductCount(), 1);
  EXPECT_EQ(info.GetProductCode(0), "12");
  // An entry number equal to the count is already out of range.
  EXPECT_EQ(info.GetProductCode(1), "") << "entry number lProductCount";
  EXPECT_EQ(info.GetProductCode(-1), "");
  EXPECT_EQ(info.GetTotalValue(), 1500);
  ASSERT_EQ(info.BuildProductInfo(), 0);
  // Rebuilding unchanged entries gives the exact input back.
  EXPECT_EQ(info.strProductInfo(), list);
}

TEST(FuelProductInfoTest, TotalValue) {
  struct Case {
    const char* list;
    int32_t want;
    const char* why;
  } cases[] = {
      {"1|1000|10|0;2|250|1|1;", 750, "a negative line is taken off"},
      {"1|1000|10|0;2|250|1|0;", 1250, "two lines"},
      {"1|250|1|1;", -250, "a refund only"},
      {"1|2147483647|1|0;2|1|1|0;", 0, "past 2^31 - 1"},
      {"1|2147483647|1|0;2|1|1|0;3|1|1|1;", 2147483647, "back within 32 bits"},
      {"1|abc|1|0;2|5|1|0;", 5, "a value that is not a number counts 0"},
      {"1|7|1|-1;", 7, "only the flag 1 is negative"},
  };
  // The two cases past 2^31 - 1 show that only the final total is checked: 2147483648 gives 0, and
  // one more negative line brings it back to 2147483647.
  for (const auto& c : cases) {
    TQvFuelProductInfo info;
    ASSERT_EQ(info.BreakoutProductInfo(List(c.list)), 0) << c.why;
    EXPECT_EQ(info.GetTotalValue(), c.want) << c.why;
  }
}

TEST(FuelProductListsTest, BadListsFailAndKeepWhatWasRead) {
  struct Case {
    bool sold;
    const char* list;
    int32_t code;
    int32_t count;
    const char* why;
  } cases[] = {
      {true, "1|2", 30156, 0, "sold list of 3 characters"},
      {true, "", 30156, 0, "empty sold list"},
      {false, "1|2|", 30156, 0, "allowed list of 4 characters"},
      {false, "12345", 30260, 0, "allowed list of 5 characters without delimiters"},
      {true, "1|10|1|0;2|20|1|0", 30260, 1, "last RS missing"},
      {true, "1|10|1|0;2|20|1|0;x", 30260, 2, "characters after the last RS"},
      {true, "1|10|1;2|20|1|0;", 30260, 0, "record of three fields"},
      {true, "1|10|1|0|9;", 30260, 0, "record of five fields"},
      {false, "1|D|P|1|5;2|D|P|1;", 30260, 1, "allowed record of four fields"},
  };
  // Each case reads status, code, count and message from the class it names; count is the number
  // of records kept before the failure.
  for (const auto& c : cases) {
    int32_t status, code, count;
    std::string message;
    if (c.sold) {
      TQvFuelProductInfo info;
      status = info.BreakoutProductInfo(List(c.list));
      code = info.lErrorCode();
      count = info.lProductCount();
      message = info.strErrorMessage();
    } else {
      TQvFuelAllowedProducts info;
      status = info.BreakoutProducts(List(c.list));
      code = info.lErrorCode();
      count = info.lProductCount();
      message = info.strErrorMessage();
    }
    EXPECT_EQ(status, 1) << c.why;
    EXPECT_EQ(code, c.code) << c.why;
    EXPECT_EQ(message, c.code == 30156 ? "Product list length is invalid"
                                       : "Product information string value is invalid")
        << c.why;
    EXPECT_EQ(count, c.count) << c.why;
  }
}

// A list that fails the length check keeps the two earlier entries; the later success replaces
// them but leaves error code 30156 in place.
TEST(FuelProductListsTest, ATooShortListKeepsTheEarlierEntries) {
  TQvFuelProductInfo info;
  ASSERT_EQ(info.BreakoutProductInfo(List("1|10|1|0;2|20|1|0;")), 0);
  EXPECT_EQ(info.BreakoutProductInfo("abc"), 1);
  EXPECT_EQ(info.lProductCount(), 2);
  EXPECT_EQ(info.GetProductCode(1), "2");
  // A later success leaves the last failure in place.
  ASSERT_EQ(info.BreakoutProductInfo(List("3|30|1|0;")), 0);
  EXPECT_EQ(info.lProductCount(), 1);
  EXPECT_EQ(info.lErrorCode(), 30156);
}

TEST(FuelProductListsTest, SubstitutedCodesRebuild) {
  TQvFuelProductInfo sold;
  ASSERT_EQ(sold.BreakoutProductInfo(List("12|1500|2500|0;13|250|1|1;14|5|1|0;")), 0);
  // Entry 3 of a three-entry list and entry -1 are both ignored, so only entry 1 changes.
  sold.SubstituteProductCode(1, "ULSD");
  sold.SubstituteProductCode(3, "none");
  sold.SubstituteProductCode(-1, "none");
  ASSERT_EQ(sold.BuildProductInfo(), 0);
  EXPECT_EQ(sold.strProductInfo(), List("12|1500|2500|0;ULSD|250|1|1;14|5|1|0;"));

  TQvFuelAllowedProducts allowed;
  // The data field flags "05" and "x" rebuild as 5 and 0.
  ASSERT_EQ(allowed.BreakoutProducts(List("1|Diesel|3|05|10;2|Unleaded|4|x|0;")), 0);
  EXPECT_EQ(allowed.lProductCount(), 2);
  allowed.SubstituteProductCode(0, "D1");
  EXPECT_EQ(allowed.GetProductCode(0), "D1");
  EXPECT_EQ(allowed.GetProductCode(2), "");
  ASSERT_EQ(allowed.BuildProductInfo(), 0);
  EXPECT_EQ(allowed.strProductInfo(), List("D1|Diesel|3|5|10;2|Unleaded|4|0|0;"))
      << "flags rebuild as their number";
}

// A list has no escaping: a field holding FS or RS would make records
// that are not there.
TEST(FuelProductListsTest, AFieldHoldingASeparatorIsNotBuilt) {
  // Tests both FS (28) and RS (30); a product code holding either one makes the build fail with
  // 30260.
  for (const char separator : {'\x1c', '\x1e'}) {
    TQvFuelAllowedProducts allowed;
    ASSERT_EQ(allowed.BreakoutProducts(List("1|Diesel|3|05|10;")), 0);
    allowed.SubstituteProductCode(0, std::string("D") + separator + "9");
    EXPECT_EQ(allowed.BuildProductInfo(), 1);
    EXPECT_EQ(allowed.lErrorCode(), 30260);
    EXPECT_EQ(allowed.strErrorMessage(), "Product information string value is invalid");
  }
}

TEST(FuelProductListsTest, EmptyFieldsAreKept) {
  // Three FS and one RS around empty fields still make one record.
  const std::string list = List("|||;");
  TQvFuelProductInfo info;
  ASSERT_EQ(info.BreakoutProductInfo(list), 0);
  EXPECT_EQ(info.lProductCount(), 1);
  ASSERT_EQ(info.BuildProductInfo(), 0);
  EXPECT_EQ(info.strProductInfo(), list);
}

TEST(FuelProductListsTest, RuntimeFailureTextsNameTheMember) {
  // The failure text is the class, a dot, the method, "() Failed - " and then the given text.
  EXPECT_EQ(
      common::FailureText(FuelAllowedProduct::kClassName, FuelAllowedProduct::kBreakOutMethod, "x"),
      "TQvFuelAllowedProducts.BreakOutProducts() Failed - x");
  EXPECT_EQ(common::FailureText(FuelSoldProduct::kClassName, FuelSoldProduct::kBreakOutMethod, "x"),
            "TQvFuelProductInfo.BreakoutProductInfo() Failed - x");
}

}  // namespace
}  // namespace qvclient
