/*
 * Drives QVClientTransactionLimits through the RequestFrameTest fixture, which scripts the
 * connection controller's answers (RetryAnswer, RetryFailure, RetryOffline) and records its calls,
 * log lines and error lines. Each test covers one side of LimitsEnquiry: the payload built from
 * the four inputs, how the answer's eight comma-separated fields fill the outputs, that failures
 * set the error and keep the last limits, and the offline path to the LIMITS records of the
 * offline card configuration.
 */
#include "payment_client/operations/qvclient_transaction_limits.h"
#include <functional>

#include "payment_client/offline/offline_testing.h"
#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

// Every test starts logged in with a swiped VISA GBP pre-auth sale, whose payload is
// "S,VISA,GBP,D", as the offline log lines show.
class TransactionLimitsTest : public RequestFrameTest {
 protected:
  TransactionLimitsTest() {
    LogIn();
    limits_.lDataEntry = QVTRANSLIMITS_DE_SWIPED;
    limits_.strScheme = "VISA";
    limits_.strCurrencyCode = "GBP";
    limits_.lTransactionType = QVTRANSLIMITS_TT_PREAUTHSALE;
  }
  // Type 48 is LimitsEnquiry's header type in the request class table, so the scripted answer is
  // taken as expected.
  int32_t Enquire(const std::string& answer) {
    RetryAnswer(48, answer);
    return limits_.LimitsEnquiry();
  }
  // Used after failures to show that the outputs of the last success survive.
  void ExpectLimits(int32_t floor, int32_t max_cash) {
    EXPECT_EQ(limits_.lFloorLimit(), floor);
    EXPECT_EQ(limits_.lMaxCashAmount(), max_cash);
  }

  QVClientTransactionLimits limits_;
};

// The payload is the data entry letter, scheme, currency and transaction type letter. Out-of-range
// values (entry 4 and -1, types 0 and 10) leave their field empty rather than failing the call,
// and every request allows resending.
TEST_F(TransactionLimitsTest, RequestRecord) {
  const struct {
    int32_t entry, type;
    const char* payload;
  } cases[] = {
      {1, 4, "S,VISA,GBP,D"}, {0, 5, "K,VISA,GBP,E"}, {3, 9, "C,VISA,GBP,O"},
      {4, 0, ",VISA,GBP,"},   {2, 10, "D,VISA,GBP,"}, {-1, 7, ",VISA,GBP,G"},
  };
  for (const auto& c : cases) {
    limits_.lDataEntry = static_cast<QVTRANSLIMITS_DATAENTRY>(c.entry);
    limits_.lTransactionType = static_cast<QVTRANSLIMITS_TRANSTYPES>(c.type);
    // Any eight fields let the call succeed; their values are not checked here.
    ASSERT_EQ(Enquire("1,2,3,4,5,6,R,0"), 0);
    EXPECT_EQ(control_->calls.back().payload, c.payload);
    EXPECT_TRUE(control_->calls.back().may_resend);
  }
}

TEST_F(TransactionLimitsTest, AnswerFillsTheOutputs) {
  ASSERT_EQ(Enquire("5000,10000,0,0,25000,0,R,0"), 0);
  EXPECT_EQ(limits_.lFloorLimit(), 5000);
  EXPECT_EQ(limits_.lStandInFloorLimit(), 10000);
  EXPECT_EQ(limits_.lCashFloorLimit(), 0);
  EXPECT_EQ(limits_.lStandInCashFloorLimit(), 0);
  EXPECT_EQ(limits_.lMaxTransactionAmount(), 25000);
  EXPECT_EQ(limits_.lMaxCashAmount(), 0);
  EXPECT_TRUE(limits_.bReversalsAllowed());
  EXPECT_EQ(limits_.lOnlinePolicy(), QVTRANSLIMITS_OP_ALWAYSONLINE);

  // An unparsable or empty number gives 0, and a negative one is kept. Only an exact "R" allows
  // reversals ("r", "Y" and empty do not). Policy "1" is never online, while "2", empty and "x"
  // all give use-floor-limit.
  const struct {
    const char *floor, *reversals, *policy;
    int32_t floor_value;
    bool reversals_allowed;
    QVTRANSLIMITS_ONLINEPOLICY online;
  } cases[] = {
      {"abc", "r", "1", 0, false, QVTRANSLIMITS_OP_NEVERONLINE},
      {"7", "Y", "2", 7, false, QVTRANSLIMITS_OP_USEFLOORLIMIT},
      {"", "", "", 0, false, QVTRANSLIMITS_OP_USEFLOORLIMIT},
      {"-5", "R", "x", -5, true, QVTRANSLIMITS_OP_USEFLOORLIMIT},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Enquire(std::string(c.floor) + ",1,2,3,4,5," + c.reversals + "," + c.policy), 0);
    EXPECT_EQ(limits_.lFloorLimit(), c.floor_value) << c.floor;
    EXPECT_EQ(limits_.bReversalsAllowed(), c.reversals_allowed) << c.reversals;
    EXPECT_EQ(limits_.lOnlinePolicy(), c.online) << c.policy;
  }
  // Odd field values are not failures: none of these calls wrote an error line.
  EXPECT_TRUE(ErrorLines().empty());
}

// The first success sets floor 5000 and max cash 300, which every failure below must leave in
// place.
TEST_F(TransactionLimitsTest, FailuresKeepTheLastLimits) {
  ASSERT_EQ(Enquire("5000,10000,0,0,25000,300,R,0"), 0);
  const struct {
    std::function<void()> script;
    int32_t result, code;
    std::string text;
  } cases[] = {
      {[&] { RetryAnswer(48, "1,2,3,4,5,6,R"); }, 1, 30160,
       "too few fields in Transaction limits response packet"},
      {[&] { RetryAnswer(48, ""); }, 1, 30159,
       "Error breaking out Transaction limits response packet"},
      {[&] { RetryFailure(12100, "Swipe card on till"); }, 2, 12100, "Swipe card on till"},
      {[&] { RetryFailure(12101, "Declined"); }, 1, 12101, "Declined"},
  };
  // Error lines add up: each failure writes exactly one, and the newest carries that failure's
  // code and text.
  size_t lines = 0;
  for (const auto& c : cases) {
    // Seven fields instead of eight give 30160, and an empty answer gives 30159. The switch's
    // 12100 gives result 2 (kSwipeOnTill) with its code and text kept, while any other switch
    // error gives 1.
    c.script();
    EXPECT_EQ(limits_.LimitsEnquiry(), c.result) << c.code;
    EXPECT_EQ(limits_.lErrorCode(), c.code);
    EXPECT_EQ(limits_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    ExpectLimits(5000, 300);
    EXPECT_TRUE(limits_.bReversalsAllowed());
  }
}

// Offline, the request goes to the offline processing instead of the
// switch, before the exchange or when the exchange leaves the client
// offline; its failure is the call's, logged once.
TEST_F(TransactionLimitsTest, OfflineAsksTheOfflineProcessing) {
  ASSERT_EQ(Enquire("5000,10000,0,0,25000,300,R,0"), 0);
  control_->offline = true;
  // Offline before the exchange, the call goes to the offline processing without reaching the
  // controller. Only two calls are recorded: the first enquiry and the one RetryOffline scripts.
  const int32_t result = limits_.LimitsEnquiry();
  control_->offline = false;
  // The retrying exchange now ends with the client offline, and offline_answer_after_exchange
  // sends that to the same offline answer. That is why the result matches and a second REQ line
  // appears.
  RetryOffline();
  EXPECT_EQ(limits_.LimitsEnquiry(), result);
  EXPECT_EQ(control_->calls.size(), 2u);
  EXPECT_EQ(LogLines(kInfoTag), (std::vector<std::string>{
                                    "[OFFLINE LIMIT ENQUIRY REQ : S,VISA,GBP,D]",
                                    "[OFFLINE LIMIT ENQUIRY REQ : S,VISA,GBP,D]",
                                }));
  // No offline card configuration is written in this test. Both offline answers return 1, each
  // logging one identical error line, and the online limits stay.
  ASSERT_EQ(result, 1);
  EXPECT_NE(limits_.lErrorCode(), 0);
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{
                              ErrorLine(limits_.lErrorCode(), limits_.strErrorMessage()),
                              ErrorLine(limits_.lErrorCode(), limits_.strErrorMessage()),
                          }));
  ExpectLimits(5000, 300);
}

// The offline answer comes from the LIMITS record of the offline card
// configuration that fits: the scheme's own before the one for every scheme.
TEST_F(TransactionLimitsTest, OfflineLimitsFromTheCardConfiguration) {
  LogIn("M1", "C7");
  testsupport::TempFolder folder;
  OfflineConfig config;
  // The "*" record comes first, yet the VISA record is chosen: floor 5000, not 100.
  config.limits = {"*,GBP,31,66047,100,200,300,400,500,600",
                   "VISA,GBP,31,66047,5000,1000,0,500,10000,2000"};
  config.Write(folder);
  parms_->strOfflineConfigFileLocation = folder.path();
  ASSERT_EQ(Enquire("1,2,3,4,5,6,R,0"), 0);
  control_->offline = true;
  ASSERT_EQ(limits_.LimitsEnquiry(), 0) << limits_.strErrorMessage();
  EXPECT_EQ(limits_.lFloorLimit(), 5000);
  EXPECT_EQ(limits_.lStandInFloorLimit(), 1000);
  EXPECT_EQ(limits_.lCashFloorLimit(), 0);
  EXPECT_EQ(limits_.lStandInCashFloorLimit(), 500);
  EXPECT_EQ(limits_.lMaxTransactionAmount(), 10000);
  EXPECT_EQ(limits_.lMaxCashAmount(), 2000);
  EXPECT_FALSE(limits_.bReversalsAllowed());
  EXPECT_EQ(limits_.lOnlinePolicy(), QVTRANSLIMITS_OP_NEVERONLINE);
  // The RSP line gives the answer in the online field order: six limits, reversals 0 (not allowed)
  // and policy 1 (never online).
  EXPECT_EQ(LogLines(kInfoTag), (std::vector<std::string>{
                                    "[OFFLINE LIMIT ENQUIRY REQ : S,VISA,GBP,D]",
                                    "[OFFLINE LIMIT ENQUIRY RSP : 5000,1000,0,500,10000,2000,0,1]",
                                }));
  EXPECT_TRUE(ErrorLines().empty());

  // No record for the currency: 13900, logged once, the limits kept.
  limits_.strCurrencyCode = "EUR";
  // Neither record is for EUR, so the call fails with 13900.
  EXPECT_EQ(limits_.LimitsEnquiry(), 1);
  EXPECT_EQ(limits_.lErrorCode(), 13900);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(13900, limits_.strErrorMessage())});
  EXPECT_EQ(limits_.lFloorLimit(), 5000);
}

}  // namespace
}  // namespace qvclient::testing
