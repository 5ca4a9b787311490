// The currency-conversion offer dialog frmDcc: the cardholder chooses
// between paying in the card's currency at the offered rate and paying in
// the merchant's. The caller fills the offer fields of the shared state
// (strDcc..., lDccForeignCurrencyExponent), shows the dialog modally and
// reads bDccAccepted: True only when "Pay in" the card's currency was
// pressed; the other button, Esc and the close box leave it False.
//
// The switch's narrative text is shown as a page in a browser control that
// the view supplies (DccBrowser). The dialog shows no messages: a failure
// while it loads ends the load where it happened and leaves the dialog open
// with what was filled, so either button still answers.
#pragma once

#include <string>

#include "addin/window/addin_form.h"

namespace ccaddin {

// The page control of the dialog's view.
class DccBrowser {
 public:
  virtual ~DccBrowser() = default;
  // Shows an empty page.
  virtual void NavigateBlank() = 0;
  // Replaces what the page shows with `document` (the switch's text).
  virtual void WriteDocument(const std::string& document) = 0;
};

class frmDcc final : public AddinForm {
 public:
  static constexpr const char* kCaption = "Credit Card Transaction";
  static constexpr const char* kDefaultTitle = "DYNAMIC CURRENCY CONVERSION OFFERING";
  static constexpr const char* kPayIn = "Pay in ";

  frmDcc();

  // The view's page control, for as long as it lives; null: none.
  void SetBrowser(DccBrowser* browser) { browser_ = browser; }
  // What the page shows now.
  const std::string& Document() const { return document_; }

 protected:
  void Form_Load() override;
  void SetNegativeAnswer() override;

 private:
  void Answer(bool accepted);

  DccBrowser* browser_ = nullptr;
  std::string document_;
};

namespace CreditCardCommon {

// The process's one currency-conversion dialog, made on first use.
frmDcc& DccDialog();

}  // namespace CreditCardCommon
}  // namespace ccaddin
