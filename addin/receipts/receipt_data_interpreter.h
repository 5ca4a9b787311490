// TReceiptDataInterpreter: one of the texts that the till gives for the top
// or the end of the customer receipt, split into lines with a print style
// each. "<B>" starts a bold line and "<N>" a normal one (exact, case-
// sensitive markers; "</B>" and "</N>" are dropped and end nothing); line
// breaks in the text are dropped, so only markers separate lines. A line
// equal to the no-change text (any case, blanks around it ignored) is where
// a cashback line goes.
//
// The lines as parsed are kept apart from the lines of the current
// transaction: SetCashback changes only the latter, and ClearCashback (run
// by every hook call's reset) brings the parsed lines back, so a cashback
// line never reaches a later customer's receipt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ccaddin {

class TReceiptDataInterpreter {
 public:
  // Control types of a line.
  static constexpr int32_t kNormal = 0;
  static constexpr int32_t kBold = 1;

  // Replaces the lines by the parse of `strText` and keeps the other two
  // texts. Always 0.
  int32_t ParseReceiptData(std::string_view strText, std::string_view strNoChangeText,
                           std::string_view strCashbackText);
  // The first line that reads as the no-change text becomes the cashback
  // text, a blank and `strAmountText`, centred in that line's length, in
  // its own style. Nothing without a no-change text or a matching line.
  void SetCashback(std::string_view strAmountText);
  // The lines as parsed, without a cashback line.
  void ClearCashback();

  // The style and text of line `lIndex` (from 0); 0 and the empty text
  // outside the lines.
  int32_t GetControlType(int32_t lIndex) const;
  std::string GetText(int32_t lIndex) const;
  int32_t lReceiptLineCount() const { return static_cast<int32_t>(lines_.size()); }

 private:
  struct Line {
    int32_t control_type;
    std::string text;
  };
  const Line* LineAt(int32_t lIndex) const;

  std::vector<Line> parsed_;
  std::vector<Line> lines_;
  std::string no_change_text_;
  std::string cashback_text_;
};

}  // namespace ccaddin
