#include "platform/windows/qt_pump.h"

#include <QCoreApplication>

namespace platform::windows {

void PumpQtEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  RunDueTimers();
}

ScopedQtPump::ScopedQtPump()
    : previous_(SetPumpHook(Throttled(&PumpQtEvents, kToolkitPumpInterval))) {}

ScopedQtPump::~ScopedQtPump() {
  SetPumpHook(std::move(previous_));
}

}  // namespace platform::windows
