// The simulated serial receipt printer: the far end of a pseudo-terminal
// that a receipt printer's port setting can name. Every byte it receives is
// kept, and appended to a capture file when one is given. Tests start it
// in-process; serial_printer_sim is the same printer as a program.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace sim {

class SimulatedSerialPrinter {
 public:
  SimulatedSerialPrinter() = default;
  ~SimulatedSerialPrinter();
  SimulatedSerialPrinter(const SimulatedSerialPrinter&) = delete;
  SimulatedSerialPrinter& operator=(const SimulatedSerialPrinter&) = delete;

  // Opens the pseudo-terminal and starts receiving. `capture_path`, when
  // not empty, is created (or emptied) and receives every byte. False with
  // the reason.
  bool Start(const std::string& capture_path = "", std::string* error = nullptr);
  void Stop();

  // The device a port opens, e.g. through platform::MapSerialDevice.
  const std::string& Device() const { return pty_.device(); }
  // Every byte received so far.
  std::string Received() const;
  // Waits until `count` bytes in all have arrived, at most `timeout` of real
  // time (the printer is a peer, apart from the clock of the code under
  // test). Whether they have.
  bool WaitForBytes(size_t count, platform::Millis timeout) const;
  // Waits, as WaitForBytes, until `done` holds for every byte received so
  // far (called under the printer's lock, each time bytes arrive).
  bool WaitUntil(const std::function<bool(const std::string& received)>& done,
                 platform::Millis timeout) const;

 private:
  void Receive();

  platform::PseudoTerminal pty_;
  int stop_[2] = {-1, -1};
  int capture_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::string received_;
};

}  // namespace sim
