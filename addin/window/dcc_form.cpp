/*
 * Lays out the currency-conversion dialog's controls at fixed twip positions and, at each load,
 * fills them from the shared offer fields and the settings. Form_Load first clears bDccAccepted
 * and then writes the title, the rate, the amount texts and the two Pay-in captions; it then
 * blanks the page control, writes the narrative and focuses the reject button, and any failure
 * ends the load where it was. Each button stores its answer in bDccAccepted and unloads, while
 * SetNegativeAnswer stores False. DccDialog hands out one frmDcc for the whole process.
 */
#include "addin/window/dcc_form.h"

#include "addin/core/addin_state.h"
#include "common/mervasco_string.h"
#include "common/text_box_format.h"

namespace ccaddin {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Twips;

namespace {

// Layout, in twips.
constexpr Twips kMargin = 120;
constexpr Twips kInnerWidth = 7200;
constexpr Twips kTitleHeight = 495;
// Below the title: 120 + 495 + 120 = 735.
constexpr Twips kBrowserTop = kMargin + kTitleHeight + kMargin;
constexpr Twips kBrowserHeight = 2400;
constexpr Twips kRateTop = kBrowserTop + kBrowserHeight + kMargin;
constexpr Twips kRowHeight = 375;
constexpr Twips kRateLabelWidth = 2175;
// The rate row sits at 3255, so the amounts start at 3255 + 375 + 240 = 3870; each amount block
// (caption row, box row and two margins) takes kAmountPitch = 990.
constexpr Twips kAmountsTop = kRateTop + kRowHeight + 2 * kMargin;
constexpr Twips kAmountPitch = 2 * kRowHeight + 2 * kMargin;
constexpr Twips kAmountWidth = 4800;
constexpr Twips kButtonLeft = kMargin + kAmountWidth + kMargin;
// What is left of the inner width beside the amounts: 7200 - 4800 - 120 = 2280.
constexpr Twips kButtonWidth = kInnerWidth - kAmountWidth - kMargin;
constexpr Twips kButtonHeight = 2 * kRowHeight;
// Ends one margin below the accept button: its top is 3870 + 990 + 375 = 5235, and adding its 750
// and a margin of 120 gives 6105.
constexpr Twips kFormHeight = kAmountsTop + kAmountPitch + kRowHeight + kButtonHeight + kMargin;

// An amount line: the amount in minor units with its exponent, then the
// currency's code and, in brackets, its name.
std::string AmountLine(const std::string& amount, int32_t exponent, const std::string& code,
                       const std::string& name) {
  // Example: "11250" with exponent 2, code EUR and name Euro gives the formatted amount followed
  // by " EUR (Euro)".
  return common::TextBoxFormat::FormatCurrencyDown(common::MervascoString::SafeCLng(amount),
                                                   static_cast<int16_t>(exponent)) +
         " " + code + " (" + name + ")";
}

}  // namespace

frmDcc::frmDcc() : AddinForm("frmDcc") {
  SetCaption(kCaption);
  SetSize(kMargin + kInnerWidth + kMargin, kFormHeight);
  // Adds and positions a control in one step and returns it, so the caller can set its text or
  // handler.
  const auto add = [this](const char* name, ControlKind kind, Twips l, Twips t, Twips w,
                          Twips h) -> Control& {
    Control& c = Add(name, kind);
    c.Move(l, t, w, h);
    return c;
  };
  // The buttons come first in the tab order, the merchant's currency first.
  Control& reject = add("cmdReject", ControlKind::kButton, kButtonLeft, kAmountsTop + kRowHeight,
                        kButtonWidth, kButtonHeight);
  // Reject sits level with the merchant's amount box and answers False; accept sits level with the
  // customer's amount box and answers True.
  reject.OnClick([this] { Answer(false); });
  Control& accept = add("cmdAccept", ControlKind::kButton, kButtonLeft,
                        kAmountsTop + kAmountPitch + kRowHeight, kButtonWidth, kButtonHeight);
  accept.OnClick([this] { Answer(true); });
  add("capTitle", ControlKind::kLabel, kMargin, kMargin, kInnerWidth, kTitleHeight);
  // Only a placeholder in the layout; the page itself is shown through the DccBrowser that the
  // view supplies.
  add("WebBrowser1", ControlKind::kPicture, kMargin, kBrowserTop, kInnerWidth, kBrowserHeight);
  add("Label2", ControlKind::kLabel, kMargin, kRateTop, kRateLabelWidth, kRowHeight)
      .SetText("Exchange Rate Offered");
  add("txtExRate", ControlKind::kTextBox, kMargin + kRateLabelWidth, kRateTop,
      kInnerWidth - kRateLabelWidth, kRowHeight);
  add("Label4", ControlKind::kLabel, kMargin, kAmountsTop, kAmountWidth, kRowHeight)
      .SetText("Transaction Value (Merchant's Currency)");
  add("txtMerchAmount", ControlKind::kTextBox, kMargin, kAmountsTop + kRowHeight, kAmountWidth,
      kRowHeight);
  add("Label3", ControlKind::kLabel, kMargin, kAmountsTop + kAmountPitch, kAmountWidth, kRowHeight)
      .SetText("Transaction Value (Customer's Currency)");
  add("txtCustAmount", ControlKind::kTextBox, kMargin, kAmountsTop + kAmountPitch + kRowHeight,
      kAmountWidth, kRowHeight);
}

void frmDcc::Form_Load() {
  try {
    MakeTopMostWhenAlwaysOnTop();
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    // Cleared before anything that can fail, so a load that stops early still leaves the answer
    // False.
    state.bDccAccepted = false;
    (*this)["capTitle"].SetText(s.strDccFormTitle.empty() ? std::string(kDefaultTitle)
                                                          : s.strDccFormTitle);
    (*this)["txtExRate"].SetText(" 1 " + state.strDccBaseCurrencyCode + " = " +
                                 state.strDccExchangeRate + " " + state.strDccForeignCurrencyCode +
                                 " (" + state.strDccForeignCurrencyName + ")");
    (*this)["txtCustAmount"].SetText(
        AmountLine(state.strDccForeignAmount, state.lDccForeignCurrencyExponent,
                   state.strDccForeignCurrencyCode, state.strDccForeignCurrencyName));
    (*this)["txtMerchAmount"].SetText(AmountLine(state.strDccBaseAmount, s.lBaseCurrencyExponent,
                                                 state.strDccBaseCurrencyCode,
                                                 state.strDccBaseCurrencyName));
    (*this)["cmdAccept"].SetText(kPayIn + state.strDccForeignCurrencyCode);
    (*this)["cmdReject"].SetText(kPayIn + state.strDccBaseCurrencyCode);
    // Emptied first, so a failure in NavigateBlank leaves Document() empty instead of holding the
    // previous show's narrative.
    document_.clear();
    if (browser_ != nullptr) browser_->NavigateBlank();
    // Kept even when no browser is set, so Document() reports the narrative in a run without a
    // view.
    document_ = state.strDccNarrative;
    if (browser_ != nullptr) browser_->WriteDocument(document_);
    (*this)["cmdReject"].SetFocus();
  } catch (...) {
  }
}

void frmDcc::SetNegativeAnswer() {
  CreditCardCommon::State().bDccAccepted = false;
}

// Both buttons end here; the unload ends the caller's modal show with the answer already stored.
void frmDcc::Answer(bool accepted) {
  CreditCardCommon::State().bDccAccepted = accepted;
  Unload();
}

namespace CreditCardCommon {

// Made on the first call; the heap object is never deleted, so every caller shares one dialog for
// the life of the process.
frmDcc& DccDialog() {
  static auto* dialog = new frmDcc();
  return *dialog;
}

}  // namespace CreditCardCommon
}  // namespace ccaddin
