// The keyed-details panel, the referral panel and the currency-conversion
// dialog on the presenters alone (no payment client call is answered here;
// tests/addin/transaction_window_authorise_test.cpp has those).
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/window/dcc_form.h"
#include "addin/window/dcc_form_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "addin/window/window_testing.h"
#include "platform/forms/timer_service.h"
#include "platform/number_locale.h"

namespace ccaddin {
namespace {

using platform::forms::ManualTimers;
using qvclient::QVClientTransInfo;

// A card enquiry's answer with the data-field bits `fields` for a card of
// class letter `card_class` ("C" credit, "P" fuel).
std::string EnquiryAnswer(int32_t fields, const std::string& card_class = "C") {
  // Only the data-field bits (second field) and the card class (seventh field) vary; every other
  // field of the answer is the same for every test.
  return "1," + std::to_string(fields) + ",476173******0010,2812,,," + card_class +
         ",VISA,,826,,0,,,,,K,,,,";
}

// The constructor and the destructor both reset the shared settings and state, so a value set by
// one test or table row never reaches the next test.
class AuthoriseFormTest : public testing::Test {
 protected:
  // timers_use_ is built from timers_, and peer_ from form_; members are constructed in
  // declaration order, so each of these must stay declared after the member it takes.
  AuthoriseFormTest() : timers_use_(timers_) {
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  ~AuthoriseFormTest() override {
    // A form still loaded is closed unanswered before the shared state is reset, so its teardown
    // does not run against settings that have already been reset.
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  void Load() {
    // The callback attaches the fake window while the form loads, so the load's display steps have
    // a window to draw into.
    form_.Load([this] { form_.SetWindow(&window_); });
  }
  // The keyed-details panel with the card enquiry's `answer`.
  void ShowTransInfo(const std::string& answer) {
    // The form is loaded only once, so each table row reuses the same form and only changes its
    // panel.
    if (!form_.Loaded()) Load();
    // Zero means the answer parsed; the assertion stops the row before a panel is shown from a
    // half-read enquiry.
    ASSERT_EQ(peer_.CardEnquiry().BreakOutPayLoad(answer), 0);
    // The panel's display leaves the registration and mileage boxes as
    // they were.
    for (const char* box : kBoxes) {
      // All eleven boxes are enabled and emptied, so each row starts from the same boxes whatever
      // the last row typed or disabled.
      form_[box].SetEnabled(true);
      form_[box].SetText("");
    }
    // The state is set before DisplayState, which shows the panel for whatever state is current.
    peer_.SetState(STATE_TRANS_INFO);
    peer_.DisplayState();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  // The order is the one the focus test walks; the same list is reset in ShowTransInfo.
  static constexpr const char* kBoxes[] = {
      "txtExpDate", "txtStartDate", "txtIssue",           "txtCV2",    "txtAddress", "txtPostCode",
      "txtReg",     "txtMileage",   "txtProductRestrict", "txtSuppId", "txtRefText"};

  ManualTimers timers_;
  platform::forms::ScopedTimerService timers_use_;
  fakes::TransactionTestWindow window_{15360, 11520};
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// Payment-card bits: CV2 required, CV2 of 3 digits, post code and address
// digits required. Fuel-card bits: registration and odometer required.
constexpr int32_t kCv2Required = 512;
// Each constant is a single bit, so the rows combine them with | to require several fields at
// once.
constexpr int32_t kCv2OfThree = 1024;
constexpr int32_t kPostCodeRequired = 32768;
constexpr int32_t kAddressRequired = 131072;
constexpr int32_t kRegRequired = 32;
constexpr int32_t kMileageRequired = 128;

// Checks whether cmdContinueTransInfo is enabled for each mix of enquiry setting, required fields,
// typed texts and disabled boxes.
TEST_F(AuthoriseFormTest, ContinueCompletenessTable) {
  struct Row {
    const char* what;
    bool enquiry;
    int32_t fields;
    const char* card_class;
    std::map<std::string, std::string> texts;
    std::vector<std::string> disabled;
    bool complete;
  };
  // With the enquiry on, the three date and issue boxes are filled unless
  // the row names them.
  const std::map<std::string, std::string> filled = {
      {"txtExpDate", "1226"}, {"txtStartDate", "0120"}, {"txtIssue", "1"}};
  // Without the enquiry, only lengths are checked: an empty expiry passes, 3 characters fail and 4
  // pass, and CV2 "1" passes even with CV2 required, because the field bits are then ignored. A
  // required mileage of "1" fails while "2" passes, and a required registration of "0" or of
  // blanks fails.
  const Row rows[] = {
      {"no enquiry, all empty", false, 0, "C", {}, {}, true},
      {"no enquiry, expiry of 3", false, 0, "C", {{"txtExpDate", "122"}}, {}, false},
      {"no enquiry, expiry of 4", false, 0, "C", {{"txtExpDate", "1226"}}, {}, true},
      {"no enquiry, start of 5", false, 0, "C", {{"txtStartDate", "01201"}}, {}, false},
      {"no enquiry, issue of 3", false, 0, "C", {{"txtIssue", "123"}}, {}, false},
      {"no enquiry, issue of 2", false, 0, "C", {{"txtIssue", "12"}}, {}, true},
      {"no enquiry, requirements not looked at",
       false,
       kCv2Required | kCv2OfThree | kPostCodeRequired,
       "C",
       {{"txtCV2", "1"}},
       {},
       true},
      {"enquiry, filled", true, 0, "C", {}, {}, true},
      {"enquiry, empty expiry", true, 0, "C", {{"txtExpDate", ""}}, {}, false},
      {"enquiry, empty start", true, 0, "C", {{"txtStartDate", ""}}, {}, false},
      {"enquiry, empty issue", true, 0, "C", {{"txtIssue", ""}}, {}, false},
      {"enquiry, disabled boxes skipped",
       true,
       0,
       "C",
       {{"txtExpDate", ""}, {"txtStartDate", "1"}, {"txtIssue", ""}},
       {"txtExpDate", "txtStartDate", "txtIssue"},
       true},
      {"CV2 required, 2 digits",
       true,
       kCv2Required | kCv2OfThree,
       "C",
       {{"txtCV2", "12"}},
       {},
       false},
      {"CV2 required, 3 digits",
       true,
       kCv2Required | kCv2OfThree,
       "C",
       {{"txtCV2", "123"}},
       {},
       true},
      {"CV2 required, blanks around",
       true,
       kCv2Required | kCv2OfThree,
       "C",
       {{"txtCV2", " 123 "}},
       {},
       true},
      {"CV2 required, not numeric",
       true,
       kCv2Required | kCv2OfThree,
       "C",
       {{"txtCV2", "12A"}},
       {},
       false},
      {"CV2 required, disabled", true, kCv2Required | kCv2OfThree, "C", {}, {"txtCV2"}, true},
      {"CV2 not required, empty", true, kCv2OfThree, "C", {}, {}, true},
      {"post code required, empty", true, kPostCodeRequired, "C", {}, {}, false},
      {"post code required", true, kPostCodeRequired, "C", {{"txtPostCode", "AB1 2CD"}}, {}, true},
      {"address required, letters", true, kAddressRequired, "C", {{"txtAddress", "1A"}}, {}, false},
      {"address required, digits", true, kAddressRequired, "C", {{"txtAddress", "12"}}, {}, true},
      {"mileage required, 1", true, kMileageRequired, "P", {{"txtMileage", "1"}}, {}, false},
      {"mileage required, 2", true, kMileageRequired, "P", {{"txtMileage", "2"}}, {}, true},
      {"mileage required, empty", true, kMileageRequired, "P", {}, {}, false},
      {"registration required, 0", true, kRegRequired, "P", {{"txtReg", "0"}}, {}, false},
      {"registration required, blanks", true, kRegRequired, "P", {{"txtReg", "  "}}, {}, false},
      {"registration required", true, kRegRequired, "P", {{"txtReg", "AB12CDE"}}, {}, true},
      {"registration not required, 0", true, 0, "P", {{"txtReg", "0"}}, {}, true},
      {"reference text and product restriction never block",
       true,
       0,
       "C",
       {{"txtRefText", ""}, {"txtProductRestrict", "x"}},
       {},
       true},
  };
  // Each row gives the enquiry setting to the shared settings before the panel is shown, so the
  // panel reads it as it displays.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    settings().bCardEnquiry = r.enquiry;
    ShowTransInfo(EnquiryAnswer(r.fields, r.card_class));
    // Boxes are disabled before any text is set, so the Change events that SetText raises already
    // see them disabled.
    for (const std::string& box : r.disabled) form_[box].SetEnabled(false);
    // Rows with the enquiry start from the three filled date and issue boxes; rows without it
    // start from empty boxes.
    std::map<std::string, std::string> texts = r.enquiry ? filled : decltype(filled){};
    for (const auto& [box, text] : r.texts) texts[box] = text;
    // std::map iterates in key order, so the boxes are typed into alphabetically, not in row
    // order.
    for (const auto& [box, text] : texts) form_[box].SetText(text);
    EXPECT_EQ(form_["cmdContinueTransInfo"].Enabled(), r.complete);
    // The rule runs again from each box's Change: emptying the last box
    // typed into and typing it again gives the same answer.
    if (!texts.empty()) {
      // The last box is the greatest key. For a row with only the filled boxes, the keys are
      // txtExpDate, txtIssue and txtStartDate, so txtStartDate is emptied and typed again.
      const auto& [box, text] = *texts.rbegin();
      form_[box].SetText("");
      form_[box].SetText(text);
      EXPECT_EQ(form_["cmdContinueTransInfo"].Enabled(), r.complete);
    }
  }
}

// Checks the field number each box reports on focus, the key filter of each box, and that Enter
// moves the focus on.
TEST_F(AuthoriseFormTest, KeyedDetailsKeysAndFocus) {
  settings().bCardEnquiry = false;
  ShowTransInfo(EnquiryAnswer(0));
  // Each box tells the KeyPad which field it is when it takes the focus.
  int32_t field = 0;
  for (const char* box : kBoxes) {
    // The focus goes to the Continue button first, so the box's focus event fires anew even when
    // the box already held the focus.
    ASSERT_TRUE(form_["cmdContinueTransInfo"].SetFocus());
    ASSERT_TRUE(form_[box].SetFocus()) << box;
    // txtProductRestrict reports 10 and txtSuppId 11, although kBoxes lists them the other way
    // round.
    const std::map<std::string, int32_t> fields = {
        {"txtExpDate", 1}, {"txtStartDate", 2},       {"txtIssue", 3},
        {"txtCV2", 4},     {"txtAddress", 5},         {"txtPostCode", 6},
        {"txtReg", 7},     {"txtMileage", 8},         {"txtRefText", 9},
        {"txtSuppId", 11}, {"txtProductRestrict", 10}};
    field = fields.at(box);
    EXPECT_EQ(peer_.FocusField(), field) << box;
  }
  struct Typed {
    const char* box;
    const char* keys;
    const char* text;
  };
  // Date, issue, CV2, address, mileage and product boxes keep digits only: "1.5" becomes "15". The
  // registration box drops blanks and hyphens but keeps letters. The reference, post code and
  // supplier boxes keep every key.
  const Typed typed[] = {
      {"txtExpDate", "12a/26", "1226"},
      {"txtStartDate", "0-1", "01"},
      {"txtIssue", "x1", "1"},
      {"txtCV2", "1a2b3", "123"},
      {"txtAddress", "1 2", "12"},
      {"txtPostCode", "AB1 2CD", "AB1 2CD"},
      {"txtReg", "ab 12-C", "ab12C"},
      {"txtMileage", "1.5", "15"},
      {"txtRefText", "Ref #1", "Ref #1"},
      {"txtProductRestrict", "0a1", "01"},
      {"txtSuppId", "S-1 x", "S-1 x"},
  };
  for (const Typed& t : typed) {
    form_[t.box].SetText("");
    form_[t.box].Type(t.keys);
    EXPECT_EQ(form_[t.box].Text(), t.text) << t.box;
  }
  // Enter in a box moves on and types nothing.
  ASSERT_TRUE(form_["txtCV2"].SetFocus());
  // The CV2 box already holds "123" from the typing loop; Enter must leave that text unchanged and
  // land on the next box in kBoxes.
  form_["txtCV2"].Type("\r");
  EXPECT_EQ(form_["txtCV2"].Text(), "123");
  ASSERT_NE(form_.ActiveControl(), nullptr);
  EXPECT_EQ(form_.ActiveControl()->Name(), "txtAddress");
}

// Checks the key filters of the duplicate, void, referral and cashback boxes.
TEST_F(AuthoriseFormTest, OtherBoxesOfThePattern) {
  Load();
  // The separator is fixed for this test's scope, because the cashback box's formatted text
  // depends on it.
  const platform::ScopedDecimalSeparator separator{std::string(".")};
  // The duplicate and void boxes: digits only, their buttons while not
  // empty.
  for (const auto& [box, button, panel] :
       {std::tuple{"txtEftNo", "cmdPrintReceipt", STATE_DUPLICATE},
        std::tuple{"txtVoidSeqNo", "cmdVoidSeqNo", STATE_VOID}}) {
    // Each panel is displayed before its box is typed into, so the button's enabled state is the
    // one that panel sets.
    peer_.SetState(panel);
    peer_.DisplayState();
    EXPECT_FALSE(form_[button].Enabled()) << box;
    // The letter is dropped, so "4a2" leaves "42" and enables the button; emptying the box
    // disables it again.
    form_[box].Type("4a2");
    EXPECT_EQ(form_[box].Text(), "42");
    EXPECT_TRUE(form_[button].Enabled()) << box;
    form_[box].SetText("");
    EXPECT_FALSE(form_[button].Enabled()) << box;
  }
  // The referral panel's detail boxes take nothing; the code box anything.
  peer_.SetState(STATE_REFERRAL);
  peer_.DisplayState();
  // These boxes only show the transaction's details: typing leaves each one as it was, and each
  // reports that it takes no typing.
  for (const char* box : {"txtVoicePhone", "txtMerchId", "txTVoicePan", "txtVoiceExpDate",
                          "txtVoiceStartDate", "txtVoiceIssueNo", "txtVoiceAmount"}) {
    const std::string before = form_[box].Text();
    form_[box].Type("12ab");
    EXPECT_EQ(form_[box].Text(), before) << box;
    EXPECT_TRUE(form_[box].TakesNoTyping()) << box;
  }
  form_["txtAuthCode"].Type("A1-b");
  EXPECT_EQ(form_["txtAuthCode"].Text(), "A1-b");
  // The cashback amount: as an amount with the base exponent, or minor
  // units.
  peer_.SetState(STATE_CASHBACK);
  peer_.DisplayState();
  // With entry type 1, "1a25" becomes "1.25" at exponent 2, so the typing is read as an amount.
  // With entry type 0, the letter and the point are dropped, leaving "125" minor units.
  settings().lBaseCurrencyExponent = 2;
  settings().lCashbackEntryType = 1;
  form_["txtCashAmount"].Type("1a25");
  EXPECT_EQ(form_["txtCashAmount"].Text(), "1.25");
  settings().lCashbackEntryType = 0;
  form_["txtCashAmount"].SetText("");
  form_["txtCashAmount"].Type("1a2.5");
  EXPECT_EQ(form_["txtCashAmount"].Text(), "125");
}

// Checks what the referral panel shows from the transaction record and when its Authorise button
// is enabled.
TEST_F(AuthoriseFormTest, ReferralPanel) {
  const platform::ScopedDecimalSeparator separator{std::string(".")};
  settings().lBaseCurrencyExponent = 2;
  Load();
  struct Row {
    const char* expiry;
    const char* start;
    const char* expiry_shown;
    const char* start_shown;
    qvclient::QVTRANSINFO_DCCSTATUS dcc;
    const char* sale;
    const char* cash;
    const char* amount;
  };
  // A four-character expiry or start is shown with its halves swapped around a backslash, while
  // other lengths are shown as given. The amount is sale plus cash at the base exponent 2: 1000 +
  // 250 = 1250, shown "12.50"; 1000 + 0 is shown "10.00". After an accepted conversion, the
  // record's exponent 0 shows 1150 as "1150".
  const Row rows[] = {
      {"2512", "2001", "12\\25", "01\\20", qvclient::QVTRANSINFO_DCC_NOTAVAILABLE, "1000", "250",
       "12.50"},
      {"251", "20011", "251", "20011", qvclient::QVTRANSINFO_DCC_REJECTEDBYCUSTOMER, "1000", "0",
       "10.00"},
      // After an accepted conversion: the card's currency, exponent 0.
      {"", "", "", "", qvclient::QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER, "1150", "0", "1150"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expiry);
    QVClientTransInfo& t = peer_.TransInfo();
    t.strRefTelNo = "0800 123";
    t.strMerchantNo = "M42";
    t.strPAN = "476173******0010";
    t.strExpiryDate = r.expiry;
    t.strStartDate = r.start;
    t.strIssueNo = "02";
    t.strSaleAmount = r.sale;
    t.strCashAmount = r.cash;
    t.lDccStatus = r.dcc;
    t.lCurrencyExponent = 0;
    // "LEFT" is a stale code, so the check below shows that displaying the panel empties the code
    // box.
    form_["txtAuthCode"].SetText("LEFT");
    peer_.SetState(STATE_REFERRAL);
    peer_.DisplayState();
    EXPECT_TRUE(form_["fraReferral"].Visible());
    EXPECT_EQ(form_["txtVoicePhone"].Text(), "0800 123");
    EXPECT_EQ(form_["txtMerchId"].Text(), "M42");
    EXPECT_EQ(form_["txTVoicePan"].Text(), "476173******0010");
    EXPECT_EQ(form_["txtVoiceExpDate"].Text(), r.expiry_shown);
    EXPECT_EQ(form_["txtVoiceStartDate"].Text(), r.start_shown);
    EXPECT_EQ(form_["txtVoiceIssueNo"].Text(), "02");
    EXPECT_EQ(form_["txtVoiceAmount"].Text(), r.amount);
    EXPECT_EQ(form_["txtAuthCode"].Text(), "");
    // Authorise waits for a code, Decline is always available, and Cancel stays off while the
    // referral is pending.
    EXPECT_FALSE(form_["cmdAuthorise"].Enabled());
    EXPECT_TRUE(form_["cmdDecline"].Enabled());
    EXPECT_FALSE(form_["cmdCancel"].Enabled());
    form_["txtAuthCode"].Type("7");
    EXPECT_TRUE(form_["cmdAuthorise"].Enabled());
    form_["txtAuthCode"].SetText("");
    EXPECT_FALSE(form_["cmdAuthorise"].Enabled());
  }
}

// A window whose repaint, once, types another code and presses
// "Authorised" again, as a cashier's second click could arrive while the
// first one's work runs.
class ReenteringWindow final : public AddinWindow {
 public:
  void MakeTopMost() override {}
  void Repaint() override {
    // Until form is set, repaints do nothing; done makes the re-entry happen at most once.
    if (form == nullptr || done) return;
    done = true;
    (*form)["txtAuthCode"].SetText("999999");
    (*form)["cmdAuthorise"].Click();
    (*form)["cmdDecline"].Click();
  }
  frmTransaction* form = nullptr;
  bool done = false;
};

// Checks that a second Authorise or Decline, arriving during the first Authorise's work, changes
// nothing that the first one recorded.
TEST_F(AuthoriseFormTest, VoiceAuthorisedOfflineRecordsOnce) {
  ReenteringWindow window;
  form_.Load([&] { form_.SetWindow(&window); });
  // The tender is initialised so that the authorisation code has a tender entry to be recorded
  // against.
  state().oTender.InitialiseTender(0, 1000, 0, 0);
  QVClientTransInfo& t = peer_.TransInfo();
  t.lResponseCode = qvclient::QVTRANSINFO_RC_REFERRED;
  t.strSaleAmount = "1000";
  peer_.SetState(STATE_REFERRAL);
  peer_.DisplayState();
  form_["txtAuthCode"].Type("123456");
  // The window only learns the form after the code is typed, so repaints during setup do not
  // re-enter.
  window.form = &form_;
  form_["cmdAuthorise"].Click();
  // done shows the re-entry really happened; the code and the response code show that "999999" and
  // the Decline were not recorded.
  EXPECT_TRUE(window.done);
  EXPECT_EQ(t.strAuthCode, "123456");
  EXPECT_EQ(t.lResponseCode, qvclient::QVTRANSINFO_RC_AUTHORISED);
  // No connection was made: the payment client is not online.
  EXPECT_EQ(t.lAuthSource, qvclient::QVTRANSINFO_AS_OFFLINEVOICE);
  EXPECT_EQ(t.strMessage, "AUTH CODE: 123456");
  EXPECT_EQ(state().oTender.GetAuthCode(0), "123456");
  EXPECT_EQ(form_.lState(), STATE_CONFIRM);
  EXPECT_TRUE(form_["fraConfirm"].Visible());
  EXPECT_EQ(form_["capConfirmState"].Text(), "TRANSACTION HAS BEEN AUTHORISED");
  EXPECT_EQ(form_["capbankMessage"].Text(), "AUTH CODE: 123456");
  // The local window is detached before it is destroyed at the end of this test, since form_
  // outlives it until the fixture's destructor runs.
  form_.SetWindow(nullptr);
}

// "Declined" records the voice decline and confirms it at once (the
// confirmation at the switch is in tests/addin/).
TEST_F(AuthoriseFormTest, VoiceDeclinedReachesTheConfirmation) {
  // Checks that Decline records a voice decline and moves straight to the error panel.
  Load();
  QVClientTransInfo& t = peer_.TransInfo();
  t.lResponseCode = qvclient::QVTRANSINFO_RC_REFERRED;
  peer_.SetState(STATE_REFERRAL);
  peer_.DisplayState();
  form_["cmdDecline"].Click();
  EXPECT_EQ(t.lResponseCode, qvclient::QVTRANSINFO_RC_DECLINED);
  EXPECT_EQ(t.lAuthSource, qvclient::QVTRANSINFO_AS_VOICEAUTH);
  EXPECT_EQ(t.strMessage, "VOICE DECLINED");
  // Without a connected session, the confirmation that follows the decline fails, so the panel
  // ends on the error panel rather than the confirm panel.
  EXPECT_EQ(form_.lState(), STATE_ERROR);
  EXPECT_TRUE(form_["fraError"].Visible());
  // The decline is confirmed; with no session the confirmation fails,
  // fatal, with the driver's text.
  EXPECT_TRUE(form_.bFatalError());
  EXPECT_NE(form_["capErrorMsg"].Text().find("ConfirmTransaction() Failed"), std::string::npos)
      << form_["capErrorMsg"].Text();
  // A fatal confirmation error leaves the window loaded, so the cashier sees the message.
  EXPECT_TRUE(form_.Loaded());
}

// ---- the currency-conversion dialog ----

class ThrowingBrowser final : public DccBrowser {
 public:
  // blanks counts the blank navigations, so a test can check that one happened before the failing
  // write.
  void NavigateBlank() override { ++blanks; }
  // Every write throws, so the dialog's load meets a failure when it writes the offer page.
  void WriteDocument(const std::string&) override { throw std::runtime_error("no page"); }
  int blanks = 0;
};

// Shows the currency-conversion dialog against the fake offer and its window.
class DccFormTest : public testing::Test {
 protected:
  DccFormTest() {
    CreditCardCommon::Settings().Reset();
    // The offer set here supplies the document that LoadFillsTheOffer expects to see.
    fakes::ExampleOffer("<b>Your choice</b>");
  }
  ~DccFormTest() override {
    if (dialog_.Loaded()) dialog_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
  }
  void Show() {
    dialog_.Load([this] { dialog_.SetWindow(&window_); });
  }
  AddinState& state() { return CreditCardCommon::State(); }

  // The comma separator lasts for the whole fixture, which is why the amounts read "112,50" and
  // "100,00".
  const platform::ScopedDecimalSeparator separator_{std::string(",")};
  fakes::CountingWindow window_;
  frmDcc dialog_;
};

TEST_F(DccFormTest, LoadFillsTheOffer) {
  struct Row {
    const char* title_setting;
    const char* foreign_amount;
    int32_t foreign_exponent;
    const char* title;
    const char* customer;
  };
  // An empty title setting gives the default title. At exponent 2, "11250" is shown "112,50"; at
  // exponent 0 it is shown "11250". The amounts "0" and the non-numeric "EUR" both show as 0.
  const Row rows[] = {
      {"", "11250", 2, "DYNAMIC CURRENCY CONVERSION OFFERING", "112,50 EUR (Euro)"},
      {"PAY IN YOUR CURRENCY?", "11250", 0, "PAY IN YOUR CURRENCY?", "11250 EUR (Euro)"},
      {"", "0", 2, "DYNAMIC CURRENCY CONVERSION OFFERING", "0 EUR (Euro)"},
      {"", "EUR", 2, "DYNAMIC CURRENCY CONVERSION OFFERING", "0 EUR (Euro)"},
  };
  EXPECT_EQ(dialog_.Caption(), "Credit Card Transaction");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.foreign_amount);
    CreditCardCommon::Settings().strDccFormTitle = r.title_setting;
    state().strDccForeignAmount = r.foreign_amount;
    state().lDccForeignCurrencyExponent = r.foreign_exponent;
    // bDccAccepted starts true, so its being false after loading shows that the load itself clears
    // it.
    state().bDccAccepted = true;
    Show();
    EXPECT_FALSE(state().bDccAccepted);
    EXPECT_EQ(dialog_["capTitle"].Text(), r.title);
    EXPECT_EQ(dialog_["txtExRate"].Text(), " 1 GBP = 1.1234 EUR (Euro)");
    EXPECT_EQ(dialog_["txtCustAmount"].Text(), r.customer);
    EXPECT_EQ(dialog_["txtMerchAmount"].Text(), "100,00 GBP (Pound Sterling)");
    EXPECT_EQ(dialog_["cmdAccept"].Text(), "Pay in EUR");
    EXPECT_EQ(dialog_["cmdReject"].Text(), "Pay in GBP");
    EXPECT_EQ(dialog_["Label2"].Text(), "Exchange Rate Offered");
    EXPECT_EQ(dialog_["Label4"].Text(), "Transaction Value (Merchant's Currency)");
    EXPECT_EQ(dialog_["Label3"].Text(), "Transaction Value (Customer's Currency)");
    EXPECT_EQ(dialog_.Document(), "<b>Your choice</b>");
    ASSERT_NE(dialog_.ActiveControl(), nullptr);
    // The focus lands on the button that keeps the merchant's currency.
    EXPECT_EQ(dialog_.ActiveControl()->Name(), "cmdReject");
    // Each row closes the dialog, so the next Show loads it afresh with the new settings.
    dialog_.CloseUnanswered();
  }
  // cmdReject is the first tab stop.
  for (const auto& c : dialog_.Controls())
    if (c->Kind() == platform::forms::ControlKind::kButton ||
        c->Kind() == platform::forms::ControlKind::kTextBox) {
      // Only the first button or text box in control order is checked; the loop stops there.
      EXPECT_EQ(c->Name(), "cmdReject");
      break;
    }
}

TEST_F(DccFormTest, EachWayToAnswer) {
  struct Row {
    const char* how;
    bool accepted;
  };
  for (const Row& r : {Row{"cmdAccept", true}, Row{"cmdReject", false}, Row{"close box", false},
                       Row{"unanswered", false}}) {
    SCOPED_TRACE(r.how);
    // The flag starts at the opposite of the expected answer, so each way of answering must set it
    // itself.
    state().bDccAccepted = !r.accepted;
    Show();
    // Closing from the close box and closing unanswered both count as a rejection, like cmdReject.
    if (std::string(r.how) == "close box")
      EXPECT_TRUE(dialog_.Unload());
    else if (std::string(r.how) == "unanswered")
      dialog_.CloseUnanswered();
    else
      dialog_[r.how].Click();
    EXPECT_FALSE(dialog_.Loaded());
    EXPECT_EQ(state().bDccAccepted, r.accepted);
  }
}

TEST_F(DccFormTest, TopMostOnlyWithTheSetting) {
  for (const bool on : {false, true}) {
    fakes::ScopedAlwaysOnTop top{on};
    // The counter is cleared before each load, so the check sees only this load's calls.
    window_.top_most = 0;
    Show();
    // The window is made topmost exactly once with the setting on, and never with it off.
    EXPECT_EQ(window_.top_most, on ? 1 : 0);
    dialog_.CloseUnanswered();
  }
}

// Checks that a page that fails to write leaves the dialog open with what was filled before the
// failure.
TEST_F(DccFormTest, AFailingPageLeavesTheDialogOpenWithWhatWasFilled) {
  ThrowingBrowser browser;
  dialog_.SetBrowser(&browser);
  Show();
  EXPECT_TRUE(dialog_.Loaded());
  // The blank navigation runs before the write that throws, so it counts exactly one.
  EXPECT_EQ(browser.blanks, 1);
  EXPECT_EQ(dialog_["cmdAccept"].Text(), "Pay in EUR");
  EXPECT_EQ(dialog_.ActiveControl(), nullptr) << "the load ended before the focus step";
  // The buttons still answer after the failed load.
  dialog_["cmdAccept"].Click();
  EXPECT_TRUE(state().bDccAccepted);
  // The local browser is detached before it is destroyed at the end of this test.
  dialog_.SetBrowser(nullptr);
}

}  // namespace
}  // namespace ccaddin
