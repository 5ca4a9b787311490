// Whether the payment client is working offline: forced offline at start,
// or the switch unreachable with offline processing enabled. The connection
// controller answers it; the packet header asks it when it chooses the
// protocol version of a packet.
#pragma once

namespace qvclient {

class OfflineMode {
 public:
  virtual ~OfflineMode() = default;
  virtual bool InOfflineMode() const = 0;
};

}  // namespace qvclient
