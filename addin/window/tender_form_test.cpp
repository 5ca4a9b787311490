// The split-tender dialog's presenter, toolkit-free: the transaction window
// and the keypad played through the scripted dialog service; operating mode
// 1, where the terminal confirms, so that ConfirmTenders sends nothing.
#include "addin/window/tender_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/number_locale.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;
using platform::forms::SystemColour;

class TenderFormTest : public testing::Test {
 protected:
  TenderFormTest() : use_(dialogs_) {
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
    AddinSettings& s = settings();
    s.bDecimalInSplitTender = true;
    s.lBaseCurrencyExponent = 2;
    s.lOperatingMode = 1;
    s.strConfigFileLocation = folder_.path();
  }
  ~TenderFormTest() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }
  // The tenders of a hook call: the sale amounts, tender 0 with cash and
  // gratuity as given.
  void Tenders(int32_t t0, int32_t t1 = 0, int32_t t2 = 0, int32_t gratuity = 0, int32_t cash = 0) {
    state().oTender = TTender();
    state().oTender.InitialiseTender(0, t0, gratuity, cash);
    state().oTender.InitialiseTender(1, t1, 0, 0);
    state().oTender.InitialiseTender(2, t2, 0, 0);
  }
  std::vector<bool> ProcessEnabled() const {
    return {form_["cmdProcess1"].Enabled(), form_["cmdProcess2"].Enabled(),
            form_["cmdProcess3"].Enabled()};
  }
  void Type(const char* box, const std::string& keys) {
    form_[box].SetFocus();
    form_[box].Type(keys);
  }
  // The window played for tender `index`: authorised (state 3) and finished,
  // or declined and not finished.
  void PlayWindow(bool authorised, int32_t reference = 0) {
    dialogs_.Play("frmTransaction", [this, authorised, reference](Form&) {
      const int32_t i = state().lTenderIndex;
      state().oTender.UpdateState(i, authorised ? kTenderAuthorised : kTenderDeclined);
      state().oTender.UpdateTransRefNo(i, reference);
      state().bTransactionComplete = authorised;
    });
  }
  std::string Log() const {
    return testsupport::ReadText(folder_ / std::string(TAddinLog::kLogFileName));
  }

  platform::ScopedDecimalSeparator point_{"."};
  testsupport::TempFolder folder_{"tender"};
  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService use_;
  frmTender form_;
};

TEST_F(TenderFormTest, DesignCaptionsAndTabOrder) {
  const std::pair<const char*, const char*> captions[] = {
      {"Label1", "CREDIT CARD TENDERS"},
      {"Label2", "TENDER 1 AMOUNT"},
      {"Label3", "TENDER 2 AMOUNT"},
      {"Label4", "TENDER 3 AMOUNT"},
      {"cmdProcess1", "Process"},
      {"cmdProcess2", "Process"},
      {"cmdProcess3", "Process"},
      {"cmdKeyPad", "KeyPad"},
      {"cmdCancel", "Cancel All Card Tender(s)"},
  };
  for (const auto& [name, caption] : captions) EXPECT_EQ(form_[name].Text(), caption) << name;
  EXPECT_EQ(form_.Caption(), "Credit Card Transaction");
  Tenders(1000);
  form_.Load();
  EXPECT_EQ(form_["capTotalTender"].Text(), "TOTAL TENDER VALUE IS 10.00");
  form_["txtTender1"].SetFocus();
  std::vector<std::string> order = {"txtTender1"};
  for (int i = 0; i < 7; ++i) {
    for (const char* b : {"cmdProcess1", "cmdProcess2", "cmdProcess3"}) form_[b].SetEnabled(true);
    form_.MoveFocusOn();
    order.push_back(form_.ActiveControl()->Name());
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"txtTender1", "cmdProcess1", "txtTender2", "cmdProcess2",
                                      "txtTender3", "cmdProcess3", "cmdCancel", "cmdKeyPad"}));
}

TEST_F(TenderFormTest, EntryModeLoadAndDecimalTyping) {
  Tenders(1000);
  form_.Load();
  EXPECT_EQ(form_["txtTender1"].Text(), "10.00");
  EXPECT_EQ(form_["txtTender2"].Text(), "0");
  EXPECT_EQ(form_["txtTender3"].Text(), "0");
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(form_["cmdKeyPad"].Enabled());
  EXPECT_EQ(form_.lFocusTender(), 1);

  // Digits shift in from the right; backspace takes the last one off.
  std::vector<std::string> seen;
  form_["txtTender2"].SetFocus();
  for (char key : std::string("123\b")) {
    form_["txtTender2"].KeyPress(key);
    seen.push_back(form_["txtTender2"].Text());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0.01", "0.12", "1.23", "0.12"}));
  EXPECT_EQ(form_.lFocusTender(), 2);
  // At 12 characters further digits are ignored; letters never go in.
  form_["txtTender3"].SetText("0");
  Type("txtTender3", "123456789012345x");
  EXPECT_EQ(form_["txtTender3"].Text(), "123456789.01");
  // Enter moves on to the row's button, or past it while it is disabled.
  form_["txtTender2"].SetFocus();
  form_["txtTender2"].KeyPress(13);
  EXPECT_EQ(form_.ActiveControl()->Name(), "txtTender3");
}

// UpdateProcessButtons: the amounts in whole minor units against the total.
TEST_F(TenderFormTest, ProcessButtonsFollowTheAmounts) {
  struct Case {
    const char* what;
    bool decimal;
    int32_t total;
    std::vector<std::string> boxes;
    std::vector<bool> enabled;
  };
  const Case cases[] = {
      {"3.33 + 3.33 + 3.34 = 10.00", true, 1000, {"3.33", "3.33", "3.34"}, {true, true, true}},
      {"3.33 three times is short", true, 1000, {"3.33", "3.33", "3.33"}, {false, false, false}},
      {"the whole in row 1", true, 1000, {"10.00", "0", "0"}, {true, false, false}},
      {"0.57 against 57 minor units", true, 57, {"0.57", "0", "0"}, {true, false, false}},
      {"0.10 and 0.20 against 30", true, 30, {"0.10", "0.20", "0"}, {true, true, false}},
      {"minor units, an empty box", false, 150, {"100", "50", ""}, {true, true, false}},
      {"minor units, not a number", false, 150, {"150", "abc", ""}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().bDecimalInSplitTender = c.decimal;
    Tenders(c.total);
    form_.Load();
    // Typed over what the load showed.
    for (int i = 0; i < 3; ++i)
      form_[std::string("txtTender") + std::to_string(i + 1)].SetText("x");
    for (int i = 0; i < 3; ++i)
      form_[std::string("txtTender") + std::to_string(i + 1)].SetText(c.boxes[i]);
    EXPECT_EQ(ProcessEnabled(), c.enabled);
    form_.CloseUnanswered();
  }
}

TEST_F(TenderFormTest, MinorUnitBoxesTakeDigitsOnly) {
  settings().bDecimalInSplitTender = false;
  Tenders(150);
  form_.Load();
  EXPECT_EQ(form_["txtTender1"].Text(), "150");
  EXPECT_EQ(form_["capTotalTender"].Text(), "TOTAL TENDER VALUE IS 150");
  form_["txtTender2"].SetText("");
  Type("txtTender2", "5a.0x");
  EXPECT_EQ(form_["txtTender2"].Text(), "50");
  // 150 + 50 is over the total: no button.
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{false, false, false}));
  // A sum past the 32-bit range leaves the buttons as they were.
  form_["txtTender1"].SetText("100");
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{true, true, false}));
  form_["txtTender3"].SetText("2147483647");
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{true, true, false}));
}

TEST_F(TenderFormTest, PreSplitModeFixesTheAmounts) {
  Tenders(600, 400);
  form_.Load();
  EXPECT_EQ(form_["capTotalTender"].Text(), "TOTAL TENDER VALUE IS 10.00");
  EXPECT_EQ(form_["txtTender2"].Text(), "4.00");
  for (const char* box : {"txtTender1", "txtTender2", "txtTender3"}) {
    EXPECT_FALSE(form_[box].Enabled()) << box;
    EXPECT_EQ(form_[box].BackColour(), SystemColour::kButtonFace) << box;
  }
  EXPECT_FALSE(form_["cmdKeyPad"].Enabled());
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{true, true, false}));
  form_.CloseUnanswered();
  Tenders(300, 300, 400);
  form_.Load();
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{true, true, true}));
}

TEST_F(TenderFormTest, KeyPadFillsTheLastFocusedBox) {
  Tenders(1000);
  form_.Load();
  const auto keypad = [this](const std::string& value, bool ok) {
    dialogs_.Play("frmKeypad", [this, value, ok](Form&) {
      EXPECT_TRUE(state().bKeypadNumeric);
      EXPECT_EQ(state().lKeypadMaxLength, 10);
      EXPECT_TRUE(state().bKeypadDecimalPoint);
      EXPECT_EQ(state().lKeypadDecimalPlaces, 2);
      state().bKeypadOk = ok;
      state().strKeypadValue = value;
    });
    form_["cmdKeyPad"].Click();
  };
  // Before any box had the focus: row 1.
  keypad("6.00", true);
  EXPECT_EQ(form_["txtTender1"].Text(), "6.00");
  form_["txtTender3"].SetFocus();
  form_["cmdKeyPad"].SetFocus();
  keypad("4.00", true);
  EXPECT_EQ(form_["txtTender3"].Text(), "4.00");
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{true, false, true}));
  keypad("1.00", false);
  EXPECT_EQ(form_["txtTender3"].Text(), "4.00") << "Cancel changes nothing";
}

TEST_F(TenderFormTest, TheCloseBoxNeverClosesIt) {
  Tenders(1000);
  form_.Load();
  EXPECT_FALSE(form_.Unload());
  EXPECT_TRUE(form_.Loaded());
  // Cancel All with nothing authorised: nothing to cancel, closed, not
  // complete.
  state().bTransactionComplete = true;
  form_["cmdCancel"].Click();
  EXPECT_FALSE(form_.Loaded());
  EXPECT_FALSE(state().bTransactionComplete);
}

// Process: the amounts each row gives its tender, the window per tender
// with a log block without banner, the row locked once its tender is
// finished, and the close once the authorised tenders cover the total.
TEST_F(TenderFormTest, ProcessRowsUntilTheTotalIsCovered) {
  Tenders(1000, 0, 0, 150, 500);
  form_.Load();
  form_["txtTender1"].SetText("6.00");
  form_["txtTender2"].SetText("1.50");
  form_["txtTender3"].SetText("2.50");
  // Row 2 declined: it stays open for another card.
  PlayWindow(false);
  form_["cmdProcess2"].Click();
  EXPECT_EQ(state().lTenderIndex, 1);
  EXPECT_TRUE(form_["txtTender2"].Enabled());
  EXPECT_TRUE(form_["cmdProcess2"].Enabled());
  // Row 1 keeps the hook's cash and gratuity; rows 2 and 3 carry a sale only.
  PlayWindow(true, 101);
  form_["cmdProcess1"].Click();
  const TTender& t = state().oTender;
  EXPECT_EQ(t.GetSaleAmount(0), 600);
  EXPECT_EQ(t.GetGratuityAmount(0), 150);
  EXPECT_EQ(t.GetCashAmount(0), 500);
  EXPECT_FALSE(form_["txtTender1"].Enabled());
  EXPECT_FALSE(form_["cmdProcess1"].Enabled());
  EXPECT_TRUE(form_.Loaded());
  // A change in another box, still adding up, enables the open rows only:
  // the processed tender keeps its disabled button.
  form_["txtTender3"].SetText("2.5");
  EXPECT_EQ(ProcessEnabled(), (std::vector<bool>{false, true, true}));
  PlayWindow(true, 102);
  form_["cmdProcess2"].Click();
  EXPECT_EQ(t.GetSaleAmount(1), 150);
  EXPECT_EQ(t.GetCashAmount(1), 0);
  EXPECT_TRUE(form_.Loaded());
  PlayWindow(true, 103);
  form_["cmdProcess3"].Click();
  EXPECT_FALSE(form_.Loaded());
  EXPECT_TRUE(state().bTransactionComplete);
  EXPECT_EQ(dialogs_.Shown(), (std::vector<std::string>(4, "frmTransaction")));
  // One input and one output block per tender run, and no banner.
  const std::string log = Log();
  EXPECT_EQ(log.find("*** Mervasco"), std::string::npos) << log;
  const auto count = [&log](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("INPUT  : Tender index"), 4u) << log;
  EXPECT_EQ(count("OUTPUT : Response "), 4u) << log;
}

}  // namespace
}  // namespace ccaddin
