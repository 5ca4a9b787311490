// The print port's connection reader on any byte stream a sender writes
// and then closes: every chunk of at most 10000 bytes reaches the till cut
// at its first NUL, in order, and the peer's close ends the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/scoped_fd.h"
#include "till_bridge/print_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Larger streams would not fit the socket's buffer before the reader reads.
  if (size > 65536) return 0;
  int pair[2];
  fuzz::Expect(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0,
               "a socket pair");
  const platform::ScopedFd server(pair[0]), sender(pair[1]);
  const int buffer = 4 * 65536;
  ::setsockopt(sender.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(server.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  const std::string_view stream = fuzz::AsText(data, size);
  size_t sent = 0;
  while (sent < stream.size()) {
    const ssize_t n =
        ::send(sender.get(), stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    fuzz::Expect(n > 0, "the stream fits the socket");
    sent += static_cast<size_t>(n);
  }
  ::shutdown(sender.get(), SHUT_WR);

  std::vector<std::string> chunks;
  const halcyra::PrintConnectionEnd end = halcyra::ReadPrintConnection(
      server.get(), platform::Millis(5000), halcyra::kPrintReceiptDeadline,
      [&](std::string_view text) { chunks.emplace_back(text); });
  fuzz::Expect(end == halcyra::PrintConnectionEnd::kClosed, "the sender's close ends it");
  std::vector<std::string> expected;
  for (size_t at = 0; at < stream.size(); at += halcyra::kMaxPrintChunk) {
    const std::string_view piece = stream.substr(at, halcyra::kMaxPrintChunk);
    expected.emplace_back(piece.substr(0, piece.find('\0')));
  }
  fuzz::Expect(chunks == expected, "each chunk arrives whole, cut at its first NUL");
  return 0;
}
