/*
 * Tests the gift card admin request through the request-frame fixture. Each test logs in, scripts
 * the switch's answer to packet type 52 and calls GiftcardAdmin with card numbers 6001 and 6002.
 * It then checks the record the fake connection control captured, or the response code, balance
 * and error fields read back. The three tests cover, in turn, how the function, amount and
 * reference shape the sent record, how the answer maps to a result and a balance, and that failed
 * or offline calls leave the previous balance in place.
 */
#include "payment_client/operations/qvclient_giftcard_admin.h"

#include <string>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class GiftCardAdminTest : public RequestFrameTest {
 protected:
  // Every test starts logged in, because each call here is expected to reach the point where the
  // request is sent.
  GiftCardAdminTest() { LogIn(); }
  // Runs a function with the fixed arguments; the switch answers `answer`.
  int32_t Run(int32_t function, const std::string& answer = "A,0", int32_t amount = 5000,
              const std::string& reference = "R7") {
    // Scripts the answer to packet type 52, which the first test checks every call carries.
    RetryAnswer(52, answer);
    // The cast lets tests pass values outside the enum, such as 9 and -1. The third card argument
    // is always empty here.
    return admin_.GiftcardAdmin(static_cast<QVGIFTCARD_ADMINFUNCTION>(function), "6001", "6002", "",
                                amount, reference);
  }
  // The payload of the most recent recorded call, so at least one call must have been made before
  // this is used.
  std::string Sent() const { return control_->calls.back().payload; }

  QVClientGiftCardAdmin admin_;
};

TEST_F(GiftCardAdminTest, PayloadCarriesTheSecondCardOnlyForATransfer) {
  // Only the balance transfer sends the second card, 6002. Every other function leaves that field
  // empty. A negative amount passes through as -200, and a reference holding a comma is sent
  // quoted.
  const struct {
    int32_t function;
    int32_t amount;
    const char* reference;
    const char* sent;
  } cases[] = {
      {QVGIFTCARD_AF_ISSUENEWCARD, 5000, "R7", "6001,,N,,5000,R7"},
      {QVGIFTCARD_AF_TOPUPCARD, 5000, "R7", "6001,,B,,5000,R7"},
      {QVGIFTCARD_AF_CANCELCARD, 5000, "R7", "6001,,X,,5000,R7"},
      {QVGIFTCARD_AF_SETCARDBALANCE, 5000, "R7", "6001,,S,,5000,R7"},
      {QVGIFTCARD_AF_BALANCEENQUIRY, 5000, "R7", "6001,,Q,,5000,R7"},
      {QVGIFTCARD_AF_BALANCETRANSFER, 5000, "R7", "6001,6002,T,,5000,R7"},
      {QVGIFTCARD_AF_CARDREVIVAL, 5000, "R7", "6001,,R,,5000,R7"},
      {QVGIFTCARD_AF_DEISSUECARD, 5000, "R7", "6001,,D,,5000,R7"},
      // Not refused by the client: an empty function field.
      {9, 5000, "R7", "6001,,,,5000,R7"},
      {-1, 5000, "R7", "6001,,,,5000,R7"},
      {QVGIFTCARD_AF_TOPUPCARD, -200, "R7", "6001,,B,,-200,R7"},
      {QVGIFTCARD_AF_TOPUPCARD, 0, "till 3, shift 2", "6001,,B,,0,\"till 3, shift 2\""},
  };
  for (const auto& c : cases) {
    // The call must succeed before its record is checked. On failure the error message is printed
    // with the function value.
    ASSERT_EQ(Run(c.function, "A,0", c.amount, c.reference), 0)
        << c.function << ": " << admin_.strErrorMessage();
    EXPECT_EQ(Sent(), c.sent) << c.function;
    EXPECT_EQ(control_->calls.back().packet_type, 52);
    // Packet type 52 and timeout type 32 do not vary with the function.
    EXPECT_EQ(control_->calls.back().timeout_type, 32);
    EXPECT_FALSE(control_->calls.back().may_resend) << "every function may move value";
  }
}

// The first answer field is a result letter matched without regard to case, so "a" and "A" both
// authorise. An empty, unknown or two-letter field reads as other decline. The second field is the
// balance: it reads 0 when not numeric, as with "n/a", and fields after it are ignored.
TEST_F(GiftCardAdminTest, AnswerGivesResultAndBalance) {
  const struct {
    const char* answer;
    QVGIFTCARD_RESPONSECODE code;
    int32_t balance;
  } cases[] = {
      {"A,1500", QVGIFTCARD_RC_AUTHORISED, 1500},
      {"a,1500", QVGIFTCARD_RC_AUTHORISED, 1500},
      {"I,1", QVGIFTCARD_RC_INVALIDCARDNUMBER, 1},
      {"e,2", QVGIFTCARD_RC_CARDEXPIRED, 2},
      {"C,3", QVGIFTCARD_RC_INVALIDCURRENCY, 3},
      {"x,4", QVGIFTCARD_RC_CARDCANCELLED, 4},
      {"Z,0", QVGIFTCARD_RC_INSUFFICIENTFUNDS, 0},
      {"L,6", QVGIFTCARD_RC_CARDALREADYISSUED, 6},
      {"n,7", QVGIFTCARD_RC_CARDNOTISSUED, 7},
      {"Q,100", QVGIFTCARD_RC_OTHERDECLINE, 100},
      {",100", QVGIFTCARD_RC_OTHERDECLINE, 100},
      {"AA,100", QVGIFTCARD_RC_OTHERDECLINE, 100},
      {"A,n/a", QVGIFTCARD_RC_AUTHORISED, 0},
      {"A,-200,further,fields", QVGIFTCARD_RC_AUTHORISED, -200},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run(QVGIFTCARD_AF_BALANCEENQUIRY, c.answer), 0) << c.answer;
    EXPECT_EQ(admin_.lResponseCode(), c.code) << c.answer;
    EXPECT_EQ(admin_.lCardBalance(), c.balance) << c.answer;
  }
  // Declines are results, not errors, so no case sets an error code or writes an error line.
  EXPECT_EQ(admin_.lErrorCode(), 0);
  EXPECT_TRUE(ErrorLines().empty());
}

// A failure keeps the balance and reads "other decline", never the
// authorised result of the call before.
TEST_F(GiftCardAdminTest, FailuresKeepTheBalanceAndReadDeclined) {
  // Too few fields gives 30176. An empty answer or an unclosed quote cannot be split and gives
  // 30175.
  const struct {
    const char* answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {"A", 30176, "Invalid number of fields in giftcard admin response payload packet"},
      {"", 30175, "Error breaking out giftcard admin response payload packet"},
      {"\"A,1500", 30175, "Error breaking out giftcard admin response payload packet"},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    // A good call with balance 1500 comes first, so the balance that is kept after the failure can
    // be seen.
    ASSERT_EQ(Run(QVGIFTCARD_AF_BALANCEENQUIRY, "A,1500"), 0);
    EXPECT_EQ(Run(QVGIFTCARD_AF_BALANCEENQUIRY, c.answer), 1) << c.answer;
    EXPECT_EQ(admin_.lErrorCode(), c.code);
    EXPECT_EQ(admin_.strErrorMessage(), c.text);
    // Each failed call adds exactly one error line.
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(admin_.lResponseCode(), QVGIFTCARD_RC_OTHERDECLINE);
    EXPECT_EQ(admin_.lCardBalance(), 1500);
  }

  // Offline: nothing is sent.
  const size_t calls = control_->calls.size();
  // Offline, this request type is refused with 30095 and the call count does not change.
  control_->offline = true;
  EXPECT_EQ(admin_.GiftcardAdmin(QVGIFTCARD_AF_TOPUPCARD, "6001", "", "", 5000, "R7"), 1);
  EXPECT_EQ(admin_.lErrorCode(), 30095);
  EXPECT_EQ(admin_.strErrorMessage(), "Offline mode not supported for this request type");
  EXPECT_EQ(control_->calls.size(), calls);
  EXPECT_EQ(admin_.lCardBalance(), 1500);
}

}  // namespace
}  // namespace qvclient::testing
