/*
 * Tests the receipt info, confirm and refund data requests of the tax-free client. Each test logs
 * in, scripts the switch's answer, then checks the record sent and whether it may be resent, and
 * how each answer field is read. A failure must return 1, set the code and text, add an error line
 * and keep the results of the last good answer. Arguments holding a character the record cannot
 * carry are refused before any call reaches the control.
 */
#include <functional>

#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/qvclient_tfs_testing.h"
#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class TfsTest : public RequestFrameTest {
 protected:
  TfsTest() { LogIn(); }
  // The payload of the latest call the control recorded.
  std::string Sent() const { return control_->calls.back().payload; }
  // The call refused an argument that cannot be sent, with nothing sent.
  template <typename Request>
  void ExpectRefused(Request& request, const std::function<int32_t()>& call,
                     const std::string& expected) {
    // A refusal fails like any other request, with code 30000, and writes the same text to the
    // error log.
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(request.lErrorCode(), 30000);
    EXPECT_EQ(request.strErrorMessage(), expected);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(30000, expected));
  }

  QVClientTfsReceiptInfo receipt_;
  QVClientTfsConfirm confirm_;
  QVClientTfsRefundData refund_;
};

TEST_F(TfsTest, ReceiptInfoRequestAndAnswer) {
  RetryAnswer(60, TfsReceiptAnswer());
  ASSERT_EQ(receipt_.ReceiptInfo("C01", "F0001234"), 0);
  // The form number goes before the client id, and the request may be sent again after a lost
  // link.
  EXPECT_EQ(Sent(), "F0001234,C01");
  EXPECT_TRUE(control_->calls.back().may_resend);
  EXPECT_EQ(receipt_.strTransactionDate(), "20240105");
  EXPECT_EQ(receipt_.strTransactionTime(), "101500");
  // In the default answer, C reads as a cash refund and A as an authorised state.
  EXPECT_EQ(receipt_.lRefundType(), QVTFSRECEIPT_RT_CASH);
  EXPECT_EQ(receipt_.strCurrencyCode(), "GBP");
  EXPECT_EQ(receipt_.strPurchaseAmount(), "12000");
  EXPECT_EQ(receipt_.strVatAmount(), "2000");
  EXPECT_EQ(receipt_.strAdminFee(), "300");
  EXPECT_EQ(receipt_.strRefundAmount(), "1700");
  EXPECT_EQ(receipt_.strProductDescription(), "Watch");
  EXPECT_EQ(receipt_.lQuantity(), 2);
  EXPECT_EQ(receipt_.strTouristName(), "Mr J Smith");
  EXPECT_EQ(receipt_.strShopNumber(), "S42");
  EXPECT_EQ(receipt_.strFormNumber(), "F0001234");
  EXPECT_EQ(receipt_.lResponseCode(), QVTFSRECEIPT_RC_AUTHORISED);
  EXPECT_EQ(receipt_.lTransactionReference(), 5521);
  EXPECT_EQ(receipt_.strUserRefText1(), "Ref1");
  EXPECT_EQ(receipt_.strUserRefText2(), "Ref2");

  // Lower-case c and upper-case A both read as a credit card refund, and a quantity or reference
  // that is no number reads as 0. A lower-case a gives no state, and C gives a cancelled one.
  const struct {
    TfsReceiptFields fields;
    QVTFSRECEIPT_REFUNDTYPE refund_type;
    QVTFSRECEIPT_RESPONSECODE state;
    int32_t quantity, reference;
  } cases[] = {
      {{"c", "x", "N", "a", "y"}, QVTFSRECEIPT_RT_CREDITCARD, QVTFSRECEIPT_RC_NONE, 0, 0},
      {{"A", "3", "N", "C", "7"}, QVTFSRECEIPT_RT_CREDITCARD, QVTFSRECEIPT_RC_CANCELLED, 3, 7},
  };
  for (const auto& c : cases) {
    RetryAnswer(60, TfsReceiptAnswer(c.fields));
    ASSERT_EQ(receipt_.ReceiptInfo("C01", "F0001234"), 0);
    EXPECT_EQ(receipt_.lRefundType(), c.refund_type);
    EXPECT_EQ(receipt_.lResponseCode(), c.state);
    EXPECT_EQ(receipt_.lQuantity(), c.quantity);
    EXPECT_EQ(receipt_.lTransactionReference(), c.reference);
  }
  // None of these values counts as a failure.
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(TfsTest, ReceiptInfoFailuresChangeNothing) {
  RetryAnswer(60, TfsReceiptAnswer());
  ASSERT_EQ(receipt_.ReceiptInfo("C01", "F0001234"), 0);
  // Seventeen fields, one short of the full answer, fail as too few; the empty answer after them
  // cannot be split at all.
  RetryAnswer(60, TfsReceiptAnswer({}, 17));
  EXPECT_EQ(receipt_.ReceiptInfo("C01", "F0001234"), 1);
  EXPECT_EQ(receipt_.lErrorCode(), 30240);
  EXPECT_EQ(receipt_.strErrorMessage(), "Too few fields in tfs receipt info response");
  RetryAnswer(60, "");
  EXPECT_EQ(receipt_.ReceiptInfo("C01", "F0001234"), 1);
  EXPECT_EQ(receipt_.lErrorCode(), 30239);
  EXPECT_EQ(receipt_.strErrorMessage(), "Failed breaking out tfs receipt info response");
  EXPECT_EQ(ErrorLines().size(), 2u);
  // Both failures keep the state and tourist name of the first answer.
  EXPECT_EQ(receipt_.lResponseCode(), QVTFSRECEIPT_RC_AUTHORISED);
  EXPECT_EQ(receipt_.strTouristName(), "Mr J Smith");

  const size_t calls = control_->calls.size();
  // A comma in the form number and a double quote in the client id are both refused.
  ExpectRefused(
      receipt_, [&] { return receipt_.ReceiptInfo("C01", "F0001,234"); },
      "QVClientTfsReceiptInfo.ReceiptInfo() Failed - Form number holds a character "
      "that cannot be sent");
  ExpectRefused(
      receipt_, [&] { return receipt_.ReceiptInfo("C\"01", "F0001234"); },
      "QVClientTfsReceiptInfo.ReceiptInfo() Failed - Client id holds a character "
      "that cannot be sent");
  // Neither refusal reached the control, but each wrote an error line.
  EXPECT_EQ(control_->calls.size(), calls);
  EXPECT_EQ(ErrorLines().size(), 4u);
}

// Type 0 sends A; types 1, 2 and the out-of-range -1 all send C.
TEST_F(TfsTest, ConfirmRequestAndAnswer) {
  const struct {
    int32_t type;
    const char* payload;
  } cases[] = {
      {0, "F0001234,C01,A"}, {1, "F0001234,C01,C"}, {2, "F0001234,C01,C"}, {-1, "F0001234,C01,C"}};
  for (const auto& c : cases) {
    RetryAnswer(59, "F0001234,C01,5521");
    ASSERT_EQ(confirm_.ConfirmTransaction(static_cast<QVTFSCONFIRM_CONFIRMTYPE>(c.type), "C01",
                                          "F0001234"),
              0);
    EXPECT_EQ(Sent(), c.payload);
    // The header and the call carry different packet types, 59 and 58.
    EXPECT_EQ(control_->calls.back().header.packet_type, 59);
    EXPECT_EQ(control_->calls.back().packet_type, 58);
    // Unlike the receipt request, a confirm is not marked to be sent again.
    EXPECT_FALSE(control_->calls.back().may_resend);
  }
  // The reference is the third field of the answer.
  EXPECT_EQ(confirm_.lTransactionReference(), 5521);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(TfsTest, ConfirmFailuresKeepTheReference) {
  RetryAnswer(59, "F0001234,C01,5521");
  ASSERT_EQ(confirm_.ConfirmTransaction(QVTFSCONFIRM_CT_AUTHORISE, "C01", "F0001234"), 0);
  // The cases are a short answer, an empty answer, an answer of the wrong packet type, offline
  // mode and a transport failure; the transport failure's own code and text pass through
  // unchanged.
  const struct {
    std::function<void()> script;
    int32_t code;
    std::string text;
  } cases[] = {
      {[&] { RetryAnswer(59, "F0001234,C01"); }, 30247,
       "Too few fields in tfs confirm response packet"},
      {[&] { RetryAnswer(59, ""); }, 30246, "Failed breaing out tfs confrim packet"},
      {[&] { RetryAnswer(58, "F0001234,C01,1"); }, 30002, "Got unexpected packet from Quorvane"},
      {[&] { RetryOffline(); }, 30095, "Offline mode not supported for this request type"},
      {[&] { RetryFailure(30020, "Timed out waiting for response"); }, 30020,
       "Timed out waiting for response"},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    c.script();
    EXPECT_EQ(confirm_.ConfirmTransaction(QVTFSCONFIRM_CT_AUTHORISE, "C01", "F0001234"), 1);
    EXPECT_EQ(confirm_.lErrorCode(), c.code);
    EXPECT_EQ(confirm_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(confirm_.lTransactionReference(), 5521);
    // The control's offline flag is cleared so that no case carries into the next.
    control_->offline = false;
  }
}

TEST_F(TfsTest, RefundData) {
  RetryAnswer(61, "0,X,250,20");
  ASSERT_EQ(refund_.RefundData("12000", "R1"), 0);
  // The purchase amount goes before the refund id, and the request may be resent.
  EXPECT_EQ(Sent(), "12000,R1");
  EXPECT_TRUE(control_->calls.back().may_resend);
  EXPECT_EQ(refund_.lCalculationType(), QVTFSREFUNDDATA_CT_TYPE01);
  EXPECT_EQ(refund_.strAdminFee(), "250");
  EXPECT_EQ(refund_.strVatRate(), "20");
  // Calculation type 0 reads as TYPE01 and 1 as TYPE02; a 2 or an empty field gives none, and a
  // fifth field is ignored.
  const struct {
    const char* answer;
    QVTFSREFUNDDATA_CALCULATIONTYPE type;
  } cases[] = {{"1,X,250,20", QVTFSREFUNDDATA_CT_TYPE02},
               {"2,X,250,20", QVTFSREFUNDDATA_CT_NONE},
               {",X,250,20,more", QVTFSREFUNDDATA_CT_NONE},
               {"0,X,300,17.5", QVTFSREFUNDDATA_CT_TYPE01}};
  for (const auto& c : cases) {
    RetryAnswer(61, c.answer);
    ASSERT_EQ(refund_.RefundData("12000", "R1"), 0);
    EXPECT_EQ(refund_.lCalculationType(), c.type) << c.answer;
  }
  EXPECT_TRUE(ErrorLines().empty());

  // Three fields are too few; the empty answer that follows cannot be split.
  RetryAnswer(61, "1,X,250");
  EXPECT_EQ(refund_.RefundData("12000", "R1"), 1);
  EXPECT_EQ(refund_.lErrorCode(), 30244);
  EXPECT_EQ(refund_.strErrorMessage(), "Too few fields in tfs refund data response packet");
  RetryAnswer(61, "");
  EXPECT_EQ(refund_.RefundData("12000", "R1"), 1);
  EXPECT_EQ(refund_.lErrorCode(), 30243);
  EXPECT_EQ(refund_.strErrorMessage(), "Failed breaking out tfs refund data response packet");
  // Both failures keep the results of the last good answer, 0,X,300,17.5.
  EXPECT_EQ(refund_.lCalculationType(), QVTFSREFUNDDATA_CT_TYPE01);
  EXPECT_EQ(refund_.strAdminFee(), "300");
  EXPECT_EQ(refund_.strVatRate(), "17.5");
  EXPECT_EQ(ErrorLines().size(), 2u);

  const size_t calls = control_->calls.size();
  // A comma in the purchase amount and a line break in the refund id are both refused.
  ExpectRefused(
      refund_, [&] { return refund_.RefundData("120,00", "R1"); },
      "QVClientTfsRefundData.RefundData() Failed - Purchase amount holds a character "
      "that cannot be sent");
  ExpectRefused(
      refund_, [&] { return refund_.RefundData("12000", "R1\n"); },
      "QVClientTfsRefundData.RefundData() Failed - Refund id holds a character "
      "that cannot be sent");
  EXPECT_EQ(control_->calls.size(), calls);
}

}  // namespace
}  // namespace qvclient::testing
