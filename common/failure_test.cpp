/*
 * Checks that Guard and GuardWithCode store the unexpected-failure code as a number or as text,
 * build the class and method text, and return the failure result. A body that returns normally
 * leaves the code and message untouched. A failure text without a method name has no full stop.
 */
#include "common/failure.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(FailureTest, GuardTurnsAThrowIntoCode30000AndClassMethodText) {
  int32_t code = 0;
  std::string message;
  int32_t r = Guard<int32_t>("QVClientParms", "SetSettingsFromConfigFile", code, message, 1,
                             []() -> int32_t { throw RuntimeFailure("Overflow"); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(code, 30000);
  EXPECT_EQ(message, "QVClientParms.SetSettingsFromConfigFile() Failed - Overflow");
}

TEST(FailureTest, GuardPassesResultThroughAndLeavesErrorsAlone) {
  std::string code = "7";
  std::string message = "earlier";
  EXPECT_EQ(Guard<int>("C", "M", code, message, 1, [] { return 0; }), 0);
  EXPECT_EQ(code, "7");
  EXPECT_EQ(message, "earlier");
  // A thrown int is no std::exception, so its description is "Unknown error", and the text code
  // takes "30000".
  EXPECT_EQ(Guard<int>("C", "M", code, message, 1, []() -> int { throw 5; }), 1);
  EXPECT_EQ(code, "30000");
  EXPECT_EQ(message, "C.M() Failed - Unknown error");
}

TEST(FailureTest, GuardWithCodeSetsTheDeliverablesOwnCode) {
  int32_t code = 0;
  std::string message;
  // The code passed here replaces 30000, and the text is built as Guard builds it.
  EXPECT_EQ(GuardWithCode<int32_t>(1000000, "TIsoProtocol", "SendPacket", code, message, 1,
                                   []() -> int32_t { throw RuntimeFailure("Overflow"); }),
            1);
  EXPECT_EQ(code, 1000000);
  EXPECT_EQ(message, "TIsoProtocol.SendPacket() Failed - Overflow");
}

TEST(FailureTest, ALiteralWithoutAMethodHasNoFullStop) {
  EXPECT_EQ(FailureText("QVClienClearFallback", "", "Overflow"),
            "QVClienClearFallback() Failed - Overflow");
}

}  // namespace
}  // namespace common
