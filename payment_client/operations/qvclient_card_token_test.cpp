/*
 * Tests QVClientCardToken::TokenAction through the request frame fixture. One test checks the
 * request record that each action sends, including an action outside the enum. It also checks that
 * the whole answer, commas and quotes included, becomes the token. The other test checks that an
 * empty answer fails with 30256 and one error line, and that the token from the previous call is
 * kept.
 */
#include "payment_client/operations/qvclient_card_token.h"

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class CardTokenTest : public RequestFrameTest {
 protected:
  CardTokenTest() { LogIn(); }
  // Scripts the answer for the next exchange, then runs TokenAction with a fixed card number and
  // expiry date. The action defaults to adding a card.
  int32_t Act(const std::string& answer, int32_t action = QVCARDTOKEN_ACT_ADDNEWCARD) {
    RetryAnswer(62, answer);
    return token_.TokenAction("4929123412341234", "2512", static_cast<QVCARDTOKEN_ACTION>(action));
  }

  QVClientCardToken token_;
};

TEST_F(CardTokenTest, RequestRecordAndToken) {
  // Action 3 lies outside QVCARDTOKEN_ACTION and is sent with an empty action field instead of A,
  // D or L.
  const struct {
    int32_t action;
    const char* payload;
  } cases[] = {{0, "4929123412341234,2512,A"},
               {1, "4929123412341234,2512,D"},
               {2, "4929123412341234,2512,L"},
               {3, "4929123412341234,2512,"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Act("TOK1", c.action), 0);
    EXPECT_EQ(control_->calls.back().payload, c.payload);
    // Every action, including the unknown one, must be marked as one the frame may resend.
    EXPECT_TRUE(control_->calls.back().may_resend);
  }
  // The whole answer is the token, separators included.
  ASSERT_EQ(Act("TOK,9,\"x\""), 0);
  EXPECT_EQ(token_.strToken(), "TOK,9,\"x\"");
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(CardTokenTest, EmptyAnswerKeepsTheToken) {
  ASSERT_EQ(Act("TOK1"), 0);
  // The empty answer fails after a successful call, so the check on strToken shows that a failure
  // does not clear the earlier token.
  EXPECT_EQ(Act(""), 1);
  EXPECT_EQ(token_.lErrorCode(), 30256);
  EXPECT_EQ(token_.strErrorMessage(), "Too few fields in card token payload response");
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{
                              ErrorLine(30256, "Too few fields in card token payload response")});
  EXPECT_EQ(token_.strToken(), "TOK1");
}

}  // namespace
}  // namespace qvclient::testing
