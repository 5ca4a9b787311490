// The split-tender dialog frmTender: one card payment divided into up to
// three card tenders, each authorised in turn by the transaction window.
//
// The caller fills the shared tender table oTender before the show: tender
// 0 with the whole amount (and the call's cash and gratuity) and tenders 1
// and 2 with zero for the cashier to divide (entry mode), or all three with
// their amounts (pre-split mode: tender 1's sale amount above zero). For
// each tender the dialog sets its amount, points lTenderIndex at it, writes
// a block of the add-in log (no banner) and shows frmTransaction modally.
// Once the authorised tenders cover the total they are confirmed
// (TTender::ConfirmTenders) and the dialog closes with bTransactionComplete
// True; "Cancel All Card Tender(s)" cancels every authorised tender and
// closes with it False. The dialog makes no payment-client call of its own
// and closes in no other way: the close box and Esc do nothing.
//
// A confirmation the payment client did not take keeps the dialog open: the
// cashier may try again or leave with Cancel All; a cancellation it did not
// take may be tried again, or the dialog closes not complete with an error
// line in the log for each tender left authorised.
#pragma once

#include <cstdint>
#include <string>

#include "addin/window/addin_form.h"

namespace ccaddin {

class frmTender final : public AddinForm {
 public:
  static constexpr const char* kCaption = "Credit Card Transaction";
  static constexpr const char* kTotalPrefix = "TOTAL TENDER VALUE IS ";
  static constexpr int16_t kAmountMaxLength = 12;
  static constexpr int32_t kKeypadMaxLength = 10;
  // The questions after a confirmation or cancellation the payment client
  // did not take, and the log line of a tender left authorised.
  static constexpr const char* kNotConfirmedTitle = "CARD TENDERS NOT CONFIRMED";
  static constexpr const char* kNotConfirmedText = "Confirming the card tenders failed. Try again?";
  static constexpr const char* kNotCancelledTitle = "CARD TENDERS NOT CANCELLED";
  static constexpr const char* kNotCancelledText = "Cancelling the card tenders failed. Try again?";
  static constexpr const char* kRetryCaption = "Retry";
  static constexpr const char* kNoCaption = "No";
  static constexpr const char* kTenderNotCancelledFormat =
      "Card tender {} not cancelled, transaction reference {}";

  frmTender();

  // For the tests and the view.
  int32_t lTotalTender() const { return lTotalTender_; }
  int32_t lFocusTender() const { return lFocusTender_; }
  bool bAllowUnload() const { return bAllowUnload_; }

 protected:
  void Form_Load() override;
  void Form_Unload(bool& Cancel) override;
  void SetNegativeAnswer() override;

 private:
  friend class TenderFormTestPeer;

  platform::forms::Control& Box(int32_t row) const;
  platform::forms::Control& ProcessButton(int32_t row) const;
  // An amount as the boxes show it, and a box's text in minor units.
  std::string AmountText(int32_t lAmount) const;
  int32_t AmountOf(int32_t row) const;
  int16_t txtTender_KeyPress(int32_t row, int16_t key);
  void UpdateProcessButtons();
  void cmdKeyPad_Click();
  void cmdProcess_Click(int32_t row);
  bool CheckTendersComplete();
  void cmdCancel_Click();
  // Asks whether to try `what` again; true for Retry.
  bool AskRetry(const char* title, const char* text);
  void CloseDialog(bool bComplete);

  int32_t lTotalTender_ = 0;
  int32_t lFocusTender_ = 1;
  bool bAllowUnload_ = false;
  bool bBusy_ = false;
};

namespace CreditCardCommon {

// The process's one split-tender dialog, made on first use.
frmTender& TenderDialog();

}  // namespace CreditCardCommon
}  // namespace ccaddin
