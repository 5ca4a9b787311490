// The QApplication that windows need. A program with windows makes its own
// in main(); a library that shows windows in someone else's process (the
// add-in in a till program) uses the host's, or makes one on first need.
// Without a display Qt would abort the process, so then none is made.
#pragma once

class QApplication;

namespace platform::windows {

// Whether the process has a display for windows: DISPLAY, WAYLAND_DISPLAY
// or QT_QPA_PLATFORM is set (and not empty).
bool HasDisplay();

// The QApplication that windows on the calling thread use: the one that
// exists, else one made now when there is a display (kept for the life of
// the process; the process's locale is left as it was). Null when windows
// cannot be shown here: no display, an application without widgets, or
// one that belongs to another thread.
QApplication* WindowsApplication();

}  // namespace platform::windows
