// A TCP listener on 127.0.0.1 at a port the system picks, for client code
// under test to reach. The test peers in simulators/ keep their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace testsupport {

class LoopbackListener {
 public:
  enum Mode {
    kListening,
    // Bound but never listening: every connection is refused at once.
    kRefusing,
  };

  // A listener with `backlog` (0 fills after one waiting handshake), or a
  // refusing port. Throws std::runtime_error when no port can be had.
  explicit LoopbackListener(int backlog = 8);
  explicit LoopbackListener(Mode mode, int backlog = 8);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // Waits at most `timeout` (real time) for the next connection. Returns
  // its descriptor, also kept as peer() and closed with the listener, or
  // -1 when none came.
  int Accept(platform::Millis timeout = platform::Millis(5000));
  int peer() const { return peer_; }
  // Reads the peer until it closes its side, waiting at most `timeout`
  // (real time) in all. Its bytes; nothing when it did not close in time
  // or the read failed.
  std::optional<std::string> ReadToEnd(platform::Millis timeout = platform::Millis(5000));
  // Writes all of `data` to the peer; false when it could not.
  bool Write(std::string_view data);
  // Closes the accepted connection (the client sees an orderly close).
  void ClosePeer();

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
