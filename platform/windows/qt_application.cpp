/*
 * Finds or makes the QApplication that windows on this thread use, and gives none when no display
 * variable is set or the existing application is not a widget one on this thread.
 */
#include "platform/windows/qt_application.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QThread>

namespace platform::windows {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

QApplication* WindowsApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    // qobject_cast gives null when the existing application has no widgets; an application living
    // on another thread is refused too.
    auto* application = qobject_cast<QApplication*>(existing);
    if (application == nullptr || application->thread() != QThread::currentThread()) return nullptr;
    return application;
  }
  if (!HasDisplay()) return nullptr;
  // Qt takes the user's locale for the whole process; the host's stays.
  const char* locale = std::setlocale(LC_ALL, nullptr);
  // Copied before the constructor runs, since the constructor may change the locale and the string
  // setlocale returned.
  const std::string before = locale != nullptr ? locale : "C";
  // Static because QApplication keeps argc and argv by reference for its whole life.
  static int argc = 1;
  static char name[] = "eft";
  static char* argv[] = {name, nullptr};
  auto* application = new QApplication(argc, argv);
  std::setlocale(LC_ALL, before.c_str());
  return application;
}

}  // namespace platform::windows
