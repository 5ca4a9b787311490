// The main() of a widget test program. A folder with widget tests holds a
// test_main.cpp of one line:
//   int main(int argc, char** argv) { return platform::windows::RunWidgetTests(argc, argv); }
#pragma once

namespace platform::windows {

// Runs every GoogleTest test with a QApplication on Qt's offscreen platform
// (unless QT_QPA_PLATFORM names another) and the Qt event pump installed.
int RunWidgetTests(int argc, char** argv);

}  // namespace platform::windows
