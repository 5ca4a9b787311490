/*
 * Provides IPv4 TCP helpers over POSIX sockets: create, listen, accept and connect with deadlines,
 * receive and send, close, classify errors, and resolve host names. Waits in this file poll
 * through GetClock(), so a fake clock can drive them; ReceiveWithin's fast path depends on real
 * time and runs only under SystemClock. ConnectTcp leaves a socket blocking with a receive
 * time-out of kReceiveSlice, which that fast path relies on. Failures come back as a Status naming
 * the failing call.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/event_pump.h"

namespace platform {

Result<int> CreateTcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return Status::PosixError("socket", errno);
  return fd;
}

bool ParseIPv4(const std::string& text, in_addr* out) {
  // Empty text is refused explicitly. inet_aton returns 0 for text it cannot parse.
  return !text.empty() && ::inet_aton(text.c_str(), out) != 0;
}

Result<int> ListenTcp(const in_addr& address, uint16_t port, int backlog) {
  Result<int> fd = CreateTcpSocket();
  if (!fd.ok()) return fd;
  const int one = 1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = address;
  at.sin_port = htons(port);
  const char* failed = nullptr;
  // SO_REUSEADDR lets a restarted listener bind a port still held by connections in TIME_WAIT.
  if (::setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
    failed = "setsockopt SO_REUSEADDR";
  else if (::bind(*fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) < 0)
    failed = "bind";
  else if (::listen(*fd, backlog) < 0)
    failed = "listen";
  else if (::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL, 0) | O_NONBLOCK) < 0)
    failed = "fcntl F_SETFL";
  if (failed == nullptr) return fd;
  // errno is saved before close, which may change it.
  const int error = errno;
  ::close(*fd);
  return Status::PosixError(failed, error);
}

Result<uint16_t> LocalPort(int fd) {
  sockaddr_in at{};
  socklen_t size = sizeof at;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) < 0)
    return Status::PosixError("getsockname", errno);
  // Gives the port the kernel chose after a bind to port 0.
  return static_cast<uint16_t>(ntohs(at.sin_port));
}

Result<int> AcceptTcp(int listener, const Deadline& deadline, sockaddr_in* peer) {
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // Accepted sockets are made close-on-exec and non-blocking in the same call.
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &size,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      if (peer != nullptr) *peer = from;
      return fd;
    }
    // ECONNABORTED means a queued connection was aborted before it was taken, so the next one is
    // tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::PosixError("accept", errno);
    // The deadline is checked only after accept finds nothing, so a connection already waiting is
    // taken even after expiry.
    if (deadline.Expired()) return Status::PosixError("accept", ETIMEDOUT);
    pollfd p{listener, POLLIN, 0};
    // Apart from failures, the poll result is not used; the next accept tells.
    if (GetClock().Poll(&p, 1, deadline.Remaining()) < 0 && errno != EINTR)
      return Status::PosixError("poll", errno);
  }
}

Status SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return Status::PosixError("fcntl F_GETFL", errno);
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  // The second fcntl is skipped when the flag is already as wanted.
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0)
    return Status::PosixError("fcntl F_SETFL", errno);
  return Status::OK();
}

namespace {

constexpr const char* kPeerClosedContext = "receive: the peer closed the connection";

// A connected socket blocks in a receive for one slice at most (see
// ReceiveWithin); every other call of this layer says that it does not wait.
void PrepareConnected(int fd) {
  // tv_usec is the slice in milliseconds times 1000, in microseconds.
  const timeval slice{0, static_cast<suseconds_t>(kReceiveSlice.count() * 1000)};
  // A socket is made blocking only when its receive time-out is in place, so PrepareConnected
  // never leaves a socket blocking without one.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0) SetBlocking(fd, true);
}

}  // namespace

Status ConnectTcp(int fd, const in_addr& address, uint16_t port, const Deadline& deadline) {
  // Non-blocking, so connect returns EINPROGRESS and the wait can honour the deadline.
  if (Status s = SetBlocking(fd, false); !s.ok()) return s;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr = address;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    PrepareConnected(fd);
    return Status::OK();
  }
  // After EINTR the connection attempt goes on in the background, so it is handled like
  // EINPROGRESS.
  if (errno != EINPROGRESS && errno != EINTR) return Status::PosixError("connect", errno);
  // Writable means the attempt has ended; the pending error tells how, so a
  // refused connection never counts as connected.
  const Result<short> revents = WaitForFd(fd, POLLOUT, deadline);
  if (!revents.ok()) return revents.status();
  // A zero result is taken as the deadline passing.
  if (*revents == 0) return Status::PosixError("connect", ETIMEDOUT);
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
    return Status::PosixError("getsockopt SO_ERROR", errno);
  if (err != 0) return Status::PosixError("connect", err);
  PrepareConnected(fd);
  return Status::OK();
}

Result<size_t> ReceiveWithin(int fd, char* buffer, size_t max, Millis wait) {
  // SO_RCVTIMEO counts real time, which a fake clock would not see, so the single-call path runs
  // only for one slice under SystemClock.
  if (wait == kReceiveSlice && dynamic_cast<SystemClock*>(&GetClock()) != nullptr) {
    // A connected socket blocks for at most one slice in a receive, so one
    // call waits and reads.
    const auto start = MonoClock::now();
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, max, 0);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) {
        // With max 0, recv returns 0 without the peer having closed.
        if (max == 0) return size_t{0};
        return Status::PosixError(kPeerClosedContext, kPeerClosedError);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::PosixError("recv", errno);
      // A socket that did not wait (not set up by ConnectTcp) waits here.
      const auto waited = std::chrono::duration_cast<Millis>(MonoClock::now() - start);
      // If recv itself waited at least half the slice, its socket time-out ran out with nothing
      // arriving, and 0 is returned. Otherwise the rest of the slice is waited in poll below.
      if (waited >= wait / 2) return size_t{0};
      wait -= waited;
      break;
    }
  }
  // An interrupted poll also gives 0 here, reported as no bytes.
  if (WaitReadable(fd, wait) == 0) return size_t{0};
  return ReceiveWaiting(fd, buffer, max);
}

Result<size_t> BytesWaiting(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) < 0) return Status::PosixError("ioctl FIONREAD", errno);
  // The count of bytes queued for reading.
  return static_cast<size_t>(count);
}

Result<size_t> ReceiveWaiting(int fd, char* buffer, size_t max) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, max, MSG_DONTWAIT);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      if (max == 0) return size_t{0};
      return Status::PosixError(kPeerClosedContext, kPeerClosedError);
    }
    if (errno == EINTR) continue;
    // Nothing queued returns 0 rather than a failure, unlike a closed peer, which gives
    // kPeerClosedError.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return Status::PosixError("recv", errno);
  }
}

int WaitReadable(int fd, Millis timeout) {
  pollfd p{fd, POLLIN, 0};
  const int n = GetClock().Poll(&p, 1, timeout);
  // An interrupted poll counts as nothing ready. Any other failure returns 1, so the caller goes
  // on to recv, which reports the socket's error.
  return n < 0 ? (errno == EINTR ? 0 : 1) : n;
}

Status SendAll(int fd, const char* data, size_t size, const Deadline& deadline) {
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    // MSG_DONTWAIT keeps each call from blocking.
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Status::PosixError("send", errno);
    if (deadline.Expired()) return Status::PosixError("send", ETIMEDOUT);
    pollfd p{fd, POLLOUT, 0};
    // Polls at most kPumpSlice at a time, so the deadline is checked again at least that often.
    if (GetClock().Poll(&p, 1, std::min(deadline.Remaining(), kPumpSlice)) < 0 && errno != EINTR)
      return Status::PosixError("poll", errno);
  }
  return Status::OK();
}

Status CloseTcpSocket(int fd) {
  // A connection the peer already reset cannot be shut down; it is closed all
  // the same.
  ::shutdown(fd, SHUT_RDWR);
  if (::close(fd) != 0) return Status::PosixError("close", errno);
  return Status::OK();
}

// Includes ETIMEDOUT, which the deadline failures in this file also return.
bool IsBrokenConnectionError(int error) {
  switch (error) {
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

Result<std::string> ResolveIPv4(const std::string& host) {
  std::string name = host;
  if (name.empty()) {
    char local[256] = {};
    // Zero-filled and one byte short of the buffer, so the name stays terminated even when
    // gethostname truncates it.
    if (::gethostname(local, sizeof local - 1) != 0)
      return Status::PosixError("gethostname", errno);
    name = local;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    if (found) ::freeaddrinfo(found);
    // EAI_SYSTEM means errno holds the cause. Other resolver failures become ENOENT, with
    // gai_strerror's text in the context.
    const int error = rc == EAI_SYSTEM ? errno : ENOENT;
    return Status::PosixError("resolve " + name + ": " + ::gai_strerror(rc), error);
  }
  // Only the first address returned is used.
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, dotted,
              sizeof dotted);
  ::freeaddrinfo(found);
  return std::string(dotted);
}

}  // namespace platform
