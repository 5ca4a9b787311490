// The transaction window's record without a card enquiry, and the enquiry
// without a payment-client session, on the presenter alone (manual timers,
// no link). The authorisation that follows fails for want of the link and
// ends on the error panel.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "platform/forms/timer_service.h"

namespace ccaddin {
namespace {

using namespace qvclient;

// The extra-detail boxes of the trans-info panel. Each case disables them all before the enquiry,
// and afterwards they must be enabled exactly when the enquiry returns STATE_TRANS_INFO.
constexpr const char* kBoxes[] = {"txtExpDate", "txtStartDate",       "txtIssue",   "txtCV2",
                                  "txtAddress", "txtPostCode",        "txtRefText", "txtReg",
                                  "txtMileage", "txtProductRestrict", "txtSuppId"};

// The form is loaded without a window and driven through TransactionFormTestPeer. Its timers fire
// only when a test ticks them, so nothing runs between the steps of a case.
class TransactionEnquiryTest : public testing::Test {
 protected:
  // timers_use_ is built from timers_, which works only because timers_ is declared first. Members
  // are destroyed in reverse order, so the peer and the form go before the timer service they were
  // created under.
  TransactionEnquiryTest() : timers_use_(timers_) {
    // The fixture does not own the settings and state reached through CreditCardCommon. They are
    // reset here and again in the destructor so that one test's values do not leak into the next.
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::Settings().lOperatingMode = 1;
    // Passed through unchanged to the record's strISOCode, which every enquiry row checks.
    CreditCardCommon::Settings().strbaseCurrency = "978";
    // The record later shows the sale as "1500" and the gratuity as "200". The loop re-initialises
    // the tender with each case's cash as the fourth argument.
    CreditCardCommon::State().oTender.InitialiseTender(0, 1500, 200, 0);
  }
  ~TransactionEnquiryTest() override {
    // CloseUnanswered is only called on a form that is still loaded.
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  platform::forms::ManualTimers timers_;
  platform::forms::ScopedTimerService timers_use_;
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// Without the card-enquiry setting: the token record, and the record of
// each capture, from the shared state and the till's card data.
TEST_F(TransactionEnquiryTest, RecordWithoutEnquiryTable) {
  // Each row gives a capture's inputs (token flag and mode, token expiry, entry mode, E2EE,
  // customer present, transaction type, cash), then the record fields and the enquiry result it
  // expects.
  struct Case {
    const char* what;
    bool token;
    MERVASCO_TRANSACTIONMODE token_mode;
    const char* expiry;  // the token's
    int32_t entry_mode;
    bool e2ee, present;
    MERVASCO_TRANSACTIONTYPE type;
    int32_t cash;
    QVTRANSINFO_TRANSTYPES record_type;
    QVTRANSINFO_TRANSMODE record_mode;
    QVTRANSINFO_DATAENTRY entry;
    const char* pan;
    const char* record_expiry;
    const char* track;
    const char* cash_text;
    int32_t result;
  };
  // Handed to the peer as till swipe data in every case. Only the row for a swipe on the till
  // (entry mode 1) expects it back in strTrack2Data.
  const char* track = ";4539618207354916=2812101?";
  // Worked from the rows: a token expiry of "1226" is recorded as "2612", and one of three or five
  // characters leaves the expiry empty. Cash of 500 turns a chip sale into QVTRANSINFO_TT_SWC with
  // cash text "500". A token sale or a refund with the same cash keeps its type and gets no cash
  // text. A keyed capture without the customer present becomes mail order, and a keyed capture
  // with E2EE leaves the PAN empty.
  const Case cases[] = {
      {"token, MMYY to YYMM, no cashback", true, MRV_TM_CUSTOMERPRESENT, "1226", 0, false, true,
       MRV_TT_SALE, 500, QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_KEYED,
       "TOK:9F31C0DE", "2612", "", "", STATE_ERROR},
      {"token expiry of three", true, MRV_TM_CUSTOMERNOTPRESENT, "122", 0, false, true,
       MRV_TT_REFUND, 0, QVTRANSINFO_TT_REFUND, QVTRANSINFO_TM_MAILORDER, QVTRANSINFO_DE_KEYED,
       "TOK:9F31C0DE", "", "", "", STATE_ERROR},
      {"token expiry of five, continuous authority", true, MRV_TM_CONTINUOUSAUTHORITY, "12260", 0,
       false, true, MRV_TT_PREAUTH, 0, QVTRANSINFO_TT_PREAUTHSALE, QVTRANSINFO_TM_CAUTHORITY,
       QVTRANSINFO_DE_KEYED, "TOK:9F31C0DE", "", "", "", STATE_ERROR},
      {"token, e-commerce", true, MRV_TM_ECOMMERCE, "1226", 0, false, true, MRV_TT_FINALAUTH, 0,
       QVTRANSINFO_TT_FINALSALE, QVTRANSINFO_TM_ELECTRONIC, QVTRANSINFO_DE_KEYED, "TOK:9F31C0DE",
       "2612", "", "", STATE_ERROR},
      {"token, mode 7", true, MERVASCO_TRANSACTIONMODE(7), "1226", 0, false, true, MRV_TT_SALE, 0,
       QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_ELECTRONIC, QVTRANSINFO_DE_KEYED, "TOK:9F31C0DE", "2612",
       "", "", STATE_ERROR},
      {"chip with cash: sale with cash", false, MRV_TM_CUSTOMERPRESENT, "", 0, false, true,
       MRV_TT_SALE, 500, QVTRANSINFO_TT_SWC, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_DIPPED, "",
       "", "", "500", STATE_ERROR},
      {"refund with cash stays a refund", false, MRV_TM_CUSTOMERPRESENT, "", 0, false, true,
       MRV_TT_REFUND, 500, QVTRANSINFO_TT_REFUND, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_DIPPED,
       "", "", "", "", STATE_ERROR},
      {"swiped on the till", false, MRV_TM_CUSTOMERPRESENT, "", 1, false, true, MRV_TT_SALE, 0,
       QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_SWIPED, "", "", track, "",
       STATE_ERROR},
      {"swiped on the PIN pad", false, MRV_TM_CUSTOMERPRESENT, "", 2, false, true, MRV_TT_SALE, 0,
       QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_SWIPED, "", "", "", "",
       STATE_ERROR},
      {"keyed: every extra box", false, MRV_TM_CUSTOMERPRESENT, "", 3, false, false, MRV_TT_SALE, 0,
       QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_MAILORDER, QVTRANSINFO_DE_KEYED, "4539618207354916", "",
       "", "", STATE_TRANS_INFO},
      {"keyed on the PIN pad with E2EE", false, MRV_TM_CUSTOMERPRESENT, "", 3, true, true,
       MRV_TT_SALE, 0, QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_KEYED, "",
       "", "", "", STATE_TRANS_INFO},
      {"tapped", false, MRV_TM_CUSTOMERPRESENT, "", 4, false, true, MRV_TT_SALE, 0,
       QVTRANSINFO_TT_SALE, QVTRANSINFO_TM_CUSTPRESENT, QVTRANSINFO_DE_TAPPED, "", "", "", "",
       STATE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().bE2EEEnabled = c.e2ee;
    // With the reader status on, a tap is read from the reader without a transaction having to be
    // started first.
    settings().bCardReaderStatus = true;  // a tap needs no start here
    state().bTokenMode = c.token;
    state().lTransactionMode = c.token_mode;
    // Stored bare; every token row expects it in strPAN with the "TOK:" prefix added.
    state().strToken = "9F31C0DE";
    state().strTokenExpiryDate = c.expiry;
    state().lTransactionType = c.type;
    state().oTender.InitialiseTender(0, 1500, 200, c.cash);
    // Load resets fields such as the customer-present flag, so the peer setters must run after it
    // or their values would be lost.
    form_.Load();
    peer_.SetCustomerPresent(c.present);
    peer_.SetEntryMode(c.entry_mode);
    peer_.SetSwipeData(track);
    form_["txtKeySwipe"].SetText("4539618207354916");
    // Made visible so the test can see the enquiry hide the split-tender button again.
    form_["cmdSplitTender"].SetVisible(true);
    for (const char* box : kBoxes) platform::forms::SetControlEnabled(false, form_[box]);
    // Only keyed captures (entry mode 3) return STATE_TRANS_INFO. Every other row goes on into the
    // authorisation and ends in STATE_ERROR.
    EXPECT_EQ(peer_.RunCardEnquiry(), c.result);
    const QVClientTransInfo& t = peer_.TransInfo();
    EXPECT_EQ(t.lTransactionType, c.record_type);
    EXPECT_EQ(t.lTransactionMode, c.record_mode);
    EXPECT_EQ(t.lDataEntry, c.entry);
    EXPECT_EQ(t.strPAN, c.pan);
    EXPECT_EQ(t.strExpiryDate, c.record_expiry);
    EXPECT_EQ(t.strTrack2Data, c.track);
    EXPECT_EQ(t.strCashAmount, c.cash_text);
    EXPECT_EQ(t.strISOCode, "978");
    EXPECT_EQ(t.strSaleAmount, "1500");
    EXPECT_EQ(t.strGratuity, "200");
    // Token and card rows alike record the credit/debit card class.
    EXPECT_EQ(t.lCardClass, QVTRANSINFO_CC_CREDITDEBIT);
    for (const char* box : kBoxes)
      EXPECT_EQ(form_[box].Enabled(), c.result == STATE_TRANS_INFO) << box;
    // Only rows that reached the authorisation check the panel text and the fatal flag.
    if (c.result == STATE_ERROR) {
      // The authorisation was entered; no switch is connected here, which
      // is fatal.
      EXPECT_EQ(form_.strPanelMessage(), "CONNECTION TO SERVER CLOSED");
      EXPECT_TRUE(form_.bFatalError());
    }
    // Card data from the till is gone once read.
    if (c.entry_mode == 1) {
      EXPECT_EQ(peer_.SwipeData(), "");
    }
    // Mode 3 reads the key-swipe box, so only that mode expects the box to be emptied.
    if (c.entry_mode == 3) {
      EXPECT_EQ(form_["txtKeySwipe"].Text(), "");
    }
    // Whatever the result, the operator can still cancel afterwards.
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    EXPECT_FALSE(form_["cmdSplitTender"].Visible());
    form_.CloseUnanswered();
  }
}

// With no payment-client session the enquiry fails as a lost link. In
// fuel-balance mode the enquiry is made even with the setting off: the
// window never builds a payment record for a balance request.
TEST_F(TransactionEnquiryTest, EnquiryWithoutASession) {
  // In the false pass the card-enquiry setting is on. The true pass turns the setting off, showing
  // that fuel-balance mode alone makes the enquiry happen.
  for (bool fuel_balance : {false, true}) {
    SCOPED_TRACE(fuel_balance);
    settings().bCardEnquiry = !fuel_balance;
    state().bFuelBalanceMode = fuel_balance;
    form_.Load();
    peer_.SetEntryMode(0);
    // The record's address is kept so the test can check that the failed enquiry left the same
    // record object in place.
    const QVClientTransInfo* before = &peer_.TransInfo();
    EXPECT_EQ(peer_.RunCardEnquiry(), STATE_ERROR);
    EXPECT_EQ(form_.strPanelMessage(), "CONNECTION TO SERVER CLOSED");
    EXPECT_TRUE(form_.bFatalError());
    EXPECT_EQ(&peer_.TransInfo(), before) << "no new record";
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    form_.CloseUnanswered();
  }
}

// Card data typed into the key-swipe box does not outlive the window.
TEST_F(TransactionEnquiryTest, CloseEmptiesTheBoxesHoldingCardData) {
  form_.Load();
  // Displaying the key-card state puts the key-swipe box in use before a number is typed into it.
  peer_.SetState(STATE_KEY_CARD);
  peer_.DisplayState();
  form_["txtKeySwipe"].SetText("4539618207354916");
  // Covers the card details on the trans-info panel and the voice-authorisation boxes on the
  // referral panel.
  const std::pair<const char*, const char*> details[] = {{"txtExpDate", "1229"},
                                                         {"txtStartDate", "0124"},
                                                         {"txtIssue", "02"},
                                                         {"txtCV2", "123"},
                                                         {"txTVoicePan", "4539618207354916"},
                                                         {"txtVoiceExpDate", "12/29"},
                                                         {"txtVoiceStartDate", "01/24"},
                                                         {"txtVoiceIssueNo", "02"}};
  for (const auto& [box, text] : details) form_[box].SetText(text);
  // In the key-card state Cancel closes the window at once, so the close runs inside this click.
  form_["cmdCancel"].Click();
  EXPECT_FALSE(form_.Loaded());
  // The boxes are read after the close, so they must already have been emptied by it.
  EXPECT_EQ(form_["txtKeySwipe"].Text(), "");
  for (const auto& [box, text] : details) EXPECT_EQ(form_[box].Text(), "") << box;
}

}  // namespace
}  // namespace ccaddin
