/*
 * Shows dialogs modally through views registered by name and lets shows nest on one thread: a
 * thread-local count means only the outermost show installs the Qt pump.
 */
#include "platform/windows/qt_dialog_service.h"

#include <QApplication>
#include <optional>

#include "platform/windows/qt_application.h"
#include "platform/windows/qt_pump.h"

namespace platform::windows {
namespace {

// The modal shows running on this thread.
thread_local int t_shows = 0;

}  // namespace

void QtDialogService::Register(const std::string& name, ViewMaker make) {
  std::lock_guard lock(mutex_);
  makers_[name] = std::move(make);
}

void QtDialogService::Register(const std::string& name) {
  Register(name, [](forms::Form& dialog, QWidget* owner) {
    return std::make_unique<FormView>(dialog, owner);
  });
}

QtDialogService::ViewMaker QtDialogService::Find(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = makers_.find(name);
  // The maker is copied out under the lock, so it runs after the lock is released; an unknown name
  // gives an empty function.
  return it == makers_.end() ? ViewMaker() : it->second;
}

void QtDialogService::ShowModal(forms::Form& dialog) {
  if (dialog.Loaded()) return;
  const ViewMaker make = Find(dialog.Name());
  if (!make || WindowsApplication() == nullptr) {
    dialog.CloseUnanswered();
    return;
  }
  std::optional<ScopedQtPump> pump;
  if (t_shows == 0) pump.emplace();
  ++t_shows;
  // Decrements in a destructor, so the count drops even when the maker or exec() throws.
  struct Done {
    ~Done() { --t_shows; }
  } done;
  // A show nested in another modal is owned by that modal rather than only by the active window.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  std::unique_ptr<FormView> view;
  dialog.Load([&] { view = make(dialog, owner); });
  if (dialog.Loaded() && view) view->exec();
  // The view ended with the dialog open (it was closed from outside).
  if (dialog.Loaded()) dialog.CloseUnanswered();
}

void QtDialogService::RestoreNormalPointer() {
  // With a display and no application this call makes one; override cursors stack, so the loop
  // pops each in turn.
  if (WindowsApplication() == nullptr) return;
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

QtDialogService& QtDialogs() {
  static auto* service = new QtDialogService();
  return *service;
}

}  // namespace platform::windows
