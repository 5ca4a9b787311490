/*
 * Drives the keypad dialog through scripted modal shows: a callback registered for each show
 * clicks buttons and checks the entry, then the test checks the answer fields and that the request
 * fields are unchanged. A parameterised suite replays a table of key sequences once with '.' and
 * once with ',' as the locale's decimal separator. Other tests cover the three ways to close, that
 * each show starts afresh, that only the shown pad's buttons reach the entry, and the buttons'
 * captions and positions.
 */
#include "addin/window/keypad_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/window/window_testing.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/number_locale.h"

namespace ccaddin {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;

// What the caller asks of the keypad.
struct Request {
  // Defaults: the numeric pad, up to 10 characters, plain digits, and 2 decimal places for when an
  // amount is asked.
  bool numeric = true;
  int32_t max_length = 10;
  bool decimal_point = false;
  int32_t decimal_places = 2;
};

// Writes the request fields that the keypad reads at load and at each key.
void Ask(const Request& r) {
  AddinState& state = CreditCardCommon::State();
  state.bKeypadNumeric = r.numeric;
  state.lKeypadMaxLength = r.max_length;
  state.bKeypadDecimalPoint = r.decimal_point;
  state.lKeypadDecimalPlaces = r.decimal_places;
}

// The keypad must read these fields and never write them.
void ExpectRequestUnchanged(const Request& r, const std::string& why) {
  const AddinState& state = CreditCardCommon::State();
  EXPECT_EQ(state.bKeypadNumeric, r.numeric) << why;
  EXPECT_EQ(state.lKeypadMaxLength, r.max_length) << why;
  EXPECT_EQ(state.bKeypadDecimalPoint, r.decimal_point) << why;
  EXPECT_EQ(state.lKeypadDecimalPlaces, r.decimal_places) << why;
}

// Clicks the key button with caption `key` on the pad of the request, or
// its DEL for '<'.
void Press(Form& keypad, char key) {
  // Picks the pad from the request, which is the pad the load made visible.
  const bool numeric = CreditCardCommon::State().bKeypadNumeric;
  if (key == '<') {
    keypad[numeric ? "cmdDel" : "cmdAlphaDel"].Click();
    return;
  }
  const std::string keys = numeric ? frmKeypad::kNumericKeys : frmKeypad::kAlphaKeys;
  // A key's position in its table is its button index, because the constructor takes the captions
  // from the same tables.
  const size_t index = keys.find(key);
  // A failed ASSERT only ends Press, so the caller's loop goes on with the next key.
  ASSERT_NE(index, std::string::npos) << key;
  keypad(numeric ? "cmdNumeric" : "cmdAlpha", static_cast<int>(index)).Click();
}

std::string Entry(const Form& keypad) {
  return keypad["txtEntry"].Text();
}

class KeypadTest : public testing::Test {
 protected:
  KeypadTest() : use_(dialogs_) {
    CreditCardCommon::State().bKeypadOk = false;
    // "before" marks the value as unwritten, so a test can tell whether an answer wrote
    // strKeypadValue.
    CreditCardCommon::State().strKeypadValue = "before";
  }
  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService use_;
  // Holds bAlwaysOnTop off for the fixture's life.
  fakes::ScopedAlwaysOnTop always_on_top_{false};
  // Declared after the dialog service, so it is constructed after that service and destroyed
  // before it.
  frmKeypad keypad_;
};

// Button sequences ('<' is DEL) with the entry after each, written with "."
// and run again with ",".
struct Sequence {
  Request request;
  const char* keys;
  // One expected entry per key, in order; the last is also the expected strKeypadValue.
  std::vector<const char*> after;
  const char* why;
};

const std::vector<Sequence>& Sequences() {
  // Each request reads {numeric, max length, decimal point, decimal places}; with 2 places, for
  // example, "123" builds 0.01, 0.12 and 1.23 as each digit shifts in from the right.
  static const std::vector<Sequence> cases = {
      {{true, 10, true, 2},
       "123<<<<",
       {"0.01", "0.12", "1.23", "0.12", "0.01", "0", "0"},
       "an amount shifts in from the right; DEL shifts out, down to 0"},
      {{true, 10, true, 3},
       "1234<",
       {"0.001", "0.012", "0.123", "1.234", "0.123"},
       "three decimal places"},
      {{true, 10, true, 2},
       "1234567890",
       {"0.01", "0.12", "1.23", "12.34", "123.45", "1234.56", "12345.67", "123456.78", "1234567.89",
        "1234567.89"},
       "the split tender's maximum of 10 stops the amount"},
      {{true, 20, true, 2},
       "12345678901",
       {"0.01", "0.12", "1.23", "12.34", "123.45", "1234.56", "12345.67", "123456.78", "1234567.89",
        "1234567.89", "1234567.89"},
       "an amount never grows beyond 10 characters, whatever the maximum"},
      {{true, 10, true, 0}, "12<", {"1", "12", "1"}, "an amount without decimals"},
      {{true, 4, false, 2},
       "12345<",
       {"1", "12", "123", "1234", "1234", "123"},
       "digits are appended up to the maximum; DEL removes the last"},
      {{true, 0, false, 0}, "1<", {"", ""}, "a maximum of 0 lets no digit through"},
      {{true, 10, true, 70000}, "1", {""}, "decimal places beyond an Integer: the key is ignored"},
      {{false, 5, false, 0},
       "Q1Z0MX<",
       {"Q", "Q1", "Q1Z", "Q1Z0", "Q1Z0M", "Q1Z0M", "Q1Z0"},
       "letters and digits are appended up to the maximum; DEL removes the last"},
      {{false, 0, false, 0}, "A1<", {"", "", ""}, "a maximum of 0 lets no key through"},
      {{false, 10, true, 2},
       "12<",
       {"1", "12", "1"},
       "the alphanumeric pad appends digits as they are, whatever the amount request"},
  };
  return cases;
}

class KeypadBySeparator : public KeypadTest, public testing::WithParamInterface<char> {
 protected:
  // Rewrites each '.' of an expected text as the separator under test, so one table serves both.
  std::string With(std::string text) const {
    for (char& c : text) {
      if (c == '.') c = GetParam();
    }
    return text;
  }
  // Sets the locale's decimal separator for the test's life; the expected amounts then carry it.
  platform::ScopedDecimalSeparator separator_{std::string(1, GetParam())};
};

TEST_P(KeypadBySeparator, KeySequences) {
  for (const Sequence& c : Sequences()) {
    Ask(c.request);
    // Registered before each show; the case's keys and checks run inside the modal show.
    dialogs_.WhenShown("frmKeypad", [&](Form& keypad) {
      EXPECT_EQ(Entry(keypad), "") << c.why;
      for (size_t i = 0; c.keys[i] != '\0'; ++i) {
        Press(keypad, c.keys[i]);
        // Checked after every key, so a wrong intermediate entry is caught even when the last one
        // is right.
        EXPECT_EQ(Entry(keypad), With(c.after[i])) << c.why << ", key " << i;
      }
      // OK closes the show, so the answer fields can be checked once ShowModal returns.
      keypad["cmdOK"].Click();
    });
    platform::forms::ShowModal(keypad_);
    EXPECT_TRUE(CreditCardCommon::State().bKeypadOk) << c.why;
    EXPECT_EQ(CreditCardCommon::State().strKeypadValue, With(c.after.back())) << c.why;
    ExpectRequestUnchanged(c.request, c.why);
  }
  // Every scripted callback was consumed, so each case really showed the dialog.
  EXPECT_EQ(dialogs_.Unused(), 0u);
}

// Runs the whole table once with '.' and once with ','.
INSTANTIATE_TEST_SUITE_P(Separators, KeypadBySeparator, testing::Values('.', ','));

// How the keypad closes, after "12" on the numeric pad: only OK answers.
TEST_F(KeypadTest, OkCancelAndTheCloseBox) {
  struct Case {
    const char* button;  // null: the close box (or Esc)
    bool ok;
    const char* value;
  };
  // OK, Cancel and the close box in turn, on the same keypad.
  for (const Case& c : {Case{"cmdOK", true, "12"}, Case{"cmdCancel", false, "before"},
                        Case{nullptr, false, "before"}}) {
    const Request request{true, 10, false, 2};
    Ask(request);
    // Reset on each pass, since the OK pass writes "12".
    CreditCardCommon::State().strKeypadValue = "before";
    dialogs_.WhenShown("frmKeypad", [&](Form& keypad) {
      Press(keypad, '1');
      Press(keypad, '2');
      if (c.button != nullptr) {
        keypad[c.button].Click();
      } else {
        // Unload stands for the close box and Esc, and it must succeed.
        EXPECT_TRUE(keypad.Unload());
      }
    });
    platform::forms::ShowModal(keypad_);
    const std::string why = c.button != nullptr ? c.button : "close box";
    // Whatever the way out, the dialog is no longer loaded.
    EXPECT_FALSE(keypad_.Loaded()) << why;
    EXPECT_EQ(CreditCardCommon::State().bKeypadOk, c.ok) << why;
    EXPECT_EQ(CreditCardCommon::State().strKeypadValue, c.value) << why;
    ExpectRequestUnchanged(request, why);
  }
}

// Each show starts afresh: empty entry, bKeypadOk False, the pad asked for.
TEST_F(KeypadTest, TheNextShowStartsAfresh) {
  // The first show asks for the numeric pad and answers OK with "7".
  Ask({true, 10, false, 2});
  dialogs_.WhenShown("frmKeypad", [](Form& keypad) {
    Press(keypad, '7');
    keypad["cmdOK"].Click();
  });
  // The second script is for the second show, after the request has switched to the alphanumeric
  // pad.
  dialogs_.WhenShown("frmKeypad", [](Form& keypad) {
    EXPECT_FALSE(CreditCardCommon::State().bKeypadOk) << "the load set it False";
    EXPECT_EQ(Entry(keypad), "");
    EXPECT_FALSE(keypad["fraNumeric"].Visible());
    EXPECT_TRUE(keypad["fraAlphaNumeric"].Visible());
    keypad["cmdCancel"].Click();
  });
  platform::forms::ShowModal(keypad_);
  ASSERT_TRUE(CreditCardCommon::State().bKeypadOk);
  EXPECT_EQ(CreditCardCommon::State().strKeypadValue, "7");
  // Switching the pad between shows proves that the load reads bKeypadNumeric each time.
  CreditCardCommon::State().bKeypadNumeric = false;
  platform::forms::ShowModal(keypad_);
  EXPECT_FALSE(CreditCardCommon::State().bKeypadOk);
  EXPECT_EQ(CreditCardCommon::State().strKeypadValue, "7") << "Cancel leaves the value";
}

// Nothing reaches the entry but its key buttons: not typing, not an index
// outside the tables, not the keys of the pad that is hidden.
TEST_F(KeypadTest, OnlyTheShownPadsButtonsChangeTheEntry) {
  Ask({true, 10, false, 2});
  dialogs_.WhenShown("frmKeypad", [](Form& form) {
    auto& keypad = dynamic_cast<frmKeypad&>(form);
    // Typing into the box and a direct key press both leave the entry empty.
    keypad["txtEntry"].Type("12a");
    EXPECT_EQ(keypad["txtEntry"].KeyPress('1'), 0);
    EXPECT_EQ(Entry(keypad), "") << "typing is dropped";
    // A button of the hidden alphanumeric pad changes nothing.
    keypad("cmdAlpha", 0).Click();
    EXPECT_EQ(Entry(keypad), "") << "the alphanumeric pad is hidden";
    // Direct calls just outside each table's range.
    keypad.NumericKey(10);
    keypad.NumericKey(-1);
    keypad.AlphaKey(36);
    keypad.AlphaKey(-1);
    EXPECT_EQ(Entry(keypad), "") << "indexes outside the tables";
    // The constructor adds no button beyond either table.
    EXPECT_EQ(keypad.Find("cmdAlpha", 36), nullptr);
    EXPECT_EQ(keypad.Find("cmdNumeric", 10), nullptr);
    // Index 9 of the numeric table is '0'.
    keypad("cmdNumeric", 9).Click();
    EXPECT_EQ(Entry(keypad), "0");
    keypad["cmdOK"].Click();
  });
  platform::forms::ShowModal(keypad_);
  EXPECT_EQ(CreditCardCommon::State().strKeypadValue, "0");
}

TEST_F(KeypadTest, TheButtonsCarryTheirKeys) {
  // The captions come straight from kCaption and the key tables.
  EXPECT_EQ(keypad_.Caption(), "Key Pad");
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(keypad_("cmdNumeric", i).Text(), std::string(1, "7894561230"[i])) << i;
  for (int i = 0; i < 36; ++i)
    EXPECT_EQ(keypad_("cmdAlpha", i).Text(),
              std::string(1, "QWERTYUIOPASDFGHJKLZXCVBNM0123456789"[i]))
        << i;
  EXPECT_EQ(keypad_["cmdDel"].Text(), "DEL");
  EXPECT_EQ(keypad_["cmdAlphaDel"].Text(), "DEL");
  EXPECT_EQ(keypad_["cmdOK"].Text(), "OK");
  EXPECT_EQ(keypad_["cmdCancel"].Text(), "Cancel");
  // Calculator rows: 7 above 4 above 1 above 0; DEL under 2 and 3.
  EXPECT_LT(keypad_("cmdNumeric", 0).Top(), keypad_("cmdNumeric", 3).Top());
  EXPECT_LT(keypad_("cmdNumeric", 6).Top(), keypad_("cmdNumeric", 9).Top());
  EXPECT_EQ(keypad_("cmdNumeric", 6).Left(), keypad_("cmdNumeric", 9).Left());
  // Numeric index 7 is '2', so DEL starts under 2.
  EXPECT_EQ(keypad_["cmdDel"].Left(), keypad_("cmdNumeric", 7).Left());
  EXPECT_EQ(keypad_["cmdDel"].Top(), keypad_("cmdNumeric", 9).Top());
  // Keyboard rows: the digits above Q, Z..M and DEL in the last row.
  EXPECT_LT(keypad_("cmdAlpha", 27).Top(), keypad_("cmdAlpha", 0).Top());
  // Index 25 is M, so DEL shares M's row, to its right.
  EXPECT_EQ(keypad_["cmdAlphaDel"].Top(), keypad_("cmdAlpha", 25).Top());
  EXPECT_GT(keypad_["cmdAlphaDel"].Left(), keypad_("cmdAlpha", 25).Left());
  // OK on the left, Cancel on the right.
  EXPECT_LT(keypad_["cmdOK"].Left(), keypad_["cmdCancel"].Left());
}

}  // namespace
}  // namespace ccaddin
