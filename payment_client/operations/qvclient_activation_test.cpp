/*
 * Checks the activation request against a faked frame from a logged-in fixture. The tests cover
 * which ids go into the payload and which go into the header, how answer letters map to response
 * codes, and the error text and log line for answers that cannot be read.
 */
#include "payment_client/operations/qvclient_activation.h"

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class ActivationTest : public RequestFrameTest {
 protected:
  // The fixture logs in as merchant M100 and client C7, which the header checks below rely on.
  ActivationTest() { LogIn(); }
  // The activation code holds a comma so that quoting of that field is exercised.
  int32_t Activate() { return activation_.SetClientActivationCode("M200", "C9", "7Q4K,92MX"); }
  QVClientActivation activation_;
};

TEST_F(ActivationTest, TheActivatedIdsTravelInThePayloadUnderTheLoginsHeader) {
  RetryAnswer(56, "A");
  ASSERT_EQ(Activate(), 0) << activation_.strErrorMessage();
  ASSERT_EQ(control_->calls.size(), 1u);
  // The header still carries the login's ids, M100 and C7, not the ids being activated.
  EXPECT_EQ(control_->calls[0].payload, "M200,C9,\"7Q4K,92MX\"");
  EXPECT_EQ(control_->calls[0].header.merchant_id, "M100");
  EXPECT_EQ(control_->calls[0].header.client_id, "C7");
}

TEST_F(ActivationTest, AnswerLetters) {
  const struct {
    const char* answer;
    QVCLIENTACTIVATION_RESPONSECODE code;
  } cases[] = {
      {"D", QVCLIENTACTIVATION_RC_INSUFFICIENTPRIVILEGE},
      {"A", QVCLIENTACTIVATION_RC_SUCCESSFULLYACTIVATED},
      {"U", QVCLIENTACTIVATION_RC_CLIENTDOESNOTEXIST},
      {"Accepted", QVCLIENTACTIVATION_RC_SUCCESSFULLYACTIVATED},  // the first letter counts
  };
  for (const auto& c : cases) {
    RetryAnswer(56, c.answer);
    EXPECT_EQ(Activate(), 0) << c.answer;
    EXPECT_EQ(activation_.lResponseCode(), c.code) << c.answer;
  }
  // Known letters, including a longer word that starts with one, log no error lines.
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ActivationTest, UnreadableAnswersKeepTheLastResponseCode) {
  // A first good answer sets CLIENTDOESNOTEXIST, so each later failure can be seen not to reset
  // it.
  RetryAnswer(56, "U");
  ASSERT_EQ(Activate(), 0);
  const std::string unknown(QVClientActivation::kUnknownAnswerText);
  const std::string empty(QVClientActivation::kEmptyAnswerText);
  const struct {
    const char* answer;
    std::string text;
  } cases[] = {{" A", unknown}, {"X", unknown}, {"", empty}};
  for (const auto& c : cases) {
    RetryAnswer(56, c.answer);
    EXPECT_EQ(Activate(), 1) << c.answer;
    EXPECT_EQ(activation_.lErrorCode(), 30214);
    EXPECT_EQ(activation_.strErrorMessage(), c.text);
    EXPECT_EQ(activation_.lResponseCode(), QVCLIENTACTIVATION_RC_CLIENTDOESNOTEXIST);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(30214, c.text));
  }
  // Exactly one error line is logged for each failing case.
  EXPECT_EQ(ErrorLines().size(), std::size(cases));
}

}  // namespace
}  // namespace qvclient::testing
