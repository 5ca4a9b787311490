// Pictures of windows, for tests and for looking at a window without a
// display (QT_QPA_PLATFORM=offscreen).
#pragma once

#include <QImage>
#include <string>

class QWidget;

namespace platform::windows {

// Renders `window` (shown or not) and saves it as a PNG at `path`.
// Returns false when the picture is empty or cannot be written.
bool SaveWindowPng(QWidget& window, const std::string& path);

// True when every pixel of the image has one colour (or it has no pixels):
// what a window that failed to paint looks like.
bool IsBlankImage(const QImage& image);

}  // namespace platform::windows
