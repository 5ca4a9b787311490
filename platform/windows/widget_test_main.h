// The main() of a widget test program, and what widget tests share. A folder
// with widget tests holds a test_main.cpp of one line:
//   int main(int argc, char** argv) { return platform::windows::RunWidgetTests(argc, argv); }
#pragma once

#include <functional>

class QWidget;

namespace platform::windows {

// Runs every GoogleTest test with a QApplication on Qt's offscreen platform
// (unless QT_QPA_PLATFORM names another) and the Qt event pump installed.
int RunWidgetTests(int argc, char** argv);

// Runs `act` on the active modal window from inside the modal loop that the
// test is about to start (a dialog's exec(), a message box): the test's way
// to click and type in a modal window. No modal window is a test failure.
void WhenModalShows(std::function<void(QWidget&)> act);

}  // namespace platform::windows
