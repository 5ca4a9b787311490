// Test helper: the add-in's windows installed as the library installs them
// (InstallAddinWindows) for a scope; the dialog service before it and no
// question dialog after.
#pragma once

#include "addin/window/ui/addin_form_view.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin::fakes {

class ScopedAddinWindows {
 public:
  ScopedAddinWindows() : before_(platform::forms::GetDialogService()) { InstallAddinWindows(); }
  ~ScopedAddinWindows() {
    platform::forms::SetQuestionDialog({});
    platform::forms::SetDialogService(before_);
  }
  ScopedAddinWindows(const ScopedAddinWindows&) = delete;
  ScopedAddinWindows& operator=(const ScopedAddinWindows&) = delete;

 private:
  platform::forms::DialogService* before_;
};

}  // namespace ccaddin::fakes
