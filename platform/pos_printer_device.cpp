/*
 * Maps printer device names to targets, parses a target into a device path or a host and port, and
 * holds one claimed printer per PosPrinterDevice object. Claim uses the path when it is non-empty
 * and a TCP connection otherwise. It stores the descriptor in fd_ and records in tcp_ which kind
 * it is, so Write and Release can pick the socket helpers or plain write and close. Write needs a
 * successful Claim first, and Release returns the object to the unclaimed state with fd_ at -1.
 */
#include "platform/pos_printer_device.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/device_map.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/socket.h"

namespace platform {
namespace {

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr const char* kBadTargetFormat =
    "printer target \"{}\" is neither tcp:HOST:PORT nor the full path of a device";
constexpr const char* kNotDeviceFormat = "{} is not a character device";
constexpr const char* kClaimFormat = "claim {}";
constexpr const char* kAlreadyClaimed = "the printer is claimed already";
constexpr const char* kNotClaimed = "write to a printer that is not claimed";
constexpr const char* kWriteContext = "write to the printer";

// One map for the whole process, made on first use with the variable's name; MapPosPrinter and
// PosPrinterTarget both go through it.
DeviceMap& PosPrinters() {
  static DeviceMap map(kPosPrintersVariable);
  return map;
}

std::string TargetText(const PosPrinterAddress& address) {
  return address.path.empty() ? FormatText("{}:{}", address.host, address.port) : address.path;
}

// Opens the device file and takes its lock, trying again while another
// holds it, until the deadline.
Result<int> ClaimDeviceFile(const std::string& path, const Deadline& deadline) {
  const std::string context = FormatText(kClaimFormat, path);
  // O_NONBLOCK keeps later writes from blocking, since Write waits for room with WaitForFd
  // instead; O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::PosixError(context, errno);
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the one that will be written; a regular
  // file or folder is refused with EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return Status::PosixError(FormatText(kNotDeviceFormat, path), EINVAL);
  }
  // The lock's holder gives no sign when it lets go: ask at every pump. A
  // failure of the lock itself ends the wait.
  int error = 0;
  const bool done = PumpUntil(
      [&] {
        // EWOULDBLOCK means another holder and EINTR an interrupted call, and both keep the pump
        // asking; any other result, success included, stops the wait.
        error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        return error != EWOULDBLOCK && error != EINTR;
      },
      deadline);
  if (done && error == 0) return fd;
  ::close(fd);
  // done false means the deadline passed while the lock was held elsewhere, reported as ETIMEDOUT;
  // otherwise it is the flock error itself.
  return Status::PosixError(context, done ? error : ETIMEDOUT);
}

Result<int> ConnectPrinterPort(const PosPrinterAddress& address, const Deadline& deadline) {
  const std::string context = FormatText(kClaimFormat, TargetText(address));
  // The host is resolved to dotted text and then parsed into an in_addr; a failed resolve passes
  // through with its own status.
  const Result<std::string> dotted = ResolveIPv4(address.host);
  if (!dotted.ok()) return dotted.status();
  in_addr ip{};
  if (!ParseIPv4(*dotted, &ip)) return Status::PosixError(context, EINVAL);
  const Result<int> fd = CreateTcpSocket();
  if (!fd.ok()) return fd.status();
  // On a failed connect the socket is closed, and the connect's code is kept under the claim
  // context, e.g. ECONNREFUSED.
  if (const Status s = ConnectTcp(*fd, ip, address.port, deadline); !s.ok()) {
    CloseTcpSocket(*fd);
    return Status::PosixError(context, s.code());
  }
  return *fd;
}

}  // namespace

void MapPosPrinter(const std::string& device_name, const std::string& target) {
  PosPrinters().Set(device_name, target);
}

std::string PosPrinterTarget(const std::string& device_name) {
  return PosPrinters().Find(device_name);
}

Result<PosPrinterAddress> ParsePosPrinterTarget(std::string_view target) {
  const Status refused = Status::PosixError(FormatText(kBadTargetFormat, target), EINVAL);
  PosPrinterAddress address;
  if (target.substr(0, kTcpPrefix.size()) == kTcpPrefix) {
    const std::string_view rest = target.substr(kTcpPrefix.size());
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return refused;
    const std::string_view port = rest.substr(colon + 1);
    // At most five digits keeps stol within range, and the range check then refuses 0 and values
    // such as 65536 or 99999.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return refused;
    const long number = std::stol(std::string(port));
    if (number < 1 || number > 65535) return refused;
    address.host = std::string(rest.substr(0, colon));
    address.port = static_cast<uint16_t>(number);
    return address;
  }
  // Only an absolute path is taken; an embedded NUL would cut the path short once passed to open.
  if (target.empty() || target.front() != '/' || target.find('\0') != std::string_view::npos)
    return refused;
  address.path = std::string(target);
  return address;
}

PosPrinterDevice::~PosPrinterDevice() {
  Release();
}

Status PosPrinterDevice::Claim(const PosPrinterAddress& address, const Deadline& deadline) {
  // A second claim would overwrite the held descriptor in fd_, so it is refused with EBUSY.
  if (Claimed()) return Status::PosixError(kAlreadyClaimed, EBUSY);
  const bool tcp = address.path.empty();
  const Result<int> fd =
      tcp ? ConnectPrinterPort(address, deadline) : ClaimDeviceFile(address.path, deadline);
  if (!fd.ok()) return fd.status();
  // fd_ and tcp_ change only on success, so a failed claim leaves the object unclaimed.
  fd_ = *fd;
  tcp_ = tcp;
  return Status::OK();
}

Status PosPrinterDevice::Write(std::string_view data, const Deadline& deadline) {
  if (!Claimed()) return Status::PosixError(kNotClaimed, EBADF);
  // A socket goes through SendAll; the loop below handles partial writes and a full non-blocking
  // device buffer.
  if (tcp_) return SendAll(fd_, data.data(), data.size(), deadline);
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // A write that returns zero bytes falls through to the wait, like EAGAIN.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return Status::PosixError(kWriteContext, errno);
    const Result<short> ready = WaitForFd(fd_, POLLOUT, deadline);
    if (!ready.ok()) return ready.status();
    // No events before the deadline means the device never took more bytes.
    if (*ready == 0) return Status::PosixError(kWriteContext, ETIMEDOUT);
  }
  return Status::OK();
}

void PosPrinterDevice::Release() {
  if (fd_ < 0) return;
  if (tcp_)
    CloseTcpSocket(fd_);
  else
    ::close(fd_);
  // Resetting fd_ lets the destructor call Release again after an explicit Release without closing
  // twice.
  fd_ = -1;
}

}  // namespace platform
