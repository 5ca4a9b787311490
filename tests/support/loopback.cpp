/*
 * Binds a TCP socket to the loopback address at port 0 so the system picks a port, then reads the
 * chosen port back. It keeps one accepted peer at a time: Accept replaces any earlier peer, and
 * ReadToEnd, Write and ClosePeer act on the current one. The destructor closes both the peer and
 * the listening socket.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testsupport {

LoopbackListener::LoopbackListener(int backlog) : LoopbackListener(kListening, backlog) {}

LoopbackListener::LoopbackListener(Mode mode, int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Any failing step closes the socket and throws. A refusing listener skips listen, so
  // connections to its port are refused.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (mode == kListening && ::listen(fd_, backlog) != 0) ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("no loopback port for a test listener");
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  ClosePeer();
  ::close(fd_);
}

int LoopbackListener::Accept(platform::Millis timeout) {
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    // A signal restarts the poll with the whole timeout again.
    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0) return -1;
  // An earlier peer is closed only once a new one has been accepted.
  ClosePeer();
  peer_ = accepted;
  return peer_;
}

std::optional<std::string> LoopbackListener::ReadToEnd(platform::Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  char buffer[4096];
  for (;;) {
    // Rounded up, so 0.4 ms left still polls for 1 ms rather than giving up early.
    const auto left =
        std::chrono::ceil<platform::Millis>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{peer_, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::read(peer_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // Zero bytes means the peer closed its side, and the bytes gathered so far are the answer.
    if (n == 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

bool LoopbackListener::Write(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer yield an error instead of raising SIGPIPE.
    const ssize_t sent = ::send(peer_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void LoopbackListener::ClosePeer() {
  if (peer_ >= 0) ::close(peer_);
  peer_ = -1;
}

}  // namespace testsupport
