// Message endpoints: named Unix-domain sockets that stand for windows, so
// that programs can send each other copy-data messages (a code and bytes)
// and wait for the receiver's result, as windows of different programs do.
//
// Every endpoint of a user lives in one runtime folder: "eft" in
// $XDG_RUNTIME_DIR, else in /run/user/<uid> when that is a private folder of
// ours; without either there is none (a name in the shared temporary folder
// could be taken first by anyone). The folder is made 0700. A folder that is
// a symbolic link, belongs to another user or that its group or others may
// read or write is refused, so nobody else can plant or swap endpoints.
//
// An endpoint that takes messages from other users opens the way to it for
// them: the runtime folder 0711 (they can reach a name they know, not list
// or add one) and its socket 0666, so that any local user can connect; only
// the allowed user ids are served (below). Each of those users gets a
// folder of its own in the runtime folder, ".uid-<uid>", owned by it and
// 0700, for the endpoints that its programs open to hear from ours (only a
// program run as root can hand a folder to another user). SendCopyData
// reaches such an endpoint by name and user id, and only when that user
// serves it.
//
// An endpoint is a SOCK_SEQPACKET socket named after the window's class or
// title (1 to 64 letters, digits, '.', '_' and '-', not starting with '.').
// A sender opens one connection per message and sends one frame; the
// endpoint's own thread serves one connection at a time. As it takes a
// connection it checks the sending process's user id (SO_PEERCRED) against
// its allowed ids and closes the connection of any other user at once,
// unread, so that nobody it does not serve can hold it up; the diagnostic
// callback hears of such a user at most once every kRefusalReportInterval.
// From an allowed sender it reads the frame within kFrameWait, calls the
// handler and sends the handler's result back. A malformed frame and a
// connection that stays silent get no handler call and no reply; the
// diagnostic callback says which.
//
// Frames, little-endian:
//   message: "EFTM", code u32, sender name length u16, sender name,
//            payload length u32, payload (at most kMaxPayload bytes)
//   reply:   "EFTR", result i64
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/status.h"

struct ucred;

namespace platform {

inline constexpr size_t kMaxEndpointName = 64;
inline constexpr size_t kMaxPayload = 131072;
// How long an endpoint waits for the frame of a connection it took.
inline constexpr Millis kFrameWait{1000};
// How often the refused connections of one user id are told.
inline constexpr Millis kRefusalReportInterval{60000};

// Where the users' own runtime folders are, one per user id.
inline constexpr char kUserRuntimeRoot[] = "/run/user";

// The runtime folder (without a '/' at the end), made 0700 when missing.
// A refused folder: EPERM (ENOTDIR when it is no folder) and the reason;
// none at all: ENOENT with a line naming XDG_RUNTIME_DIR.
Result<std::string> RuntimeFolder();
// What RuntimeFolder() does with `xdg_runtime_dir` as the variable's value
// (null or empty: not set) and the users' runtime folders in
// `user_runtime_root`.
Result<std::string> RuntimeFolderFrom(const char* xdg_runtime_dir,
                                      const std::string& user_runtime_root);

// The folder of the endpoints of user `uid` in the runtime folder: the
// runtime folder itself for our own user id, else its ".uid-<uid>".
Result<std::string> EndpointFolder(uid_t uid);

// 1 to 64 letters, digits, '.', '_' or '-', the first not '.'.
bool IsValidEndpointName(std::string_view name);

// The socket path of endpoint `name` in the runtime folder. EINVAL for a bad
// name, ENAMETOOLONG when the path does not fit a socket address.
Result<std::string> EndpointPath(std::string_view name);

// The socket path of endpoint `name` of user `uid` (EndpointFolder).
Result<std::string> EndpointPath(std::string_view name, uid_t uid);

// True when an endpoint of this name is being served.
bool FindEndpoint(std::string_view name);

// OK when endpoint `to` of user `to_uid` is served, by a process of that
// user, so that a message sent to it can arrive; else why not, as
// SendCopyData below says (ENOENT, EACCES, ETIMEDOUT when its queue of
// waiting connections stays full until `deadline`, EINVAL for a bad name).
// The endpoint sees a connection that sends nothing.
Status ReachEndpoint(std::string_view to, uid_t to_uid, const Deadline& deadline);

// One message as the endpoint's handler sees it.
struct CopyData {
  uint32_t code = 0;
  std::string bytes;
  std::string sender;  // the sender's endpoint name; may be empty
  pid_t pid = 0;       // the sending process, from the socket
  uid_t uid = 0;
};

// Sends one message to endpoint `to` and waits until `deadline` for its
// result. `from` names the sender's own endpoint (empty: none). Fails with
// EMSGSIZE (payload too long) or EINVAL (bad name) before anything is sent,
// ENOENT when no endpoint of that name is served, ETIMEDOUT when the
// deadline passed, kPeerClosedError when the endpoint closed the connection
// without a reply (it refused us or the frame). Safe from any thread.
Result<int64_t> SendCopyData(std::string_view to, uint32_t code, std::string_view bytes,
                             std::string_view from, const Deadline& deadline);
// The same to the endpoint `to` of user `to_uid` (EndpointPath); EACCES when
// a process of another user serves it.
Result<int64_t> SendCopyData(std::string_view to, uid_t to_uid, uint32_t code,
                             std::string_view bytes, std::string_view from,
                             const Deadline& deadline);

// The frames, for the endpoint, the sender and tests.
std::string BuildMessageFrame(uint32_t code, std::string_view sender, std::string_view bytes);
// The code, sender and bytes of a message frame; EPROTO with the reason for
// a malformed one (bad magic, lengths that do not add up to the frame,
// a payload over kMaxPayload, a sender that is no endpoint name).
Result<CopyData> ParseMessageFrame(std::string_view frame);
std::string BuildReplyFrame(int64_t result);
Result<int64_t> ParseReplyFrame(std::string_view frame);

class MessageEndpoint {
 public:
  using Handler = std::function<int64_t(const CopyData& message)>;
  using Diagnostic = std::function<void(const std::string& line)>;

  struct Options {
    // User ids whose messages are taken; empty: only our own. Other users
    // than our own get the way in and their folders (see the top).
    std::vector<uid_t> allowed_uids;
    // Told of every connection that was dropped, and of the refused
    // connections of each user id at most once every
    // kRefusalReportInterval; may be empty.
    Diagnostic diagnostic;
  };

  // Creates endpoint `name` and starts serving it on a thread of its own.
  // EADDRINUSE when a live endpoint has the name (a socket left behind by an
  // ended program is replaced), EEXIST when something other than a socket
  // has it, EINVAL and ENAMETOOLONG as EndpointPath says. A folder that
  // cannot be handed to another allowed user is told to the diagnostic; the
  // endpoint serves all the same.
  static Result<std::unique_ptr<MessageEndpoint>> Open(std::string_view name, Handler handler,
                                                       Options options = {});
  ~MessageEndpoint();
  MessageEndpoint(const MessageEndpoint&) = delete;
  MessageEndpoint& operator=(const MessageEndpoint&) = delete;

  const std::string& name() const { return name_; }

  // Stops serving and removes the socket file (unless another endpoint has
  // taken the name since). Returns once the thread has ended: at once when
  // it is waiting, after the handler when one is running. Not from inside
  // the handler.
  void Close();

 private:
  MessageEndpoint() = default;
  void Serve();
  // The connection of an allowed sender. False when Close() was called
  // meanwhile.
  bool ServeConnection(int connection, const ucred& peer, std::string& buffer);
  // Tells of a refused sender, unless its user id was told lately.
  void Refused(const ucred& peer);
  void Report(const std::string& line) const;

  std::string name_;
  std::string path_;
  Handler handler_;
  Options options_;
  int listener_ = -1;
  int stop_ = -1;  // eventfd: readable once Close() was called
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::thread thread_;
  // When each user id refused lately was last told; the serving thread's.
  std::map<uid_t, MonoClock::time_point> refusals_told_;
};

}  // namespace platform
