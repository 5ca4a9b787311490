// The window's keypad and split-tender buttons, toolkit-free: the keypad
// played through the scripted dialog service, the card-wait timer manual.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/timer_service.h"

namespace ccaddin {
namespace {

using platform::forms::Form;
using platform::forms::ManualTimers;
using platform::forms::ScriptedDialogs;

class DuplicatesFormTest : public testing::Test {
 protected:
  DuplicatesFormTest() : timers_use_(timers_), dialogs_use_(dialogs_) {
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
    form_.Load();
  }
  ~DuplicatesFormTest() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  void Show(int32_t state) {
    peer_.SetState(state);
    peer_.DisplayState();
  }
  AddinState& state() { return CreditCardCommon::State(); }

  ManualTimers timers_;
  platform::forms::ScopedTimerService timers_use_;
  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService dialogs_use_;
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// The keypad's request by state (and keyed-detail focus), and where OK's
// value goes: the box's text is replaced and its Change runs, so the
// panel's button follows as after typing.
TEST_F(DuplicatesFormTest, KeyPadTable) {
  struct Case {
    int32_t state;
    int32_t focus;
    bool numeric;
    int32_t max_length;
    const char* box;  // null: the value is thrown away
  };
  const Case cases[] = {
      {STATE_ACTIVATION, 0, true, 10, "txtActivate"},
      {STATE_KEY_CARD, 0, true, 25, "txtKeySwipe"},
      {STATE_TRANS_INFO, 0, true, 8, nullptr},
      {STATE_TRANS_INFO, 1, true, 4, "txtExpDate"},
      {STATE_TRANS_INFO, 2, true, 4, "txtStartDate"},
      {STATE_TRANS_INFO, 3, true, 2, "txtIssue"},
      {STATE_TRANS_INFO, 4, true, 4, "txtCV2"},
      {STATE_TRANS_INFO, 5, true, 6, "txtAddress"},
      {STATE_TRANS_INFO, 6, false, 7, "txtPostCode"},
      {STATE_TRANS_INFO, 7, false, 12, "txtReg"},
      {STATE_TRANS_INFO, 8, true, 9, "txtMileage"},
      {STATE_TRANS_INFO, 9, false, 32, "txtRefText"},
      {STATE_TRANS_INFO, 10, true, 6, "txtProductRestrict"},
      {STATE_TRANS_INFO, 11, false, 15, "txtSuppId"},
      {STATE_REFERRAL, 0, false, 8, "txtAuthCode"},
      {STATE_DUPLICATE, 0, true, 8, "txtEftNo"},
      {STATE_VOID, 0, true, 8, "txtVoidSeqNo"},
      {STATE_CASHBACK, 0, true, 7, "txtCashAmount"},
      {STATE_CONFIRM, 0, false, 0, nullptr},
      {STATE_WAIT_CARD, 0, false, 0, nullptr},
  };
  // Cashback keyed in minor units: a plain numeric pad.
  CreditCardCommon::Settings().lCashbackEntryType = 0;
  // Change runs by box: the handlers of other steps stand in as counters.
  std::map<std::string, int> changes;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " focus " << c.focus);
    Show(c.state);
    peer_.SetFocusField(c.focus);
    // Leftovers of an earlier request that step 1 clears.
    state().bKeypadDecimalPoint = true;
    state().lKeypadDecimalPlaces = 3;
    if (c.box != nullptr) {
      const std::string box = c.box;
      if (box != "txtKeySwipe") form_[c.box].OnChange([&changes, box] { ++changes[box]; });
      form_[c.box].SetText("old");
      changes[box] = 0;
    }
    bool numeric = false;
    int32_t max_length = -1;
    bool decimal = true;
    dialogs_.Play("frmKeypad", [&](Form&) {
      numeric = state().bKeypadNumeric;
      max_length = state().lKeypadMaxLength;
      decimal = state().bKeypadDecimalPoint || state().lKeypadDecimalPlaces != 0;
      EXPECT_FALSE(state().bKeypadOk) << "cleared before the show";
      EXPECT_EQ(state().strKeypadValue, "");
      state().bKeypadOk = true;
      state().strKeypadValue = "4761730010";
    });
    form_["cmdKeyPad"].SetEnabled(true);
    form_["cmdKeyPad"].Click();
    EXPECT_EQ(numeric, c.numeric);
    EXPECT_EQ(max_length, c.max_length);
    EXPECT_FALSE(decimal);
    if (c.box == nullptr) continue;
    EXPECT_EQ(form_[c.box].Text(), "4761730010");
    if (std::string(c.box) == "txtKeySwipe")
      EXPECT_TRUE(form_["cmdInsertSwipe"].Enabled()) << "Process follows the keyed number";
    else
      EXPECT_EQ(changes[c.box], 1) << "the box's Change ran once";
  }
}

TEST_F(DuplicatesFormTest, KeyPadCashbackDecimalsCancelAndNoFocus) {
  // Cashback typed as an amount: a decimal point and the currency's places.
  CreditCardCommon::Settings().lCashbackEntryType = 1;
  CreditCardCommon::Settings().lBaseCurrencyExponent = 2;
  Show(STATE_CASHBACK);
  bool decimal = false;
  int32_t places = 0;
  dialogs_.Play("frmKeypad", [&](Form&) {
    decimal = state().bKeypadDecimalPoint;
    places = state().lKeypadDecimalPlaces;
  });
  form_["cmdKeyPad"].Click();
  EXPECT_TRUE(decimal);
  EXPECT_EQ(places, 2);

  // Cancel (bKeypadOk False) changes nothing.
  Show(STATE_VOID);
  form_["txtVoidSeqNo"].SetText("123");
  dialogs_.Play("frmKeypad", [&](Form&) { state().strKeypadValue = "999"; });
  form_["cmdKeyPad"].Click();
  EXPECT_EQ(form_["txtVoidSeqNo"].Text(), "123");

  // No keyed-detail box focused: the value goes nowhere.
  Show(STATE_TRANS_INFO);
  peer_.SetFocusField(0);
  dialogs_.Play("frmKeypad", [&](Form&) {
    state().bKeypadOk = true;
    state().strKeypadValue = "1225";
  });
  form_["cmdKeyPad"].Click();
  for (const char* box : {"txtExpDate", "txtStartDate", "txtIssue", "txtCV2", "txtAddress"})
    EXPECT_EQ(form_[box].Text(), "") << box;
  EXPECT_EQ(dialogs_.Unused(), 0u);
}

// "Split Tender" closes the window with the request from the keyed and
// swiped card panels, leaves it to the card-wait tick in the waits, and
// does nothing elsewhere.
TEST_F(DuplicatesFormTest, SplitTenderByState) {
  struct Case {
    int32_t state;
    bool closes;
    bool pressed;
  };
  const Case cases[] = {
      {STATE_KEY_CARD, true, false},  {STATE_SWIPE_CARD, true, false},
      {STATE_WAIT_CARD, false, true}, {STATE_WAIT_CARD_READER, false, true},
      {STATE_CONFIRM, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    if (!form_.Loaded()) form_.Load();
    state().bSplitTenderRequested = false;
    peer_.SetSplitTenderPressed(false);
    Show(c.state);
    form_["cmdCancel"].SetEnabled(true);
    form_["cmdSplitTender"].SetVisible(true);
    form_["cmdSplitTender"].SetEnabled(true);
    form_["cmdSplitTender"].Click();
    EXPECT_EQ(!form_.Loaded(), c.closes);
    EXPECT_EQ(state().bSplitTenderRequested, c.closes);
    EXPECT_EQ(peer_.SplitTenderPressed(), c.pressed);
    if (c.pressed) {
      // The next tick of the card wait takes it: the request and the close.
      EXPECT_TRUE(timers_.Tick("tmrInsertSwipe"));
      EXPECT_TRUE(state().bSplitTenderRequested);
      EXPECT_FALSE(form_.Loaded());
    }
  }
}

}  // namespace
}  // namespace ccaddin
