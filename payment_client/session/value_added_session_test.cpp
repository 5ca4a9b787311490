// Pre-authorisation information, gratuity, limits, card tokens and the
// tax-free requests over a started client session, against the simulated
// switch through the real controller over TCP, with the packets in the clear
// so that the log's copy is the packet: one call of each, and the requests
// that move value, which a lost link never sends twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payment_client/operations/qvclient_card_token.h"
#include "payment_client/operations/qvclient_gratuity.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_preauth_info.h"
#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/qvclient_tfs_testing.h"
#include "payment_client/operations/qvclient_transaction_limits.h"
#include "payment_client/session/client_session_testing.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

constexpr const char* kPan = "4929123412341234";
constexpr const char* kTourist = "Mr J Smith";

// Fixture for these tests: Start() sets the session parameters before the logged-in session
// starts, and Finish() checks afterwards that the simulated switch ran its whole script.
class ValueAddedSessionTest : public LoggedInSessionTest {
 protected:
  // Turns off error filtering, allows two connect attempts and gives each of the five request
  // timeouts the value 10, then starts logged in. The ports go to StartLoggedIn unchanged; the
  // tests that want a second address pass {1, 2}.
  void Start(const SwitchScript& script, std::vector<int> ports = {1, 2, 3}) {
    parms_.bFilterErrors = false;
    parms_.lConnectAttempts = 2;
    parms_.lPreAuthInfoTimeout = parms_.lGratuityTimeout = 10;
    parms_.lLimitsEnquiryTimeout = parms_.lCardTokenTimeout = parms_.lTfsTimeout = 10;
    StartLoggedIn(script, std::move(ports));
  }
  // WaitScriptDone() checks that every scripted step was reached. An empty Mismatches() means each
  // request's body matched its Expect text.
  void Finish() {
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  }
};

TEST_F(ValueAddedSessionTest, OneCallOfEachClass) {
  // The switch expects the requests in this order, so the calls below must run in the same order.
  // Each Expect names the request code and the body that must arrive, and each Send gives the
  // reply. For example, PreAuthInfo(kPan, "GBP", 3) must arrive as "<pan>,GBP,3", and the third
  // field of the reply, AB12, comes back as strAuthCode().
  Start(SwitchScript()
            .Login("secret")
            .Expect("w", std::string(kPan) + ",GBP,3")
            .Send("w", "15000,10000,AB12,1,0.8642,3,EUR,15000")
            .Expect("G", "C7,57,250,2000,AB12")
            .Send("G", "Thanks,A")
            .Expect("2", "S,VISA,GBP,D")
            .Send("2", "5000,10000,0,0,25000,0,R,0")
            .Expect("F", std::string(kPan) + ",2512,L")
            .Send("F", "TOK1")
            .Expect(";", kTourist)
            .Send(";", "U,F0001234")
            .Expect(":", "F0001234,C01")
            .Send(":", TfsReceiptAnswer())
            .Expect("~", "F0001234,C01,A")
            .Send("~", "F0001234,C01,5521")
            .Expect("(", "12000,R1")
            .Send("(", "0,X,250,20"));

  QVClientPreAuthInfo preauth;
  ASSERT_EQ(preauth.PreAuthInfo(kPan, "GBP", 3), 0) << preauth.strErrorMessage();
  EXPECT_EQ(preauth.strAuthCode(), "AB12");

  // These five fields make up the gratuity body "C7,57,250,2000,AB12", field for field in this
  // order.
  QVClientGratuity gratuity;
  gratuity.strTransactionClientID = "C7";
  gratuity.lTransactionRefNo = 57;
  gratuity.strGratuityAmount = "250";
  gratuity.strTransactionAmount = "2000";
  gratuity.strAuthCode = "AB12";
  ASSERT_EQ(gratuity.Gratuity(), 0) << gratuity.strErrorMessage();
  EXPECT_EQ(gratuity.lResponseCode(), QVGRATUITY_RC_AUTHORISED);

  // Swiped VISA in GBP for a pre-auth sale must arrive as "S,VISA,GBP,D". The fifth reply field,
  // 25000, is read as the maximum transaction amount.
  QVClientTransactionLimits limits;
  limits.lDataEntry = QVTRANSLIMITS_DE_SWIPED;
  limits.strScheme = "VISA";
  limits.strCurrencyCode = "GBP";
  limits.lTransactionType = QVTRANSLIMITS_TT_PREAUTHSALE;
  ASSERT_EQ(limits.LimitsEnquiry(), 0) << limits.strErrorMessage();
  EXPECT_EQ(limits.lMaxTransactionAmount(), 25000);

  QVClientCardToken token;
  ASSERT_EQ(token.TokenAction(kPan, "2512", QVCARDTOKEN_ACT_LOOKUPCARD), 0)
      << token.strErrorMessage();
  EXPECT_EQ(token.strToken(), "TOK1");

  // The reply "U,F0001234" yields the form number. The receipt, confirm and refund requests below
  // then use that form number with "C01".
  QVClientTfsSave save;
  save.strTransactionDate = "20240105";
  save.strTransactionTime = "101500";
  save.strTouristName = kTourist;
  ASSERT_EQ(save.SaveTransaction(), 0) << save.strErrorMessage();
  EXPECT_EQ(save.strFormNumber, "F0001234");

  QVClientTfsReceiptInfo receipt;
  ASSERT_EQ(receipt.ReceiptInfo("C01", "F0001234"), 0) << receipt.strErrorMessage();
  EXPECT_EQ(receipt.strTouristName(), kTourist);

  QVClientTfsConfirm confirm;
  ASSERT_EQ(confirm.ConfirmTransaction(QVTFSCONFIRM_CT_AUTHORISE, "C01", "F0001234"), 0)
      << confirm.strErrorMessage();
  EXPECT_EQ(confirm.lTransactionReference(), 5521);

  QVClientTfsRefundData refund;
  ASSERT_EQ(refund.RefundData("12000", "R1"), 0) << refund.strErrorMessage();
  EXPECT_EQ(refund.lCalculationType(), QVTFSREFUNDDATA_CT_TYPE01);
  Finish();

  // Neither the card number nor the tourist's name reaches the log.
  const std::string log = Log();
  // The packets are logged in the clear, so the log must exist and hold packets; that is what
  // makes the absence of the card number and tourist name below meaningful.
  ASSERT_NE(log.find("QV OUT : "), std::string::npos) << "the packets are logged";
  EXPECT_EQ(log.find(kPan), std::string::npos) << log;
  EXPECT_EQ(log.find(kTourist), std::string::npos) << log;
}

// The switch takes the request and answers that the link is closed: a
// request that moves value fails with the controller's error, sent once; a
// token lookup goes again to the second address.
TEST_F(ValueAddedSessionTest, RequestsThatMoveValueAreNeverSentTwice) {
  // Each case pairs a request code with a call that makes one request of that kind and returns its
  // result, passing the object's error code out.
  const struct {
    const char* code;
    std::function<int32_t(int32_t& error)> call;
  } cases[] = {
      {"G",
       [](int32_t& error) {
         QVClientGratuity r;
         const int32_t result = r.Gratuity();
         error = r.lErrorCode();
         return result;
       }},
      {";",
       [](int32_t& error) {
         QVClientTfsSave r;
         const int32_t result = r.SaveTransaction();
         error = r.lErrorCode();
         return result;
       }},
      {"~",
       [](int32_t& error) {
         QVClientTfsConfirm r;
         const int32_t result = r.ConfirmTransaction(QVTFSCONFIRM_CT_CANCEL, "C01", "F1");
         error = r.lErrorCode();
         return result;
       }},
  };
  // Each case restarts the session and switch, so each one gets its own log file, case1.log to
  // case3.log.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    parms_.strLogFileName = "case" + std::to_string(++n) + ".log";
    // The switch takes the request with this code and then closes the link, with two ports
    // available for a retry.
    Start(SwitchScript().Login("secret").Expect(c.code).Closed(), {1, 2});
    int32_t error = 0;
    // A result of 1 with error 30001 is the controller's failure. Requests() counting one means
    // the value-moving request was not sent again to the second port.
    EXPECT_EQ(c.call(error), 1);
    EXPECT_EQ(error, 30001);
    EXPECT_EQ(Requests(c.code), 1);
    Finish();
    // Stops the client and the switch so that the next case starts from nothing.
    session_.StopClient();
    sw_->Stop();
  }
}

// A token lookup moves no value, so it is sent again after the first link closes. The second
// address answers, and the switch counts two "F" requests.
TEST_F(ValueAddedSessionTest, TokenLookupIsSentAgainAtTheSecondAddress) {
  Start(SwitchScript()
            .Login("secret")
            .Expect("F")
            .Closed()
            .Expect("F", std::string(kPan) + ",2512,L")
            .Send("F", "TOK1"),
        {1, 2});
  QVClientCardToken token;
  ASSERT_EQ(token.TokenAction(kPan, "2512", QVCARDTOKEN_ACT_LOOKUPCARD), 0)
      << token.strErrorMessage();
  EXPECT_EQ(token.strToken(), "TOK1");
  EXPECT_EQ(Requests("F"), 2);
  Finish();
}

}  // namespace
}  // namespace qvclient::testing
