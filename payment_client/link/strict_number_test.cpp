/*
 * Checks StrictCLng over accepted numbers and over the two failures, comparing each thrown
 * RuntimeFailure's text with the named constant.
 */
#include "payment_client/link/strict_number.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"

namespace qvclient {
namespace {

TEST(StrictNumberTest, ReadsDecimalTextOrNamesTheFault) {
  // 400 sevens is far past 32 bits. 400 zeros before 12 must still give 12, so size is judged on
  // the value, not on the length of the text.
  const std::string long_number(400, '7');
  const std::string long_zeros = std::string(400, '0') + "12";
  struct Case {
    std::string text;
    int32_t value;  // when error is empty
    std::string_view error;
    const char* why;
  } cases[] = {
      {"12", 12, "", "plain digits"},
      {"  -7  ", -7, "", "blanks around and a sign"},
      {"+3", 3, "", "plus sign"},
      {"1.", 1, "", "point without a fraction"},
      {".5", 0, "", "fraction without a whole part, half to even"},
      {"2.5", 2, "", "half goes to the even neighbour below"},
      {"3.5", 4, "", "half goes to the even neighbour above"},
      {"-2.5", -2, "", "negative half to even"},
      {"2.5000000000000001", 3, "", "a digit past double precision still counts"},
      {"2.4999999999999999", 2, "", "just under a half"},
      {"2147483647", 2147483647, "", "largest value"},
      {"-2147483648", -2147483647 - 1, "", "smallest value"},
      {"-2147483648.5", -2147483647 - 1, "", "rounds to even inside the range"},
      {long_zeros, 12, "", "leading zeros are not size"},
      {"2147483648", 0, common::kRuntimeOverflow, "one past the largest"},
      {"2147483647.5", 0, common::kRuntimeOverflow, "rounds past the largest"},
      {"-2147483649", 0, common::kRuntimeOverflow, "one past the smallest"},
      {"99999999999", 0, common::kRuntimeOverflow, "beyond 32 bits"},
      {long_number, 0, common::kRuntimeOverflow, "400 digits"},
      {"-" + long_number + ".5", 0, common::kRuntimeOverflow,
       "400 digits, negative with a fraction"},
      {"", 0, common::kRuntimeTypeMismatch, "empty"},
      {"   ", 0, common::kRuntimeTypeMismatch, "blanks only"},
      {"abc", 0, common::kRuntimeTypeMismatch, "letters"},
      {"1.2.3", 0, common::kRuntimeTypeMismatch, "two points"},
      {"\t5", 0, common::kRuntimeTypeMismatch, "a tab is not a blank here"},
      {"+", 0, common::kRuntimeTypeMismatch, "sign alone"},
      {".", 0, common::kRuntimeTypeMismatch, "point alone"},
      {"1e3", 0, common::kRuntimeTypeMismatch, "no exponent"},
      {"- 5", 0, common::kRuntimeTypeMismatch, "blank after the sign"},
  };
  // Cases with no error must convert to their value. The rest must throw a RuntimeFailure whose
  // what() is the named text, and returning normally counts as a failure. "2.5000000000000001"
  // expecting 3 shows that the digits decide the rounding, because as a double that text would be
  // exactly 2.5 and would round to 2.
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_EQ(StrictCLng(c.text), c.value) << c.why;
      continue;
    }
    try {
      StrictCLng(c.text);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const common::RuntimeFailure& e) {
      EXPECT_EQ(e.what(), c.error) << c.why;
    }
  }
}

}  // namespace
}  // namespace qvclient
