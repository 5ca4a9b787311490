// The idle connection monitor: a timer of the event pump that every 20
// seconds asks the process's connection controller to check the switch link.
// The communications object enables it after a successful start and after
// each exchange, and keeps it disabled while an exchange uses the link.
#pragma once

#include "platform/event_pump.h"

namespace qvclient {

class frmTimer {
 public:
  static constexpr platform::Millis kInterval{20000};

  // Created disabled.
  frmTimer();

  void Enable() { tmrSckMonitor.SetEnabled(true); }
  void Disable() { tmrSckMonitor.SetEnabled(false); }
  bool Enabled() const { return tmrSckMonitor.Enabled(); }

  // Calls BackgroundCheckConnection on the process's connection controller,
  // if there is one; any failure is swallowed.
  static void tmrSckMonitor_Timer();

  platform::Timer tmrSckMonitor;
};

// Keeps the monitor off for the length of an exchange, then restores it.
class MonitorPausedForExchange {
 public:
  explicit MonitorPausedForExchange(frmTimer& monitor)
      : monitor_(monitor), was_enabled_(monitor.Enabled()) {
    monitor_.Disable();
  }
  ~MonitorPausedForExchange() {
    if (was_enabled_) monitor_.Enable();
  }
  MonitorPausedForExchange(const MonitorPausedForExchange&) = delete;
  MonitorPausedForExchange& operator=(const MonitorPausedForExchange&) = delete;

 private:
  frmTimer& monitor_;
  bool was_enabled_;
};

}  // namespace qvclient
