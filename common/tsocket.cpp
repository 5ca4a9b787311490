/*
 * Implements a TCP client over the platform socket layer in which each public call returns 0 on
 * success and 1 on failure (a timed read also returns -1), and keeps only the last failure in
 * error_code_ and error_message_. Every public method except IsIPAddress runs its work inside
 * Guarded, which turns any exception into the unexpected failure with a text naming the method.
 * Failure numbers come from CodeOf, using the column of the user chosen at construction. Read and
 * ReadnBytes share ReadWaiting, and OpenSocketTo resolves a host name with GetIPAddress before
 * calling OpenSocket.
 */
#include "common/tsocket.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "common/failure.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/socket.h"

namespace common {
namespace {

// A send that cannot hand its bytes to the network within this time fails.
constexpr platform::Millis kSendTimeout{60000};
// A blocking connect is followed by this pause.
constexpr platform::Millis kBlockingConnectPause{50};
// Read takes every byte waiting, however many.
constexpr int32_t kAllWaiting = INT32_MIN;

// The !(seconds > 0) test also catches NaN, so zero, negative and NaN all give 0 ms. Large values
// are capped at 1e12 ms so llround cannot overflow; for example 2.4 s gives 2400 ms.
platform::Millis SecondsToMillis(double seconds) {
  if (!(seconds > 0)) return platform::Millis(0);
  const double ms = std::min(seconds * 1000.0, 1e12);
  return platform::Millis(static_cast<int64_t>(std::llround(ms)));
}

// A piece reads as a number: surrounding blanks, an optional sign, digits
// with at most one decimal point, at least one digit.
bool IsNumericPiece(const std::string& text) {
  // Blanks are trimmed from both ends first, so " 1 " passes; the second loop stops at i, so an
  // all-blank piece leaves i == end and fails for having no digit.
  size_t i = 0, end = text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  // Only one sign is taken, so "+-1" fails on the second sign inside the loop.
  if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone "." or "+" has no digit and fails, while "1." and ".5" pass.
  return digit;
}

}  // namespace

// The rows follow the order of the Failure enum and are indexed by its value, so a new Failure
// needs a row at the same position.
int32_t TSocket::CodeOf(Failure failure, Codes codes) {
  struct Row {
    int32_t payment_client, download_client;
  };
  static constexpr Row kRows[] = {
      {30000, 1000000}, {30008, 1000001}, {30009, 1000002}, {30010, 1000003}, {30011, 1000004},
      {30012, 1000005}, {30013, 1000006}, {30015, 1000008}, {30074, 1000009},
  };
  // For example kBadPort has value 3, which gives 30010 for the payment client and 1000003 for the
  // download client, as the tests expect.
  const Row& row = kRows[static_cast<int>(failure)];
  return codes == Codes::kPaymentClient ? row.payment_client : row.download_client;
}

void TSocket::SetError(Failure failure, std::string text) {
  error_code_ = CodeOf(failure, codes_);
  error_message_ = std::move(text);
}

// The socket layer's numeric error code is put into the format's {} placeholder.
void TSocket::SetSocketError(Failure failure, const char* format, int error) {
  // The socket layer's error text is empty on every platform we support.
  SetError(failure, platform::FormatText(format, error));
}

// catch (...) also takes exceptions not derived from std::exception. The recorded text, built by
// FailureText, begins with "TSocket.<method>() Failed - ", as the tests check.
template <typename Body>
int32_t TSocket::Guarded(const char* method, int32_t failure_result, Body&& body) {
  try {
    return body();
  } catch (...) {
    SetError(Failure::kUnexpected, FailureText(kClassName, method, CurrentExceptionDescription()));
    return failure_result;
  }
}

// local_address and start_sockets are ignored.
int32_t TSocket::OpenSocket(const std::string& /*local_address*/, const std::string& remote_address,
                            int32_t remote_port, double connect_timeout, int32_t& socket,
                            bool blocking, bool /*start_sockets*/) {
  // POSIX sockets need no start, so the start failure cannot arise here.
  return Guarded("OpenSocket", 1, [&]() -> int32_t {
    const platform::Result<int> created = platform::CreateTcpSocket();
    // A creation error becomes -1, so the single test below covers both a failed result and a bad
    // descriptor.
    const int fd = created.value_or(-1);
    socket = fd;
    // A descriptor of 0 is also refused, and it is closed first; a negative one has nothing to
    // close.
    if (fd <= 0) {
      if (fd == 0) platform::CloseTcpSocket(fd);
      socket = -1;
      SetError(Failure::kCreate, kCreateFailedText);
      return 1;
    }
    // Every failure after creation goes through this, so the caller never keeps the number of a
    // closed socket.
    auto fail = [&](Failure failure, std::string text) {
      platform::CloseTcpSocket(fd);
      socket = -1;
      SetError(failure, std::move(text));
      return 1;
    };
    // The port is cut to 16 bits, so 65536 becomes 0 and fails like 0 itself, while 65537 becomes
    // 1.
    const auto port = static_cast<uint16_t>(remote_port);
    if (port == 0) return fail(Failure::kBadPort, kBadPortText);

    // The status starts as EINVAL, so a text that is not dotted IPv4 skips the connect and fails
    // as a connect failure carrying EINVAL's code.
    platform::Status status = platform::Status::PosixError(remote_address, EINVAL);
    in_addr address{};
    if (platform::ParseIPv4(remote_address, &address)) {
      // The time-out counts in whole seconds.
      const double seconds = std::nearbyint(std::max(connect_timeout, 0.0));
      status =
          platform::ConnectTcp(fd, address, port, platform::Deadline::In(SecondsToMillis(seconds)));
    }
    // Blocking mode is switched on only after a successful connect, but the pause runs even after
    // a failure.
    if (blocking) {
      if (status.ok()) status = platform::SetBlocking(fd, true);
      platform::PumpFor(kBlockingConnectPause);
    }
    if (status.ok()) return 0;
    return fail(Failure::kConnect, platform::FormatText(kConnectFailedFormat, status.code()));
  });
}

int32_t TSocket::OpenSocketTo(const std::string& remote, int32_t remote_port,
                              double connect_timeout, int32_t& socket, bool blocking) {
  // A name is resolved only when the text is not dotted. A resolution failure has already been
  // recorded by GetIPAddress and leaves socket untouched.
  std::string address = remote;
  if (!IsIPAddress(remote) && GetIPAddress(remote, address) != 0) return 1;
  return OpenSocket("", address, remote_port, connect_timeout, socket, blocking, true);
}

int32_t TSocket::CloseSocket(int32_t socket) {
  return Guarded("CloseSocket", 1, [&]() -> int32_t {
    // Closing a number that has already been released fails here, which the tests report as 30012.
    if (!platform::CloseTcpSocket(socket).ok()) {
      SetError(Failure::kClose, kCloseFailedText);
      return 1;
    }
    return 0;
  });
}

int32_t TSocket::ReadNumBytesTimed(std::string& received, double timeout, int32_t wanted,
                                   int32_t socket) {
  return Guarded("ReadNumBytesTimed", 1, [&]() -> int32_t {
    // received is cleared before the wanted check, so even a refused call leaves it empty.
    received.clear();
    // The thrown failure is caught by Guarded and reported as kUnexpected with result 1.
    if (wanted < 1) throw RuntimeFailure(kRuntimeInvalidCall);
    const auto deadline = platform::Deadline::In(SecondsToMillis(timeout));
    // Each receive asks only for the missing count, so bytes beyond wanted stay queued on the
    // socket.
    std::vector<char> buffer(static_cast<size_t>(wanted));
    // A time-out of 0 still polls once.
    do {
      const size_t lacking = static_cast<size_t>(wanted) - received.size();
      const platform::Result<size_t> got = platform::ReceiveWaiting(socket, buffer.data(), lacking);
      // A partial receive is appended and kept. This is how the -1 result still carries what
      // arrived.
      if (got.ok()) received.append(buffer.data(), *got);
      if (received.size() == static_cast<size_t>(wanted)) {
        platform::DoEvents();
        return 0;
      }
      // Only a broken connection ends the loop early; any other error falls through to the wait
      // and is retried until the deadline.
      if (!got.ok() && platform::IsBrokenConnectionError(got.status().code())) {
        // No more bytes can follow on a broken connection.
        SetSocketError(Failure::kReadNum, kReadNumFailedFormat, got.status().code());
        return 1;
      }
      // The wait is bounded by the remaining time, clamped at 0, and by kPumpSlice, so the loop
      // checks the deadline at least once per slice.
      if (!got.ok() || *got == 0)
        platform::WaitForFd(
            socket, POLLIN,
            platform::Deadline::In(std::min(std::max(deadline.Remaining(), platform::Millis(0)),
                                            platform::kPumpSlice)));
    } while (!deadline.Expired());
    // The deadline has passed, and received keeps whatever arrived.
    return -1;
  });
}

// largest equal to kAllWaiting means no limit. Any other value below 1 is treated as a request for
// nothing.
int32_t TSocket::ReadWaiting(std::string& received, int32_t largest, int32_t& count, int32_t socket,
                             bool other_error_fails) {
  received.clear();
  count = 0;
  const bool limited = largest != kAllWaiting;
  if (limited && largest < 1) {
    // Nothing is taken: with bytes waiting the request itself is at fault.
    if (platform::WaitReadable(socket, platform::kReceiveSlice) > 0 &&
        platform::BytesWaiting(socket).value_or(0) > 0)
      throw RuntimeFailure(kRuntimeInvalidCall);
    return 0;
  }
  char chunk[16384];
  // Nothing waiting: wait a little for the first byte rather than sleep;
  // the wait ends as soon as something arrives.
  platform::Millis wait = platform::kReceiveSlice;
  for (;;) {
    size_t want = sizeof chunk;
    // For a limited read the chunk is cut to the bytes still allowed; for example largest 1 asks
    // for exactly 1 byte.
    if (limited) want = std::min(want, static_cast<size_t>(largest) - received.size());
    const platform::Result<size_t> got = platform::ReceiveWithin(socket, chunk, want, wait);
    wait = platform::Millis(0);
    if (got.ok() && *got > 0) {
      received.append(chunk, *got);
      // A chunk shorter than asked means the queue is drained. For example 5 bytes waiting against
      // a 16384-byte request gives 5, and the loop stops.
      if (*got < want || (limited && received.size() == static_cast<size_t>(largest))) break;
      continue;
    }
    // What did arrive is delivered now; a failure after it shows on the next read.
    if (got.ok() || !received.empty()) break;
    // A peer's orderly close shows up here as platform::kPeerClosedError, as the tests check.
    if (platform::IsBrokenConnectionError(got.status().code())) {
      SetSocketError(Failure::kRead, kReadFailedFormat, got.status().code());
      return 1;
    }
    // Other errors record no failure text: Read reports 1, and ReadnBytes reports 0 with nothing
    // read.
    return other_error_fails ? 1 : 0;
  }
  // count is set only on this path; every early return leaves it at 0.
  count = static_cast<int32_t>(received.size());
  return 0;
}

int32_t TSocket::Read(std::string& received, int32_t& count, int32_t socket) {
  return Guarded("Read", 1,
                 [&] { return ReadWaiting(received, kAllWaiting, count, socket, true); });
}

int32_t TSocket::ReadnBytes(std::string& received, int32_t largest, int32_t& count,
                            int32_t socket) {
  return Guarded("ReadnBytes", 1,
                 [&] { return ReadWaiting(received, largest, count, socket, false); });
}

int32_t TSocket::Send(const std::string& text, int32_t socket) {
  return Guarded("Send", 1, [&]() -> int32_t {
    // An empty text sets error code 0 directly instead of a code from CodeOf.
    if (text.empty()) {
      error_code_ = 0;
      error_message_ = kSendFailedText;
      return 1;
    }
    // SendAll must hand over all bytes within kSendTimeout (60 s); any failure, including a gone
    // peer, sets code -1.
    if (!platform::SendAll(socket, text.data(), text.size(), platform::Deadline::In(kSendTimeout))
             .ok()) {
      error_code_ = -1;
      error_message_ = kSendFailedText;
      return 1;
    }
    return 0;
  });
}

bool TSocket::IsIPAddress(const std::string& text) {
  try {
    size_t start = 0;
    for (int piece = 0; piece < 3; ++piece) {
      const size_t dot = text.find('.', start);
      if (dot == std::string::npos) return false;
      if (!IsNumericPiece(text.substr(start, dot - start))) return false;
      start = dot + 1;
    }
    return IsNumericPiece(text.substr(start));
  } catch (...) {
    return false;
  }
}

int32_t TSocket::GetIPAddress(const std::string& host_name, std::string& address) {
  return Guarded("GetIPAddress", 1, [&]() -> int32_t {
    // address is cleared first, so a failed resolution leaves it empty even if it held an address
    // before.
    address.clear();
    platform::Result<std::string> resolved = platform::ResolveIPv4(host_name);
    if (!resolved.ok()) {
      SetError(Failure::kResolve, platform::FormatText(kResolveFailedFormat, host_name));
      return 1;
    }
    address = std::move(resolved).value();
    return 0;
  });
}

}  // namespace common
