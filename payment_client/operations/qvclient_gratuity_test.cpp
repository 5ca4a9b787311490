/*
 * Tests QVClientGratuity through the request-frame fixture. Before each Gratuity call the fixture
 * is logged in, the request fields are filled and an answer to packet type 8 is scripted. The
 * tests check the exact record sent and that it is never marked for resend. They also check the
 * exact-match mapping of the response letter, and that a failed answer keeps the previous message
 * and code while logging one error line.
 */
#include "payment_client/operations/qvclient_gratuity.h"

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class GratuityTest : public RequestFrameTest {
 protected:
  // lTransactionRefNo stays at its default 0 until a test sets it.
  GratuityTest() {
    LogIn();
    gratuity_.strTransactionClientID = "C7";
    gratuity_.strGratuityAmount = "250";
    gratuity_.strTransactionAmount = "2000";
    gratuity_.strAuthCode = "AB12";
  }
  int32_t Add(const std::string& answer) {
    RetryAnswer(8, answer);
    return gratuity_.Gratuity();
  }

  QVClientGratuity gratuity_;
};

TEST_F(GratuityTest, RequestRecordIsNeverResent) {
  ASSERT_EQ(Add("OK,A"), 0);
  gratuity_.lTransactionRefNo = 57;
  // An auth code holding a comma shows that the field is quoted in the record.
  gratuity_.strAuthCode = "A,1";
  ASSERT_EQ(Add("OK,A"), 0);
  ASSERT_EQ(control_->calls.size(), 2u);
  EXPECT_EQ(control_->calls[0].payload, "C7,0,250,2000,AB12");
  EXPECT_EQ(control_->calls[1].payload, "C7,57,250,2000,\"A,1\"");
  EXPECT_FALSE(control_->calls[0].may_resend);
}

TEST_F(GratuityTest, ResponseLetterComparesExactly) {
  // Only the capitals A, R and D map to a code. Lowercase, other letters and an empty second field
  // give NONE, yet the call still returns 0.
  const struct {
    const char* answer;
    QVGRATUITY_RESPONSECODE code;
  } cases[] = {
      {"OK,A", QVGRATUITY_RC_AUTHORISED}, {"OK,R", QVGRATUITY_RC_REFERRED},
      {"OK,D", QVGRATUITY_RC_DECLINED},   {"OK,a", QVGRATUITY_RC_NONE},
      {"OK,X", QVGRATUITY_RC_NONE},       {"OK,,more", QVGRATUITY_RC_NONE},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Add(c.answer), 0) << c.answer;
    EXPECT_EQ(gratuity_.lResponseCode(), c.code) << c.answer;
    EXPECT_EQ(gratuity_.strAuthMessage(), "OK");
  }
  // A quoted first field keeps its comma and loses its quotes.
  ASSERT_EQ(Add("\"Thanks, tip\",A"), 0);
  EXPECT_EQ(gratuity_.strAuthMessage(), "Thanks, tip");
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(GratuityTest, FailuresKeepTheLastAnswer) {
  // A good answer comes first, so the values that are kept can be checked after each failure.
  ASSERT_EQ(Add("Thanks,R"), 0);
  const struct {
    const char* answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {"Thanks", 30036, "Invalid number of fields in Quorvane Gratuity Payload Packet"},
      {"", 30035, "Error breaking out Quorvane Gratuity Payload Packet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Add(c.answer), 1);
    EXPECT_EQ(gratuity_.lErrorCode(), c.code);
    EXPECT_EQ(gratuity_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(gratuity_.strAuthMessage(), "Thanks");
    EXPECT_EQ(gratuity_.lResponseCode(), QVGRATUITY_RC_REFERRED);
  }
  // The successful first call added no error line, so the two lines come from the two failures.
  EXPECT_EQ(ErrorLines().size(), 2u);
}

}  // namespace
}  // namespace qvclient::testing
