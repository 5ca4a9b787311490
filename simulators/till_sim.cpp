/*
 * Simulates a till that talks to a bridge over Unix SEQPACKET sockets. Each message is one "EFTM"
 * frame holding a little-endian code, a sender name and a payload, and it is answered by a 12-byte
 * "EFTR" frame carrying a 64-bit result. FindTillFolders picks the runtime folder "eft" and
 * decides whether it is ours or the bridge user's. Open binds the till's socket there and starts
 * Serve on a thread, which stores each frame from the bridge's user, wakes WaitFor and calls the
 * listener. Request sends the till's own frames to the bridge's socket, and RunTillScript drives
 * Request and WaitFor from a text script.
 */
#include "simulators/till_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

namespace sim {

namespace {

// A receipt or report header: two kind digits, 38 zeros and a newline (2 + 38 + 1), stripped by
// BodyOf.
constexpr size_t kHeaderBytes = 41;
// The largest frame Serve takes: magic, code, sender length, at most 64 sender bytes, payload
// length and a 128 KiB payload. Its buffer is one byte longer, so a longer packet arrives cut to
// kMaxFrame + 1 bytes and fails ParseTillFrame's exact-length check.
constexpr size_t kMaxFrame = 4 + 4 + 2 + 64 + 4 + 131072;

// Appends the low `bytes` bytes of value, least significant first; 0x0102 with 2 appends 0x02 then
// 0x01.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Walks from the last byte down, so the byte at `at` ends up least significant; the caller must
// ensure at + bytes lies within `in`.
uint64_t GetLe(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  return value;
}

// Kind 1 gives the receipt header "01…" and any other kind gives the report header "02…", each 41
// bytes.
std::string Header(int kind) {
  return (kind == 1 ? "01" : "02") + std::string(38, '0') + "\n";
}

// The path plus its terminating NUL must fit in sun_path, so an empty path or one of
// sizeof(sun_path) or more characters is refused.
bool Address(const std::string& path, sockaddr_un* address) {
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  *address = {};
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Clamped at 0 so that once the deadline has passed, poll gets an immediate timeout instead of a
// negative, endless one.
long long Milliseconds(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : left.count();
}

}  // namespace

// Code 2 is a result and code 1 a print, told apart by its prefix. Code 1 bytes starting "02", 38
// zeros and "\n" are a report; other code 1 bytes are a raw print.
TillMessageKind KindOf(const TillMessage& message) {
  if (message.code == 2) return TillMessageKind::kResult;
  if (message.code != 1) return TillMessageKind::kOther;
  if (message.bytes.rfind(Header(1), 0) == 0) return TillMessageKind::kReceipt;
  if (message.bytes.rfind(Header(2), 0) == 0) return TillMessageKind::kReport;
  return TillMessageKind::kRawPrint;
}

const char* KindName(TillMessageKind kind) {
  switch (kind) {
    case TillMessageKind::kResult:
      return "result";
    case TillMessageKind::kReceipt:
      return "receipt";
    case TillMessageKind::kReport:
      return "report";
    case TillMessageKind::kRawPrint:
      return "print";
    case TillMessageKind::kOther:
      break;
  }
  return "other";
}

// Removes the 41-byte header from receipts and reports, and one trailing NUL such as the one
// Request appends to every text it sends.
std::string BodyOf(const TillMessage& message) {
  std::string body = message.bytes;
  const TillMessageKind kind = KindOf(message);
  if (kind == TillMessageKind::kReceipt || kind == TillMessageKind::kReport)
    body.erase(0, kHeaderBytes);
  if (!body.empty() && body.back() == '\0') body.pop_back();
  return body;
}

// With sender "till1" and 3 payload bytes the frame is 4 + 4 + 2 + 5 + 4 + 3 = 22 bytes.
std::string BuildTillFrame(uint32_t code, std::string_view sender, std::string_view bytes) {
  std::string frame = "EFTM";
  PutLe(frame, code, 4);
  PutLe(frame, sender.size(), 2);
  frame.append(sender);
  PutLe(frame, bytes.size(), 4);
  frame.append(bytes);
  return frame;
}

// 14 is the length with an empty sender and payload; a frame must match its two length fields
// exactly, and `message` is left untouched on false.
bool ParseTillFrame(std::string_view frame, TillMessage* message) {
  if (frame.size() < 14 || frame.substr(0, 4) != "EFTM") return false;
  const size_t sender = GetLe(frame, 8, 2);
  if (sender > 64 || frame.size() < 10 + sender + 4) return false;
  const size_t payload = GetLe(frame, 10 + sender, 4);
  if (frame.size() != 14 + sender + payload) return false;
  message->code = static_cast<uint32_t>(GetLe(frame, 4, 4));
  message->sender = std::string(frame.substr(10, sender));
  message->bytes = std::string(frame.substr(14 + sender));
  return true;
}

// 12 bytes in all; Serve always answers 0.
std::string BuildTillReply(int64_t result) {
  std::string frame = "EFTR";
  PutLe(frame, static_cast<uint64_t>(result), 8);
  return frame;
}

// The cast turns the 8 bytes back into a signed value, so a negative result round-trips.
bool ParseTillReply(std::string_view frame, int64_t* result) {
  if (frame.size() != 12 || frame.substr(0, 4) != "EFTR") return false;
  *result = static_cast<int64_t>(GetLe(frame, 4, 8));
  return true;
}

namespace {

// Whether `path` is a folder (not a link) of `uid` that no other user may
// write to (`mode_mask` 022) or read or write (066).
bool FolderOf(const std::string& path, uid_t uid, mode_t mode_mask) {
  // lstat is used so a symbolic link to a folder is not taken for the folder itself.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & mode_mask) == 0;
}

}  // namespace

// Uses XDG_RUNTIME_DIR when it is set and non-empty, unchecked; otherwise /run/user/<euid> must be
// a private folder of ours. If we own "eft" and it is closed to group and others, it serves as
// both folders. Otherwise it counts as the bridge's only if others cannot write to it and it holds
// a socket named `bridge` owned by the folder's owner. Our folder is then ".uid-<euid>" inside it
// if that exists privately, else "".
bool FindTillFolders(const std::string& bridge, TillFolders* folders, std::string* error) {
  const uid_t own = ::geteuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (runtime != nullptr && *runtime != '\0') {
    base = runtime;
  } else {
    base = "/run/user/" + std::to_string(own);
    if (!FolderOf(base, own, 066)) {
      *error = "no runtime folder: XDG_RUNTIME_DIR is not set and " + base +
               " is not a private folder of this user";
      return false;
    }
  }
  const std::string folder = base + "/eft";
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "runtime folder " + folder + " is no folder";
    return false;
  }
  if (info.st_uid == own) {
    if ((info.st_mode & 066) != 0) {
      *error = "runtime folder " + folder + " is open to its group or others";
      return false;
    }
    *folders = {folder, own, folder};
    return true;
  }
  // Another user's folder: the bridge's, when that user serves the bridge's
  // endpoint in it and nobody else may write to it.
  struct stat endpoint {};
  if ((info.st_mode & 022) != 0 || ::lstat((folder + "/" + bridge).c_str(), &endpoint) != 0 ||
      !S_ISSOCK(endpoint.st_mode) || endpoint.st_uid != info.st_uid) {
    *error = "runtime folder " + folder + " is neither ours nor the bridge's";
    return false;
  }
  const std::string own_folder = folder + "/.uid-" + std::to_string(own);
  *folders = {folder, info.st_uid, FolderOf(own_folder, own, 066) ? own_folder : ""};
  return true;
}

TillSim::TillSim(std::string name, std::string bridge)
    : name_(std::move(name)), bridge_(std::move(bridge)) {}

TillSim::~TillSim() {
  Close();
}

// Fails when there is no private folder of ours. found_ is set even then, so a later Request
// reuses the folders found here.
bool TillSim::Open(std::string* error) {
  if (!FindTillFolders(bridge_, &folders_, error)) return false;
  found_ = true;
  if (folders_.own_folder.empty()) {
    *error = "no folder of ours in the bridge's runtime folder " + folders_.bridge_folder;
    return false;
  }
  path_ = folders_.own_folder + "/" + name_;
  sockaddr_un address{};
  if (!Address(path_, &address)) {
    *error = "no usable socket path for " + name_;
    return false;
  }
  // Nonblocking, so an accept4 after a spurious poll wakeup fails at once and Serve loops instead
  // of blocking.
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  ::unlink(path_.c_str());  // a socket left by an ended run
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    *error = "bind " + path_ + ": " + std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  // In the bridge's folder the bridge's user must reach it; only that
  // user's messages are taken.
  if (folders_.own_folder != folders_.bridge_folder) ::chmod(path_.c_str(), 0666);
  // Serve polls this eventfd next to the listener, and Close writes to it to end the thread.
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// The thread is stopped and joined before the listener is closed, so Serve never polls a closed
// descriptor. Descriptors are reset to -1, so a second Close, as from the destructor, does
// nothing.
void TillSim::Close() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
    listener_ = -1;
  }
  if (stop_ >= 0) ::close(stop_);
  stop_ = -1;
}

void TillSim::SetListener(Listener listener) {
  const std::lock_guard<std::mutex> lock(mutex_);
  listener_callback_ = std::move(listener);
}

// Takes one frame per connection: it waits for a connection or stop, then up to 1 s for the first
// packet. Frames from another uid, or malformed ones, get no reply, and every connection is closed
// after one packet.
void TillSim::Serve() {
  std::string buffer(kMaxFrame + 1, '\0');
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if ((waits[1].revents & POLLIN) != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    pollfd frame_wait[2] = {{connection, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(frame_wait, 2, 1000) <= 0 || (frame_wait[1].revents & POLLIN) != 0) {
      ::close(connection);
      if ((frame_wait[1].revents & POLLIN) != 0) return;
      continue;
    }
    const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
    TillMessage message;
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the connecting process's uid, which must equal the owner found by
    // FindTillFolders.
    const bool bridge_user = ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                             peer.uid == folders_.bridge_uid;
    if (bridge_user && got > 0 &&
        ParseTillFrame(std::string_view(buffer.data(), static_cast<size_t>(got)), &message)) {
      // from_bridge depends only on the sender name written in the frame, apart from the uid check
      // above.
      message.from_bridge = message.sender == bridge_;
      Listener listener;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        // The listener is copied under the lock and called outside it, so it may call SetListener
        // or Messages without deadlocking.
        listener = listener_callback_;
      }
      // WaitFor is woken once the message is stored, before the listener runs and before the reply
      // is sent.
      changed_.notify_all();
      if (listener) listener(message);
      const std::string reply = BuildTillReply(0);
      ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
  }
}

// `wait` is measured from entry, so finding folders and connecting shorten the poll for the reply.
// The text goes out with a trailing NUL, under the till's name as sender.
bool TillSim::Request(uint32_t code, std::string_view text, std::chrono::milliseconds wait,
                      std::string* error) {
  const auto until = std::chrono::steady_clock::now() + wait;
  if (!found_ && !FindTillFolders(bridge_, &folders_, error)) return false;
  found_ = true;
  sockaddr_un address{};
  if (!Address(folders_.bridge_folder + "/" + bridge_, &address)) {
    *error = "no usable socket path for " + bridge_;
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  std::string bytes(text);
  bytes.push_back('\0');
  const std::string frame = BuildTillFrame(code, name_, bytes);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = "connect " + bridge_ + ": " + std::strerror(errno);
  } else if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) {
    *error = std::string("send: ") + std::strerror(errno);
  } else {
    pollfd reply_wait{fd, POLLIN, 0};
    char reply[32];
    int64_t result = -1;
    if (::poll(&reply_wait, 1, static_cast<int>(Milliseconds(until))) <= 0) {
      *error = "no answer from " + bridge_;
    } else {
      const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
      ok = got > 0 && ParseTillReply(std::string_view(reply, static_cast<size_t>(got)), &result);
      if (!ok) *error = "no reply frame from " + bridge_;
    }
  }
  ::close(fd);
  return ok;
}

// Counts every stored message of `kind` each time it wakes, so a caller wanting a new one passes
// the earlier count plus one.
bool TillSim::WaitFor(TillMessageKind kind, size_t count, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, wait, [&] {
    size_t n = 0;
    for (const TillMessage& message : messages_) n += KindOf(message) == kind ? 1 : 0;
    return n >= count;
  });
}

// Counts over a copy taken under the lock.
size_t TillSim::Count(TillMessageKind kind) {
  size_t n = 0;
  for (const TillMessage& message : Messages()) n += KindOf(message) == kind ? 1 : 0;
  return n;
}

std::vector<TillMessage> TillSim::Messages() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

namespace {

// "12.34" → 1234; "1234" → 1234; false for anything else.
bool MinorUnits(const std::string& text, long long* amount) {
  // After a dot exactly two digits must follow, so "12.3" and "12." fail. At most 12 digits are
  // allowed, so stoll cannot overflow.
  const size_t dot = text.find('.');
  std::string digits = text;
  if (dot != std::string::npos) {
    if (text.size() - dot != 3) return false;
    digits = text.substr(0, dot) + text.substr(dot + 1);
  }
  if (digits.empty() || digits.size() > 12) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  *amount = std::stoll(digits);
  return true;
}

}  // namespace

// Skips blank lines and lines whose first word starts with '#'. A bad amount or an unknown step
// stops the script at once. A failed request or a missing answer is printed and makes the result
// false, but the script goes on.
bool RunTillScript(TillSim& till, const std::string& script, std::chrono::milliseconds wait,
                   std::ostream& out) {
  std::istringstream lines(script);
  std::string line;
  bool all = true;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    uint32_t code = 0;
    std::string text;
    bool awaits = false;
    if (verb == "sale" || verb == "refund") {
      std::string amount_text;
      long long amount = 0;
      long long receipt = 1, till_number = 0, store = 0;
      if (!(words >> amount_text) || !MinorUnits(amount_text, &amount)) {
        out << "line " << number << ": bad amount\n";
        return false;
      }
      // Missing trailing numbers keep 1, 0 and 0. "sale 12.34 7 2 9" sends "1|1234|0|7|0|2|9", and
      // "refund 5.00" sends "1|-500|0|1|0|0|0".
      words >> receipt >> till_number >> store;
      if (verb == "refund") amount = -amount;
      code = 1;
      text = "1|" + std::to_string(amount) + "|0|" + std::to_string(receipt) + "|0|" +
             std::to_string(till_number) + "|" + std::to_string(store);
      awaits = true;
    } else if (verb == "report") {
      std::string which;
      words >> which;
      code = 2;
      // Any word but "x", or none at all, sends "2|0".
      text = which == "x" ? "2|1" : "2|0";
      awaits = true;
    } else if (verb == "reprint") {
      code = 3;
      text = "3";
      awaits = true;
    } else if (verb == "offline") {
      code = 4;
      text = "4";
    } else if (verb == "tms") {
      code = 5;
      text = "5";
    } else if (verb == "send") {
      // Takes a raw code and the rest of the line as text; only codes 1 to 3 wait for a result.
      words >> code;
      std::getline(words >> std::ws, text);
      awaits = code >= 1 && code <= 3;
    } else if (verb == "wait-report") {
      // Counts all reports stored so far, so a report that came during an earlier step already
      // satisfies it.
      const bool came = till.WaitFor(TillMessageKind::kReport, 1, wait);
      out << (came ? "report came\n" : "no report came\n");
      all = all && came;
      continue;
    } else {
      out << "line " << number << ": unknown step \"" << verb << "\"\n";
      return false;
    }
    // Taken before the request, so a result left from an earlier step is not taken as this step's
    // answer.
    const size_t results = till.Count(TillMessageKind::kResult);
    std::string error;
    out << "request " << code << " \"" << text << "\"\n";
    if (!till.Request(code, text, wait, &error)) {
      out << "request failed: " << error << "\n";
      all = false;
      continue;
    }
    if (awaits && !till.WaitFor(TillMessageKind::kResult, results + 1, wait)) {
      out << "no answer came\n";
      all = false;
    }
  }
  return all;
}

}  // namespace sim
