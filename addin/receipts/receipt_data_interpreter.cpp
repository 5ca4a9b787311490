/*
 * Turns one receipt text into a list of styled lines and keeps a second copy for the current sale.
 * ParseReceiptData removes line breaks and closing tags, turns each "<N>" or "<B>" into one
 * control byte, splits the text at those bytes into parsed_, and copies the result into lines_.
 * SetCashback edits only lines_. ClearCashback copies parsed_ back over it. The getters read
 * lines_ through LineAt, which checks the index.
 */
#include "addin/receipts/receipt_data_interpreter.h"

#include "addin/receipts/receipt_lines.h"

namespace ccaddin {
namespace {

constexpr std::string_view kBoldMarker = "<B>";
constexpr std::string_view kNormalMarker = "<N>";
constexpr std::string_view kBoldEnd = "</B>";
constexpr std::string_view kNormalEnd = "</N>";
constexpr std::string_view kCarriageReturn = "\r";
constexpr std::string_view kLineFeed = "\n";
// The bytes that the markers become. A receipt text that already holds byte 2 or 3 also splits at
// that byte, with the matching style.
constexpr char kNormalCode = 2;
constexpr char kBoldCode = 3;

}  // namespace

int32_t TReceiptDataInterpreter::ParseReceiptData(std::string_view strText,
                                                  std::string_view strNoChangeText,
                                                  std::string_view strCashbackText) {
  no_change_text_ = std::string(strNoChangeText);
  cashback_text_ = std::string(strCashbackText);
  // The markers become single characters, in this order, so that what one
  // removal joins is read as the text then reads.
  std::string text(strText);
  for (std::string_view gone : {kCarriageReturn, kLineFeed, kNormalEnd, kBoldEnd})
    text = ReceiptLines::ReplaceAll(text, gone, "");
  text = ReceiptLines::ReplaceAll(text, kNormalMarker, std::string(1, kNormalCode));
  text = ReceiptLines::ReplaceAll(text, kBoldMarker, std::string(1, kBoldCode));

  // Clearing first means a second parse replaces the lines rather than adding to them.
  parsed_.clear();
  Line current{kNormal, {}};
  for (const char c : text) {
    if (c != kNormalCode && c != kBoldCode) {
      current.text += c;
      continue;
    }
    // Empty runs are dropped, so "<B><N>text" gives the single line {kNormal, "text"} and no blank
    // bold line.
    if (!current.text.empty()) parsed_.push_back(current);
    current = Line{c == kBoldCode ? kBold : kNormal, {}};
  }
  // Text after the last marker (or a text with no marker at all) is still kept, in the style of
  // the last marker or normal.
  if (!current.text.empty()) parsed_.push_back(current);
  // Resetting lines_ here drops any cashback line set before the new parse.
  lines_ = parsed_;
  return 0;
}

void TReceiptDataInterpreter::SetCashback(std::string_view strAmountText) {
  if (no_change_text_.empty()) return;
  const std::string sought = ReceiptLines::UpperCase(no_change_text_);
  for (Line& line : lines_) {
    // Only the line is trimmed; the no-change text is compared as stored, upper-cased.
    if (ReceiptLines::UpperCase(ReceiptLines::Trim(line.text)) != sought) continue;
    const std::string cashback = cashback_text_ + " " + std::string(strAmountText);
    // For example, the 20-byte line "     No Cashback    " and "CASHBACK 10.00" (14 bytes) give k
    // = 6, so 3 blanks go on each side and the line keeps its length and style.
    line.text = ReceiptLines::CentreText(cashback, static_cast<int64_t>(line.text.size()));
    return;
  }
}

void TReceiptDataInterpreter::ClearCashback() {
  lines_ = parsed_;
}

const TReceiptDataInterpreter::Line* TReceiptDataInterpreter::LineAt(int32_t lIndex) const {
  // A negative index or one at or past the count gives null, which the getters turn into kNormal
  // and "".
  if (lIndex < 0 || lIndex >= lReceiptLineCount()) return nullptr;
  return &lines_[static_cast<size_t>(lIndex)];
}

int32_t TReceiptDataInterpreter::GetControlType(int32_t lIndex) const {
  const Line* line = LineAt(lIndex);
  return line ? line->control_type : kNormal;
}

std::string TReceiptDataInterpreter::GetText(int32_t lIndex) const {
  const Line* line = LineAt(lIndex);
  return line ? line->text : std::string();
}

}  // namespace ccaddin
