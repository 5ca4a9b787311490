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

namespace platform {

// The error number reported when the peer closed the connection in an
// orderly way: a connection that can carry no more data is broken.
inline constexpr int kPeerClosedError = ECONNRESET;

// Creates an IPv4 TCP stream socket. Returns its descriptor, or -1 with errno.
int CreateTcpSocket();

// Converts dotted text (the forms inet_aton accepts) to an address.
bool ParseIPv4(const std::string& text, in_addr* out);

// Connects `fd` to address:port (port in host order), waiting at most until
// `deadline` (pumping events while it waits). Returns 0 when connected, else
// the error number: the connect's own (ECONNREFUSED at once for a refused
// connection) or ETIMEDOUT when the deadline passed. Every later operation
// of this layer says itself whether it waits.
int ConnectTcp(int fd, const in_addr& address, uint16_t port, const Deadline& deadline);

// Switches the descriptor between blocking and non-blocking mode. 0 or errno.
int SetBlocking(int fd, bool blocking);

// Number of bytes waiting to be read, or -1 with *error set (when given).
long BytesWaiting(int fd, int* error);

// Receives at most `max` bytes of what is waiting, without blocking. Returns
// the count received (0 when nothing is waiting), or -1 when the connection
// is broken or the receive failed, with *error set (kPeerClosedError for an
// orderly close by the peer).
long ReceiveWaiting(int fd, char* buffer, size_t max, int* error);

// The longest a connected socket blocks in ReceiveWithin.
inline constexpr Millis kReceiveSlice{10};

// Receives at most `max` bytes, waiting at most `wait` of clock time for the
// first to arrive (without pumping events). Returns as ReceiveWaiting does.
// With the system clock, a wait of one slice and the read are one receive.
long ReceiveWithin(int fd, char* buffer, size_t max, Millis wait, int* error);

// Waits at most `timeout` of clock time for `fd` to become readable, without
// pumping events. Returns > 0 when readable (or in error), 0 on time-out.
int WaitReadable(int fd, Millis timeout);

// Sends the whole buffer, waiting for room until `deadline`. Returns 0 when
// every byte went, else the error number (ETIMEDOUT when the deadline passed
// first). Never raises SIGPIPE.
int SendAll(int fd, const char* data, size_t size, const Deadline& deadline);

// Shuts the connection down both ways and releases the descriptor. Returns 0
// or the close's error number; the descriptor is released either way.
int CloseTcpSocket(int fd);

// True for the errors that mean the connection can no longer carry data:
// network down or unreachable, reset, aborted, closed by the peer.
bool IsBrokenConnectionError(int error);

// Resolves a host name to its first IPv4 address in dotted form. An empty
// name stands for this machine. Returns true on success.
bool ResolveIPv4(const std::string& host, std::string* dotted);

}  // namespace platform
