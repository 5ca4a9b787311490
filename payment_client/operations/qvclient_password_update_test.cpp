/*
 * Tests the password update through the RequestFrameTest fixture. The switch answers are mapped
 * with no login, and every call must carry the caller's header ids and the "new,old" payload. With
 * local responses on, an offline client still gets an accepted answer and a warning per call, and
 * nothing is sent. Passwords holding a comma, a quote or a control character are refused before
 * sending, each with one error line that names no password.
 */
#include "payment_client/operations/qvclient_password_update.h"

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class PasswordUpdateTest : public RequestFrameTest {
 protected:
  QVPASSUPDATE_RETURNCODE Update(const std::string& current = "old",
                                 const std::string& next = "new") {
    return update_.UpdatePassword("M200", "C9", current, next);
  }
  QVClientPasswordUpdate update_;
};

TEST_F(PasswordUpdateTest, AnswersWithoutALogin) {
  const struct {
    const char* answer;
    QVPASSUPDATE_RETURNCODE result;
  } cases[] = {
      {"A", QVPASSUPDATE_RC_ACCEPTED},
      {" R ", QVPASSUPDATE_RC_REJECTSAMEASOLD},
      {"D", QVPASSUPDATE_RC_CURRENTPASSINVALID},
  };
  for (const auto& c : cases) {
    RetryAnswer(2, c.answer);
    // The fixture never logs in here, so these answers show that the frame does not require a
    // login.
    EXPECT_EQ(Update(), c.result) << c.answer;
  }
  // Recognised answers, even the rejecting R and D, leave no error line.
  EXPECT_TRUE(ErrorLines().empty());
  // Every recorded call, one for each answered case, must carry the ids passed to Update, since
  // kFrame takes the header ids from the caller.
  for (const auto& call : control_->calls) {
    EXPECT_EQ(call.header.merchant_id, "M200");
    EXPECT_EQ(call.header.client_id, "C9");
    EXPECT_EQ(call.payload, "new,old");
  }

  // Lowercase "a" is not "A", so the answer counts as unknown and logs a single error line with
  // code 30042.
  RetryAnswer(2, "a");
  EXPECT_EQ(Update(), QVPASSUPDATE_RC_ERROR);
  EXPECT_EQ(update_.lErrorCode(), 30042);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(
                              30042,
                              "Unknown Password response code value in password response payload "
                              "packet")});
}

TEST_F(PasswordUpdateTest, LocalAnswerEvenOffline) {
  parms_->bAutoResponseChangePassword = true;
  // The link is offline, yet both calls are answered: the local answer comes before any link
  // check.
  control_->offline = true;
  EXPECT_EQ(Update(), QVPASSUPDATE_RC_ACCEPTED);
  EXPECT_EQ(Update(), QVPASSUPDATE_RC_ACCEPTED);
  EXPECT_TRUE(control_->calls.empty());
  const std::string warning(QVClientPasswordUpdate::kLocalAnswerWarning);
  // One warning line is logged for each call, so two calls give two identical lines.
  EXPECT_EQ(LogLines(kInfoTag), (std::vector<std::string>{warning, warning}));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(PasswordUpdateTest, PasswordsThatCannotBeSentAreRefused) {
  const std::string refused =
      "QVClientPassword.UpdatePassword() Failed - Password holds a character that cannot be sent";
  const struct {
    std::string current, next;
  } cases[] = {{"old", "n,ew"}, {"o\"ld", "new"}, {"old", "new\r"}, {"o\tld", "new"}};
  size_t lines = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(Update(c.current, c.next), QVPASSUPDATE_RC_ERROR) << c.current << c.next;
    EXPECT_EQ(update_.lErrorCode(), 30000);
    EXPECT_EQ(update_.strErrorMessage(), refused);
    // Each refusal adds exactly one error line, so after n cases there are n lines.
    EXPECT_EQ(ErrorLines().size(), ++lines);
  }
  // No case reached the switch: refusal happens while the payload is built.
  EXPECT_TRUE(control_->calls.empty());
  // The log line names no password.
  for (const std::string& line : ErrorLines()) EXPECT_EQ(line, ErrorLine(30000, refused));
}

}  // namespace
}  // namespace qvclient::testing
