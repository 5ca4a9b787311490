// Widget tests. A folder's widget tests link test_support_widgets, whose
// main() runs every test with a QApplication on Qt's offscreen platform
// (unless QT_QPA_PLATFORM names another) and the Qt event pump installed.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace testsupport {

// Runs `act` on the active modal window from inside the modal loop that the
// test is about to start (a dialog's exec(), a message box): the test's way
// to click and type in a modal window. No modal window is a test failure.
void WhenModalShows(std::function<void(QWidget&)> act);

// Saves a PNG of `window` at `png`; false when it could not be saved or the
// picture is blank.
bool SavedPicture(QWidget& window, const std::string& png);

}  // namespace testsupport
