// The simulated till of the bridge: an endpoint of its own that sends the
// bridge its requests and records every message the bridge sends back.
//
// It speaks the message frames with code of its own, so that a fault in
// the bridge's framing is not shared (both are checked against the same
// golden bytes):
//   message: "EFTM", code u32, sender name length u16, sender name,
//            payload length u32, payload        (little-endian)
//   reply:   "EFTR", result i64
// on SOCK_SEQPACKET sockets named after the endpoint in the runtime folder:
// "eft" in $XDG_RUNTIME_DIR, else in /run/user/<uid> when that is a private
// folder of ours; none else.
//
// The runtime folder is ours (made 0700 when missing), or the bridge's when
// the bridge runs as another user: a folder of that user that nobody else
// may write to, in which that user serves the bridge's endpoint. The
// bridge's user id is the owner of its endpoint. In the bridge's folder the
// till's endpoint goes into the folder the bridge made for our user,
// ".uid-<uid>", which must be ours and private; it is opened to the bridge's
// user (0666), as every message is checked.
//
// Messages are taken only from processes of the bridge's user; others are
// closed without a reply. Every message taken is recorded with its code,
// sender and bytes, and marked as from the bridge when its sender is the
// bridge's name. Its kind is told by its code and header: a result (code
// 2), a receipt or a report (code 1 with the receipt or report header) or
// raw print text (code 1 without one).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

inline constexpr char kBridgeEndpoint[] = "CastruneEFTApp";

struct TillMessage {
  uint32_t code = 0;
  std::string sender;
  std::string bytes;
  bool from_bridge = false;
};

enum class TillMessageKind { kResult, kReceipt, kReport, kRawPrint, kOther };
TillMessageKind KindOf(const TillMessage& message);
const char* KindName(TillMessageKind kind);
// The message's text without the header and the closing NUL.
std::string BodyOf(const TillMessage& message);

// The frames.
std::string BuildTillFrame(uint32_t code, std::string_view sender, std::string_view bytes);
bool ParseTillFrame(std::string_view frame, TillMessage* message);
std::string BuildTillReply(int64_t result);
bool ParseTillReply(std::string_view frame, int64_t* result);

// Where the bridge's endpoint and the till's own are.
struct TillFolders {
  std::string bridge_folder;  // the runtime folder
  uid_t bridge_uid = 0;
  std::string own_folder;  // empty: there is none for us
};
// The folders for the bridge `bridge`; false with the reason when the
// runtime folder is unusable. Without a folder of its own the till can send
// but cannot be answered.
bool FindTillFolders(const std::string& bridge, TillFolders* folders, std::string* error);

class TillSim {
 public:
  using Listener = std::function<void(const TillMessage& message)>;

  explicit TillSim(std::string name, std::string bridge = kBridgeEndpoint);
  ~TillSim();
  TillSim(const TillSim&) = delete;
  TillSim& operator=(const TillSim&) = delete;

  // Opens the till's endpoint; false with the reason (requests can still be
  // sent when the bridge's folder was found).
  bool Open(std::string* error);
  void Close();
  // Told of every message as it comes, on the endpoint's thread.
  void SetListener(Listener listener);

  // Sends a request to the bridge and takes its immediate answer within
  // `wait`; false with the reason.
  bool Request(uint32_t code, std::string_view text, std::chrono::milliseconds wait,
               std::string* error);
  // Waits at most `wait` until `count` messages of `kind` came.
  bool WaitFor(TillMessageKind kind, size_t count, std::chrono::milliseconds wait);
  size_t Count(TillMessageKind kind);
  std::vector<TillMessage> Messages();

 private:
  void Serve();

  std::string name_;
  std::string bridge_;
  bool found_ = false;
  TillFolders folders_;
  std::string path_;
  int listener_ = -1;
  int stop_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TillMessage> messages_;
  Listener listener_callback_;
};

// Runs a script of the till program (see till_sim_main.cpp) on `till`,
// writing each message as it comes and each step to `out`. True when every
// awaited answer came within `wait`.
bool RunTillScript(TillSim& till, const std::string& script, std::chrono::milliseconds wait,
                   std::ostream& out);

}  // namespace sim
