// The TCP link's plain reader on an arbitrary byte stream from the switch:
// the stream is sent over a loopback connection that the peer then closes,
// and the link reads packets until it reports that nothing more came.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/connection_info.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/socket_comms.h"

namespace {

// A loopback listener for the whole run.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fuzz::Expect(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::listen(fd_, 4) == 0,
                 "a loopback listener starts");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int32_t port() const { return port_; }
  int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  int32_t port_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  // Larger streams would fill the socket's buffers before the link reads.
  if (size > 65536) return 0;

  auto info = std::make_shared<common::TConnectionInfo>();
  info->strIPAddress1 = "127.0.0.1";
  info->lIPPortNo1 = listener.port();
  info->lConnectionAttempts = 1;
  info->lConnectTimeout = 5;
  qvclient::TQVClientSocketComms link;
  fuzz::Expect(link.Connect(info, false, 0) == 0, "the link connects");
  const int peer = listener.Accept();
  fuzz::Expect(peer >= 0, "the peer accepts");
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
    fuzz::Expect(n > 0, "the peer sends the stream");
    sent += static_cast<size_t>(n);
  }
  ::shutdown(peer, SHUT_WR);

  // Every read takes at least one byte, or ends the loop.
  std::string header, payload;
  for (size_t reads = 0; reads <= size; ++reads)
    if (link.ReadPacket(5, header, payload, false, false, true) != 0) break;
  link.Disconnect();
  ::close(peer);
  return 0;
}
