/*
 * Builds the keypad dialog's two key pads in overlapping frames and turns their button clicks into
 * edits of the entry box, which takes no typing. Form_Load shows only the frame that
 * bKeypadNumeric picks, empties the entry, renews the TextBoxFormat and sets bKeypadOk False.
 * Numeric keys append a digit, or with bKeypadDecimalPoint shift it into an amount through
 * ExpFormat; alphanumeric keys always append, and both DEL buttons remove from the end. Every
 * change passes through SetEntry, and OK copies the entry to strKeypadValue before unloading.
 */
#include "addin/window/keypad_form.h"

#include <limits>
#include <optional>
#include <string>

#include "addin/core/addin_state.h"

namespace ccaddin {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Twips;

namespace {

// Amounts never grow beyond this many characters, separator included.
constexpr int16_t kAmountMaxLength = 10;
// Passed to ExpFormat as the key when DEL edits an amount.
constexpr int16_t kBackspace = common::TextBoxFormat::kBackspace;

// Layout, in twips.
constexpr Twips kMargin = 120;
constexpr Twips kInnerWidth = 6240;
constexpr Twips kEntryHeight = 420;
// The pads start below the entry box: 120 + 420 + 120 = 660.
constexpr Twips kPadTop = kMargin + kEntryHeight + kMargin;
constexpr Twips kPadHeight = 2700;
constexpr Twips kKey = 570;
constexpr Twips kPitch = 615;
constexpr Twips kKeysTop = 240;
constexpr Twips kAlphaLeft = 90;
// Numeric pad: three wide keys a row, in the middle of the frame.
constexpr Twips kNumericKeyWidth = 1140;
constexpr Twips kNumericPitch = 1200;
// Three keys span 3 × 1200 − 60 = 3540 twips, so the first one starts (6240 − 3540) / 2 = 1350 in.
constexpr Twips kNumericLeft =
    (kInnerWidth - (3 * kNumericPitch - (kNumericPitch - kNumericKeyWidth))) / 2;
// 660 + 2700 + 120 = 3480, which makes the form 3480 + 495 + 120 = 4095 high.
constexpr Twips kButtonsTop = kPadTop + kPadHeight + kMargin;
constexpr Twips kButtonWidth = 1500;
constexpr Twips kButtonHeight = 495;

struct Place {
  Twips left;
  Twips top;
};

// Alphanumeric pad: the digits on top, then the letter rows, each set in by
// half a key more than the one above.
Place AlphaPlace(int row, int column) {
  // Rows 0 and 1 start flush, row 2 is set in by half a pitch and row 3 by a whole one; for
  // example, Z (row 3, column 0) sits at left 90 + 615 = 705 and top 240 + 3 × 615 = 2085.
  const Twips indent = row <= 1 ? 0 : (row - 1) * kPitch / 2;
  return {kAlphaLeft + indent + column * kPitch, kKeysTop + row * kPitch};
}

Place AlphaKeyPlace(int index) {
  if (index < 10) return AlphaPlace(1, index);       // Q to P
  if (index < 19) return AlphaPlace(2, index - 10);  // A to L
  if (index < 26) return AlphaPlace(3, index - 19);  // Z to M
  // Index 26 is '0' in kAlphaKeys, so it goes to column 9; index 27, '1', goes to column 0.
  const int digit = index - 26;                      // 1 to 9, then 0
  return AlphaPlace(0, digit == 0 ? 9 : digit - 1);
}

// Numeric pad, as a calculator: 7 8 9 / 4 5 6 / 1 2 3 / 0.
Place NumericPlace(int row, int column) {
  return {kNumericLeft + column * kNumericPitch, kKeysTop + row * kPitch};
}

Place NumericKeyPlace(int index) {
  // Example: index 4 ('5') lands at row 1, column 1; index 9 ('0') sits alone at row 3, column 0.
  return index == 9 ? NumericPlace(3, 0) : NumericPlace(index / 3, index % 3);
}

// lKeypadDecimalPlaces as the Integer that ExpFormat takes; none when it
// does not fit, and then the key is not applied.
std::optional<int16_t> DecimalPlaces(int32_t places) {
  // Example: 70000 does not fit, so every amount key is ignored, as the tests expect.
  if (places < std::numeric_limits<int16_t>::min() || places > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(places);
}

}  // namespace

// The entry box is added first and kept as txtEntry_, which the key handlers read and SetEntry
// writes.
frmKeypad::frmKeypad() : AddinForm("frmKeypad"), txtEntry_(Add("txtEntry", ControlKind::kTextBox)) {
  SetCaption(kCaption);
  SetSize(kMargin + kInnerWidth + kMargin, kButtonsTop + kButtonHeight + kMargin);
  txtEntry_.Move(kMargin, kMargin, kInnerWidth, kEntryHeight);
  txtEntry_.SetTakesNoTyping(true);
  // Returning 0 drops the typed key, so typing reaches the entry neither as text nor as key
  // presses.
  txtEntry_.OnKeyPress([](int16_t) -> int16_t { return 0; });

  Control& fraNumeric = Add("fraNumeric", ControlKind::kFrame);
  fraNumeric.Move(kMargin, kPadTop, kInnerWidth, kPadHeight);
  // Button i carries kNumericKeys[i] and its handler captures i, so a click on index i calls
  // NumericKey(i).
  for (int i = 0; i < 10; ++i) {
    Control& key = Add("cmdNumeric", i, ControlKind::kButton, &fraNumeric);
    const Place place = NumericKeyPlace(i);
    key.Move(place.left, place.top, kNumericKeyWidth, kKey);
    key.SetText(std::string(1, kNumericKeys[i]));
    key.OnClick([this, i] { NumericKey(i); });
  }
  Control& cmdDel = Add("cmdDel", ControlKind::kButton, &fraNumeric);
  const Place under_two = NumericPlace(3, 1);
  // One pitch plus one key wide: from the column under 2 to the far edge of the key under 3.
  cmdDel.Move(under_two.left, under_two.top, kNumericPitch + kNumericKeyWidth, kKey);
  cmdDel.SetText("DEL");
  cmdDel.OnClick([this] { NumericDelete(); });

  Control& fraAlphaNumeric = Add("fraAlphaNumeric", ControlKind::kFrame);
  fraAlphaNumeric.Move(kMargin, kPadTop, kInnerWidth, kPadHeight);
  for (int i = 0; i < 36; ++i) {
    Control& key = Add("cmdAlpha", i, ControlKind::kButton, &fraAlphaNumeric);
    const Place place = AlphaKeyPlace(i);
    key.Move(place.left, place.top, kKey, kKey);
    key.SetText(std::string(1, kAlphaKeys[i]));
    key.OnClick([this, i] { AlphaKey(i); });
  }
  Control& cmdAlphaDel = Add("cmdAlphaDel", ControlKind::kButton, &fraAlphaNumeric);
  // M is index 25 at column 6, so column 7 is the slot just after it; DEL spans that slot and the
  // next.
  const Place after_m = AlphaPlace(3, 7);
  cmdAlphaDel.Move(after_m.left, after_m.top, kPitch + kKey, kKey);
  cmdAlphaDel.SetText("DEL");
  cmdAlphaDel.OnClick([this] { AlphaDelete(); });

  Control& cmdOK = Add("cmdOK", ControlKind::kButton);
  cmdOK.Move(kMargin, kButtonsTop, kButtonWidth, kButtonHeight);
  cmdOK.SetText("OK");
  cmdOK.OnClick([this] { Answer(true); });
  Control& cmdCancel = Add("cmdCancel", ControlKind::kButton);
  cmdCancel.Move(kMargin + kInnerWidth - kButtonWidth, kButtonsTop, kButtonWidth, kButtonHeight);
  cmdCancel.SetText("Cancel");
  cmdCancel.OnClick([this] { Answer(false); });
}

void frmKeypad::Form_Load() {
  MakeTopMostWhenAlwaysOnTop();
  AddinState& state = CreditCardCommon::State();
  // A new TextBoxFormat replaces the previous show's one before the entry is emptied.
  oTextBoxFormat = common::TextBoxFormat();
  SetEntry("");
  (*this)["fraNumeric"].SetVisible(state.bKeypadNumeric);
  (*this)["fraAlphaNumeric"].SetVisible(!state.bKeypadNumeric);
  // Set False at load, so every close except OK leaves the caller reading False.
  state.bKeypadOk = false;
}

void frmKeypad::SetNegativeAnswer() {
  CreditCardCommon::State().bKeypadOk = false;
}

void frmKeypad::NumericKey(int32_t Index) {
  // The index is checked before the length; either failure leaves the entry as it was.
  if (Index < 0 || Index > 9) return;
  const AddinState& state = CreditCardCommon::State();
  // A signed comparison, so a maximum of 0 or below blocks every key; with a maximum of 4, "1234"
  // ignores a fifth digit.
  if (static_cast<int64_t>(txtEntry_.Text().size()) >= state.lKeypadMaxLength) return;
  const char key = kNumericKeys[Index];
  // With a decimal point the key goes through ExpFormat, which caps the amount at kAmountMaxLength
  // even when lKeypadMaxLength is larger: with 20, the entry still stops at "1234567.89".
  if (state.bKeypadDecimalPoint) {
    FormatAmount(key);
  } else {
    SetEntry(txtEntry_.Text() + key);
  }
}

void frmKeypad::AlphaKey(int32_t Index) {
  const AddinState& state = CreditCardCommon::State();
  if (static_cast<int64_t>(txtEntry_.Text().size()) >= state.lKeypadMaxLength) return;
  if (Index < 0 || Index > 35) return;
  // Appends the key as it is, digits included, even when bKeypadDecimalPoint is on.
  SetEntry(txtEntry_.Text() + kAlphaKeys[Index]);
}

void frmKeypad::NumericDelete() {
  const std::string& entry = txtEntry_.Text();
  // An empty entry is left alone, so DEL never reaches ExpFormat with nothing to remove.
  if (entry.empty()) return;
  const AddinState& state = CreditCardCommon::State();
  // The amount path needs both flags; with 2 places, "0.12" becomes "0.01" and then "0".
  if (state.bKeypadNumeric && state.bKeypadDecimalPoint) {
    FormatAmount(kBackspace);
  } else {
    SetEntry(entry.substr(0, entry.size() - 1));
  }
}

void frmKeypad::AlphaDelete() {
  const std::string& entry = txtEntry_.Text();
  if (!entry.empty()) SetEntry(entry.substr(0, entry.size() - 1));
}

void frmKeypad::FormatAmount(int16_t key) {
  const std::optional<int16_t> places =
      DecimalPlaces(CreditCardCommon::State().lKeypadDecimalPlaces);
  // Places that do not fit an Integer drop the key.
  if (!places) return;
  // Example with 2 places: the entry "1.23" and key 4 give "12.34".
  SetEntry(oTextBoxFormat.ExpFormat(*places, txtEntry_.Text(), key, kAmountMaxLength));
}

// Every change to the entry goes through here.
void frmKeypad::SetEntry(const std::string& text) {
  txtEntry_.SetText(text);
}

void frmKeypad::Answer(bool ok) {
  AddinState& state = CreditCardCommon::State();
  state.bKeypadOk = ok;
  // Only OK writes the value; Cancel leaves the caller's strKeypadValue as it was.
  if (ok) state.strKeypadValue = txtEntry_.Text();
  Unload();
}

namespace CreditCardCommon {

// Made on the first call; the heap object is never deleted, so every caller shares one keypad for
// the life of the process.
frmKeypad& Keypad() {
  static auto* keypad = new frmKeypad();
  return *keypad;
}

}  // namespace CreditCardCommon
}  // namespace ccaddin
