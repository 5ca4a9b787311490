// ESC/POS receipt printers reached by a device name, in place of the OPOS
// device services: the name maps to a device file ("/dev/usb/lp0") or a
// printer's TCP port ("tcp:127.0.0.1:9100"), set by the program
// (MapPosPrinter) or by the variable EFT_OPOS_DEVICES, as
// "Receipt=/dev/usb/lp0;Bar=tcp:127.0.0.1:9100".
//
// A claim holds the printer exclusively: a device file is opened for
// writing under an advisory lock, which a claim waits for while another
// holds it; a TCP printer port is connected. Bytes go to the printer as
// they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

inline constexpr const char* kPosPrintersVariable = "EFT_OPOS_DEVICES";

// Adds or replaces the target of `device_name` (any letter case); an empty
// target removes it.
void MapPosPrinter(const std::string& device_name, const std::string& target);
// The target of `device_name`; empty when it has none.
std::string PosPrinterTarget(const std::string& device_name);

// Where a target leads: a device file, or a host and port.
struct PosPrinterAddress {
  std::string path;  // empty for a TCP printer port
  std::string host;
  uint16_t port = 0;
  bool operator==(const PosPrinterAddress&) const = default;
};
// "tcp:HOST:PORT" (port 1 to 65535) or the full path of a device file;
// anything else is refused with EINVAL and the reason.
Result<PosPrinterAddress> ParsePosPrinterTarget(std::string_view target);

class PosPrinterDevice {
 public:
  PosPrinterDevice() = default;
  ~PosPrinterDevice();
  PosPrinterDevice(const PosPrinterDevice&) = delete;
  PosPrinterDevice& operator=(const PosPrinterDevice&) = delete;

  // Takes the printer: ETIMEDOUT when another held the device file, or the
  // connection was not made, until the deadline; the open's or connect's
  // own error otherwise (ENOENT, ECONNREFUSED); EINVAL for a path that is
  // no character device; EBUSY when this object holds it already.
  Status Claim(const PosPrinterAddress& address, const Deadline& deadline);
  bool Claimed() const { return fd_ >= 0; }
  // Sends all of `data`, waiting for room until the deadline (ETIMEDOUT).
  Status Write(std::string_view data, const Deadline& deadline);
  // Lets the printer go; nothing when it is not claimed.
  void Release();

 private:
  int fd_ = -1;
  bool tcp_ = false;
};

}  // namespace platform
