/*
 * Checks each Currency conversion against exact ten-thousandth counts. The tests cover text read
 * through Variant, Double both ways, the other Variant types, the text form, and minor units of
 * either sign. Each case table runs under SCOPED_TRACE, so a failing case names its input.
 */
#include "platform/automation/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/variant.h"

namespace platform::automation {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Text to Currency: exact, extra places rounded halves to even.
TEST(CurrencyTest, ReadsTextExactly) {
  struct Case {
    const char* text;
    int64_t value;  // ten-thousandths
    int error;
  };
  // The fifth place decides rounding. A plain 5 is a half and goes to the even neighbour, while
  // any later nonzero digit puts the value past the half.
  const Case cases[] = {
      {"12.34", 123400, 0},
      {" -12.34 ", -123400, 0},
      {"0.125", 1250, 0},
      {"1.00005", 10000, 0},      // a half, to the even neighbour below
      {"1.00015", 10002, 0},      // a half, to the even neighbour above
      {"1.000050001", 10001, 0},  // past the half
      {"-1.00005", -10000, 0},
      {"-1.00015", -10002, 0},
      {"0.00005", 0, 0},
      {"0.00006", 1, 0},
      {"1.5E3", 15000000, 0},
      {"12345E-6", 123, 0},  // 0.012345: below the half
      {"1E-400", 0, 0},
      {"0E400", 0, 0},
      {"000000000000000000000012.5", 125000, 0},
      {"922337203685477.5807", kMax, 0},
      {"-922337203685477.5808", kMin, 0},
      {"922337203685477.5808", 0, kOverflow},
      {"922337203685477.58074", kMax, 0},  // rounds back into the range
      {"1E400", 0, kOverflow},
      {"12,34", 0, kTypeMismatch},
      {"", 0, kTypeMismatch},
      {"1.2.3", 0, kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Text reaches Currency only through Variant, so these cases also exercise its parsing and
    // error codes.
    const Result<Currency> got = Variant(c.text).ToCurrency();
    if (c.error != 0) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.status().code(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.status().context();
      EXPECT_EQ(got->value, c.value);
    }
  }
}

TEST(CurrencyTest, DoubleBothWaysHalvesToEven) {
  EXPECT_EQ(Currency::FromDouble(12.34)->value, 123400);
  EXPECT_EQ(Currency::FromDouble(0.135)->value, 1350);
  EXPECT_EQ(Currency::FromDouble(0.00005)->value, 0);    // half: even below
  EXPECT_EQ(Currency::FromDouble(0.00025)->value, 2);    // half: even below
  EXPECT_EQ(Currency::FromDouble(0.00035)->value, 4);    // half: even above
  EXPECT_EQ(Currency::FromDouble(-0.00035)->value, -4);  // and negative
  EXPECT_EQ(Currency::FromDouble(-0.00005)->value, 0);
  // 9.2e14 scales to 9.2e18, below 2^63 (about 9.22e18); 9.3e14 scales to 9.3e18, beyond it.
  EXPECT_EQ(Currency::FromDouble(9.2e14)->value, 9200000000000000000);
  EXPECT_EQ(Currency::FromDouble(9.3e14).status().code(), kOverflow);
  // The lower bound is inclusive, so -2^63 itself is accepted.
  EXPECT_EQ(Currency::FromDouble(-922337203685477.5808)->value, kMin);
  EXPECT_EQ(Currency::FromDouble(std::nan("")).status().code(), kOverflow);
  EXPECT_EQ(Currency::FromDouble(INFINITY).status().code(), kOverflow);
  EXPECT_EQ(Currency{123400}.ToDouble(), 12.34);
  EXPECT_EQ(Variant(Currency{-5}).ToDouble().value(), -0.0005);
  EXPECT_EQ(Variant(12.34).ToCurrency()->value, 123400);
}

// Whole numbers exactly into Currency; Currency into whole numbers
// rounded halves to even; and the text.
TEST(CurrencyTest, OtherConversions) {
  EXPECT_EQ(Variant(int32_t{-2147483647 - 1}).ToCurrency()->value, -21474836480000);
  EXPECT_EQ(Variant(int16_t{7}).ToCurrency()->value, 70000);
  // True converts as -1, so it becomes -1 times 10000.
  EXPECT_EQ(Variant(true).ToCurrency()->value, -10000);
  EXPECT_EQ(Variant().ToCurrency()->value, 0);
  EXPECT_EQ(Variant(std::shared_ptr<Dispatch>()).ToCurrency().status().code(), kTypeMismatch);
  EXPECT_EQ(Variant(std::vector<uint8_t>{1, 2}).ToCurrency().status().code(), kTypeMismatch);
  EXPECT_EQ(Variant(Currency{1}).ToBytes().status().code(), kTypeMismatch);
  // 25000 is 2.5 and 35000 is 3.5; halves go to the even 2 and 4.
  EXPECT_EQ(Variant(Currency{25000}).ToLong().value(), 2);
  EXPECT_EQ(Variant(Currency{35000}).ToLong().value(), 4);
  // -2.5001 is past the half, so it rounds away from zero to -3.
  EXPECT_EQ(Variant(Currency{-25001}).ToLong().value(), -3);
  EXPECT_EQ(Variant(Currency{kMax}).ToLong().status().code(), kOverflow);
  // 327675000 is 32767.5, which rounds to the even 32768, one past the Integer maximum.
  EXPECT_EQ(Variant(Currency{327675000}).ToInteger().status().code(), kOverflow);
  EXPECT_TRUE(Variant(Currency{1}).ToBoolean().value());
  EXPECT_FALSE(Variant(Currency{0}).ToBoolean().value());
  EXPECT_EQ(Variant(Currency{1}).type(), Variant::Type::Currency);
  const struct {
    int64_t value;
    const char* text;
  } texts[] = {{123400, "12.34"},
               {300000, "30"},
               {-5, "-0.0005"},
               {0, "0"},
               {kMin, "-922337203685477.5808"},
               {kMax, "922337203685477.5807"}};
  for (const auto& t : texts) {
    EXPECT_EQ(Variant(Currency{t.value}).ToText().value(), t.text);
    // Each text is read back to confirm that ToText and the parser round-trip, extremes included.
    EXPECT_EQ(Variant(t.text).ToCurrency()->value, t.value) << "the text reads back";
  }
}

// Minor units of a currency with `exponent` places, both ways.
TEST(CurrencyTest, MinorUnits) {
  struct Case {
    int64_t value;
    int32_t exponent;
    int64_t minor;
  };
  // {kMax, -30} has shift -34, which is at most -20, so it gives 0 at once. {kMax, -15} has shift
  // -19: kMax / 10^19 is 0, but twice the rest exceeds 10^19, so it gives 1.
  const Case to_minor[] = {
      {123400, 2, 1234},   {1250, 2, 12},         {1350, 2, 14},   {-1250, 2, -12},
      {-1350, 2, -14},     {123400, 0, 12},       {125000, 0, 12}, {135000, 0, 14},
      {123400, 4, 123400}, {123400, 6, 12340000}, {kMax, -30, 0},  {kMax, -15, 1},
  };
  for (const Case& c : to_minor) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(c.exponent);
    EXPECT_EQ(Currency{c.value}.ToMinorUnits(c.exponent).value(), c.minor);
  }
  // Shift 1 multiplies kMax by 10.
  EXPECT_EQ(Currency{kMax}.ToMinorUnits(5).status().code(), kOverflow);
  // Shift 19 is past the limit of 18 even for a value of 1.
  EXPECT_EQ(Currency{1}.ToMinorUnits(23).status().code(), kOverflow);
  // A zero value returns before the shift is checked, so even shift 36 gives 0.
  EXPECT_EQ(Currency{0}.ToMinorUnits(40).value(), 0);

  EXPECT_EQ(Currency::FromMinorUnits(3000, 2)->value, 300000);
  EXPECT_EQ(Currency::FromMinorUnits(-7, 3)->value, -70);
  EXPECT_EQ(Currency::FromMinorUnits(15, 5)->value, 2);  // 0.00015: a half, to even
  EXPECT_EQ(Currency::FromMinorUnits(25, 5)->value, 2);
  // Shift 4 multiplies kMax by 10^4.
  EXPECT_EQ(Currency::FromMinorUnits(kMax, 0).status().code(), kOverflow);
}

}  // namespace
}  // namespace platform::automation
