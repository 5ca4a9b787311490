// The main() of every widget test program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include "platform/windows/qt_pump.h"
#include "platform/windows/snapshot.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace testsupport {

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

bool SavedPicture(QWidget& window, const std::string& png) {
  if (!platform::windows::SaveWindowPng(window, png)) return false;
  QImage picture;
  return picture.load(QString::fromStdString(png)) && !platform::windows::IsBlankImage(picture);
}

}  // namespace testsupport

// Under the thread sanitizer: Qt is not built for it, and paints with a
// thread pool of its own whose hand-overs (futex locks) the sanitizer
// cannot see, so it would report Qt's allocations and copies on those
// threads as races. What Qt's libraries call (allocation, copies, locks) is
// not watched; the program's own code is.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n";
}

int main(int argc, char** argv) {
  // No display is needed; a developer who wants to watch sets another platform.
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  // Qt's runtime folder, which it would otherwise make in the temporary folder.
  testsupport::TempFolder runtime("runtime");
  testsupport::ScopedEnv runtime_variable("XDG_RUNTIME_DIR", runtime.path());
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  platform::windows::ScopedQtPump pump;
  return RUN_ALL_TESTS();
}
