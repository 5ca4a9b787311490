// Serial port: one terminal device driven through termios, in place of the
// Windows serial communications API.
//
// Port names: a name such as "COM3" (or "\\.\COM12") maps to a device through
// the device map (MapSerialDevice, or the environment variable
// EFT_SERIAL_DEVICES="COM1=/dev/ttyUSB0;COM2=/dev/pts/4"); a name without an
// entry maps to /dev/ttyS<n-1>. A port is opened exclusively: TIOCEXCL and an
// advisory lock, so a second open by this or another program fails at once.
//
// Line settings Linux cannot express (4 data bits, one and a half stop bits,
// DTR/DSR handshake, a speed without a termios constant) are refused with a
// clear reason instead of being approximated.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// Adds or replaces a map entry (name without regard to case); an empty
// device removes it.
void MapSerialDevice(const std::string& port_name, const std::string& device);
// The device a port name maps to; empty when the name is no "COMn" and has
// no map entry.
std::string SerialDevicePath(const std::string& port_name);

enum class SerialParity { kNone, kOdd, kEven, kMark, kSpace };
enum class SerialStopBits { kOne, kOneAndHalf, kTwo };
enum class SerialFlow { kNone, kRtsCts, kDtrDsr, kXonXoff };

struct SerialLineSettings {
  int32_t baud_rate = 9600;
  int data_bits = 8;
  SerialParity parity = SerialParity::kNone;
  SerialStopBits stop_bits = SerialStopBits::kOne;
  SerialFlow flow = SerialFlow::kNone;
  // With kXonXoff: the characters that resume and stop the sender.
  char xon_char = 17;
  char xoff_char = 19;
};

// Applies `settings` to `t` in raw (binary) mode, leaving the modem-control
// flags that the settings do not name as they were. When Linux cannot
// express a setting: EINVAL with the reason as the text, `t` unchanged.
Status ApplyLineSettings(const SerialLineSettings& settings, termios& t);

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device that `port_name` maps to, for reading and writing, only
  // if it exists and is a terminal, exclusively. ENOENT for a name that maps
  // to no device, EBUSY when the port is held.
  Status Open(const std::string& port_name);
  bool IsOpen() const { return fd_ >= 0; }
  // EBADF when not open. The port is closed either way.
  Status Close();

  // The port's terminal settings, read and written whole.
  Status GetTermios(termios& t) const;
  Status SetTermios(const termios& t);

  // Reads up to `wanted` bytes into `out` (replaced). Returns when they are
  // there, when `interval` passes between two bytes (zero: no interval limit)
  // or when `total` has passed since the call; ok possibly with no bytes.
  Status Read(std::string& out, size_t wanted, Millis total, Millis interval);
  // Writes `data`, waiting for room until `total` has passed; `written` is
  // what the device took (ok possibly short).
  Status Write(const std::string& data, Millis total, size_t& written);

  // Discards what was received and not read, or written and not yet sent.
  void DiscardInput();
  void DiscardOutput();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A pseudo-terminal pair, the stand-in for a serial cable in peers and tests:
// a peer drives the controlling end, the link opens `device()` as its port.
// The pair keeps its own hold on the device end, in raw mode, so the
// controlling end sees no hang-up while the link closes and reopens it.
class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  Status Open();
  void Close();
  int controller() const { return controller_; }
  const std::string& device() const { return device_; }

 private:
  int controller_ = -1;
  int hold_ = -1;
  std::string device_;
};

}  // namespace platform
