/*
 * Drives PreAuthInfo against the fake switch of RequestFrameTest. Each test logs in, queues an
 * answer with RetryAnswer and makes the call. It then checks the payload sent, the outputs read,
 * and the error fields and log lines. The cases cover joining, refusal of separator characters
 * before sending, field conversion, and failures that leave the last outputs untouched.
 */
#include "payment_client/operations/qvclient_preauth_info.h"

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class PreAuthInfoTest : public RequestFrameTest {
 protected:
  PreAuthInfoTest() { LogIn(); }
  int32_t Ask(const std::string& answer) {
    // The answer must be queued before the call, since PreAuthInfo sends and reads its answer
    // within the one call.
    RetryAnswer(29, answer);
    return info_.PreAuthInfo("4929123412341234", "GBP", 3);
  }

  QVClientPreAuthInfo info_;
};

TEST_F(PreAuthInfoTest, ArgumentsAreJoinedUnquoted) {
  RetryAnswer(29, "1,2,3,4,5,6,7,8");
  ASSERT_EQ(info_.PreAuthInfo("4929123412341234", "GBP", 3), 0);
  RetryAnswer(29, "1,2,3,4,5,6,7,8");
  ASSERT_EQ(info_.PreAuthInfo("", "GBP", 0), 0);
  // calls records each request that reached the fake switch, so two successes must leave exactly
  // two entries.
  ASSERT_EQ(control_->calls.size(), 2u);
  EXPECT_EQ(control_->calls[0].payload, "4929123412341234,GBP,3");
  EXPECT_EQ(control_->calls[1].payload, ",GBP,0");
  EXPECT_TRUE(control_->calls[0].may_resend);
}

TEST_F(PreAuthInfoTest, ArgumentsThatWouldShiftTheFieldsAreRefused) {
  const struct {
    const char *card, *currency, *what;
  } cases[] = {
      {"4929,1234", "GBP", "Card number"},
      {"4929\"1234", "GBP", "Card number"},
      {"4929123412341234", "GB\nP", "Currency code"},
      {"4929123412341234", "GBP\r", "Currency code"},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    // Each refusal returns 1 with code 30000 and adds exactly one error line, so the line count
    // grows by one per case.
    EXPECT_EQ(info_.PreAuthInfo(c.card, c.currency, 1), 1);
    const std::string text = std::string("QVClientPreAuthInfo.PreAuthInfo() Failed - ") + c.what +
                             " holds a character that cannot be sent";
    EXPECT_EQ(info_.lErrorCode(), 30000);
    EXPECT_EQ(info_.strErrorMessage(), text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(30000, text));
  }
  // No case reached the switch, because the refusal happens while the payload is being built.
  EXPECT_TRUE(control_->calls.empty());
}

TEST_F(PreAuthInfoTest, AnswerFillsTheOutputs) {
  // Nine fields succeed. The trailing "extra" is ignored, and the first eight fill the outputs in
  // order.
  ASSERT_EQ(Ask("15000,10000,AB12,1,0.8642,3,EUR,15000,extra"), 0);
  EXPECT_EQ(info_.strTotalPreAuthAmount(), "15000");
  EXPECT_EQ(info_.strLargestPreAuthAmount(), "10000");
  EXPECT_EQ(info_.strAuthCode(), "AB12");
  EXPECT_TRUE(info_.bEmvPreAuth());
  EXPECT_EQ(info_.strExchangeRate(), "0.8642");
  EXPECT_EQ(info_.lDccStatus(), QVPREAUTHINFO_DS_RATEACCEPTED);
  EXPECT_EQ(info_.strCurrencyCode(), "EUR");
  EXPECT_EQ(info_.strEmvCryptogramAmount(), "15000");

  const struct {
    const char* emv;
    const char* status;
    bool emv_preauth;
    int32_t dcc_status;
  } cases[] = {{"0", "x", false, 0}, {"Y", "7", false, 7}, {"", "", false, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(Ask(std::string("1,2,A,") + c.emv + ",0.5," + c.status + ",EUR,9"), 0);
    EXPECT_EQ(info_.bEmvPreAuth(), c.emv_preauth) << c.emv;
    EXPECT_EQ(info_.lDccStatus(), c.dcc_status) << c.status;
  }
}

TEST_F(PreAuthInfoTest, FailuresKeepTheLastOutputs) {
  // This first success sets the outputs that each later failure must leave unchanged.
  ASSERT_EQ(Ask("15000,10000,AB12,1,0.8642,3,EUR,15000"), 0);
  const struct {
    const char* answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {"1,2,3,4,5,6,7", 30086, "Invalid number of fields in preauth info response payload packet"},
      {"", 30085, "Error breaking out preauth info response payload packet"},
  };
  for (const auto& c : cases) {
    // Seven fields give the field-count error, and an empty answer gives the split error. Each is
    // logged once, so there are two error lines in all.
    EXPECT_EQ(Ask(c.answer), 1);
    EXPECT_EQ(info_.lErrorCode(), c.code);
    EXPECT_EQ(info_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(info_.strTotalPreAuthAmount(), "15000");
    EXPECT_TRUE(info_.bEmvPreAuth());
  }
  EXPECT_EQ(ErrorLines().size(), 2u);
}

}  // namespace
}  // namespace qvclient::testing
