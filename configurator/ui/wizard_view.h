// The Qt view of the configurator's wizard (frmMervascoConfig): the form
// view of the model with what only a window has: the white welcome page with
// its picture, the large bold title and headings, the stacked pages drawn
// without frames, and the window centred on the screen. Every user action
// goes to the model, which the view then mirrors. The model's message boxes
// go through the program's prompt service, and its busy pointer is Qt's
// override cursor.
#pragma once

#include "configurator/wizard_form.h"
#include "platform/windows/form_view.h"

namespace mervascoconfig {

class WizardView final : public platform::windows::FormView {
 public:
  explicit WizardView(frmMervascoConfig& wizard, QWidget* owner = nullptr);
  ~WizardView() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  frmMervascoConfig& wizard_;
  bool cursor_overridden_ = false;
};

}  // namespace mervascoconfig
