#include "addin/window/ui/addin_form_view.h"

#include "addin/window/keypad_form.h"
#include "addin/window/question_box_form.h"
#include "addin/window/ui/windws_form.h"

namespace ccaddin {

AddinFormView::AddinFormView(AddinForm& form, QWidget* owner)
    : FormView(form, owner), presenter_(form) {
  presenter_.SetWindow(this);
}

AddinFormView::~AddinFormView() {
  if (presenter_.Window() == this) presenter_.SetWindow(nullptr);
}

void AddinFormView::MakeTopMost() {
  winId();  // the window gets its native id before it is first shown
  TWindwsForm().SetTopMostWindow(WindowHandleOf(*this), true);
}

void RegisterAddinViews(platform::windows::QtDialogService& service) {
  service.Register<AddinFormView, frmKeypad>("frmKeypad");
  service.Register<AddinFormView, frmQuestionBox>("frmQuestionBox");
}

void InstallAddinWindows() {
  platform::windows::QtDialogService& service = platform::windows::QtDialogs();
  RegisterAddinViews(service);
  platform::forms::SetDialogService(&service);
  UseQuestionBox();
}

}  // namespace ccaddin
