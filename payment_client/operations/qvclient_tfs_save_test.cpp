/*
 * Tests the tax-free form save. Each test logs in, fixes the form's date and time, and scripts the
 * switch's answer. It then checks the record sent, the verdict and form number read back, and that
 * a failed save keeps the results of the last good answer.
 */
#include <functional>

#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class TfsSaveTest : public RequestFrameTest {
 protected:
  TfsSaveTest() {
    LogIn();
    save_.strTransactionDate = "20240105";
    save_.strTransactionTime = "101500";
  }
  // Scripts the answer to the next request with packet type 58, by default verdict U and form
  // number F0001234, then saves; the result is the save's 0 or 1.
  int32_t Save(const std::string& answer = "U,F0001234") {
    RetryAnswer(58, answer);
    return save_.SaveTransaction();
  }
  // The payload of the latest call the control recorded, which is the record of the last save.
  std::string Sent() const { return control_->calls.back().payload; }

  QVClientTfsSave save_;
};

TEST_F(TfsSaveTest, FreshFormSendsItsRecordOnce) {
  ASSERT_EQ(Save(), 0);
  // Unset texts go as empty fields, and unset numbers (the quantity, transaction reference and
  // service id) go as 0.
  EXPECT_EQ(Sent(), "20240105,101500,T,A,,,,,,,0,,,,,,U,0,,,0,,,,");
  // Unlike the receipt info and refund data requests, the save is not marked to be sent again.
  EXPECT_FALSE(control_->calls.back().may_resend);
}

TEST_F(TfsSaveTest, EveryFieldInItsPlace) {
  save_.lRefundType = QVTFSRECEIPT_RT_CASH;
  save_.strCurrencyCode = "GBP";
  save_.strPurchaseAmount = "12000";
  save_.strVatAmount = "2000";
  save_.strAdminFee = "300";
  save_.strRefundAmount = "1700";
  save_.strProductDescription = "Watch, gold";
  save_.lQuantity = 2;
  save_.strTouristName = "Mr J Smith";
  save_.strUserRefText1 = "R1";
  save_.strUserRefText2 = "R2";
  save_.strShopNumber = "S42";
  save_.strFormNumber = "F1";
  save_.lTransactionReference = 57;
  save_.strFormNumber2 = "F2";
  save_.strVatRate = "20";
  save_.lTfServiceId = 12;
  save_.strDeskId = "D1";
  save_.strOperation = "OP";
  save_.strTokenValue = "TK";
  save_.strOperatorId = "O1";
  ASSERT_EQ(Save(), 0);
  // A text holding a comma, here the description, is sent in double quotes so that it stays one
  // field.
  EXPECT_EQ(Sent(),
            "20240105,101500,T,C,GBP,12000,2000,300,1700,\"Watch, gold\",2,Mr J Smith,R1,R2,S42,"
            "F1,U,57,F2,20,12,D1,OP,TK,O1");
  EXPECT_EQ(save_.lTfServiceId, 12);
  // Every refund type but cash is sent as A, including the out-of-range -1.
  for (int32_t type : {0, 2, -1}) {
    save_.lRefundType = static_cast<QVTFSRECEIPT_REFUNDTYPE>(type);
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Sent().substr(0, 20), "20240105,101500,T,A,") << type;
  }
}

TEST_F(TfsSaveTest, EmptyDateAndTimeAreTakenFromTheClock) {
  // 3 February 2025 09:05:07 local time.
  time_->clock().SetWall(platform::WallClock::from_time_t(1738573507));
  save_.strTransactionDate.clear();
  save_.strTransactionTime.clear();
  ASSERT_EQ(Save(), 0);
  EXPECT_EQ(Sent().substr(0, 16), "20250203,090507,");
  // The clock fills only the record; the form's own date and time stay empty.
  EXPECT_EQ(save_.strTransactionDate, "");
  EXPECT_EQ(save_.strTransactionTime, "");
}

TEST_F(TfsSaveTest, VerdictAndFormNumber) {
  const struct {
    const char* answer;
    QVTFSSAVE_RESPONSECODE code;
  } cases[] = {{"U,F0001234", QVTFSSAVE_RC_AUTHORISED},
               {"D,F0001235", QVTFSSAVE_RC_DECLINED},
               {"X,F0001236", QVTFSSAVE_RC_NONE},
               {"u,F0001237,more", QVTFSSAVE_RC_NONE}};
  for (const auto& c : cases) {
    ASSERT_EQ(Save(c.answer), 0);
    EXPECT_EQ(save_.lResponseCode(), c.code) << c.answer;
    // The second answer field, eight characters from offset 2, replaces the form number whatever
    // the verdict. A third field is ignored, and only upper-case U and D give a verdict.
    EXPECT_EQ(save_.strFormNumber, std::string(c.answer).substr(2, 8));
  }
  // The next save sends the form number of the last answer.
  ASSERT_EQ(Save(), 0);
  EXPECT_EQ(Sent(), "20240105,101500,T,A,,,,,,,0,,,,,F0001237,U,0,,,0,,,,");
}

TEST_F(TfsSaveTest, FailuresChangeNothing) {
  ASSERT_EQ(Save("D,F0001234"), 0);
  const struct {
    std::function<void()> script;
    int32_t code;
    std::string text;
  } cases[] = {
      {[&] { RetryAnswer(58, "U"); }, 30238, "Too few fields in tfs save response packet"},
      {[&] { RetryAnswer(58, ""); }, 30237, "Failed breaking out tfs save response packet"},
      {[&] { RetryAnswer(60, "U,F9"); }, 30002, "Got unexpected packet from Quorvane"},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    c.script();
    // Each failure returns 1, sets its code and text, and adds one error line. It keeps the
    // verdict D and form number F0001234 of the first answer.
    EXPECT_EQ(save_.SaveTransaction(), 1);
    EXPECT_EQ(save_.lErrorCode(), c.code);
    EXPECT_EQ(save_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(save_.lResponseCode(), QVTFSSAVE_RC_DECLINED);
    EXPECT_EQ(save_.strFormNumber, "F0001234");
  }
}

}  // namespace
}  // namespace qvclient::testing
