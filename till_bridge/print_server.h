// The print port: a TCP server whose every received chunk goes to the till
// as raw print text (no header), cut at its first NUL.
//
// It listens on the configured address and port (loopback unless set) with
// SO_REUSEADDR and a backlog of 5, and serves one connection at a time: a
// second client waits in the backlog until the first has closed. A
// connection from a peer outside the allowed addresses (when any are set)
// is closed at once with a diagnostic line. Each receive of at most
// kMaxPrintChunk bytes is one print message; a receive error or the peer's
// close ends the connection, and so does a connection that sends nothing
// for kPrintReadDeadline or has not ended kPrintReceiptDeadline after it
// was taken (with a diagnostic line), so that a silent, stalled or
// dripping sender cannot hold the port from the others. A port that cannot
// be bound gives a diagnostic line and no print port.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "till_bridge/print_sender.h"

namespace halcyra {

inline constexpr size_t kMaxPrintChunk = 10000;
inline constexpr platform::Millis kPrintServerWait{10000};
inline constexpr platform::Millis kPrintServerStopWait{2000};
// How long a connection may send nothing before it is closed.
inline constexpr platform::Millis kPrintReadDeadline{10000};
// How long a connection may take for its whole receipt.
inline constexpr platform::Millis kPrintReceiptDeadline{30000};

// How a print-port connection ended.
enum class PrintConnectionEnd { kClosed, kSilent, kTooLong, kFailed };

// Reads the print-port connection `connection` (a non-blocking socket)
// until the peer closes it, a receive fails, nothing arrives within
// `read_deadline`, or `receipt_deadline` has passed since the call (both
// of the injectable clock): each receive of at most kMaxPrintChunk bytes,
// cut at its first NUL, goes to `chunk`.
PrintConnectionEnd ReadPrintConnection(int connection, platform::Millis read_deadline,
                                       platform::Millis receipt_deadline,
                                       const std::function<void(std::string_view)>& chunk);

struct PrintPortSettings {
  std::string address = "127.0.0.1";
  uint16_t port = 9100;
  std::vector<std::string> allow;  // empty: any peer
};

class CTCPSocketServer {
 public:
  using Diagnostic = std::function<void(const std::string& line)>;

  CTCPSocketServer(PrintSender& sender, PrintPortSettings settings, Diagnostic diagnostic);
  // Stop().
  ~CTCPSocketServer();
  CTCPSocketServer(const CTCPSocketServer&) = delete;
  CTCPSocketServer& operator=(const CTCPSocketServer&) = delete;

  // Binds and starts serving on a thread of its own; false (with a
  // diagnostic line) when the port cannot be bound.
  bool Start();
  // Closes the listener and the connection being served and waits at most
  // `bound` for the thread to end; true when it has.
  bool Stop(platform::Millis bound = kPrintServerStopWait);

  // 1 while the thread serves.
  bool Running() const { return running_.load(); }
  // The bound port (0 before Start or after a failed bind).
  uint16_t Port() const { return port_; }

 private:
  void Serve();
  bool Allowed(const in_addr& peer) const;
  void ServeConnection(int connection, const sockaddr_in& peer);

  PrintSender& sender_;
  PrintPortSettings settings_;
  Diagnostic diagnostic_;
  std::vector<in_addr> allow_;
  uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool thread_ended_ = true;
  bool stopping_ = false;
  int listener_ = -1;
  int connection_ = -1;
  std::thread thread_;
};

}  // namespace halcyra
