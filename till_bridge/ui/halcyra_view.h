// The bridge's window in Qt: the caption, the test buttons, the edit boxes
// and the About command on the context menu and the tray icon's menu. It
// only shows the model CHalcyraTestDlg and passes the operator's actions on.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "till_bridge/bridge_program.h"
#include "till_bridge/halcyra_dialog.h"

class QLineEdit;
class QSystemTrayIcon;

namespace halcyra {

class HalcyraView final : public QWidget, public DialogView {
 public:
  // `close` posts the program's close.
  HalcyraView(CHalcyraTestDlg& dialog, std::function<void()> close);
  ~HalcyraView() override;

  void SetVisible(bool visible) override;
  void Raise() override;
  // Whether a tray icon was added (the system has a tray).
  bool HasTrayIcon() const { return tray_ != nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CHalcyraTestDlg& dialog_;
  std::function<void()> close_;
  QSystemTrayIcon* tray_ = nullptr;
};

// The add-in's name for its windows' Cancel button.
inline constexpr char kAddinCancelButton[] = "cmdCancel";

// Closes the modal window on top, if any, as its Cancel button would: clicks
// its "cmdCancel" when that is enabled (nothing while it is not), and
// rejects a dialog that has none, as Esc would. On the Qt thread.
void CancelModalWindow();

// Runs the program halcyraeftapp: with a display (DISPLAY, WAYLAND_DISPLAY
// or QT_QPA_PLATFORM set) with its Qt window, else the same model without
// one. "--help" alone prints the usage on standard output (exit status 0);
// any other argument prints it on standard error (exit status 2). The exit
// status.
int RunHalcyraEftApp(int argc, char** argv);

}  // namespace halcyra
