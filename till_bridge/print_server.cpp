/*
 * ReadPrintConnection reads one connection against two deadlines: a read deadline restarted after
 * every chunk, and a receipt deadline fixed when the call begins. CTCPSocketServer::Start parses
 * the address, listens, records the bound port and runs Serve on its own thread. Serve accepts
 * with a kPrintServerWait timeout, rechecking stopping_ on each timeout, and publishes the
 * accepted socket in connection_ before serving or refusing it. Stop sets stopping_ and shuts down
 * both sockets to wake the thread's waits, then waits for thread_ended_. mutex_ guards listener_,
 * connection_, stopping_ and thread_ended_.
 */
#include "till_bridge/print_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/format.h"
#include "platform/socket.h"

namespace halcyra {

namespace {

constexpr char kSilent[] = "print port: connection from {} closed: nothing received for {} ms";
constexpr char kTooLong[] =
    "print port: connection from {} closed: its receipt did not end within {} ms";

std::string AddressText(const in_addr& address) {
  // Starts empty, so a failed conversion yields "".
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

PrintConnectionEnd ReadPrintConnection(int connection, platform::Millis read_deadline,
                                       platform::Millis receipt_deadline,
                                       const std::function<void(std::string_view)>& chunk) {
  // One buffer per connection, reused for every receive.
  std::string buffer(kMaxPrintChunk, '\0');
  const platform::Deadline receipt = platform::Deadline::In(receipt_deadline);
  // Only this deadline is restarted after a chunk; receipt never is. A byte every 3 s keeps it
  // alive, yet receipt still ends the connection at 30 s.
  platform::Deadline deadline = platform::Deadline::In(read_deadline);
  for (;;) {
    // Checked before each wait, so that a sender that never stops (or
    // drips) is closed too.
    if (receipt.Expired()) return PrintConnectionEnd::kTooLong;
    // Waiting for the smaller remaining time lets either deadline end the wait. When only receipt
    // has run out, the continue brings the loop back to the receipt check at its top.
    if (platform::WaitReadable(connection, std::min(deadline.Remaining(), receipt.Remaining())) ==
        0) {
      if (deadline.Expired()) return PrintConnectionEnd::kSilent;
      continue;
    }
    platform::Result<size_t> received =
        platform::ReceiveWaiting(connection, buffer.data(), kMaxPrintChunk);
    if (!received.ok()) {
      // A peer close gives kClosed and any other error kFailed; ServeConnection writes no line for
      // either.
      return received.status().code() == platform::kPeerClosedError ? PrintConnectionEnd::kClosed
                                                                    : PrintConnectionEnd::kFailed;
    }
    // An empty receive does not restart the read deadline.
    if (*received == 0) continue;
    std::string_view text(buffer.data(), *received);
    // Everything after the first NUL is dropped; a chunk that starts with a NUL still passes an
    // empty text on.
    chunk(text.substr(0, text.find('\0')));
    deadline = platform::Deadline::In(read_deadline);
  }
}

CTCPSocketServer::CTCPSocketServer(PrintSender& sender, PrintPortSettings settings,
                                   Diagnostic diagnostic)
    : sender_(sender), settings_(std::move(settings)), diagnostic_(std::move(diagnostic)) {
  for (const std::string& text : settings_.allow) {
    in_addr address{};
    if (platform::ParseIPv4(text, &address))
      allow_.push_back(address);
    else
      diagnostic_("print port: allowed peer \"" + text + "\" is no IPv4 address");
  }
}

CTCPSocketServer::~CTCPSocketServer() {
  // Past the bound the thread is still sending to a till that does not
  // answer; the send's own deadline ends it, so the join is bounded too.
  Stop();
  if (thread_.joinable()) thread_.join();
}

bool CTCPSocketServer::Start() {
  // While a thread exists, a second Start binds nothing and reports whether the server runs.
  if (thread_.joinable()) return running_.load();
  in_addr address{};
  if (!platform::ParseIPv4(settings_.address, &address)) {
    diagnostic_("print port: address \"" + settings_.address + "\" is no IPv4 address");
    return false;
  }
  platform::Result<int> listener = platform::ListenTcp(address, settings_.port, 5);
  if (!listener.ok()) {
    diagnostic_("print port: cannot listen on " + settings_.address + ":" +
                std::to_string(settings_.port) + ": " + listener.status().ToString());
    return false;
  }
  // With port 0 the system picks a free port, and LocalPort reads it back; the configured number
  // is only the fallback.
  port_ = platform::LocalPort(*listener).value_or(settings_.port);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    listener_ = *listener;
    // Reset before the thread starts, so Stop waits for this thread rather than seeing an earlier
    // end.
    thread_ended_ = false;
  }
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

bool CTCPSocketServer::Stop(platform::Millis bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  // A shut-down socket wakes every wait on it.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
  // The predicate covers a thread that ended before the wait began and any spurious wakeups.
  const bool ended = ended_.wait_for(lock, bound, [this] { return thread_ended_; });
  lock.unlock();
  // The join happens only when the thread has ended, so Stop never blocks longer than `bound`.
  if (ended && thread_.joinable()) thread_.join();
  return ended;
}

bool CTCPSocketServer::Allowed(const in_addr& peer) const {
  if (allow_.empty()) return true;
  for (const in_addr& address : allow_)
    if (address.s_addr == peer.s_addr) return true;
  return false;
}

void CTCPSocketServer::Serve() {
  for (;;) {
    sockaddr_in peer{};
    platform::Result<int> accepted =
        platform::AcceptTcp(listener_, platform::Deadline::In(kPrintServerWait), &peer);
    // On a timeout the accept is retried unless a stop is under way; a stop or any other error
    // leaves the loop.
    if (!accepted.ok() && accepted.status().code() == ETIMEDOUT) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!stopping_) continue;
    }
    if (!accepted.ok()) break;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // A connection accepted after Stop began is closed without being served.
      if (stopping_) {
        ::close(*accepted);
        break;
      }
      // Published so that Stop can shut it down while ReadPrintConnection waits on it.
      connection_ = *accepted;
    }
    if (Allowed(peer.sin_addr)) {
      ServeConnection(*accepted, peer);
    } else {
      diagnostic_("print port: refused a connection from " + AddressText(peer.sin_addr));
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ::close(connection_);
    connection_ = -1;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  ::close(listener_);
  listener_ = -1;
  running_ = false;
  // Set and notified under the lock, so Stop's wait cannot miss the end.
  thread_ended_ = true;
  ended_.notify_all();
}

void CTCPSocketServer::ServeConnection(int connection, const sockaddr_in& peer) {
  const PrintConnectionEnd end =
      ReadPrintConnection(connection, kPrintReadDeadline, kPrintReceiptDeadline,
                          [this](std::string_view text) { sender_.SendPrint(text); });
  if (end == PrintConnectionEnd::kSilent)
    diagnostic_(
        platform::FormatText(kSilent, AddressText(peer.sin_addr), kPrintReadDeadline.count()));
  if (end == PrintConnectionEnd::kTooLong)
    diagnostic_(
        platform::FormatText(kTooLong, AddressText(peer.sin_addr), kPrintReceiptDeadline.count()));
}

}  // namespace halcyra
