/*
 * Splits one card payment into up to three card tenders held in the shared table oTender, and runs
 * each through the transaction window. The constructor wires each row's box and Process button to
 * handlers that carry the 1-based row number. Form_Load reads oTender, fills the boxes and picks
 * entry or pre-split mode, and each edit rechecks the amounts against the total. Process stores
 * the row's amount, shows the window, logs the run and locks a finished row; CheckTendersComplete
 * then confirms. Click handlers run through RunGuarded with bBusy_, and bAllowUnload_ lets only
 * CloseDialog close the form.
 */
#include "addin/window/tender_form.h"

#include <string>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/transaction_results.h"
#include "addin/receipts/receipt_lines.h"
#include "addin/window/keypad_form.h"
#include "addin/window/transaction_form.h"
#include "common/mervasco_string.h"
#include "common/text_box_format.h"
#include "platform/format.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::SetControlEnabled;
using platform::forms::Twips;

namespace {

constexpr int32_t kRows = 3;
// Indexed by row - 1; the handlers, Box and ProcessButton take rows 1 to 3.
constexpr const char* kBoxes[kRows] = {"txtTender1", "txtTender2", "txtTender3"};
constexpr const char* kProcessButtons[kRows] = {"cmdProcess1", "cmdProcess2", "cmdProcess3"};

}  // namespace

frmTender::frmTender() : AddinForm("frmTender") {
  SetCaption(kCaption);
  SetSize(6120, 4320);
  const auto add = [this](const char* name, ControlKind kind, Control* in, Twips l, Twips t,
                          Twips w, Twips h, const char* text = "") -> Control& {
    Control& c = Add(name, kind, in);
    c.Move(l, t, w, h);
    c.SetText(text);
    return c;
  };
  Control* frame = &add("fraTender", ControlKind::kFrame, nullptr, 120, 120, 5880, 4080);
  add("Label1", ControlKind::kLabel, frame, 120, 120, 5640, 375, "CREDIT CARD TENDERS");
  add("capTotalTender", ControlKind::kLabel, frame, 120, 600, 5640, 375, kTotalPrefix);
  const char* labels[kRows] = {"Label2", "Label3", "Label4"};
  const char* captions[kRows] = {"TENDER 1 AMOUNT", "TENDER 2 AMOUNT", "TENDER 3 AMOUNT"};
  for (int32_t i = 0; i < kRows; ++i) {
    const int32_t row = i + 1;
    // Rows start at 1200, 1800 and 2400; each label sits 60 lower to line up with its box.
    const Twips top = 1200 + i * 600;
    add(labels[i], ControlKind::kLabel, frame, 120, top + 60, 1935, 375, captions[i]);
    Control& box = add(kBoxes[i], ControlKind::kTextBox, frame, 2160, top, 1815, 435);
    // Remembers the last box focused, so the keypad can fill it after the focus has moved to the
    // KeyPad button.
    box.OnGotFocus([this, row] { lFocusTender_ = row; });
    box.OnKeyPress([this, row](int16_t key) { return txtTender_KeyPress(row, key); });
    box.OnChange([this] { UpdateProcessButtons(); });
    add(kProcessButtons[i], ControlKind::kButton, frame, 4200, top, 1455, 435, "Process")
        .OnClick([this, row] { cmdProcess_Click(row); });
  }
  add("cmdCancel", ControlKind::kButton, frame, 3000, 3240, 2655, 615, "Cancel All Card Tender(s)")
      .OnClick([this] { cmdCancel_Click(); });
  add("cmdKeyPad", ControlKind::kButton, frame, 120, 3240, 1815, 615, "KeyPad").OnClick([this] {
    cmdKeyPad_Click();
  });
}

Control& frmTender::Box(int32_t row) const {
  return (*this)[kBoxes[row - 1]];
}

Control& frmTender::ProcessButton(int32_t row) const {
  return (*this)[kProcessButtons[row - 1]];
}

// Minor-unit mode shows the number as it is (150 gives "150"). Decimal mode shows zero as plain
// "0" and otherwise formats down by the currency exponent, so 1000 with exponent 2 gives "10.00".
std::string frmTender::AmountText(int32_t lAmount) const {
  const AddinSettings& s = CreditCardCommon::Settings();
  if (!s.bDecimalInSplitTender) return std::to_string(lAmount);
  if (lAmount == 0) return "0";
  return common::TextBoxFormat::FormatCurrencyDown(lAmount,
                                                   static_cast<int16_t>(s.lBaseCurrencyExponent));
}

// The reverse of AmountText: in decimal mode "3.34" with exponent 2 becomes 334 through
// FormatCurrencyUp; otherwise the text is read as whole minor units with SafeCLng.
int32_t frmTender::AmountOf(int32_t row) const {
  const AddinSettings& s = CreditCardCommon::Settings();
  const std::string& text = Box(row).Text();
  if (!s.bDecimalInSplitTender) return common::MervascoString::SafeCLng(text);
  return common::TextBoxFormat::FormatCurrencyUp(common::MervascoString::SafeCDbl(text),
                                                 static_cast<int16_t>(s.lBaseCurrencyExponent));
}

void frmTender::Form_Load() {
  try {
    AddinState& state = CreditCardCommon::State();
    const TTender& tender = state.oTender;
    // 1-2.
    MakeTopMostWhenAlwaysOnTop();
    // The form is one instance shown again and again, so every load resets its flags. The keypad
    // fills row 1 until a box takes the focus. The total is then fixed from the caller's three
    // sale amounts, summed in 64 bits, and edits are measured against it.
    bAllowUnload_ = false;
    bBusy_ = false;
    lFocusTender_ = 1;
    // 3.
    lTotalTender_ = ReceiptLines::CheckedLong(int64_t{tender.GetSaleAmount(0)} +
                                              tender.GetSaleAmount(1) + tender.GetSaleAmount(2));
    // 4.
    for (int32_t row = 1; row <= kRows; ++row)
      Box(row).SetText(AmountText(tender.GetSaleAmount(row - 1)));
    (*this)["capTotalTender"].SetText(kTotalPrefix + AmountText(lTotalTender_));
    // 5.
    if (tender.GetSaleAmount(1) <= 0) {
      // Entry mode, where tender 1 has no sale amount: the boxes stay editable and no row may be
      // processed until the amounts add up to the total.
      for (int32_t row = 1; row <= kRows; ++row) ProcessButton(row).SetEnabled(false);
    } else {
      // Pre-split mode: the amounts are fixed, rows 1 and 2 are ready and row 3 only if tender 2
      // has an amount, so 600/400/0 enables the first two buttons.
      for (int32_t row = 1; row <= kRows; ++row) SetControlEnabled(false, Box(row));
      ProcessButton(1).SetEnabled(true);
      ProcessButton(2).SetEnabled(true);
      ProcessButton(3).SetEnabled(tender.GetSaleAmount(2) > 0);
      (*this)["cmdKeyPad"].SetEnabled(false);
    }
    // 6.
    lFocusTender_ = 1;
  } catch (...) {
  }
}

// Refuses every unload until CloseDialog has set bAllowUnload_, which is why the close box and Esc
// leave the dialog open.
void frmTender::Form_Unload(bool& Cancel) {
  if (!bAllowUnload_) Cancel = true;
}

void frmTender::SetNegativeAnswer() {
  CreditCardCommon::State().bTransactionComplete = false;
}

int16_t frmTender::txtTender_KeyPress(int32_t row, int16_t key) {
  try {
    // Enter moves the focus on, and returning 0 swallows the key.
    if (key == common::TextBoxFormat::kEnter) {
      MoveFocusOn();
      return 0;
    }
    const AddinSettings& s = CreditCardCommon::Settings();
    // Minor-unit mode lets NumericBox decide which keys pass.
    if (!s.bDecimalInSplitTender) return common::TextBoxFormat::NumericBox(key, 0, 0, 0);
    Control& box = Box(row);
    // Decimal mode rebuilds the text itself, with digits shifting in from the right (1, 2, 3 give
    // 0.01, 0.12, 1.23), capped at 12 characters. It returns 0 so the raw key is not inserted.
    box.SetText(common::TextBoxFormat::ExpFormat(static_cast<int16_t>(s.lBaseCurrencyExponent),
                                                 box.Text(), key, kAmountMaxLength));
  } catch (...) {
  }
  return 0;
}

void frmTender::UpdateProcessButtons() {
  try {
    int64_t sum = 0;
    // A sum past the 32-bit range ends the update in the catch, leaving the buttons as they were.
    for (int32_t row = 1; row <= kRows; ++row) sum = ReceiptLines::CheckedLong(sum + AmountOf(row));
    // Any mismatch with the fixed total, such as 3.33 three times against 10.00 (999 against
    // 1000), turns every button off.
    if (sum != lTotalTender_) {
      for (int32_t row = 1; row <= kRows; ++row) ProcessButton(row).SetEnabled(false);
      return;
    }
    // On a match buttons are only turned on, and only for rows whose box is still enabled and
    // above zero. A processed row, with its box disabled, keeps its disabled button.
    for (int32_t row = 1; row <= kRows; ++row)
      if (Box(row).Enabled() && common::MervascoString::SafeCDbl(Box(row).Text()) > 0)
        ProcessButton(row).SetEnabled(true);
  } catch (...) {
  }
}

void frmTender::cmdKeyPad_Click() {
  RunGuarded(bBusy_, [this] {
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    // The keypad reads its limits from the shared state: numeric, up to 10 characters, with
    // decimal point and places following the split-tender settings.
    state.bKeypadNumeric = true;
    state.lKeypadMaxLength = kKeypadMaxLength;
    state.bKeypadDecimalPoint = s.bDecimalInSplitTender;
    state.lKeypadDecimalPlaces = s.lBaseCurrencyExponent;
    platform::forms::ShowModal(CreditCardCommon::Keypad());
    // The keypad's value is used only when it was confirmed with OK, the form is still loaded and
    // the remembered row is valid.
    if (state.bKeypadOk && Loaded() && lFocusTender_ >= 1 && lFocusTender_ <= kRows)
      Box(lFocusTender_).SetText(state.strKeypadValue);
  });
}

void frmTender::cmdProcess_Click(int32_t row) {
  bool close = false;
  RunGuarded(bBusy_, [&] {
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    const int32_t i = row - 1;
    // 1-2.
    const int32_t amount = AmountOf(row);
    // Row 1 changes only tender 0's sale amount, keeping the cash and gratuity the caller set;
    // rows 2 and 3 are re-initialised with a sale only. A 10.00 call with 1.50 gratuity and 5.00
    // cash, processed as 6.00 on row 1, keeps 150 and 500.
    if (row == 1)
      state.oTender.UpdateSaleAmount(0, amount);
    else
      state.oTender.InitialiseTender(i, amount, 0, 0);
    // 3.
    state.bTransactionComplete = false;
    // Tells the transaction window which tender to work on.
    state.lTenderIndex = i;
    // 4.
    TAddinLog log;
    log.StartLog(s.strConfigFileLocation, true);
    log.LogStartTransaction(state.lTransactionType == MRV_TT_SALE, state.oTender.GetSaleAmount(i),
                            0, 0, true, i, false);
    // 5.
    platform::forms::ShowModal(CreditCardCommon::TransactionWindow());
    // 6.
    TTransactionInfo info;
    // The window's result for tender i feeds the closing block of the log.
    CreditCardCommon::SetTransactionInfoResult(info, i);
    log.LogEndTransaction(info);
    log.EndLog(true);
    // 7. Only a tender the window finished is locked; a declined or
    // cancelled one may be paid with another card.
    if (state.bTransactionComplete) {
      SetControlEnabled(false, Box(row));
      ProcessButton(row).SetEnabled(false);
    }
    // 8.
    close = CheckTendersComplete();
  });
  // The close runs once RunGuarded has returned.
  if (close) CloseDialog(true);
}

bool frmTender::CheckTendersComplete() {
  AddinState& state = CreditCardCommon::State();
  TTender& tender = state.oTender;
  // 1-2.
  bool any = false;
  for (int32_t i = 0; i < TTender::kTenderCount; ++i)
    any = any || tender.GetState(i) == kTenderAuthorised;
  // At least one tender must be authorised, and the table's total sale must equal the total fixed
  // at load.
  if (!any || tender.GetTotalSaleAmount() != lTotalTender_) return false;
  // 3.
  for (int32_t row = 1; row <= kRows; ++row) {
    // Everything is locked while the tenders are confirmed.
    SetControlEnabled(false, Box(row));
    ProcessButton(row).SetEnabled(false);
  }
  (*this)["cmdKeyPad"].SetEnabled(false);
  (*this)["cmdCancel"].SetEnabled(false);
  // A non-zero result means not confirmed; the cashier is asked again until it succeeds or they
  // answer No.
  while (tender.ConfirmTenders(false) != 0) {
    if (!AskRetry(kNotConfirmedTitle, kNotConfirmedText)) {
      // Not paid: the cashier can only cancel what was authorised.
      (*this)["cmdCancel"].SetEnabled(true);
      state.bTransactionComplete = false;
      return false;
    }
  }
  state.bTransactionComplete = true;
  return true;
}

void frmTender::cmdCancel_Click() {
  bool close = false;
  RunGuarded(bBusy_, [&] {
    AddinState& state = CreditCardCommon::State();
    TTender& tender = state.oTender;
    // ConfirmTenders(true) cancels. On failure Retry tries again, and No logs the tenders still
    // authorised and gives up. Either way the dialog closes not complete, even with nothing
    // authorised to cancel.
    while (tender.ConfirmTenders(true) != 0) {
      if (AskRetry(kNotCancelledTitle, kNotCancelledText)) continue;
      TAddinLog log;
      log.StartLog(state.settings().strConfigFileLocation, true);
      // One error line for each tender left authorised, numbered from 1: index 1 with reference
      // 102 reads "Card tender 2 not cancelled, transaction reference 102".
      for (int32_t i = 0; i < TTender::kTenderCount; ++i)
        if (tender.GetState(i) == kTenderAuthorised && !tender.IsTenderCancelled(i))
          log.LogError(
              platform::FormatText(kTenderNotCancelledFormat, i + 1, tender.GetTransRefNo(i)));
      log.EndLog(true);
      break;
    }
    close = true;
  });
  if (close) CloseDialog(false);
}

bool frmTender::AskRetry(const char* title, const char* text) {
  // Goes through the dialog service's question call, the question box once UseQuestionBox has run;
  // the left button, Retry, answers true.
  return platform::forms::AskQuestion(title, text, kRetryCaption, kNoCaption);
}

void frmTender::CloseDialog(bool bComplete) {
  CreditCardCommon::State().bTransactionComplete = bComplete;
  // Set before Unload so Form_Unload lets this close through.
  bAllowUnload_ = true;
  Unload();
}

namespace CreditCardCommon {

frmTender& TenderDialog() {
  // Built on the first call and reused for every split payment, which is why Form_Load resets its
  // state.
  static auto* dialog = new frmTender();
  return *dialog;
}

}  // namespace CreditCardCommon
}  // namespace ccaddin
