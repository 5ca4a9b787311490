// The simulated PIN entry device at link level. The device speaks the same
// link framing as the switch's serial line (STX, packet, ETX, check byte;
// ACK, NAK and ENQ), so it is served by the simulated switch's engine on one
// end of a pseudo-terminal; the device's own application dialogue is scripted
// with the same steps (expect a packet, answer with packets, inject faults).
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "simulators/switch_sim.h"

namespace sim {

class SimulatedPinPad {
 public:
  // Opens a pseudo-terminal pair and serves `script` on its controlling end.
  // The device path for the client is Device(). False with a reason.
  bool Start(SwitchScript script, std::string* error = nullptr);
  void Stop();

  const std::string& Device() const { return pty_.device(); }
  SimulatedSwitch& Peer() { return peer_; }

 private:
  platform::PseudoTerminal pty_;
  SimulatedSwitch peer_;
};

}  // namespace sim
