#include "addin/window/ui/windws_form.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace ccaddin {
namespace {

// The one top-level window of this thread's application with that handle;
// null for none, or for more than one (a handle is a Long, a native id
// may be wider). A process without a QApplication has no windows.
QWidget* TopLevelWindow(int32_t hwnd) {
  if (hwnd == 0) return nullptr;
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (application == nullptr || application->thread() != QThread::currentThread()) return nullptr;
  QWidget* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isWindow() || WindowHandleOf(*widget) != hwnd) continue;
    if (found != nullptr) return nullptr;
    found = widget;
  }
  return found;
}

// Sets or clears the stay-on-top hint without hiding the window: changing
// a widget's flags the ordinary way hides it, and hiding a dialog ends its
// modal loop. The widget keeps the flag for when its window is made again.
void SetStaysOnTop(QWidget& window, bool on) {
  Qt::WindowFlags flags = window.windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on);
  if (flags == window.windowFlags()) return;
  window.overrideWindowFlags(flags);
  if (QWindow* handle = window.windowHandle()) handle->setFlags(flags);
}

}  // namespace

int32_t WindowHandleOf(const QWidget& window) {
  return static_cast<int32_t>(static_cast<uint32_t>(window.internalWinId()));
}

int32_t TWindwsForm::SetTopMostWindow(const int32_t& hwnd, const bool& Topmost) {
  QWidget* window = TopLevelWindow(hwnd);
  if (window == nullptr) return 0;
  SetStaysOnTop(*window, Topmost);
  return Topmost ? 1 : 0;
}

const platform::automation::MemberTable<TWindwsForm>& TWindwsForm::Members() {
  using namespace platform::automation;
  static const MemberTable<TWindwsForm> table = {
      Method<&TWindwsForm::SetTopMostWindow>("SetTopMostWindow").WithId(0x60030001),
  };
  return table;
}

}  // namespace ccaddin
