#include "simulators/pinpad_sim.h"

#include <cstring>

namespace sim {

bool SimulatedPinPad::Start(SwitchScript script, std::string* error) {
  if (int err = pty_.Open(); err != 0) {
    if (error) *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(err);
    return false;
  }
  SwitchOptions options;
  options.serial_fd = pty_.controller();
  return peer_.Start(options, std::move(script), error);
}

void SimulatedPinPad::Stop() {
  peer_.Stop();
  pty_.Close();
}

}  // namespace sim
