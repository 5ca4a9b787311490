// The transaction window's cashback offer, customer-present question, error
// panel, till activation box and split-tender confirmation, on manual
// timers and without a link (the confirmation and the receipts against
// the switch and a printer are in tests/addin/).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/receipts/receipt_store.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/timer_service.h"
#include "platform/number_locale.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using namespace qvclient;

class TransactionConfirmFormTest : public testing::Test {
 protected:
  TransactionConfirmFormTest() : timers_use_(timers_) {
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::State().oCustomerReceiptStartText.reset();
    CreditCardCommon::State().oCustomerReceiptEndText.reset();
  }
  ~TransactionConfirmFormTest() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }
  // Loads the window and shows `state` as a step of the window would.
  void LoadAt(int32_t state) {
    form_.Load([this] { form_.SetWindow(&window_); });
    peer_.SetState(state);
    peer_.DisplayState();
  }
  // The card enquiry's answer with the data-field bitmap `fields`.
  void CardNeeds(int32_t fields) {
    std::string payload = "1," + std::to_string(fields);
    for (int i = 2; i < 21; ++i) payload += ",";
    ASSERT_EQ(peer_.CardEnquiry().BreakOutPayLoad(payload), 0)
        << peer_.CardEnquiry().strErrorMessage();
  }
  std::string Panel() const { return ShownPanel(form_); }
  // Whether the authorisation was entered: it fills the record's user
  // reference and asks the payment client, which has no link in these
  // tests, so the window ends on the fatal "connection closed" error.
  bool EnteredAuthorisation() {
    return form_.lState() == STATE_ERROR && Panel() == "fraError" && form_.bFatalError() &&
           form_.strPanelMessage() == "CONNECTION TO SERVER CLOSED" &&
           !peer_.TransInfo().strUserRef3.empty();
  }

  platform::forms::ManualTimers timers_;
  platform::forms::ScopedTimerService timers_use_;
  fakes::TransactionTestWindow window_{15360, 11520};
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// The cash amount by entry type, exponent and the locale's separator, the
// transaction type, and the cashback line that the host's texts get.
TEST_F(TransactionConfirmFormTest, CashbackAmountsAreExact) {
  struct Case {
    int32_t entry, exponent;
    const char* separator;
    const char* typed;
    QVTRANSINFO_TRANSTYPES type;
    const char* cash;
    const char* line;  // the cashback text in the host's lines; null: none
  };
  const Case cases[] = {
      {2, 2, ".", "20", QVTRANSINFO_TT_SWC, "2000", "CASHBACK 20.00"},
      {2, 3, ".", "20", QVTRANSINFO_TT_SWC, "20000", "CASHBACK 20.000"},
      {0, 2, ".", "20", QVTRANSINFO_TT_SWC, "20", "CASHBACK 0.20"},
      {0, 2, ",", "2050", QVTRANSINFO_TT_SWC, "2050", "CASHBACK 20,50"},
      {1, 2, ".", "20.00", QVTRANSINFO_TT_SWC, "2000", "CASHBACK 20.00"},
      {1, 2, ",", "20,05", QVTRANSINFO_TT_SWC, "2005", "CASHBACK 20,05"},
      {1, 3, ".", "0.125", QVTRANSINFO_TT_SWC, "125", "CASHBACK 0.125"},
      {1, 3, ".", "1.1", QVTRANSINFO_TT_SWC, "1100", "CASHBACK 1.1"},
      // 0.29 is not exact in binary floating point.
      {1, 2, ".", "0.29", QVTRANSINFO_TT_SWC, "29", "CASHBACK 0.29"},
      {0, 2, ".", "2147483647", QVTRANSINFO_TT_SWC, "2147483647", "CASHBACK 21474836.47"},
      {0, 2, ".", "0", QVTRANSINFO_TT_SALE, "", nullptr},
      {2, 2000000000, ".", "000", QVTRANSINFO_TT_SALE, "", nullptr},  // zero at once
      {1, 2, ".", "", QVTRANSINFO_TT_SALE, "", nullptr},
      {1, 2, ",", "20.00", QVTRANSINFO_TT_SALE, "", nullptr},  // not the locale's point
      {1, 2, ".", "1.005", QVTRANSINFO_TT_SALE, "", nullptr},  // more decimals than the currency
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " type " + std::to_string(c.entry) + " exponent " +
                 std::to_string(c.exponent) + " separator " + c.separator);
    platform::ScopedDecimalSeparator separator(std::string(c.separator));
    settings().lCashbackEntryType = c.entry;
    settings().lBaseCurrencyExponent = c.exponent;
    state().oCustomerReceiptStartText.reset();
    CreditCardCommon::CustomerReceiptStartText()->ParseReceiptData(
        "<N>THANK YOU<N>            NO CASHBACK            ", "NO CASHBACK", "CASHBACK");
    LoadAt(STATE_CASHBACK);
    CardNeeds(0);
    peer_.TransInfo().strCashAmount = "999";
    peer_.TransInfo().strUserRef3.clear();
    form_["txtCashAmount"].SetText(c.typed);
    form_["cmdContinueCashback"].Click();
    EXPECT_EQ(peer_.TransInfo().lTransactionType, c.type);
    EXPECT_EQ(peer_.TransInfo().strCashAmount, c.cash);
    const std::string line = CreditCardCommon::CustomerReceiptStartText()->GetText(1);
    if (c.line != nullptr)
      EXPECT_NE(line.find(c.line), std::string::npos) << line;
    else
      EXPECT_NE(line.find("NO CASHBACK"), std::string::npos) << line;
    EXPECT_EQ(CreditCardCommon::CustomerReceiptEndText()->lReceiptLineCount(), 0)
        << "created empty when missing";
    // Nothing needed: the authorisation is entered.
    EXPECT_TRUE(EnteredAuthorisation()) << form_.strPanelMessage();
    EXPECT_FALSE(peer_.CashbackBusy());
    form_.CloseUnanswered();
  }
}

TEST_F(TransactionConfirmFormTest, CashbackPastThirtyTwoBitsSendsNothing) {
  struct Case {
    int32_t entry, exponent;
    const char* typed;
  } cases[] = {{0, 2, "2147483648"},
               {2, 2, "21474837"},
               {2, 3, "2147484"},
               {1, 2, "21474836.48"},
               {0, 2, "99999999999999999999"}};
  platform::ScopedDecimalSeparator separator(std::string("."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    settings().lCashbackEntryType = c.entry;
    settings().lBaseCurrencyExponent = c.exponent;
    LoadAt(STATE_CASHBACK);
    CardNeeds(0);
    peer_.TransInfo().lTransactionType = QVTRANSINFO_TT_SALE;
    form_["txtCashAmount"].SetText(c.typed);
    form_["cmdContinueCashback"].Click();
    EXPECT_EQ(form_.lState(), STATE_CASHBACK);
    EXPECT_EQ(Panel(), "fraCashback");
    EXPECT_EQ(form_["txtStatus"].Text(), "CASHBACK AMOUNT TOO LARGE");
    EXPECT_EQ(peer_.TransInfo().lTransactionType, QVTRANSINFO_TT_SALE);
    EXPECT_EQ(peer_.TransInfo().strCashAmount, "");
    EXPECT_FALSE(peer_.CashbackBusy());
    form_.CloseUnanswered();
  }
}

// The card's data fields decide between the authorisation and the
// extra-information panel with exactly the boxes it needs.
TEST_F(TransactionConfirmFormTest, CashbackRequirementsChooseThePanel) {
  constexpr int32_t kExpiry = 1, kStart = 4, kIssueOptional = 32, kCv2 = 256, kPostCode = 16384,
                    kAddress = 65536, kRefText = 262144;
  const std::vector<std::string> boxes = {
      "txtExpDate", "txtStartDate",       "txtIssue",  "txtCV2",     "txtAddress", "txtPostCode",
      "txtReg",     "txtProductRestrict", "txtSuppId", "txtMileage", "txtRefText"};
  struct Case {
    const char* what;
    int32_t fields;
    MERVASCO_TRANSACTIONTYPE hook_type;
    std::vector<std::string> enabled;  // empty: the authorisation
  };
  const Case cases[] = {
      {"nothing needed", 0, MRV_TT_SALE, {}},
      {"address alone is not enough", kAddress | kPostCode, MRV_TT_SALE, {}},
      {"CV2 only", kCv2, MRV_TT_SALE, {"txtCV2"}},
      {"CV2, address and post code for a sale",
       kCv2 | kAddress | kPostCode | kRefText,
       MRV_TT_SALE,
       {"txtCV2", "txtAddress", "txtPostCode", "txtRefText"}},
      {"not for a refund", kCv2 | kAddress | kPostCode | kRefText, MRV_TT_REFUND, {"txtCV2"}},
      {"dates and an optional issue number",
       kExpiry | kStart | kIssueOptional,
       MRV_TT_SALE,
       {"txtExpDate", "txtStartDate", "txtIssue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state().lTransactionType = c.hook_type;
    LoadAt(STATE_CASHBACK);
    CardNeeds(c.fields);
    peer_.TransInfo().strUserRef3.clear();
    for (const std::string& box : boxes) form_[box].SetEnabled(true);
    form_["txtCashAmount"].SetText("");
    form_["cmdContinueCashback"].Click();
    if (c.enabled.empty()) {
      EXPECT_TRUE(EnteredAuthorisation()) << form_.strPanelMessage();
    } else {
      EXPECT_EQ(form_.lState(), STATE_TRANS_INFO);
      EXPECT_EQ(Panel(), "fraTransInfo");
      for (const std::string& box : boxes) {
        const bool on = std::find(c.enabled.begin(), c.enabled.end(), box) != c.enabled.end();
        EXPECT_EQ(form_[box].Enabled(), on) << box;
      }
      EXPECT_EQ(form_.ActiveControl()->Name(), c.enabled.front());
    }
    form_.CloseUnanswered();
  }
}

// Yes and No by operating mode and end-to-end encryption.
TEST_F(TransactionConfirmFormTest, CustomerPresentAnswers) {
  struct Case {
    int32_t mode;
    bool e2ee;
    int32_t entry_mode;  // -1: left as it was
    int32_t state;       // STATE_ERROR: the semi-integrated authorisation, with no link
  };
  // With E2EE the card enquiry runs keyed on the PIN pad; without the
  // card-enquiry setting it asks for the card's details on the
  // extra-information panel.
  const Case cases[] = {{0, false, -1, STATE_KEY_CARD},
                        {0, true, 3, STATE_TRANS_INFO},
                        {2, false, -1, STATE_ERROR},
                        {2, true, -1, STATE_ERROR}};
  for (const Case& c : cases) {
    for (const bool yes : {true, false}) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.e2ee ? " E2EE" : "") +
                   (yes ? " Yes" : " No"));
      settings().lOperatingMode = c.mode;
      settings().bE2EEEnabled = c.e2ee;
      LoadAt(STATE_CUSTOMER_PRESENT);
      peer_.SetCustomerPresent(!yes);
      const int32_t before = form_.lEntryMode();
      form_[yes ? "cmdCPYes" : "cmdCPNo"].Click();
      EXPECT_EQ(form_.bCustomerPresent(), yes);
      EXPECT_EQ(form_.lEntryMode(), c.entry_mode < 0 ? before : c.entry_mode);
      EXPECT_EQ(form_.lState(), c.state);
      if (c.state == STATE_ERROR) {
        EXPECT_TRUE(EnteredAuthorisation()) << form_.strPanelMessage();
        EXPECT_EQ(peer_.TransInfo().lTransactionMode,
                  yes ? QVTRANSINFO_TM_CUSTPRESENT : QVTRANSINFO_TM_MAILORDER);
      }
      if (c.state == STATE_KEY_CARD) {
        EXPECT_EQ(form_["capInsertSwipeMsg"].Text(), "PLEASE KEY CARD NUMBER");
      }
      EXPECT_TRUE(form_.Loaded());
      form_.CloseUnanswered();
    }
  }
}

// Continue returns to the state to continue with; both buttons work only on
// a non-fatal error.
TEST_F(TransactionConfirmFormTest, ErrorPanelContinue) {
  LoadAt(STATE_ERROR);
  peer_.SetFatalError(false);
  peer_.DisplayState();
  peer_.SetContinueState(STATE_KEY_CARD);
  form_["cmdContinueTxn"].Click();
  EXPECT_EQ(form_.lState(), STATE_KEY_CARD);
  EXPECT_EQ(Panel(), "fraInsertSwipe");

  peer_.SetState(STATE_ERROR);
  peer_.SetFatalError(true);
  peer_.DisplayState();
  form_["cmdContinueTxn"].Click();
  form_["cmdRestartTxn"].Click();
  EXPECT_EQ(form_.lState(), STATE_ERROR) << "disabled on a fatal error";
}

TEST_F(TransactionConfirmFormTest, ActivationCodeBox) {
  LoadAt(STATE_ACTIVATION);
  platform::forms::Control& box = form_["txtActivate"];
  platform::forms::Control& activate = form_["cmdActivate"];
  box.Type("12a3-45.6 789");
  EXPECT_EQ(box.Text(), "123456789") << "digits only";
  EXPECT_FALSE(activate.Enabled()) << "nine digits";
  box.Type("0");
  EXPECT_TRUE(activate.Enabled()) << "the tenth";
  box.Type("\b");
  EXPECT_FALSE(activate.Enabled()) << "one deleted";
  box.Type("0\r");
  EXPECT_EQ(box.Text(), "1234567890");
  EXPECT_EQ(form_.ActiveControl()->Name(), "cmdActivate") << "Enter moves on";
}

// With split tender an accepted tender is not confirmed now (the split
// dialog confirms them together); the tender's state is written either way.
TEST_F(TransactionConfirmFormTest, SplitTenderAuthorisationIsNotSent) {
  settings().lOperatingMode = 1;
  state().bSplitTenderRequested = true;
  state().lTenderIndex = 1;
  state().oTender.InitialiseTender(1, 1500, 0, 0);
  LoadAt(STATE_CONFIRM);
  peer_.TransInfo().lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  form_["cmdCancel"].SetEnabled(true);
  EXPECT_EQ(peer_.ConfirmCurrentTransaction(), STATE_PRINTING);
  EXPECT_EQ(state().oTender.GetState(1), kTenderAuthorised);
  EXPECT_TRUE(form_["cmdCancel"].Enabled()) << "restored";
  EXPECT_FALSE(form_.bFatalError());

  // A decline is sent at once (no session here: the driver's failure).
  peer_.TransInfo().lResponseCode = QVTRANSINFO_RC_DECLINED;
  form_["cmdCancel"].SetEnabled(false);
  EXPECT_EQ(peer_.ConfirmCurrentTransaction(), STATE_ERROR);
  EXPECT_EQ(state().oTender.GetState(1), kTenderDeclined);
  EXPECT_TRUE(form_.bFatalError());
  EXPECT_FALSE(form_.strPanelMessage().empty());
  EXPECT_FALSE(form_["cmdCancel"].Enabled()) << "restored";
}

// A copy that the print rules suppress is stored for the caller: its type,
// signature flag and the customer text; a printed customer copy is not
// stored, and one the hook disables is not printed.
TEST_F(TransactionConfirmFormTest, StoredCopies) {
  testsupport::TempFolder folder;
  struct Case {
    const char* what;
    int32_t bitmap;
    bool merchant;
    QVTRANSINFO_RESPONSECODE response;
    bool cancelled;
    QVTRANSINFO_CUSTOMERVERIFICATION cv;
    QVTRANSINFO_DATAENTRY entry;
    bool disabled;
    int32_t stored;  // RECEIPTTYPE_UNKNOWN: printed, not stored
    bool signature;
    size_t questions;  // printer errors asked about
  };
  const Case cases[] = {
      {"customer authorised", 1 << 4, false, QVTRANSINFO_RC_AUTHORISED, false,
       QVTRANSINFO_CV_SIGNATURE, QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_CUSTOMERAUTHORISED,
       false, 0},
      {"merchant, signature", 1 << 1, true, QVTRANSINFO_RC_AUTHORISED, false,
       QVTRANSINFO_CV_SIGNATURE, QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_MERCHANTAUTHORISED, true,
       0},
      {"merchant, PIN", 1 << 1, true, QVTRANSINFO_RC_AUTHORISED, false, QVTRANSINFO_CV_ONLINEPIN,
       QVTRANSINFO_DE_DIPPED, false, RECEIPTTYPE_MERCHANTAUTHORISED, false, 0},
      {"merchant, unverified swipe", 1 << 1, true, QVTRANSINFO_RC_AUTHORISED, false,
       QVTRANSINFO_CV_NONE, QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_MERCHANTAUTHORISED, true, 0},
      {"merchant, unverified tap", 1 << 1, true, QVTRANSINFO_RC_AUTHORISED, false,
       QVTRANSINFO_CV_NONE, QVTRANSINFO_DE_TAPPED, false, RECEIPTTYPE_MERCHANTAUTHORISED, false, 0},
      {"merchant declined", 1 << 2, true, QVTRANSINFO_RC_DECLINED, false, QVTRANSINFO_CV_SIGNATURE,
       QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_MERCHANTDECLINED, false, 0},
      {"merchant cancelled", 1 << 3, true, QVTRANSINFO_RC_AUTHORISED, true,
       QVTRANSINFO_CV_SIGNATURE, QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_MERCHANTCANCELLED, false,
       0},
      {"customer declined", 1 << 5, false, QVTRANSINFO_RC_DECLINED, false, QVTRANSINFO_CV_SIGNATURE,
       QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_CUSTOMERDECLINED, false, 0},
      {"customer cancelled", 1 << 6, false, QVTRANSINFO_RC_AUTHORISED, true,
       QVTRANSINFO_CV_SIGNATURE, QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_CUSTOMERCANCELLED, false,
       0},
      {"customer printed", 0, false, QVTRANSINFO_RC_AUTHORISED, false, QVTRANSINFO_CV_SIGNATURE,
       QVTRANSINFO_DE_SWIPED, false, RECEIPTTYPE_UNKNOWN, false, 1},
      {"customer disabled by the hook", 0, false, QVTRANSINFO_RC_AUTHORISED, false,
       QVTRANSINFO_CV_SIGNATURE, QVTRANSINFO_DE_SWIPED, true, RECEIPTTYPE_UNKNOWN, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::forms::ScriptedDialogs dialogs;
    dialogs.Answer(false);  // Continue after a printer error
    platform::forms::ScopedDialogService use(dialogs);
    CreditCardCommon::InitialiseStoredReceipts();
    settings().lPrintReceiptsBitmap = c.bitmap;
    settings().bMakeMerchantReceiptsAvailableToClient = true;
    settings().strReceiptFileLocation = folder.path();
    settings().bSaveReceipts = true;
    // A printer type that fails at once.
    settings().lPrinterType = 7;
    state().bCustomerReceiptDisabled = c.disabled;
    state().strCustomerReceiptText.clear();
    LoadAt(STATE_CONFIRM);
    QVClientTransInfo& t = peer_.TransInfo();
    t = receipt_testing::SignedSale();
    t.lResponseCode = c.response;
    t.bTransactionCancelled = c.cancelled;
    t.lCustomerVerification = c.cv;
    t.lDataEntry = c.entry;
    form_["cmdCancel"].SetEnabled(true);
    peer_.PrintReceiptCopy(c.merchant, false);
    EXPECT_EQ(form_.lState(), STATE_PRINTING);
    EXPECT_TRUE(form_["cmdCancel"].Enabled()) << "restored";
    EXPECT_EQ(peer_.MerchantReceiptFirst(), c.merchant);
    EXPECT_EQ(dialogs.Asked().size(), c.questions);
    if (c.stored == RECEIPTTYPE_UNKNOWN) {
      EXPECT_EQ(CreditCardCommon::GetStoredReceiptCount(), 0);
      EXPECT_NE(state().strCustomerReceiptText.find("CUSTOMER COPY"), std::string::npos);
    } else {
      ASSERT_EQ(CreditCardCommon::GetStoredReceiptCount(), 1);
      EXPECT_EQ(CreditCardCommon::GetStoredReceiptType(0), c.stored);
      EXPECT_EQ(CreditCardCommon::IsStoredReceiptSignatureRequired(0), c.signature);
      EXPECT_EQ(state().strCustomerReceiptText,
                c.merchant ? "" : CreditCardCommon::GetStoredReceiptText(0));
    }
    form_.CloseUnanswered();
  }
}

// A duplicate carries the record's own date and time when the record has
// an 8-character date and a 6-character time; otherwise the window's.
TEST_F(TransactionConfirmFormTest, DuplicateDateAndTime) {
  testsupport::FixedLocalTime now(testsupport::kLogTime);  // 05 Mar 2015 14:07:09
  struct Case {
    bool duplicate;
    const char* date;
    const char* time;
    const char* shown_date;
    const char* shown_time;
  } cases[] = {
      {true, "20250307", "093012", "07/03/25", "09:30"},
      {true, "20250307", "0930", "05/03/15", "14:07"},
      {true, "250307", "093012", "05/03/15", "14:07"},
      {false, "20250307", "093012", "05/03/15", "14:07"},
  };
  // The customer copy is stored, not printed.
  settings().lPrintReceiptsBitmap = 1 << 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time + (c.duplicate ? " duplicate" : ""));
    LoadAt(STATE_CONFIRM);
    peer_.TransInfo() = receipt_testing::SignedSale();
    peer_.TransInfo().strTransactionDate = c.date;
    peer_.TransInfo().strTransactionTime = c.time;
    peer_.PrintReceiptCopy(false, c.duplicate);
    const std::string& text = state().strCustomerReceiptText;
    EXPECT_NE(text.find(c.shown_date), std::string::npos) << text;
    EXPECT_NE(text.find(c.shown_time), std::string::npos) << text;
    EXPECT_EQ(peer_.PrintTime(), "1407");
    form_.CloseUnanswered();
  }
}

}  // namespace
}  // namespace ccaddin
