#include "platform/windows/widget_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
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

}  // namespace platform::windows
