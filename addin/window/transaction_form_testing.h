// Test helpers of the transaction window: its private routines, and a fake
// window that reports a screen and a frame and counts repaints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "addin/window/transaction_form.h"

namespace ccaddin {

class TransactionFormTestPeer {
 public:
  explicit TransactionFormTestPeer(frmTransaction& form) : form_(form) {}
  void SetState(int32_t state) { form_.lState_ = state; }
  void DisplayState() { form_.DisplayState(); }
  void ShowPanel(int32_t panel) { form_.ShowPanel(panel); }
  void SetFatalError(bool fatal) { form_.bFatalError_ = fatal; }
  void SetPanelMessage(const std::string& text) { form_.strPanelMessage_ = text; }
  void SetCustomerPresent(bool present) { form_.bCustomerPresent_ = present; }
  void SetAccepted(bool accepted) { form_.bAccepted_ = accepted; }
  void SetMerchantReceiptFirst(bool first) { form_.bMerchantReceiptFirst_ = first; }
  void SetCancelled(bool cancelled) { form_.bCancelled_ = cancelled; }
  void SetConfirmBusy(bool busy) { form_.bConfirmBusy_ = busy; }
  bool ConfirmBusy() const { return form_.bConfirmBusy_; }
  void SetInsertSwipePrompt(const std::string& text) { form_.strInsertSwipePrompt_ = text; }
  const std::string& InsertSwipePrompt() const { return form_.strInsertSwipePrompt_; }
  qvclient::QVClientTransInfo& TransInfo() { return *form_.oTransInfo; }
  const std::string& SwipeData() const { return form_.strSwipeData_; }
  void SetSwipeData(const std::string& data) { form_.strSwipeData_ = data; }
  void SetSplitTenderPressed(bool pressed) { form_.bSplitTenderPressed_ = pressed; }
  // The capture requests: key enter, swipe, chip, tap.
  void SetRequests(bool key_enter, bool swipe, bool chip, bool tap) {
    form_.bKeyEnterPressed_ = key_enter;
    form_.bSwipePressed_ = swipe;
    form_.bChipPressed_ = chip;
    form_.bTapPressed_ = tap;
  }
  bool AnyRequest() const {
    return form_.bKeyEnterPressed_ || form_.bSwipePressed_ || form_.bChipPressed_ ||
           form_.bTapPressed_;
  }
  int32_t StartPinPadTransaction(bool restart) { return form_.StartPinPadTransaction(restart); }
  bool ApplyAutoAccept() { return form_.ApplyAutoAccept(); }
  bool HasClientObjects() const { return form_.oSession != nullptr; }
  bool HasReceiptInfo() const { return form_.oReceiptInfo != nullptr; }
  // Duplicates, void, reports, split tender and the keypad button.
  void SetFocusField(int32_t field) { form_.lFocusField_ = field; }
  bool SplitTenderPressed() const { return form_.bSplitTenderPressed_; }
  int32_t PrintReport() { return form_.PrintReport(); }
  bool VoidTransaction(int32_t reference) { return form_.VoidTransaction(reference); }
  bool ReprintTransactionReceipts(int32_t reference) {
    return form_.ReprintTransactionReceipts(reference);
  }
  // Confirmation and receipts.
  void SetContinueState(int32_t state) { form_.lContinueState_ = state; }
  qvclient::QVClientCardEnquiry& CardEnquiry() { return *form_.oCardEnquiry; }
  int32_t ConfirmCurrentTransaction() { return form_.ConfirmCurrentTransaction(); }
  void PrintReceiptCopy(bool merchant, bool duplicate) {
    form_.PrintReceiptCopy(merchant, duplicate);
  }
  const std::string& ReceiptFileStem() const { return form_.strReceiptFileStem_; }
  const std::string& PrintTime() const { return form_.strPrintTime_; }
  bool MerchantReceiptFirst() const { return form_.bMerchantReceiptFirst_; }
  bool CashbackBusy() const { return form_.bCashbackBusy_; }
  // Runs `call` as one of the window's payment-client calls.
  bool ClientCall(const std::function<void()>& call) { return form_.ClientCall(call); }
  // The card enquiry.
  int32_t RunCardEnquiry() { return form_.RunCardEnquiry(); }
  int32_t CheckFuelProducts(int32_t sale_amount, const std::string& restriction) {
    return form_.CheckFuelProducts(sale_amount, restriction);
  }
  void SetEntryMode(int32_t mode) { form_.lEntryMode_ = mode; }
  void SetRestarted(bool restarted) { form_.bRestarted_ = restarted; }
  int32_t ContinueState() const { return form_.lContinueState_; }
  // One tick of the card wait, as its timer runs it.
  void CardWaitTick() { form_.tmrInsertSwipe_Timer(); }
  // Runs "Process" / "Key Enter Card" as its click does, reachable or not.
  void InsertSwipeClick() { form_.cmdInsertSwipe_Click(); }
  // The window's payment-client calls that wait.
  int ClientCallsWaiting() const { return form_.client_calls_; }
  // Keyed details, authorisation, referral and the conversion offer.
  int32_t FocusField() const { return form_.lFocusField_; }
  int32_t AuthoriseCardTransaction() { return form_.AuthoriseCardTransaction(); }
  int32_t AuthoriseSemiIntegrated() { return form_.AuthoriseSemiIntegrated(); }
  void OfferCurrencyConversion() { form_.OfferCurrencyConversion(); }
  std::string UserReference3() const { return form_.UserReference3(); }

 private:
  frmTransaction& form_;
};

// The first visible panel of the window; "" when none is.
inline std::string ShownPanel(const frmTransaction& form) {
  for (const char* frame :
       {"fraGeneric", "fraActivation", "fraInsertSwipe", "fraError", "fraTransInfo", "fraReferral",
        "fraConfirm", "fraDuplicate", "fraReport", "fraCustomerPresent", "fraCashback",
        "fraPinByPass", "fraVoidTransaction"})
    if (form[frame].Visible()) return frame;
  return "";
}

namespace fakes {

// A window on a screen of `screen_width` x `screen_height` twips whose
// frame adds `frame_width` x `frame_height`.
class TransactionTestWindow final : public AddinWindow {
 public:
  TransactionTestWindow(platform::forms::Twips screen_width, platform::forms::Twips screen_height,
                        platform::forms::Twips frame_width = 0,
                        platform::forms::Twips frame_height = 0) {
    metrics.screen_width = screen_width;
    metrics.screen_height = screen_height;
    metrics.frame_width = frame_width;
    metrics.frame_height = frame_height;
  }
  void MakeTopMost() override { ++top_most; }
  Metrics ScreenMetrics() const override { return metrics; }
  void MoveTo(platform::forms::Twips l, platform::forms::Twips t) override {
    left = l;
    top = t;
    ++moves;
  }
  void Repaint() override { ++repaints; }

  Metrics metrics;
  int top_most = 0;
  int moves = 0;
  int repaints = 0;
  platform::forms::Twips left = -1;
  platform::forms::Twips top = -1;
};

}  // namespace fakes
}  // namespace ccaddin
