/*
 * Tests QVClientFuelCardBalance through RequestFrameTest, which logs in, queues the switch's
 * answer or failure and records each call sent. They check the request record and the packet and
 * timeout types sent. They also check how answer letters and field counts map to the outputs, that
 * listed switch errors become a successful "card not supported", and that failures read declined
 * while keeping the last balance.
 */
#include "payment_client/operations/qvclient_fuel_card_balance.h"

#include <string>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

constexpr const char* kNotSupportedLine =
    "Converting error response to response of 'CARD NOT SUPPORTED'";

class FuelCardBalanceTest : public RequestFrameTest {
 protected:
  FuelCardBalanceTest() { LogIn(); }
  int32_t Enquire(const std::string& answer) {
    RetryAnswer(52, answer);
    return balance_.FuelCardBalance("1234", "826");
  }

  QVClientFuelCardBalance balance_;
};

TEST_F(FuelCardBalanceTest, AnswerGivesResultBalanceAndReference) {
  ASSERT_EQ(Enquire("A,2500,,,,123"), 0) << balance_.strErrorMessage();
  EXPECT_EQ(control_->calls.back().payload, "1234,,Q,826,0,");
  EXPECT_EQ(control_->calls.back().packet_type, 52);
  EXPECT_EQ(control_->calls.back().timeout_type, 32);
  EXPECT_EQ(balance_.lResponseCode(), QVFUELCARD_RC_AUTHORISED);
  EXPECT_EQ(balance_.lCardBalance(), 2500);
  EXPECT_EQ(balance_.lTransactionReference(), 123);

  // Lower-case letters count, and unknown, empty or two-letter fields read declined. A non-number
  // reference reads 0, fields past the sixth are ignored, and "12.5" gives a balance of 12.
  const struct {
    const char* answer;
    QVFUELCARD_RESPONSECODE code;
    int32_t balance, reference;
  } cases[] = {
      {"a,10,,,,7", QVFUELCARD_RC_AUTHORISED, 10, 7},
      {"I,0", QVFUELCARD_RC_CARDNOTFOUND, 0, 0},
      {"e,5,x,y,z", QVFUELCARD_RC_CARDEXPIRED, 5, 0},
      {"C,1,,,,2,extra", QVFUELCARD_RC_INVALIDCURRENCY, 1, 2},
      {"Z,-40,,,,", QVFUELCARD_RC_INSUFFICIENTFUNDS, -40, 0},
      {"D,300,,,,9", QVFUELCARD_RC_DECLINED, 300, 9},
      {",300", QVFUELCARD_RC_DECLINED, 300, 0},
      {"AA,12.5,,,,x", QVFUELCARD_RC_DECLINED, 12, 0},
      // Two to five fields: no reference.
      {"A,2500", QVFUELCARD_RC_AUTHORISED, 2500, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Enquire(c.answer), 0) << c.answer;
    EXPECT_EQ(balance_.lResponseCode(), c.code) << c.answer;
    EXPECT_EQ(balance_.lCardBalance(), c.balance) << c.answer;
    EXPECT_EQ(balance_.lTransactionReference(), c.reference) << c.answer;
  }
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(FuelCardBalanceTest, NotSupportedErrorsAnswerCardNotSupported) {
  // Each listed code returns success with card not supported, yet keeps the switch's code and
  // text, writes an error line and adds one info line.
  for (int32_t code : {11900, 16000, 18400}) {
    RetryFailure(code, "CARD NOT SUPPORTED");
    EXPECT_EQ(balance_.FuelCardBalance("1234", "826"), 0) << code;
    EXPECT_EQ(balance_.lResponseCode(), QVFUELCARD_RC_CARDNOTSUPPORTED);
    EXPECT_EQ(balance_.lErrorCode(), code);
    EXPECT_EQ(balance_.strErrorMessage(), "CARD NOT SUPPORTED");
    EXPECT_EQ(ErrorLines().back(), ErrorLine(code, "CARD NOT SUPPORTED"));
    EXPECT_EQ(LogLines(kInfoTag).back(), kNotSupportedLine);
  }
  EXPECT_EQ(ErrorLines().size(), 3u);
  EXPECT_EQ(LogLines(kInfoTag).size(), 3u);

  // A code next to a listed one stays a failure, reads declined and adds no info line.
  RetryFailure(16001, "DECLINED");
  EXPECT_EQ(balance_.FuelCardBalance("1234", "826"), 1);
  EXPECT_EQ(balance_.lErrorCode(), 16001);
  EXPECT_EQ(balance_.lResponseCode(), QVFUELCARD_RC_DECLINED);
  EXPECT_EQ(LogLines(kInfoTag).size(), 3u);
}

TEST_F(FuelCardBalanceTest, FailuresReadDeclinedAndKeepTheBalance) {
  ASSERT_EQ(Enquire("A,2500,,,,123"), 0);
  const struct {
    const char* answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {"A", 30253, "Too few fields in fuel card balacse response payload"},
      {"", 30252, "Failed breaking out fuel card balance payload"},
      {"\"A,2500", 30252, "Failed breaking out fuel card balance payload"},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(Enquire(c.answer), 1) << c.answer;
    EXPECT_EQ(balance_.lErrorCode(), c.code);
    EXPECT_EQ(balance_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(balance_.lResponseCode(), QVFUELCARD_RC_DECLINED);
    EXPECT_EQ(balance_.lCardBalance(), 2500);
    EXPECT_EQ(balance_.lTransactionReference(), 123);
  }

  // Offline: nothing is sent.
  const size_t calls = control_->calls.size();
  // Offline, the call fails with 30095 and the recorded call count does not grow.
  control_->offline = true;
  EXPECT_EQ(balance_.FuelCardBalance("1234", "826"), 1);
  EXPECT_EQ(balance_.lErrorCode(), 30095);
  EXPECT_EQ(control_->calls.size(), calls);
}

}  // namespace
}  // namespace qvclient::testing
