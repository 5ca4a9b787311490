#include "platform/windows/widget_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "platform/windows/qt_pump.h"

namespace platform::windows {

int RunWidgetTests(int argc, char** argv) {
  // No display is needed; a developer who wants to watch sets another platform.
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ScopedQtPump pump;
  return RUN_ALL_TESTS();
}

void WhenModalShows(std::function<void(QWidget&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      ADD_FAILURE() << "no modal window is showing";
      return;
    }
    act(*modal);
  });
}

}  // namespace platform::windows
