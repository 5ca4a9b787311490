// Test helpers: the add-in's windows installed as the library installs them
// (InstallAddinWindows) for a scope, with the dialog service before it and
// no question dialog after; a view's widget by name.
#pragma once

#include <stdexcept>
#include <string>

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

// The widget named `name` in `view`; none is a test failure (thrown).
template <typename Widget>
Widget& Child(QWidget& view, const char* name) {
  auto* widget = view.findChild<Widget*>(name);
  if (widget == nullptr) throw std::runtime_error(std::string("no widget ") + name);
  return *widget;
}

}  // namespace ccaddin::fakes
