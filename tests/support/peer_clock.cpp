#include "tests/support/peer_clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

namespace testsupport {

PeerClock::PeerClock() : previous_(&platform::GetClock()) {
  SetWall(previous_->WallNow());
  platform::SetClock(this);
}

PeerClock::~PeerClock() {
  platform::SetClock(previous_ == this ? nullptr : previous_);
}

int PeerClock::Poll(pollfd* fds, nfds_t count, platform::Millis timeout) {
  int n = ::poll(fds, count, 0);
  const uint16_t port = count > 0 ? PeerPort(fds[0].fd) : 0;
  if (n == 0 && count > 0 && silent.count(port) == 0) {
    n = ::poll(fds, count, 5000);
    // A peer that owes a packet and stays quiet that long will not send
    // it: the waits end soon instead of slice by slice.
    if (n == 0) Advance(std::chrono::minutes(1));
  }
  if (n == 0) Advance(timeout);
  if (n > 0 && (fds[0].revents & POLLIN) != 0) {
    if (auto it = cost.find(port); it != cost.end()) Advance(it->second);
  }
  return n;
}

uint16_t PeerClock::PeerPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace testsupport
