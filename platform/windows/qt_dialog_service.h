// The dialog service of a program with windows: a modal show builds the
// view registered for the dialog's name over its presenter and runs its
// exec(). The outermost show installs the Qt pump (ScopedQtPump) for its
// length, so waits inside it keep the windows alive, and restores the hook
// before it after; nested shows keep it. A dialog with no view registered,
// or no QApplication to show it on (WindowsApplication()), closes at once
// with its negative answer.
//
// Every library that has windows registers its views with the one service
// of the process (QtDialogs()), and a program installs it with
// forms::SetDialogService(&QtDialogs()).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/forms/dialog_service.h"
#include "platform/windows/form_view.h"

class QWidget;

namespace platform::windows {

class QtDialogService final : public forms::DialogService {
 public:
  using ViewMaker = std::function<std::unique_ptr<FormView>(forms::Form& dialog, QWidget* owner)>;

  // The view of the dialog `name`: what `make` builds over its presenter.
  void Register(const std::string& name, ViewMaker make);
  // A FormView of its own kind (View(Presenter&, QWidget* owner)) over the
  // presenter type that carries the name.
  template <typename View, typename Presenter>
  void Register(const std::string& name) {
    Register(name, [](forms::Form& dialog, QWidget* owner) -> std::unique_ptr<FormView> {
      return std::make_unique<View>(dynamic_cast<Presenter&>(dialog), owner);
    });
  }
  // The plain FormView.
  void Register(const std::string& name);

  void ShowModal(forms::Form& dialog) override;
  // Drops the application's override cursors, when there are any.
  void RestoreNormalPointer() override;

 private:
  ViewMaker Find(const std::string& name);

  std::mutex mutex_;
  std::map<std::string, ViewMaker> makers_;
};

// The process's one Qt dialog service.
QtDialogService& QtDialogs();

}  // namespace platform::windows
