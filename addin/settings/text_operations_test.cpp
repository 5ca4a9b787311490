/*
 * Table-driven tests for the text helpers, where each case pairs a lambda with its expected result
 * and a label, so a failure names its case. A second table checks which RuntimeFailure message
 * each bad argument raises. A third test toggles the shared settings record to check GetLineEnd.
 */
#include "addin/settings/text_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addin/settings/settings_copies.h"
#include "common/failure.h"

namespace ccaddin::CreditCardCommon {
namespace {

using namespace std::string_literals;

TEST(TextOperationsTest, EdgeCases) {
  struct Case {
    // std::function lets each case call a different helper with its own arguments while all cases
    // share one checking loop.
    std::function<std::string()> run;
    std::string expected;
    const char* what;
  } cases[] = {
      {[] { return MaskCardNumber("1234"); }, "****", "four characters: four asterisks"},
      {[] { return MaskCardNumber(""); }, "****", "empty: four asterisks"},
      {[] { return MaskCardNumber("123456789012"); }, "********9012", "12 digits"},
      {[] { return MaskCardNumber("12345"); }, "*2345", "five characters"},
      {[] { return MaskTextRange("ABCDEFGHIJ", 2, 3); }, "AB*****HIJ", "10 keeping 2 and 3"},
      {[] { return MaskTextRange("ABCDE", 2, 3); }, "*****", "5 keeping 2 and 3"},
      {[] { return MaskTextRange("", 0, 0); }, "", "empty"},
      {[] { return MakeAsterisks(3); }, "***", "three"},
      {[] { return MakeAsterisks(0); }, "", "none"},
      {[] { return MakeAsterisks(-2); }, "", "negative"},
      {[] { return GroupInFours("123456789"); }, "1234 5678 9", "nine"},
      {[] { return GroupInFours("12345678"); }, "1234 5678", "eight: no trailing blank"},
      {[] { return GroupInFours("1234567890123456"); }, "1234 5678 9012 3456", "sixteen"},
      {[] { return GroupInFours("123456"); }, "1234 56", "six"},
      {[] { return GroupInFours(" 23 5678"); }, "23  5678", "blanks at the ends go"},
      {[] { return AddTrailingBackslash("/var/eft"); }, "/var/eft/", "one separator added"},
      {[] { return AddTrailingBackslash("/var/eft/"); }, "/var/eft/", "already there"},
      {[] { return AddTrailingBackslash("C:\\Eft\\"); }, "C:\\Eft\\", "a Windows one counts"},
      {[] { return HexToCharString("1B2100"); }, "\x1B!\0"s, "three bytes"},
      {[] { return HexToCharString("1B2148"); }, "\x1B!H", "bold"},
      {[] { return HexToCharString(""); }, "", "empty"},
      {[] { return HexToCharString("1"); }, "", "one character"},
      {[] { return HexToCharString("ZZ"); }, "", "not hexadecimal"},
  };
  // EXPECT rather than ASSERT, so every case is still checked after one fails, and the label
  // follows the failure message.
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(TextOperationsTest, RunTimeErrorsOfTheirArguments) {
  struct Case {
    std::function<void()> run;
    const char* error;
    const char* what;
  } cases[] = {
      {[] { AddTrailingBackslash(""); }, common::kRuntimeInvalidCall, "an empty path"},
      {[] { MaskTextRange(std::string(40000, '1'), 2, 2); }, common::kRuntimeOverflow,
       "a length past 16 bits"},
      {[] { MaskTextRange("1234", 30000, 30000); }, common::kRuntimeOverflow, "a sum past 16 bits"},
      {[] { MaskTextRange("1234", -1, 2); }, common::kRuntimeInvalidCall, "a negative count"},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      // This is reached only when run returned normally, meaning an argument that should fail
      // raised no exception.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const common::RuntimeFailure& e) {
      // The test passes only if what() is exactly the text of the error constant, not merely the
      // same kind of failure.
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
}

TEST(TextOperationsTest, LineEndFollowsTheSetting) {
  // Settings() is the process-wide record, so this test writes state that other tests in the
  // process also read.
  AddinSettings& settings = Settings();
  settings.bAppendLineFeed = false;
  EXPECT_EQ(GetLineEnd(), "\r");
  settings.bAppendLineFeed = true;
  // When on, the line end is LF followed by CR, in that order, not the usual CR LF.
  EXPECT_EQ(GetLineEnd(), "\n\r");
  // Reset puts every copy, this flag included, back to its reset value so later tests start from
  // defaults.
  settings.Reset();
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon
