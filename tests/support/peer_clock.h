// A fake clock for exchanges with peers on other threads (a simulated
// switch or PIN pad). A poll that finds nothing waits (boundedly, in real
// time) for the peer's packet, except on a connection to a silent peer,
// where the fake time moves on at once; each packet from a slow peer moves
// the fake time on by its cost. Timers that follow the injectable clock
// (the windows' timers) so tick inside requests on fake time.
#pragma once

#include <poll.h>

#include <cstdint>
#include <map>
#include <set>

#include "platform/clock.h"

namespace testsupport {

class PeerClock final : public platform::FakeClock {
 public:
  // Installs itself as the process's clock, starting at the wall time now.
  PeerClock();
  ~PeerClock() override;
  PeerClock(const PeerClock&) = delete;
  PeerClock& operator=(const PeerClock&) = delete;

  int Poll(pollfd* fds, nfds_t count, platform::Millis timeout) override;

  // Set before the exchanges start: the peers (by port) that never answer,
  // and what each packet from a peer costs.
  std::set<uint16_t> silent;
  std::map<uint16_t, platform::Millis> cost;

 private:
  static uint16_t PeerPort(int fd);

  platform::Clock* previous_;
};

}  // namespace testsupport
