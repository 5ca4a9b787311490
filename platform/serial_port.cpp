/*
 * Maps COM-style port names to Linux terminal devices and drives an open device through termios. A
 * name passes through MapKey, then the process-wide device map, then the /dev/ttyS fallback.
 * SerialPort::Open uses the resulting path, and ApplyLineSettings turns a SerialLineSettings into
 * a termios that GetTermios and SetTermios read and write whole. Read and Write loop over a
 * non-blocking descriptor, waiting in GetClock().Poll with time limits measured on GetClock(), so
 * a fake clock can drive them. PseudoTerminal builds a controller and device pair that a
 * SerialPort can open like a real port.
 */
#include "platform/serial_port.h"

#include "platform/device_map.h"
#include "platform/format.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// Given to the device map when it is first built in SerialDevices.
constexpr const char* kDeviceMapVariable = "EFT_SERIAL_DEVICES";
// In the source this literal is the four characters backslash, backslash, dot, backslash.
constexpr std::string_view kWin32DevicePrefix = "\\\\.\\";
constexpr const char* kDefaultDevicePrefix = "/dev/ttyS";

// Why a setting is refused.
constexpr const char* kBadSpeedFormat = "baud rate {} is not supported";
// Like kBadSpeedFormat above, {} takes the refused value: data_bits 4 gives "4 data bits are not
// supported".
constexpr const char* kBadDataBitsFormat = "{} data bits are not supported";
constexpr const char* kOneAndHalfStopBits = "one and a half stop bits are not supported";
constexpr const char* kDtrDsrFlow = "DTR/DSR flow control is not supported";
constexpr const char* kNotOpen = "the port is not open";

// ASCII-only upper-casing that does not depend on the locale, so "com4" and "COM4" give the same
// map key.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// "\\.\COM12" and "COM12" name the same port.
std::string MapKey(const std::string& port_name) {
  // "\\.\com2" loses its prefix and becomes "COM2", the same key that "COM2" and "com2" give.
  std::string_view name = port_name;
  if (name.substr(0, kWin32DevicePrefix.size()) == kWin32DevicePrefix)
    name.remove_prefix(kWin32DevicePrefix.size());
  return Upper(std::string(name));
}

// One map for the whole process, built on first use as a function-local static and shared by
// MapSerialDevice and SerialDevicePath.
DeviceMap& SerialDevices() {
  static DeviceMap map(kDeviceMapVariable);
  return map;
}

struct Speed {
  int32_t rate;
  speed_t code;
};
// Only rates with a termios speed constant are listed, so any other rate, such as 14400 or 0, is
// refused by ApplyLineSettings rather than rounded.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Milliseconds still to go until `until`, rounded up so a wait never ends early.
Millis Until(MonoClock::time_point until) {
  // Example: 1.2 ms left becomes 2 ms. An end already passed gives 0, which callers take as the
  // time-out.
  const auto left = until - GetClock().Now();
  if (left <= MonoClock::duration::zero()) return Millis(0);
  return std::chrono::ceil<Millis>(left);
}

}  // namespace

void MapSerialDevice(const std::string& port_name, const std::string& device) {
  SerialDevices().Set(MapKey(port_name), device);
}

std::string SerialDevicePath(const std::string& port_name) {
  // A map entry wins over the fallback, so "COM1" can be pointed at any device.
  const std::string key = MapKey(port_name);
  std::string device = SerialDevices().Find(key);
  if (!device.empty()) return device;
  // The fallback accepts only "COM" followed by one or more digits. "COM", "COMX", "LPT1" and
  // "COM1/../x" all give an empty path.
  if (key.size() < 4 || key.compare(0, 3, "COM") != 0) return {};
  if (!std::all_of(key.begin() + 3, key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  // At most five digits keeps strtol far from overflow.
  if (key.size() > 8) return {};  // no such port number
  const long number = std::strtol(key.c_str() + 3, nullptr, 10);
  // "COM0" has no device. COMn maps to ttyS(n-1), so "COM10" gives /dev/ttyS9.
  if (number < 1) return {};
  return kDefaultDevicePrefix + std::to_string(number - 1);
}

Status ApplyLineSettings(const SerialLineSettings& settings, termios& t) {
  // Linear search of the table by exact rate.
  const Speed* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                    [&](const Speed& s) { return s.rate == settings.baud_rate; });
  if (speed == std::end(kSpeeds))
    return Status::PosixError(FormatText(kBadSpeedFormat, settings.baud_rate), EINVAL);
  // Holds the CSn bits. CSIZE is cleared below before they are ORed in.
  tcflag_t size = 0;
  switch (settings.data_bits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return Status::PosixError(FormatText(kBadDataBitsFormat, settings.data_bits), EINVAL);
  }
  if (settings.stop_bits == SerialStopBits::kOneAndHalf)
    return Status::PosixError(kOneAndHalfStopBits, EINVAL);
  if (settings.flow == SerialFlow::kDtrDsr) return Status::PosixError(kDtrDsrFlow, EINVAL);

  // Every refusal happens above, so t is written only when all settings are accepted. The copy n
  // is built and then assigned whole at the end.
  termios n = t;
  // Raw bytes both ways: no line editing, echo, signals or translation.
  n.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK);
  n.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  n.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Every bit the settings choose is cleared first, so the switches below only OR bits in. Other
  // c_cflag bits, such as HUPCL, keep their old values.
  n.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CREAD enables the receiver. CLOCAL ignores the modem-status lines, so reads and writes do not
  // depend on carrier detect.
  n.c_cflag |= size | CREAD | CLOCAL;
  // With VMIN and VTIME at zero, read returns at once with whatever is there. Read does its own
  // timing with poll.
  n.c_cc[VMIN] = 0;
  n.c_cc[VTIME] = 0;
  switch (settings.parity) {
    case SerialParity::kNone:
      break;
    case SerialParity::kOdd:
      n.c_cflag |= PARENB | PARODD;
      break;
    case SerialParity::kEven:
      n.c_cflag |= PARENB;
      break;
    case SerialParity::kMark:
      // CMSPAR fixes the parity bit: with PARODD it is 1 (mark), and without it 0 (space).
      n.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case SerialParity::kSpace:
      n.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (settings.stop_bits == SerialStopBits::kTwo) n.c_cflag |= CSTOPB;
  switch (settings.flow) {
    case SerialFlow::kRtsCts:
      n.c_cflag |= CRTSCTS;
      break;
    case SerialFlow::kXonXoff:
      // Software flow control in both directions, using the configured start and stop characters.
      n.c_iflag |= IXON | IXOFF;
      n.c_cc[VSTART] = static_cast<cc_t>(settings.xon_char);
      n.c_cc[VSTOP] = static_cast<cc_t>(settings.xoff_char);
      break;
    default:
      break;
  }
  // Input and output run at the same speed.
  cfsetispeed(&n, speed->code);
  cfsetospeed(&n, speed->code);
  t = n;
  return Status::OK();
}

SerialPort::~SerialPort() {
  Close();
}

Status SerialPort::Open(const std::string& port_name) {
  // A second Open on the same object is refused rather than replacing the descriptor it holds.
  if (fd_ >= 0) return Status::PosixError("open " + port_name + ": already open", EBUSY);
  const std::string device = SerialDevicePath(port_name);
  if (device.empty()) return Status::PosixError("open " + port_name + ": no device", ENOENT);
  const std::string context = "open " + device;
  // O_NONBLOCK keeps open from waiting for carrier detect and is kept for Read and Write. O_NOCTTY
  // keeps the device from becoming the process's controlling terminal.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::PosixError(context, errno);
  Status status;
  if (!::isatty(fd)) {
    status = Status::PosixError(context, ENOTTY);
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    status = Status::PosixError(context, errno == EWOULDBLOCK ? EBUSY : errno);
  } else if (::ioctl(fd, TIOCEXCL) != 0) {
    status = Status::PosixError(context, errno);
  }
  // Any failure after open closes the descriptor, so fd_ stays -1.
  if (!status.ok()) {
    ::close(fd);
    return status;
  }
  fd_ = fd;
  return Status::OK();
}

Status SerialPort::Close() {
  if (fd_ < 0) return Status::PosixError(kNotOpen, EBADF);
  ::ioctl(fd_, TIOCNXCL);
  // errno is captured at once, before anything else can change it.
  const int result = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (result != 0) return Status::PosixError("close", result);
  return Status::OK();
}

Status SerialPort::GetTermios(termios& t) const {
  if (fd_ < 0) return Status::PosixError(kNotOpen, EBADF);
  if (::tcgetattr(fd_, &t) != 0) return Status::PosixError("tcgetattr", errno);
  return Status::OK();
}

Status SerialPort::SetTermios(const termios& t) {
  if (fd_ < 0) return Status::PosixError(kNotOpen, EBADF);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Status::PosixError("tcsetattr", errno);
  return Status::OK();
}

Status SerialPort::Read(std::string& out, size_t wanted, Millis total, Millis interval) {
  out.clear();
  if (fd_ < 0) return Status::PosixError(kNotOpen, EBADF);
  const MonoClock::time_point end = GetClock().Now() + total;
  // There is no gap deadline until the first byte arrives, so before that only `total` limits the
  // wait.
  MonoClock::time_point gap_end = MonoClock::time_point::max();
  while (out.size() < wanted) {
    char buffer[512];
    // Never asks for more than is still wanted, so out never grows past wanted.
    const ssize_t n = ::read(fd_, buffer, std::min(wanted - out.size(), sizeof buffer));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      // Each chunk restarts the gap window. With interval zero, gap_end stays at max.
      if (interval > Millis(0)) gap_end = GetClock().Now() + interval;
      continue;
    }
    // EINTR retries at once. A zero return or EAGAIN means nothing is there yet, and the loop
    // falls through to wait.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Status::PosixError("read", errno);
    // Waits for whichever end comes first. Example: wanted 5, total 5000 ms, interval 10 ms and
    // "c" already read: poll waits 10 ms, the time left is then 0, and Read returns ok with "c".
    const Millis left = Until(std::min(end, gap_end));
    if (left <= Millis(0)) break;
    pollfd p{fd_, POLLIN, 0};
    // An interrupted poll loops back to read again. The poll count itself is not needed, since the
    // next read tells.
    if (GetClock().Poll(&p, 1, left) < 0 && errno != EINTR)
      return Status::PosixError("poll", errno);
    // POLLNVAL means fd_ is not an open descriptor.
    if (p.revents & POLLNVAL) return Status::PosixError("poll", EBADF);
  }
  return Status::OK();
}

Status SerialPort::Write(const std::string& data, Millis total, size_t& written) {
  written = 0;
  if (fd_ < 0) return Status::PosixError(kNotOpen, EBADF);
  const MonoClock::time_point end = GetClock().Now() + total;
  while (written < data.size()) {
    // A short write advances `written`, and the loop sends the rest.
    const ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Status::PosixError("write", errno);
    // Writes have only the total deadline. When it passes, Write returns ok with `written` short.
    const Millis left = Until(end);
    if (left <= Millis(0)) break;
    pollfd p{fd_, POLLOUT, 0};
    if (GetClock().Poll(&p, 1, left) < 0 && errno != EINTR)
      return Status::PosixError("poll", errno);
    if (p.revents & POLLNVAL) return Status::PosixError("poll", EBADF);
  }
  return Status::OK();
}

void SerialPort::DiscardInput() {
  // Does nothing when the port is closed.
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::DiscardOutput() {
  if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
}

PseudoTerminal::~PseudoTerminal() {
  Close();
}

Status PseudoTerminal::Open() {
  // Releases any earlier pair first, so Open can be called again on the same object.
  Close();
  controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (controller_ < 0) return Status::PosixError("posix_openpt", errno);
  char name[128];
  Status status;
  // grantpt and unlockpt must come before the device end can be opened, and ptsname_r gives its
  // path. A failure in any of them is reported with its errno.
  if (::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0 ||
      ::ptsname_r(controller_, name, sizeof name) != 0) {
    status = Status::PosixError("pseudo-terminal device", errno);
  } else {
    device_ = name;
    // Raw mode set through this hold belongs to the device end itself, so a SerialPort that opens
    // the path later finds it already raw.
    hold_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (hold_ < 0 || ::tcgetattr(hold_, &t) != 0) {
      status = Status::PosixError("open " + device_, errno);
    } else {
      ::cfmakeraw(&t);
      if (::tcsetattr(hold_, TCSANOW, &t) != 0) status = Status::PosixError("tcsetattr", errno);
    }
  }
  // On failure both descriptors and the device name are dropped.
  if (!status.ok()) Close();
  return status;
}

void PseudoTerminal::Close() {
  // Each descriptor is closed only if held, so Close can run again, as the destructor does, with
  // no effect beyond clearing.
  if (hold_ >= 0) ::close(hold_);
  if (controller_ >= 0) ::close(controller_);
  hold_ = controller_ = -1;
  device_.clear();
}

}  // namespace platform
