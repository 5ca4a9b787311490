// The keypad dialog frmKeypad: an on-screen keyboard that builds one entry
// from its key buttons. The caller describes the entry in the keypad fields
// of the shared state (bKeypadNumeric, lKeypadMaxLength,
// bKeypadDecimalPoint, lKeypadDecimalPlaces), shows the dialog modally and
// uses strKeypadValue only when bKeypadOk is True. The dialog never writes
// the request fields; OK sets both answer fields, Cancel, the close box and
// Esc leave bKeypadOk False (as the load set it) and strKeypadValue as it
// was.
//
// The entry box takes nothing from the keyboard. A key that cannot be
// applied (the entry at its maximum, an index outside the table) is
// ignored; the dialog shows no messages.
#pragma once

#include <cstdint>

#include "addin/window/addin_form.h"
#include "common/text_box_format.h"

namespace ccaddin {

class frmKeypad final : public AddinForm {
 public:
  // The caption, and the keys of the two pads by button index.
  static constexpr const char* kCaption = "Key Pad";
  static constexpr const char kNumericKeys[] = "7894561230";
  static constexpr const char kAlphaKeys[] = "QWERTYUIOPASDFGHJKLZXCVBNM0123456789";

  frmKeypad();

  // The numeric key of button `Index` (0 to 9).
  void NumericKey(int32_t Index);
  // The alphanumeric key of button `Index` (0 to 35).
  void AlphaKey(int32_t Index);

 protected:
  void Form_Load() override;
  void SetNegativeAnswer() override;

 private:
  void NumericDelete();
  void AlphaDelete();
  void Answer(bool ok);
  // The entry becomes `text`; the view puts the caret at its end.
  void SetEntry(const std::string& text);
  // ExpFormat of the entry with `key`, as an amount of lKeypadDecimalPlaces
  // decimals of at most 10 characters.
  void FormatAmount(int16_t key);

  platform::forms::Control& txtEntry_;
  common::TextBoxFormat oTextBoxFormat;
};

namespace CreditCardCommon {

// The process's one keypad dialog, made on first use.
frmKeypad& Keypad();

}  // namespace CreditCardCommon
}  // namespace ccaddin
