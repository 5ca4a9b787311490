// The sockets layer: POSIX TCP client sockets over IPv4.
//
// Every wait is bounded by a Deadline read through the injectable clock.
// A connect notices refusal at once, a send finishes the whole buffer or
// fails, and a read tells an orderly close by the peer from "nothing has
// arrived yet".
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// The error number reported when the peer closed the connection in an
// orderly way: a connection that can carry no more data is broken.
inline constexpr int kPeerClosedError = ECONNRESET;

// Creates an IPv4 TCP stream socket and returns its descriptor.
Result<int> CreateTcpSocket();

// Converts dotted text (the forms inet_aton accepts) to an address.
bool ParseIPv4(const std::string& text, in_addr* out);

// Connects `fd` to address:port (port in host order), waiting at most until
// `deadline` (pumping events while it waits). A failure carries the
// connect's own error (ECONNREFUSED at once for a refused connection) or
// ETIMEDOUT when the deadline passed. Every later operation of this layer
// says itself whether it waits.
Status ConnectTcp(int fd, const in_addr& address, uint16_t port, const Deadline& deadline);

// A TCP socket bound to address:port (port in host order, 0: any free one)
// with SO_REUSEADDR, listening with `backlog`, non-blocking; the failing
// call's error.
Result<int> ListenTcp(const in_addr& address, uint16_t port, int backlog);

// The port (host order) a bound socket has.
Result<uint16_t> LocalPort(int fd);

// Waits until `deadline` of clock time (without pumping events) for a
// connection on `listener` and takes it: the new descriptor (non-blocking), the peer's
// address in `peer` when given. ETIMEDOUT when none came in time; the
// accept's own error otherwise (EINVAL once the listener was shut down,
// which also ends a wait under way).
Result<int> AcceptTcp(int listener, const Deadline& deadline, sockaddr_in* peer = nullptr);

// Switches the descriptor between blocking and non-blocking mode.
Status SetBlocking(int fd, bool blocking);

// Number of bytes waiting to be read.
Result<size_t> BytesWaiting(int fd);

// Receives at most `max` bytes of what is waiting, without blocking, and
// returns the count received (0 when nothing is waiting). A failure means
// the connection is broken or the receive failed (kPeerClosedError for an
// orderly close by the peer).
Result<size_t> ReceiveWaiting(int fd, char* buffer, size_t max);

// The longest a connected socket blocks in ReceiveWithin.
inline constexpr Millis kReceiveSlice{10};

// Receives at most `max` bytes, waiting at most `wait` of clock time for the
// first to arrive (without pumping events). Returns as ReceiveWaiting does.
// With the system clock, a wait of one slice and the read are one receive.
Result<size_t> ReceiveWithin(int fd, char* buffer, size_t max, Millis wait);

// Waits at most `timeout` of clock time for `fd` to become readable, without
// pumping events. Returns > 0 when readable (or in error), 0 on time-out.
int WaitReadable(int fd, Millis timeout);

// Sends the whole buffer, waiting for room until `deadline`; fails with
// ETIMEDOUT when the deadline passed before every byte went. Never raises
// SIGPIPE.
Status SendAll(int fd, const char* data, size_t size, const Deadline& deadline);

// Shuts the connection down both ways and releases the descriptor; a failure
// is the close's. The descriptor is released either way.
Status CloseTcpSocket(int fd);

// True for the errors that mean the connection can no longer carry data:
// network down or unreachable, reset, aborted, closed by the peer.
bool IsBrokenConnectionError(int error);

// Resolves a host name to its first IPv4 address in dotted form. An empty
// name stands for this machine. A name that does not resolve fails with
// ENOENT (or the system's error), the resolver's reason in the text.
Result<std::string> ResolveIPv4(const std::string& host);

}  // namespace platform
