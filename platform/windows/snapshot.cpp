/*
 * Saves a widget's rendering as a PNG, laying out a never-shown window first, and tells whether an
 * image is all one colour.
 */
#include "platform/windows/snapshot.h"

#include <QLayout>
#include <QPixmap>
#include <QWidget>

namespace platform::windows {

bool SaveWindowPng(QWidget& window, const std::string& path) {
  if (!window.isVisible()) {
    // A window never shown has not laid out its children yet.
    window.ensurePolished();
    if (QLayout* layout = window.layout()) layout->activate();
    // Sizes the window to its contents only when it has no size or was never resized explicitly.
    if (window.size().isEmpty() || !window.testAttribute(Qt::WA_Resized)) window.adjustSize();
  }
  const QPixmap picture = window.grab();
  if (picture.isNull()) return false;
  return picture.save(QString::fromStdString(path), "PNG");
}

bool IsBlankImage(const QImage& image) {
  // A null image counts as blank; otherwise every pixel is compared with the top-left one.
  if (image.isNull()) return true;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

}  // namespace platform::windows
