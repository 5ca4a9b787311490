#include "payment_client/link/connection_monitor.h"

#include <memory>

#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {

frmTimer::frmTimer() : tmrSckMonitor(&frmTimer::tmrSckMonitor_Timer, kInterval) {}

void frmTimer::tmrSckMonitor_Timer() {
  try {
    // Held for the call: a nested pump may end the session meanwhile.
    std::shared_ptr<TQVConnectionControl> control = QVClient::State().oConnectionControl;
    if (control) control->BackgroundCheckConnection();
  } catch (...) {
  }
}

}  // namespace qvclient
