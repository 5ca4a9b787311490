/*
 * Drives the three classes through RequestFrameTest's fake link. For TerminateClient it covers the
 * answer letters, unreadable answers, the local end-session answer and refused ids; for
 * TerminateServer, a single send with no login; for StartQuorvane, that every result keeps its
 * default.
 */
#include "payment_client/operations/qvclient_termination.h"

#include "payment_client/link/client_parms.h"
#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

// The payload must begin with this digest for the password "secret" that Terminate passes,
// followed by a comma and the id being logged out.
constexpr const char* kSecretDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9";

class TerminateClientTest : public RequestFrameTest {
 protected:
  TerminateClientTest() { LogIn(); }
  int32_t Terminate(const std::string& id = "C9") {
    // The caller ids M200 and C8 go only in the header; the payload carries just the id to log
    // out.
    return terminate_.TerminateClient("M200", "C8", "secret", id);
  }
  QVClientTerminateClient terminate_;
};

TEST_F(TerminateClientTest, AnswersSetTheResponseType) {
  const struct {
    const char* answer;
    QVTERMINATECLIENT_RESPONSETYPE type;
  } cases[] = {
      {"D,", QVTERMINATECLIENT_RT_FAILED},
      {"A,x", QVTERMINATECLIENT_RT_SUCCEEDED},
      {"O,host", QVTERMINATECLIENT_RT_OTHERQUORVANE},
  };
  // The same object is reused, so each case also shows the response type being replaced; "D,"
  // gives FAILED even with an empty second field.
  for (const auto& c : cases) {
    RetryAnswer(27, c.answer);
    EXPECT_EQ(Terminate(), 0) << c.answer;
    EXPECT_EQ(terminate_.lResponseType(), c.type) << c.answer;
  }
  EXPECT_TRUE(ErrorLines().empty());
  // Stays empty even after "O,host" names a host.
  EXPECT_EQ(terminate_.strQuorvaneHostName(), "");
  for (const auto& call : control_->calls) {
    EXPECT_EQ(call.payload, std::string(kSecretDigest) + ",C9");
    EXPECT_EQ(call.header.merchant_id, "M200");
    EXPECT_EQ(call.header.client_id, "C8");
  }
}

TEST_F(TerminateClientTest, UnreadableAnswers) {
  RetryAnswer(27, "O,host");
  // Sets OTHERQUORVANE first, so the cases below can show that a failed answer leaves the response
  // type untouched.
  ASSERT_EQ(Terminate(), 0);
  const struct {
    const char* answer;
    int32_t code;
    std::string text;
  } cases[] = {
      {"A", 30076, "Too few fields in Quorvane End Session Payload Packet"},
      {"a,x", 30077, "Unknown Quorvane End Session Response Type"},
      {"", 30075, " - Error breaking out Quorvane End Session Payload Packet"},
      {"\"A,x", 30075, "\"A,x - Error breaking out Quorvane End Session Payload Packet"},
  };
  // A bare "A" lacks the second field (30076), and a lowercase "a" is not a known letter (30077).
  // An empty or quote-opened answer cannot be split (30075), and that message begins with the
  // answer itself, so the empty answer's message starts with " - ".
  for (const auto& c : cases) {
    RetryAnswer(27, c.answer);
    EXPECT_EQ(Terminate(), 1) << c.answer;
    EXPECT_EQ(terminate_.lErrorCode(), c.code);
    EXPECT_EQ(terminate_.strErrorMessage(), c.text);
    EXPECT_EQ(terminate_.lResponseType(), QVTERMINATECLIENT_RT_OTHERQUORVANE);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
  }
  EXPECT_EQ(ErrorLines().size(), std::size(cases));
}

TEST_F(TerminateClientTest, LocalAnswerNeedsNoLinkButALogin) {
  RetryAnswer(27, "O,host");
  ASSERT_EQ(Terminate(), 0);
  // With the local answer on and the link closed, the call still returns 0 and sends nothing. It
  // keeps the earlier OTHERQUORVANE and writes only the info warning.
  parms_->bAutoResponseEndSession = true;
  control_->CloseLink();
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(terminate_.lResponseType(), QVTERMINATECLIENT_RT_OTHERQUORVANE);
  EXPECT_EQ(control_->calls.size(), 1u);
  EXPECT_EQ(LogLines(kInfoTag),
            std::vector<std::string>{std::string(QVClientTerminateClient::kLocalAnswerWarning)});
  EXPECT_TRUE(ErrorLines().empty());

  // The local answer still needs a login: without one it fails with 30006 and nothing is sent.
  control_->logged_in = false;
  EXPECT_EQ(Terminate(), 1);
  EXPECT_EQ(terminate_.lErrorCode(), 30006);
  EXPECT_EQ(control_->calls.size(), 1u);
}

TEST_F(TerminateClientTest, IdsThatCannotBeSentAreRefused) {
  const std::string refused(QVClientTerminateClient::kUnsendableIdText);
  // A comma, a quote, a carriage return or a line feed in the id is refused with 30000 before
  // anything is sent, with one error line each.
  for (const char* id : {"C9,C10", "C\"9", "C9\r", "C9\n"}) {
    EXPECT_EQ(Terminate(id), 1) << id;
    EXPECT_EQ(terminate_.lErrorCode(), 30000);
    EXPECT_EQ(terminate_.strErrorMessage(), refused);
  }
  EXPECT_TRUE(control_->calls.empty());
  EXPECT_EQ(ErrorLines(), std::vector<std::string>(4, ErrorLine(30000, refused)));
}

class TerminateServerTest : public RequestFrameTest {
 protected:
  QVClientTerminateServer terminate_;
};

TEST_F(TerminateServerTest, SendsOnceAndTakesTheClosingAnswerAsSuccessWithoutALogin) {
  const struct {
    int32_t type;
    const char* payload;
  } cases[] = {{0, "0"}, {1, "1"}, {5, "1"}};
  for (const auto& c : cases) {
    Answer(18);
    EXPECT_EQ(terminate_.TerminateServer(static_cast<QVTERMINATESERVER_TERMINATETYPE>(c.type)), 0)
        << terminate_.strErrorMessage();
    ASSERT_FALSE(control_->calls.empty());
    EXPECT_EQ(control_->calls.back().payload, c.payload);
    // Each send is a first attempt rather than a retry, and it carries no merchant id because this
    // fixture never logs in.
    EXPECT_FALSE(control_->calls.back().retrying);
    EXPECT_EQ(control_->calls.back().header.merchant_id, "");
  }
  EXPECT_EQ(control_->calls.size(), std::size(cases));
  EXPECT_TRUE(ErrorLines().empty());

  Answer(3);
  EXPECT_EQ(terminate_.TerminateServer(QVTERMINATESERVER_TT_SESSION), 1);
  EXPECT_EQ(terminate_.lErrorCode(), 30002);

  // Offline, the call fails with 30095 without reaching the link; the count grows by one only, for
  // the Answer(3) attempt.
  control_->offline = true;
  EXPECT_EQ(terminate_.TerminateServer(QVTERMINATESERVER_TT_SESSION), 1);
  EXPECT_EQ(terminate_.lErrorCode(), 30095);
  EXPECT_EQ(control_->calls.size(), std::size(cases) + 1);
}

// No start, login or link is needed: a fresh object and default parms are enough, and every result
// keeps its default.
TEST(StartQuorvaneTest, DoesNothingEvenBeforeAStart) {
  QVClientStartQuorvane start;
  QVClientParms parms;
  EXPECT_EQ(start.StartQuorvane(parms, "M1", "C1", "pw", "db", "dbpw", "phrase"), 0);
  EXPECT_EQ(start.lErrorCode(), 0);
  EXPECT_EQ(start.strErrorMessage(), "");
  EXPECT_EQ(start.lResponseType(), QVSTARTQUORVANE_RT_SUCCEEDED);
}

}  // namespace
}  // namespace qvclient::testing
