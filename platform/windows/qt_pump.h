// The event pump of a program with windows, both ways round:
// - every polling wait of the system calls platform::DoEvents(), and with
//   this hook installed that runs Qt's pending events and then the due
//   timers, so windows stay alive while a wait polls a port or a socket;
// - Qt's own loops (a dialog's exec(), a main loop) run the due platform
//   timers, so window timers and the payment client's link monitor tick in
//   an idle window too: before a loop blocks it sets a Qt timer for the
//   next due one (platform::TimeToNextTimer()), so it wakes for it and
//   never spins.
#pragma once

#include "platform/event_pump.h"

namespace platform::windows {

// One pass: Qt's pending events of the calling thread, then RunDueTimers().
void PumpQtEvents();

// Installs PumpQtEvents as the pump hook for the lifetime of a scope, run at
// most once a millisecond (kToolkitPumpInterval) however often DoEvents() is
// called, and restores the hook that was there before. While one lives on a
// thread with a Qt event loop, that loop runs the thread's due timers.
class ScopedQtPump {
 public:
  ScopedQtPump();
  ~ScopedQtPump();
  ScopedQtPump(const ScopedQtPump&) = delete;
  ScopedQtPump& operator=(const ScopedQtPump&) = delete;

 private:
  PumpHook previous_;
};

}  // namespace platform::windows
