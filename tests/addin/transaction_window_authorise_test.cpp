// The transaction window's authorisation against the real payment client,
// the simulated switch and (chip cards) the simulated PIN pad: the keyed
// details' Continue, each outcome of the switch, the semi-integrated
// modes, the PIN-bypass answer, the referral and the currency-conversion
// offer. The card enquiry's results are set on the window directly; the
// confirmation and the receipts are other steps of the window, so a test
// ends where they are entered.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/receipts/receipt.h"
#include "addin/window/dcc_form.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_testing.h"
#include "platform/event_pump.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/number_locale.h"
#include "platform/version.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/addin/authorisation_testing.h"

namespace ccaddin::testing {
namespace {

using platform::Deadline;
using platform::Millis;

// One transaction window per test. The shared add-in state is reset and seeded with a till and a
// 15.00 tender, and the dialog service is swapped for scripted dialogs for the test's lifetime.
class AuthoriseWindowTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
    // Store 12, till 3 and receipt 4567 are the front of the third user reference that UserRef3
    // builds.
    TTillInformation& till = state().oTillInfo;
    till.strStoreNumber = "12";
    till.strTillNumber = "3";
    till.strReceiptNumber = "4567";
    // Tender 0 starts at 1500 with nothing paid; the tests read its reference and authorisation
    // code back after each authorisation.
    state().oTender.InitialiseTender(0, 1500, 0, 0);
    // The previous dialog service is kept so TearDown can restore it; otherwise later tests would
    // still use this fixture's dialogs after they are destroyed.
    before_ = platform::forms::GetDialogService();
    platform::forms::SetDialogService(&dialogs_);
  }
  void TearDown() override {
    // An open window is closed first, so no form outlives the switch or the state reset that
    // follow.
    if (form_.Loaded()) form_.CloseUnanswered();
    platform::forms::SetDialogService(before_);
    CreditCardCommon::State().ResetFields();
    AddinSessionTest::TearDown();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  // Pumps events for up to 20 seconds until `until` holds. It also stops once the window unloads,
  // so callers that need a particular state check it again with AtState.
  bool Pump(const std::function<bool()>& until) {
    return platform::PumpUntil([&] { return until() || !form_.Loaded(); },
                               Deadline::In(Millis(20000)));
  }
  // A closed window never matches, whatever its last lState was.
  bool AtState(int32_t s) const { return form_.Loaded() && form_.lState() == s; }
  // The switch with `script` after the login, the window logged in and
  // waiting for a card.
  void Open(const SwitchScript& script) {
    StartSwitch(script, {1});
    WriteConfigFile();
    form_.Load();
    // Loading connects and logs in. The wait ends at the card prompt, which is where every test
    // starts from.
    ASSERT_TRUE(Pump([&] { return AtState(STATE_WAIT_CARD); }));
  }
  // A keyed sale of 15.00 as the card enquiry leaves it.
  QVClientTransInfo KeyedSale() const {
    QVClientTransInfo t;
    t.lTransactionType = QVTRANSINFO_TT_SALE;
    t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
    t.lDataEntry = QVTRANSINFO_DE_KEYED;
    t.lCardClass = QVTRANSINFO_CC_CREDITDEBIT;
    // 1500 minor units is 15.00 at an exponent of 2, the same amount as tender 0.
    t.strSaleAmount = "1500";
    t.strCashAmount = "0";
    t.strGratuity = "0";
    t.strISOCode = "826";
    t.strPAN = card_.pan;
    return t;
  }
  // The keyed-details panel for `record` and the enquiry's data-field bits
  // `fields` on a card of class letter `card_class`.
  void ShowKeyedDetails(const QVClientTransInfo& record, int32_t fields = 0,
                        const std::string& card_class = "C") {
    peer_.TransInfo() = record;
    // The enquiry payload is comma separated: the second field carries `fields`, the third the PAN
    // and the seventh the card class letter. The test stops here unless BreakOutPayLoad returns 0.
    ASSERT_EQ(
        peer_.CardEnquiry().BreakOutPayLoad("1," + std::to_string(fields) + "," + card_.pan +
                                            ",2812,,," + card_class + ",VISA,,826,,0,,,,,K,,,,"),
        0);
    // Setting the state and displaying it brings up the keyed-details panel without any card read.
    peer_.SetState(STATE_TRANS_INFO);
    peer_.DisplayState();
  }
  void Continue() {
    // A disabled Continue fails the test here instead of leaving the click to do nothing visible.
    ASSERT_TRUE(form_["cmdContinueTransInfo"].Enabled());
    form_["cmdContinueTransInfo"].Click();
  }
  std::string Panel() const {
    // Returns the first visible frame in this order, or an empty string when none of them shows.
    for (const char* frame :
         {"fraGeneric", "fraActivation", "fraInsertSwipe", "fraError", "fraTransInfo",
          "fraReferral", "fraConfirm", "fraDuplicate", "fraReport", "fraCustomerPresent",
          "fraCashback", "fraPinByPass", "fraVoidTransaction"})
      if (form_[frame].Visible()) return frame;
    return "";
  }
  static std::string UserRef3() {
    // For example, with store 12, till 3, receipt 4567 and version 1.2.3 this gives
    // "12:3:4567:v1.2.3".
    return "12:3:4567:v" + std::to_string(platform::kVersionMajor) + "." +
           std::to_string(platform::kVersionMinor) + "." +
           std::to_string(platform::kVersionRevision);
  }

  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
  platform::forms::ScriptedDialogs dialogs_;
  platform::forms::DialogService* before_ = nullptr;
};

// What Continue sends: each row its box texts, the request's fields.
TEST_F(AuthoriseWindowTest, ContinueSendsTheBoxes) {
  // Each row holds the box texts to type, the boxes then disabled, the hook's reference text, and
  // the expected request fields by index.
  struct Row {
    const char* what;
    std::map<std::string, std::string> texts;
    std::vector<std::string> disabled;
    const char* reference_text;  // the hook's
    std::map<size_t, std::string> sent;
  };
  // Row one: the expiry typed as 1226 goes out as 2612, the post code loses its space, and with no
  // typed reference the hook's reference fills the first user reference. Row two: a disabled box's
  // text is sent empty, start date 0120 goes out as 2001, the typed MYREF wins over HOOKREF, and
  // the registration stays empty although one was typed.
  const Row rows[] = {
      {"expiry swapped, post code without its space, the hook's reference",
       {{"txtExpDate", "1226"}, {"txtPostCode", "AB1 2CD"}},
       {},
       "HOOKREF",
       {{kExpiry, "2612"},
        {kStartDate, ""},
        {kCv2, ""},
        {kPostCode, "AB12CD"},
        {kUserRef1, "HOOKREF"},
        {kUserRef3, UserRef3()},
        {kRegistration, ""}}},
      {"a 3-character expiry (box disabled) goes empty; CV2, address and the typed reference",
       {{"txtExpDate", "122"},
        {"txtStartDate", "0120"},
        {"txtIssue", "2"},
        {"txtCV2", "123"},
        {"txtAddress", "42"},
        {"txtRefText", "MYREF"},
        {"txtReg", "AB12CDE"},
        {"txtMileage", "5000"}},
       {"txtExpDate"},
       "HOOKREF",
       {{kExpiry, ""},
        {kStartDate, "2001"},
        {kIssue, "2"},
        {kCv2, "123"},
        {kAddress, "42"},
        {kUserRef1, "MYREF"},
        {kRegistration, ""}}},
  };
  SwitchScript script = LoggedIn();
  // One authorisation answer per row, with references 5501 and 5502 in row order.
  for (size_t i = 0; i < std::size(rows); ++i)
    script.Expect("A").Send("A", Answer({.ref = 5501 + static_cast<int32_t>(i)}));
  Open(script);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.what);
    state().strReferenceText = r.reference_text;
    ShowKeyedDetails(KeyedSale());
    // Every box is enabled first, so each row's disabled list starts from the same state whatever
    // the previous row left.
    for (const char* box : {"txtExpDate", "txtStartDate", "txtIssue", "txtCV2", "txtAddress",
                            "txtPostCode", "txtReg", "txtMileage", "txtRefText"})
      form_[box].SetEnabled(true);
    for (const std::string& box : r.disabled) form_[box].SetEnabled(false);
    for (const auto& [box, text] : r.texts) form_[box].SetText(text);
    Continue();
    ASSERT_TRUE(AtState(STATE_CONFIRM)) << form_["capErrorMsg"].Text();
    const std::vector<std::string> payloads = Payloads("A");
    // Each Continue sends one request, so the newest request belongs to this row.
    ASSERT_EQ(payloads.size(), i + 1);
    const std::vector<std::string> sent = Fields(payloads.back());
    for (const auto& [field, value] : r.sent) {
      ASSERT_LT(field, sent.size());
      EXPECT_EQ(sent[field], value) << "field " << field;
    }
    // The CV2 status is "provided" exactly in the row that typed a CV2.
    EXPECT_EQ(peer_.TransInfo().lCV2Status == QVTRANSINFO_CV2STATUS_PROVIDED,
              r.texts.count("txtCV2") != 0);
    // Tender 0 takes the row's reference and the answer's authorisation code A1B2C3.
    EXPECT_EQ(state().oTender.GetTransRefNo(0), 5501 + static_cast<int32_t>(i));
    EXPECT_EQ(state().oTender.GetAuthCode(0), "A1B2C3");
  }
  ExpectScriptRun();
}

// A fuel card's fields: written only when the card asks for them, with
// their defaults; the till gave no fuel products, so the fuel-product check
// that follows refuses and nothing reaches the switch.
TEST_F(AuthoriseWindowTest, ContinueWritesTheFuelFieldsTheCardAsksFor) {
  // Data-field bits in the enquiry payload; a row's `fields` combines them.
  constexpr int32_t kRegOptional = 16, kMileageOptional = 64, kRestrictionOptional = 4096;
  struct Row {
    const char* what;
    int32_t fields;
    std::map<std::string, std::string> texts;
    const char* registration;
    int32_t odometer;
    const char* restriction;
  };
  // Empty optional boxes give registration "0", odometer 1 and no restriction. Typed values are
  // kept, with " 01 " trimmed to "01". When the card asks for none of the fields, typed values are
  // ignored and the fields stay "" and 0.
  const Row rows[] = {
      {"optional and empty: the defaults",
       kRegOptional | kMileageOptional | kRestrictionOptional,
       {},
       "0",
       1,
       ""},
      {"optional and typed",
       kRegOptional | kMileageOptional | kRestrictionOptional,
       {{"txtReg", "AB12CDE"}, {"txtMileage", "12345"}, {"txtProductRestrict", " 01 "}},
       "AB12CDE",
       12345,
       "01"},
      {"not asked for", 0, {{"txtReg", "AB12CDE"}, {"txtMileage", "9"}}, "", 0, ""},
  };
  // The script holds only the login, so there is no authorisation answer for any of these rows.
  Open(LoggedIn());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    QVClientTransInfo record = KeyedSale();
    record.lCardClass = QVTRANSINFO_CC_PETROL;
    ShowKeyedDetails(record, r.fields, "P");
    for (const auto& [box, text] : r.texts) form_[box].SetText(text);
    Continue();
    const QVClientTransInfo& t = peer_.TransInfo();
    EXPECT_EQ(t.strRegistrationNo, r.registration);
    EXPECT_EQ(t.lOdometerReading, r.odometer);
    EXPECT_EQ(t.strProductRestriction, r.restriction);
    EXPECT_EQ(form_.lState(), STATE_ERROR);
    EXPECT_TRUE(form_.bFatalError());
  }
  // None of the three rows sent an authorisation request.
  EXPECT_EQ(Payloads("A").size(), 0u);
  ExpectScriptRun();
}

// Each outcome of the card authorisation.
TEST_F(AuthoriseWindowTest, OutcomeTable) {
  // Each row holds the switch's reply, whether the authorisation starts from the card read, and
  // the expected state, panel, error text, fatality, tender update and count of decline
  // confirmations.
  struct Row {
    const char* what;
    std::function<void(SwitchScript&)> answer;
    bool from_capture;  // authorised straight after the card read (state 7)
    int32_t state;
    const char* panel;
    const char* text;  // capErrorMsg; null: not looked at
    bool fatal;
    bool tender_updated;
    size_t decline_confirms;
  };
  const Row rows[] = {
      {"authorised", [](SwitchScript& s) { s.Expect("A").Send("A", Answer({.ref = 6001})); }, false,
       STATE_CONFIRM, "fraConfirm", nullptr, false, true, 0},
      {"referred",
       [](SwitchScript& s) {
         s.Expect("A").Send("A", Answer({.response = QVTRANSINFO_RC_REFERRED, .ref = 6001}));
       },
       false, STATE_REFERRAL, "fraReferral", nullptr, false, true, 0},
      {"declined, confirmed as declined at once",
       [](SwitchScript& s) {
         s.Expect("A").Send("A", Answer({.response = QVTRANSINFO_RC_DECLINED, .ref = 6001}));
         // A declined answer is confirmed at once, with the client, the reference and the letter
         // D.
         s.Expect("$", "C7,6001,D").Send("$", "O,,");
       },
       false, STATE_CONFIRM, "fraConfirm", nullptr, false, true, 1},
      {"declined, its confirmation refused",
       [](SwitchScript& s) {
         s.Expect("A").Send("A", Answer({.response = QVTRANSINFO_RC_DECLINED, .ref = 6001}));
         // A refused decline confirmation still leaves the window on the confirm panel; the
         // refusal shows only in the log checked below.
         s.Expect("$").Error(41009, "Confirm refused");
       },
       false, STATE_CONFIRM, "fraConfirm", nullptr, false, true, 1},
      {"error after the keyed details: Continue leads back",
       [](SwitchScript& s) { s.Expect("A").Error(41001, "Card not accepted"); }, false, STATE_ERROR,
       "fraError", "Card not accepted", false, false, 0},
      {"error after a card read: only Cancel",
       [](SwitchScript& s) { s.Expect("A").Error(41001, "Card not accepted"); }, true, STATE_ERROR,
       "fraError", "Card not accepted", true, false, 0},
      {"link dropped", [](SwitchScript& s) { s.Expect("A").Drop(); }, false, STATE_ERROR,
       "fraError", "CONNECTION TO SERVER CLOSED", true, false, 0},
      {"swipe on the till", [](SwitchScript& s) { s.Expect("A").Error(12100, "Swipe on till"); },
       true, STATE_SWIPE_CARD, "fraInsertSwipe", nullptr, false, false, 0},
      {"insert on the PIN pad",
       [](SwitchScript& s) { s.Expect("A").Error(16800, "Insert the card"); }, true,
       STATE_WAIT_CARD_READER, "fraInsertSwipe", nullptr, false, false, 0},
      {"fall forward", [](SwitchScript& s) { s.Expect("A").Error(25600, "Fall forward"); }, true,
       STATE_RESTART, nullptr, nullptr, false, false, 0},
  };
  // Each row runs against a fresh switch and window, and ends with a manual TearDown and SetUp.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SwitchScript script = LoggedIn();
    r.answer(script);
    Open(script);
    // Tender 0 starts the row unpaid with reference 0, the value the reference check expects when
    // the switch returned no record.
    state().oTender.InitialiseTender(0, 1500, 0, 0);
    // The continue state starts at 0, so the error rows can check what the authorisation left in
    // it.
    peer_.SetContinueState(0);
    // From the card read: the window is put into processing, and the state that
    // AuthoriseCardTransaction returns is displayed.
    if (r.from_capture) {
      peer_.TransInfo() = KeyedSale();
      peer_.SetState(STATE_PROCESSING);
      peer_.DisplayState();
      peer_.SetState(peer_.AuthoriseCardTransaction());
      peer_.DisplayState();
    } else {
      // From the keyed details: a valid expiry is typed and Continue starts the authorisation.
      ShowKeyedDetails(KeyedSale());
      form_["txtExpDate"].SetText("1226");
      Continue();
    }
    EXPECT_EQ(form_.lState(), r.state);
    if (r.panel) {
      EXPECT_EQ(Panel(), r.panel);
    }
    if (r.text) {
      EXPECT_EQ(form_["capErrorMsg"].Text(), r.text);
    }
    // A fatal error disables Continue and leaves the continue state at 0. A non-fatal one leads
    // Continue back to the keyed details. Cancel stays enabled in both cases.
    if (r.state == STATE_ERROR) {
      EXPECT_EQ(form_.bFatalError(), r.fatal);
      EXPECT_EQ(form_["cmdContinueTxn"].Enabled(), !r.fatal);
      EXPECT_EQ(peer_.ContinueState(), r.fatal ? 0 : STATE_TRANS_INFO);
      EXPECT_TRUE(form_["cmdCancel"].Enabled());
    }
    // Only rows in which the switch returned a record give tender 0 the reference 6001.
    EXPECT_EQ(state().oTender.GetTransRefNo(0), r.tender_updated ? 6001 : 0);
    EXPECT_EQ(Payloads("$").size(), r.decline_confirms);
    // A refused decline confirmation is only written to the add-in's log.
    const std::string log = dir_ / "mervascocreditcard.log";
    // The log is read and then deleted, so the next row checks only its own entries.
    const bool logged = std::filesystem::exists(log) &&
                        testsupport::ReadText(log).find("Confirm refused") != std::string::npos;
    EXPECT_EQ(logged, std::string(r.what) == "declined, its confirmation refused");
    std::filesystem::remove(log);
    // A decline that was confirmed, or whose confirmation was refused, shows the declined caption
    // on the confirm panel.
    if (r.state == STATE_CONFIRM && r.decline_confirms != 0) {
      EXPECT_EQ(form_["capConfirmState"].Text(), "TRANSACTION HAS BEEN DECLINED");
    }
    ExpectScriptRun();
    // TearDown closes the window and restores the dialogs; the client parameters are reset before
    // SetUp seeds the state again for the next row.
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

// ---- the currency-conversion offer ----

// The switch's offer: card currency, exponent, rate, converted amount,
// entry, track, disclaimer, currency name, id, narrative, extra.
std::string Offer(const std::string& rate = "1.1234", const std::string& amount = "1292") {
  // The fields come in the order listed above. 1292 is the 1150 base at the rate 1.1234 (1291.91)
  // rounded. Tests pass a rate of "1" or "0" where no dialog should show.
  return "978,2," + rate + "," + amount + ",S,,Converted at our rate,Euro,TX1,<b>Pay in Euro</b>,";
}

class ConversionTest : public AuthoriseWindowTest {
 protected:
  void SetUp() override {
    AuthoriseWindowTest::SetUp();
    // Of the settings 0, 1 and 2, the table below shows only 1 making an enquiry.
    settings().lDccType = 1;
    settings().strbaseCurrency = "826";
    settings().strBaseCurrencyName = "Pound Sterling";
    settings().lBaseCurrencyExponent = 2;
    settings().bCardEnquiry = false;
  }
  // Continue on the keyed details of `record` (expiry typed).
  void ContinueWith(const QVClientTransInfo& record) {
    ShowKeyedDetails(record);
    form_["txtExpDate"].SetText("1226");
    Continue();
  }
  // Sale 1000 plus gratuity 150: the enquiry's base amount is their sum, 1150.
  QVClientTransInfo SaleWithGratuity() const {
    QVClientTransInfo t = KeyedSale();
    t.strSaleAmount = "1000";
    t.strGratuity = "150";
    return t;
  }
};

// When the window enquires and what the enquiry carries.
TEST_F(ConversionTest, ConditionAndEnquiryTable) {
  struct Row {
    const char* what;
    int32_t dcc_type;
    std::function<void(QVClientTransInfo&)> record;
    // The enquiry's fields: entry letter, type letter; null: no enquiry.
    const char* entry;
    const char* type;
  };
  // Only setting 1 enquires, and not for tapped cards, sales with cash, final sales or loyalty
  // cards. The entry letter follows how the card was read (K, S, D). The type letter follows the
  // transaction: sale A, refund F, pre-authorisation D, cash advance empty. A record with no data
  // entry goes out with K.
  const Row rows[] = {
      {"setting 0", 0, [](QVClientTransInfo&) {}, nullptr, nullptr},
      {"setting 2", 2, [](QVClientTransInfo&) {}, nullptr, nullptr},
      {"keyed sale", 1, [](QVClientTransInfo&) {}, "K", "A"},
      {"swiped refund", 1,
       [this](QVClientTransInfo& t) {
         t.lDataEntry = QVTRANSINFO_DE_SWIPED;
         t.strTrack2Data = card_.track2;
         t.lTransactionType = QVTRANSINFO_TT_REFUND;
       },
       "S", "F"},
      {"dipped pre-authorisation", 1,
       [](QVClientTransInfo& t) {
         t.lDataEntry = QVTRANSINFO_DE_DIPPED;
         t.lTransactionType = QVTRANSINFO_TT_PREAUTHSALE;
       },
       "D", "D"},
      {"cash advance: no type", 1,
       [](QVClientTransInfo& t) { t.lTransactionType = QVTRANSINFO_TT_CASHADV; }, "K", ""},
      {"no data entry: left as it is", 1,
       [](QVClientTransInfo& t) { t.lDataEntry = QVTRANSINFO_DE_NONE; }, "K", "A"},
      {"tapped", 1, [](QVClientTransInfo& t) { t.lDataEntry = QVTRANSINFO_DE_TAPPED; }, nullptr,
       nullptr},
      {"sale with cash", 1,
       [](QVClientTransInfo& t) {
         t.lTransactionType = QVTRANSINFO_TT_SWC;
         t.strCashAmount = "500";
       },
       nullptr, nullptr},
      {"final sale", 1, [](QVClientTransInfo& t) { t.lTransactionType = QVTRANSINFO_TT_FINALSALE; },
       nullptr, nullptr},
      {"loyalty card", 1, [](QVClientTransInfo& t) { t.lCardClass = QVTRANSINFO_CC_LOYALTY; },
       nullptr, nullptr},
  };
  SwitchScript script = LoggedIn();
  int32_t ref = 7001;
  for (const Row& r : rows) {
    // A rate of 1 offers nothing: no dialog.
    if (r.entry) script.Expect("N").Send("N", Offer("1"));
    // Every row is authorised, with references from 7001 upward in row order.
    script.Expect("A").Send("A", Answer({.ref = ref++}));
  }
  Open(script);
  size_t enquiries = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The setting changes per row, after the fixture's SetUp chose 1.
    settings().lDccType = r.dcc_type;
    QVClientTransInfo record = SaleWithGratuity();
    r.record(record);
    ContinueWith(record);
    ASSERT_TRUE(AtState(STATE_CONFIRM)) << form_["capErrorMsg"].Text();
    const std::vector<std::string> sent = Payloads("N");
    // The enquiry count grows only in rows that enquire.
    ASSERT_EQ(sent.size(), enquiries + (r.entry ? 1 : 0));
    if (!r.entry) continue;
    ++enquiries;
    const std::vector<std::string> f = Fields(sent.back());
    ASSERT_GE(f.size(), 7u);
    // Track 2 is empty except in the swiped row; field 3 is 826 and field 4 is the 1150 base.
    EXPECT_EQ(f[0], record.strTrack2Data);
    EXPECT_EQ(f[1], card_.pan);
    EXPECT_EQ(f[2], r.entry);
    EXPECT_EQ(f[3], "826");
    EXPECT_EQ(f[4], record.strCashAmount == "0" ? "1150" : "1650");
    EXPECT_EQ(f[5], r.type);
    EXPECT_EQ(f[6], "");
  }
  // The rate of 1 kept the offer dialog from showing in every row.
  EXPECT_TRUE(dialogs_.Shown().empty());
  ExpectScriptRun();
}

TEST_F(ConversionTest, AcceptedOfferIsAuthorisedInTheCardsCurrency) {
  // The switch offers 1292 in the card's currency for the 1150 base, then authorises 1292 as
  // accepted by the customer.
  Open(LoggedIn()
           .Expect("N")
           .Send("N", Offer())
           .Expect("A")
           .Send("A",
                 Answer({.ref = 7101, .sale = "1292", .dcc = QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER})));
  bool refused_close = false;
  // While the dialog shows, the offer is already on the state, and an attempt to unload the window
  // must fail.
  dialogs_.WhenShown("frmDcc", [&](platform::forms::Form& dialog) {
    // The offer as the dialog reads it.
    const AddinState& s = state();
    EXPECT_EQ(s.strDccSchemeName, "VISA");
    EXPECT_EQ(s.strDccExchangeRate, "1.1234");
    EXPECT_EQ(s.strDccForeignAmount, "1292");
    EXPECT_EQ(s.strDccBaseAmount, "1150");
    EXPECT_EQ(s.strDccForeignCurrencyCode, "978");
    EXPECT_EQ(s.strDccBaseCurrencyCode, "826");
    EXPECT_EQ(s.strDccForeignCurrencyName, "Euro");
    EXPECT_EQ(s.strDccBaseCurrencyName, "Pound Sterling");
    EXPECT_EQ(s.lDccForeignCurrencyExponent, 2);
    EXPECT_EQ(s.strDccNarrative, "<b>Pay in Euro</b>");
    // The transaction window cannot close under the offer.
    refused_close = !form_.Unload();
    dialog["cmdAccept"].Click();
  });
  ContinueWith(SaleWithGratuity());
  ASSERT_TRUE(AtState(STATE_CONFIRM)) << form_["capErrorMsg"].Text();
  EXPECT_TRUE(refused_close);
  EXPECT_EQ(dialogs_.Shown(), std::vector<std::string>{"frmDcc"});
  const std::vector<std::string> f = Fields(Payloads("A").back());
  // Accepted: the currency becomes 978 and the conversion currency 826. The sale is the converted
  // 1292 with the gratuity folded in (1000 + 150 = 1150 before conversion), the gratuity is sent
  // as 0, and the base 1150 goes in the conversion amount.
  const std::map<size_t, std::string> sent = {
      {kCurrency, "978"}, {kDccCurrency, "826"}, {kRate, "1.1234"},    {kSale, "1292"},
      {kCash, "0"},       {kGratuity, "0"},      {kDccAmount, "1150"}, {kDccStatus, "3"}};
  for (const auto& [field, value] : sent) EXPECT_EQ(f[field], value) << "field " << field;
  const QVClientTransInfo& t = peer_.TransInfo();
  EXPECT_EQ(t.lDccStatus, QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER);
  EXPECT_EQ(t.strDccCurrCode, "826");
  EXPECT_EQ(t.lCurrencyExponent, 2);
  EXPECT_EQ(t.lDccCurrencyExponent, 2);
  EXPECT_EQ(t.strDccTrailor, "Converted at our rate");
  // The merchant copy of the record: the base amount once, no gratuity,
  // the total in the card's currency.
  const platform::ScopedDecimalSeparator separator{std::string(".")};
  TReceipt receipt;
  receipt.lCurrencyExponent = 2;
  ASSERT_EQ(receipt.WriteReceiptFile(t, state().oTillInfo, dir_.path(), true, false, "", true), 0)
      << receipt.strErrorMessage();
  const std::string text = receipt.strReceipt();
  // 11.50 must appear exactly once, as the base amount, with no separate gratuity line.
  size_t base = 0;
  for (size_t at = text.find("11.50"); at != std::string::npos; at = text.find("11.50", at + 1))
    ++base;
  EXPECT_EQ(base, 1u) << text;
  EXPECT_EQ(text.find("GRATUITY"), std::string::npos) << text;
  EXPECT_NE(text.find("12.92"), std::string::npos) << text;
  ExpectScriptRun();
}

TEST_F(ConversionTest, RefusedOfferKeepsTheBaseCurrency) {
  // Refused: the request keeps 826, sends the sale 1000 and the gratuity 150 separately, leaves
  // the conversion amount empty and sends status 2.
  Open(LoggedIn().Expect("N").Send("N", Offer()).Expect("A").Send("A", Answer({.ref = 7201})));
  dialogs_.WhenShown("frmDcc", [](platform::forms::Form& dialog) { dialog["cmdReject"].Click(); });
  ContinueWith(SaleWithGratuity());
  ASSERT_TRUE(AtState(STATE_CONFIRM)) << form_["capErrorMsg"].Text();
  const std::vector<std::string> f = Fields(Payloads("A").back());
  const std::map<size_t, std::string> sent = {{kCurrency, "826"}, {kDccCurrency, ""},
                                              {kSale, "1000"},    {kGratuity, "150"},
                                              {kDccAmount, ""},   {kDccStatus, "2"}};
  for (const auto& [field, value] : sent) EXPECT_EQ(f[field], value) << "field " << field;
  ExpectScriptRun();
}

// No offer: the enquiry refused, a rate that allows no conversion, a base
// amount beyond the 32-bit range. No dialog, and the record goes as it was.
TEST_F(ConversionTest, NoOfferLeavesTheRecord) {
  struct Row {
    const char* what;
    const char* sale;
    bool enquired;
  };
  // The third sale is too large: 2147483600 + 150 = 2147483750, which is above the 32-bit maximum
  // of 2147483647, so no enquiry is made.
  const Row rows[] = {{"enquiry refused", "1000", true},
                      {"no conversion for the card", "1000", true},
                      {"base amount overflows", "2147483600", false}};
  SwitchScript script = LoggedIn();
  // The script follows row order: a refused enquiry, then an offer at rate 0, then an
  // authorisation with no enquiry.
  script.Expect("N")
      .Error(41001, "No conversion today")
      .Expect("A")
      .Send("A", Answer({.ref = 7301}));
  script.Expect("N").Send("N", Offer("0")).Expect("A").Send("A", Answer({.ref = 7302}));
  script.Expect("A").Send("A", Answer({.ref = 7303}));
  Open(script);
  size_t enquiries = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    QVClientTransInfo record = SaleWithGratuity();
    record.strSaleAmount = r.sale;
    ContinueWith(record);
    ASSERT_TRUE(AtState(STATE_CONFIRM)) << form_["capErrorMsg"].Text();
    enquiries += r.enquired ? 1 : 0;
    EXPECT_EQ(Payloads("N").size(), enquiries);
    const std::vector<std::string> f = Fields(Payloads("A").back());
    EXPECT_EQ(f[kCurrency], "826");
    EXPECT_EQ(f[kSale], r.sale);
    EXPECT_EQ(f[kGratuity], "150");
    EXPECT_EQ(f[kDccAmount], "");
    // The status is compared with the first request's status rather than a literal, so all three
    // rows must send the same one.
    EXPECT_EQ(f[kDccStatus], Fields(Payloads("A").front())[kDccStatus]);
  }
  EXPECT_TRUE(dialogs_.Shown().empty());
  ExpectScriptRun();
}

// ---- re-entrancy ----

// While the enquiry and the authorisation wait, the close box is refused
// and a second Continue sends nothing more.
TEST_F(ConversionTest, CloseAndContinueWhileTheRequestsWait) {
  // Each reply is held for 300 ms, long enough for several 50 ms meddler ticks during both waits.
  Open(LoggedIn()
           .Expect("N")
           .Pause(300)
           .Send("N", Offer("1"))
           .Expect("A")
           .Pause(300)
           .Send("A", Answer({.ref = 7401})));
  int refused = 0;
  int clicks = 0;
  // Every 50 ms, while the window is loaded and on neither the keyed details nor confirm, the
  // timer tries to close it and clicks Continue again.
  platform::Timer meddler(
      [&] {
        if (!AtState(STATE_TRANS_INFO) && form_.Loaded() && form_.lState() != STATE_CONFIRM) {
          EXPECT_FALSE(form_.Unload());
          ++refused;
          form_["cmdContinueTransInfo"].Click();
          ++clicks;
        }
      },
      Millis(50));
  meddler.SetEnabled(true);
  ContinueWith(SaleWithGratuity());
  meddler.SetEnabled(false);
  ASSERT_TRUE(AtState(STATE_CONFIRM)) << form_["capErrorMsg"].Text();
  // Both counts must exceed one, which shows the meddler ran during the waits.
  EXPECT_GT(refused, 1);
  EXPECT_GT(clicks, 1);
  // One enquiry and one authorisation: the extra Continue clicks sent nothing.
  EXPECT_EQ(Payloads("N").size(), 1u);
  EXPECT_EQ(Payloads("A").size(), 1u);
  ExpectScriptRun();
}

// ---- semi-integrated ----

TEST_F(AuthoriseWindowTest, SemiIntegratedTable) {
  struct Row {
    const char* what;
    int32_t mode;
    MERVASCO_TRANSACTIONTYPE hook_type;
    int32_t cash;
    bool present;
    std::function<void(SwitchScript&)> answer;
    QVTRANSINFO_TRANSTYPES sent_type;
    int32_t state;  // STATE_FINISHED: the window closed
    int32_t tender_state;
    bool tender_updated;
    bool cancelled;
    const char* text;  // capErrorMsg; null: not looked at
  };
  // Builds a script step that answers the authorisation with outcome `o`.
  const auto answer = [](Outcome o) {
    return [o](SwitchScript& s) { s.Expect("A").Send("A", Answer(o)); };
  };
  // Mode 1 rows close the window (STATE_FINISHED), and a cash of 1 turns the sale into a sale with
  // cash. Modes 2 and 3 stop on confirm or referral with the tender still to be paid. No row sends
  // a decline confirmation. The error and dropped-link rows are fatal.
  const Row rows[] = {
      {"mode 1 sale authorised", 1, MRV_TT_SALE, 0, true, answer({.ref = 8001}),
       QVTRANSINFO_TT_SALE, STATE_FINISHED, kTenderAuthorised, true, false, nullptr},
      {"mode 1 sale with a cash of 1 cancelled", 1, MRV_TT_SALE, 1, true,
       answer({.cancelled = true, .ref = 8001}), QVTRANSINFO_TT_SWC, STATE_FINISHED,
       kTenderCancelled, false, true, nullptr},
      {"mode 1 refund declined", 1, MRV_TT_REFUND, 0, true,
       answer({.response = QVTRANSINFO_RC_DECLINED, .ref = 8001}), QVTRANSINFO_TT_REFUND,
       STATE_FINISHED, kTenderToBePaid, false, false, nullptr},
      {"mode 2 pre-authorisation authorised", 2, MRV_TT_PREAUTH, 0, true, answer({.ref = 8001}),
       QVTRANSINFO_TT_PREAUTHSALE, STATE_CONFIRM, kTenderToBePaid, true, false, nullptr},
      {"mode 2 final authorisation referred", 2, MRV_TT_FINALAUTH, 0, true,
       answer({.response = QVTRANSINFO_RC_REFERRED, .ref = 8001}), QVTRANSINFO_TT_FINALSALE,
       STATE_REFERRAL, kTenderToBePaid, true, false, nullptr},
      {"mode 2 declined: no decline confirmation", 2, MRV_TT_SALE, 0, false,
       answer({.response = QVTRANSINFO_RC_DECLINED, .ref = 8001}), QVTRANSINFO_TT_SALE,
       STATE_CONFIRM, kTenderToBePaid, true, false, nullptr},
      {"mode 3 with the receipt data after it", 3, MRV_TT_SALE, 0, true,
       [](SwitchScript& s) {
         s.Expect("A").Send("A", Answer({.ref = 8001}));
         // After the authorisation, mode 3 sends a request containing the reference 8001, which is
         // answered with a numbered payload with fields 0, 30, 33 and 45 set.
         s.Expect("z", ",8001,")
             .Send("z", qvclient::testing::NumberedPayload(
                            77, {{0, "20150305"}, {30, "A1B2C3"}, {33, "A"}, {45, "8001"}}));
       },
       QVTRANSINFO_TT_SALE, STATE_CONFIRM, kTenderToBePaid, true, false, nullptr},
      {"mode 4 error", 4, MRV_TT_SALE, 0, true,
       [](SwitchScript& s) { s.Expect("A").Error(41001, "Terminal busy"); }, QVTRANSINFO_TT_SALE,
       STATE_ERROR, kTenderToBePaid, false, false, "Terminal busy"},
      {"mode 2 link dropped", 2, MRV_TT_SALE, 0, true,
       [](SwitchScript& s) { s.Expect("A").Drop(); }, QVTRANSINFO_TT_SALE, STATE_ERROR,
       kTenderToBePaid, false, false, "CONNECTION TO SERVER CLOSED"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    settings().lOperatingMode = r.mode;
    settings().strbaseCurrency = "826";
    settings().bCustomerNotPresent = !r.present;
    state().lTransactionType = r.hook_type;
    // Tender 0 holds sale 1500, gratuity 25 and the row's cash, which are the values the request
    // fields must carry.
    state().oTender.InitialiseTender(0, 1500, 25, r.cash);
    SwitchScript script = LoggedIn();
    r.answer(script);
    // Only rows that finish the window expect the session to end.
    if (r.state == STATE_FINISHED) script.Expect("o").Send("o");
    StartSwitch(script, {1});
    WriteConfigFile();
    form_.Load();
    // With no customer present, the window stops at the customer-present question; the peer
    // answers no and starts the semi-integrated authorisation itself.
    if (!r.present) {
      // The cashier says the customer is not there.
      ASSERT_TRUE(Pump([&] { return AtState(STATE_CUSTOMER_PRESENT); }));
      peer_.SetCustomerPresent(false);
      peer_.SetState(peer_.AuthoriseSemiIntegrated());
      peer_.DisplayState();
    }
    // The state of the earlier row stays until this run's start.
    ASSERT_TRUE(Pump([&] { return !Payloads("A").empty() && AtState(r.state); }));
    // The window is unloaded exactly in the rows that finish.
    EXPECT_EQ(!form_.Loaded(), r.state == STATE_FINISHED);
    ASSERT_EQ(Payloads("A").size(), 1u) << form_.lState();
    const std::vector<std::string> f = Fields(Payloads("A").front());
    using namespace qvclient::CodeTables;
    const std::map<size_t, std::string> sent = {
        {kType, GetTransTypeStr(r.sent_type, false)},
        {kMode, GetTransModeStr(r.present ? QVTRANSINFO_TM_CUSTPRESENT : QVTRANSINFO_TM_MAILORDER)},
        {5, GetForceOnlineStr(QVTRANSINFO_FO_QVDECIDE)},
        {kCurrency, "826"},
        {kSale, "1500"},
        {kCash, std::to_string(r.cash)},
        {kGratuity, "25"},
        {kUserRef3, UserRef3()}};
    for (const auto& [field, value] : sent) EXPECT_EQ(f[field], value) << "field " << field;
    EXPECT_EQ(state().oTender.GetState(0), r.tender_state);
    EXPECT_EQ(state().oTender.GetTransRefNo(0), r.tender_updated ? 8001 : 0);
    EXPECT_EQ(form_.bCancelled(), r.cancelled);
    if (r.text) {
      EXPECT_EQ(form_["capErrorMsg"].Text(), r.text);
      EXPECT_TRUE(form_.bFatalError());
    }
    EXPECT_EQ(Payloads("$").size(), 0u);
    ExpectScriptRun();
    // The same per-row reset as in the outcome table.
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

// ---- PIN bypass ----

// The PIN pad asks for the bypass: the panel, and the cashier's answer at
// the pad; with the setting on, the driver refuses and no panel shows. One
// row a process: the payment client reaches one PIN pad a process.
struct BypassRow {
  const char* what;
  bool auto_decline;
  const char* button;
  const char* pad_answer;
  QVTRANSINFO_RESPONSECODE response;
};
// The pad receives A after Allowed, and D after Not Allowed or after the setting's refusal. The
// setting row shows no panel, so its button is null.
const BypassRow kBypassRows[] = {
    {"allowed_then_declined", false, "cmdAllowPinBypass", "A", QVTRANSINFO_RC_DECLINED},
    {"not_allowed_then_authorised", false, "cmdDisallowPinBypass", "D", QVTRANSINFO_RC_AUTHORISED},
    {"refused_by_the_setting", true, nullptr, "D", QVTRANSINFO_RC_AUTHORISED},
};

class PinBypassTable : public AuthoriseWindowTest,
                       public ::testing::WithParamInterface<BypassRow> {};

TEST_P(PinBypassTable, Case) {
  const BypassRow& r = GetParam();
  settings().bAutoDeclinePinBypass = r.auto_decline;
  sim::PinPadOptions pad;
  // The pad asks the bypass question at the pre-online step.
  pad.faults[sim::kPreOnlineCode] = {sim::PinPadFault::kBypassQuestion};
  StartPad(pad);
  SwitchScript script = LoggedIn();
  // After the authorisation request, the switch drives the pad. It sends the open-card and
  // add-amount codes with 'Q', each followed by a wait for the same code back. It then sends the
  // pre-online code, and the pad's reply to that code releases the row's answer.
  script.Expect("A");
  for (const char* code : {sim::kOpenCardCode, sim::kAddAmountCode})
    script.Send(code, "", 'Q').Expect(code);
  script.Send(sim::kPreOnlineCode, "", 'Q');
  script.Expect(sim::kPreOnlineCode).Send("A", Answer({.response = r.response, .ref = 8101}));
  Open(script);
  QVClientTransInfo record = KeyedSale();
  // A dipped card with no PAN, so the transaction goes through the simulated pad.
  record.lDataEntry = QVTRANSINFO_DE_DIPPED;
  record.strPAN = "";
  peer_.TransInfo() = record;
  peer_.SetState(STATE_PROCESSING);
  peer_.DisplayState();
  peer_.SetState(peer_.AuthoriseCardTransaction());
  peer_.DisplayState();
  if (r.button) {
    ASSERT_EQ(form_.lState(), STATE_PIN_BYPASS);
    EXPECT_EQ(Panel(), "fraPinByPass");
    EXPECT_EQ(form_["Label31"].Text(), "CUSTOMER WANTS TO BYPASS PIN ENTRY");
    EXPECT_EQ(form_["cmdAllowPinBypass"].Text(), "Allowed");
    EXPECT_EQ(form_["cmdDisallowPinBypass"].Text(), "Not Allowed");
    form_[r.button].Click();
  }
  // Every row ends on confirm with the switch's response.
  ASSERT_EQ(form_.lState(), STATE_CONFIRM) << form_["capErrorMsg"].Text();
  EXPECT_EQ(peer_.TransInfo().lResponseCode, r.response);
  // The pad got exactly one bypass answer.
  EXPECT_EQ(PadPayloads(sim::kPinBypassCode), std::vector<std::string>{r.pad_answer});
  EXPECT_EQ(Payloads("$").size(), 0u) << "no decline confirmation after the bypass";
  EXPECT_EQ(state().oTender.GetTransRefNo(0), 8101);
  ExpectScriptRun();
}

// Each test is named after its row's `what`, which is why those strings use underscores: gtest
// names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TransactionWindow, PinBypassTable, ::testing::ValuesIn(kBypassRows),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- referral ----

TEST_F(AuthoriseWindowTest, VoiceAuthorisedOnline) {
  Open(
      LoggedIn().Expect("A").Send("A", Answer({.response = QVTRANSINFO_RC_REFERRED, .ref = 8201})));
  ShowKeyedDetails(KeyedSale());
  form_["txtExpDate"].SetText("1226");
  Continue();
  ASSERT_EQ(form_.lState(), STATE_REFERRAL);
  EXPECT_EQ(form_["txtVoicePhone"].Text(), "0800 123");
  EXPECT_EQ(form_["txtMerchId"].Text(), "M42");
  // Authorise stays disabled until an authorisation code is typed.
  EXPECT_FALSE(form_["cmdAuthorise"].Enabled());
  form_["txtAuthCode"].Type("654321");
  // The typed code becomes the authorisation code with a voice source, and the window moves on to
  // confirm.
  form_["cmdAuthorise"].Click();
  const QVClientTransInfo& t = peer_.TransInfo();
  EXPECT_EQ(t.lAuthSource, QVTRANSINFO_AS_VOICEAUTH);
  EXPECT_EQ(t.strMessage, "AUTH CODE: 654321");
  EXPECT_EQ(state().oTender.GetAuthCode(0), "654321");
  EXPECT_EQ(state().oTender.GetTransRefNo(0), 8201);
  EXPECT_EQ(form_.lState(), STATE_CONFIRM);
  EXPECT_EQ(Panel(), "fraConfirm");
  ExpectScriptRun();
}

}  // namespace
}  // namespace ccaddin::testing
