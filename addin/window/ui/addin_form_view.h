// The Qt view of an add-in window: the form view of its presenter, and the
// window the presenter asks to be top-most.
#pragma once

#include "addin/window/addin_form.h"
#include "platform/windows/form_view.h"
#include "platform/windows/qt_dialog_service.h"

namespace ccaddin {

class AddinFormView : public platform::windows::FormView, public AddinWindow {
 public:
  explicit AddinFormView(AddinForm& form, QWidget* owner = nullptr);
  ~AddinFormView() override;

  void MakeTopMost() override;
  // The screen the window is on and the frame around it (none before the
  // window is first shown, and none offscreen), in twips at its DPI.
  Metrics ScreenMetrics() const override;
  void MoveTo(platform::forms::Twips left, platform::forms::Twips top) override;
  void Repaint() override;

 private:
  AddinForm& presenter_;
};

// Registers the views of the add-in's windows (frmKeypad, frmQuestionBox,
// frmTransaction, frmTender)
// with `service`.
void RegisterAddinViews(platform::windows::QtDialogService& service);

// What the add-in library does when it loads: the process's Qt dialog
// service (QtDialogs()) with the add-in's views registered becomes the
// dialog service, and frmQuestionBox answers the question call. Nothing of
// Qt is made here: the first show makes or finds the application, and with
// no display every show reads as closed with its negative answer. Running it
// again changes nothing.
void InstallAddinWindows();

}  // namespace ccaddin
