/*
 * Lets programs exchange copy-data messages over SOCK_SEQPACKET Unix sockets kept in a per-user
 * private runtime folder. A sender resolves the endpoint's path, connects once per message, sends
 * one message frame and waits for a reply frame carrying the handler's 64-bit result.
 * MessageEndpoint::Open binds the socket under a lock file, replacing a socket nobody listens on,
 * and starts a thread that runs Serve. Serve accepts one connection at a time, drops users not
 * allowed, and passes allowed ones to ServeConnection, which reads the frame, calls the handler
 * and replies. Close makes the stop eventfd readable, joins that thread, and only then closes the
 * descriptors and unlinks its own socket.
 */
#include "platform/message_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"

namespace platform {

namespace {

// The first four bytes of every frame; each parser checks them, so a reply never parses as a
// message nor a message as a reply.
constexpr std::string_view kMessageMagic = "EFTM";
constexpr std::string_view kReplyMagic = "EFTR";
// Magic, code, name length, name, payload length.
constexpr size_t kFrameFixed = 4 + 4 + 2 + 4;
// The largest valid message frame: 14 fixed bytes + 64 name bytes + 131072 payload bytes = 131150.
// Serve's receive buffer is one byte larger, so any longer packet is either truncated (MSG_TRUNC)
// or fails the length check in ParseMessageFrame.
constexpr size_t kMaxFrame = kFrameFixed + kMaxEndpointName + kMaxPayload;
// Four magic bytes and an 8-byte result. SendCopyData receives into a buffer one byte larger, so
// an over-long reply arrives as 13 bytes and fails ParseReplyFrame's exact-size check.
constexpr size_t kReplySize = 4 + 8;
// Once this many connections are waiting, a nonblocking connect fails with EAGAIN; ConnectEndpoint
// retries until its deadline.
constexpr int kBacklog = 64;
constexpr Millis kLockWait{5000};

constexpr char kFolderIsALink[] = "runtime folder {} is a symbolic link";
constexpr char kFolderIsNoFolder[] = "runtime folder {} is not a folder";
constexpr char kFolderOfAnotherUser[] = "runtime folder {} belongs to another user";
constexpr char kFolderOpenToOthers[] = "runtime folder {} is open to its group or others";
constexpr char kNoRuntimeFolder[] =
    "no runtime folder: XDG_RUNTIME_DIR is not set and {} is not a private folder of this user";
constexpr char kGuestFolder[] = ".uid-{}";
constexpr char kGuestFolderTaken[] = "{} belongs to neither us nor uid {}";
constexpr char kNotServedBy[] = "endpoint {} is not served by uid {}";
constexpr char kBadName[] = "bad endpoint name \"{}\"";
constexpr char kPathTooLong[] = "endpoint path {} is too long for a socket address";
constexpr char kPayloadTooLong[] = "payload of {} bytes is over the limit of {}";
constexpr char kNoEndpoint[] = "no endpoint {}";
constexpr char kNoReply[] = "endpoint {} closed the connection without a reply";
constexpr char kTimedOut[] = "no reply from endpoint {} in time";
constexpr char kLive[] = "endpoint {} is served by another process";
constexpr char kNotASocket[] = "{} is not a socket";

constexpr char kRefusedPeer[] = "endpoint {}: refused a message from uid {} (process {})";
constexpr char kMalformed[] = "endpoint {}: malformed frame from process {}: {}";
constexpr char kSilent[] = "endpoint {}: no frame within 1 s from process {}";
constexpr char kReplyLost[] = "endpoint {}: the reply to process {} was not delivered";
constexpr char kHandlerFailed[] = "endpoint {}: the handler failed on a message from process {}";
constexpr char kServeFailed[] = "endpoint {}: {}";
constexpr char kNoGuestFolder[] = "endpoint {}: no folder for the endpoints of uid {}: {}";
constexpr char kUnreachable[] = "endpoint {}: other users cannot reach it: {}";

// Appends the low `bytes` bytes of `value`, least significant first, and drops higher bits. For
// example, 0x0102 with bytes = 2 appends 0x02 then 0x01.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must ensure at + bytes <= in.size(); the unsigned char cast keeps bytes of 0x80 and
// above from sign-extending into the high bits.
uint64_t GetLe(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return value;
}

Status Malformed(std::string_view why) {
  return Status::PosixError(why, EPROTO);
}

// sun_path needs room for a terminating NUL, so a path of sizeof(sun_path) bytes or more is
// refused; the zero-initialised struct supplies the NUL.
Result<sockaddr_un> AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path))
    return Status::PosixError(FormatText(kPathTooLong, path), ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

Result<int> NewSocket() {
  // SEQPACKET keeps each frame as one packet. Nonblocking makes connect fail with EAGAIN on a full
  // queue instead of blocking, and makes send and recv return at once.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Status::PosixError("socket", errno);
  return fd;
}

// A connected socket to `path`, or the connect's errno (EAGAIN: the
// endpoint's queue of waiting connections is full).
Result<int> Connect(const std::string& path) {
  Result<sockaddr_un> address = AddressOf(path);
  if (!address.ok()) return address.status();
  Result<int> fd = NewSocket();
  if (!fd.ok()) return fd;
  // Closes the new socket on every early return; release hands it to the caller only after connect
  // succeeded.
  ScopedFd guard(*fd);
  if (::connect(*fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
    return Status::PosixError("connect " + path, errno);
  return guard.release();
}

// Each wait lasts at most kPumpSlice and never outlasts the deadline, so the loops recheck
// Expired() often.
Millis Slice(const Deadline& deadline) {
  return std::min(deadline.Remaining(), kPumpSlice);
}

// A connection to endpoint `to` of user `to_uid`, made by `deadline` (a full
// queue of waiting connections is waited out), and only when a process of
// that user serves it.
Result<int> ConnectEndpoint(std::string_view to, uid_t to_uid, const Deadline& deadline) {
  Result<std::string> path = EndpointPath(to, to_uid);
  if (!path.ok()) return path.status();
  Result<int> connected = Connect(*path);
  // Only a full queue (EAGAIN) is retried; every other connect error ends the attempt at once.
  while (!connected.ok() && connected.status().code() == EAGAIN && !deadline.Expired()) {
    GetClock().Poll(nullptr, 0, Slice(deadline));
    connected = Connect(*path);
  }
  if (!connected.ok()) {
    const int error = connected.status().code();
    // ENOENT means no socket file exists; ECONNREFUSED means a file is left with no listener.
    // Callers see both as "no endpoint".
    if (error == ENOENT || error == ECONNREFUSED)
      return Status::PosixError(FormatText(kNoEndpoint, to), ENOENT);
    // Still EAGAIN here means the deadline passed while the queue stayed full.
    if (error == EAGAIN) return Status::PosixError(FormatText(kTimedOut, to), ETIMEDOUT);
    return connected.status();
  }
  ScopedFd fd(*connected);
  // The caller's own runtime folder passed CheckPrivateFolder, so the peer is checked only for
  // another user's folder.
  if (to_uid != ::geteuid()) {
    // The folder is that user's: whatever its names lead to, only a
    // process of that user may get the message.
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != to_uid)
      return Status::PosixError(FormatText(kNotServedBy, to, to_uid), EACCES);
  }
  return fd.release();
}

// `folder` when it is a folder of ours that no other user may read or
// write (others may pass through it), else why not.
Status CheckPrivateFolder(const std::string& folder) {
  struct stat st;
  // lstat rather than stat, so a symbolic link is judged itself and never followed to its target.
  if (::lstat(folder.c_str(), &st) != 0) return Status::PosixError("lstat " + folder, errno);
  if (S_ISLNK(st.st_mode)) return Status::PosixError(FormatText(kFolderIsALink, folder), EPERM);
  if (!S_ISDIR(st.st_mode))
    return Status::PosixError(FormatText(kFolderIsNoFolder, folder), ENOTDIR);
  if (st.st_uid != ::geteuid())
    return Status::PosixError(FormatText(kFolderOfAnotherUser, folder), EPERM);
  // 066 tests group and other read/write bits but leaves search (x) bits free. For example, 0711 &
  // 066 = 0 passes, while 0750 & 066 = 040 is refused.
  if ((st.st_mode & 066) != 0)
    return Status::PosixError(FormatText(kFolderOpenToOthers, folder), EPERM);
  return Status::OK();
}

// Opens the way to endpoint `name` at `path` for other users: its folder
// and socket, and a folder of its own for each user of `uids`. What fails is
// told to `report`.
void OpenToOthers(std::string_view name, const std::string& path, const std::vector<uid_t>& uids,
                  const std::function<void(const std::string&)>& report) {
  const std::string folder = DirName(path);
  // Reads errno when called, so it must run right after the failing call.
  const auto unreachable = [&](const std::string& step) {
    report(FormatText(kUnreachable, name, Status::PosixError(step, errno).ToString()));
  };
  {
    // The folder is opened with O_NOFOLLOW and changed through the descriptor, so a link in its
    // place is not followed. 0711 lets others reach a known name without listing the folder.
    ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fchmod(fd.get(), 0711) != 0) unreachable("chmod " + folder);
  }
  // Other users need write permission on a Unix socket file to connect to it; Serve still checks
  // their uid.
  if (::chmod(path.c_str(), 0666) != 0) unreachable("chmod " + path);
  for (uid_t uid : uids) {
    const std::string guest = JoinPath(folder, FormatText(kGuestFolder, uid));
    const auto no_folder = [&](const Status& status) {
      report(FormatText(kNoGuestFolder, name, uid, status.ToString()));
    };
    // An existing folder is accepted here and then judged by its owner below.
    if (::mkdir(guest.c_str(), 0700) != 0 && errno != EEXIST) {
      no_folder(Status::PosixError("mkdir " + guest, errno));
      continue;
    }
    ScopedFd fd(::open(guest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      no_folder(Status::PosixError("open " + guest, errno));
      continue;
    }
    // That user already owns it, so it is left as it is.
    if (st.st_uid == uid) continue;
    // Owned by neither that user nor us, so another user made it, and it is left alone.
    if (st.st_uid != ::geteuid()) {
      no_folder(Status::PosixError(FormatText(kGuestFolderTaken, guest, uid), EPERM));
      continue;
    }
    // The mode is set before the owner, so the folder is 0700 once it changes hands. A gid of -1
    // leaves the group unchanged.
    if (::fchmod(fd.get(), 0700) != 0 || ::fchown(fd.get(), uid, static_cast<gid_t>(-1)) != 0)
      no_folder(Status::PosixError("chown " + guest, errno));
  }
}

}  // namespace

Result<std::string> RuntimeFolder() {
  return RuntimeFolderFrom(std::getenv("XDG_RUNTIME_DIR"), kUserRuntimeRoot);
}

// For example, XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/eft. With the variable unset
// and euid 1000, /run/user/1000 must first pass CheckPrivateFolder. The XDG base itself is not
// checked; only the "eft" folder is.
Result<std::string> RuntimeFolderFrom(const char* xdg_runtime_dir,
                                      const std::string& user_runtime_root) {
  std::string base;
  if (xdg_runtime_dir != nullptr && *xdg_runtime_dir != '\0') {
    base = xdg_runtime_dir;
  } else {
    base = JoinPath(user_runtime_root, std::to_string(::geteuid()));
    if (!CheckPrivateFolder(base).ok())
      return Status::PosixError(FormatText(kNoRuntimeFolder, base), ENOENT);
  }
  const std::string folder = JoinPath(base, "eft");
  // The umask can only take bits away from 0700.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::PosixError("mkdir " + folder, errno);
  // This check also covers a folder that already existed, so one made earlier by someone else, or
  // with wider modes, is refused.
  if (Status checked = CheckPrivateFolder(folder); !checked.ok()) return checked;
  return folder;
}

Result<std::string> EndpointFolder(uid_t uid) {
  Result<std::string> folder = RuntimeFolder();
  // An error is passed through as is; for our own uid the runtime folder itself is the endpoint
  // folder.
  if (!folder.ok() || uid == ::geteuid()) return folder;
  // For example, uid 1001 asked for by euid 1000 gives <runtime>/.uid-1001. Whether it exists is
  // not checked here.
  return JoinPath(*folder, FormatText(kGuestFolder, uid));
}

bool IsValidEndpointName(std::string_view name) {
  // A leading '.' is refused, so no endpoint name can be ".", "..", a ".<name>.lock" file or a
  // ".uid-<uid>" folder.
  if (name.empty() || name.size() > kMaxEndpointName || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

Result<std::string> EndpointPath(std::string_view name) {
  return EndpointPath(name, ::geteuid());
}

Result<std::string> EndpointPath(std::string_view name, uid_t uid) {
  if (!IsValidEndpointName(name)) return Status::PosixError(FormatText(kBadName, name), EINVAL);
  Result<std::string> folder = EndpointFolder(uid);
  if (!folder.ok()) return folder;
  std::string path = JoinPath(*folder, name);
  // Built only to test the length, so a path too long for sun_path fails here rather than at bind
  // or connect.
  Result<sockaddr_un> address = AddressOf(path);
  if (!address.ok()) return address.status();
  return path;
}

// Looks only in our own folder and does not check the peer's uid. The probe connection it closes
// reaches the endpoint as an empty connection.
bool FindEndpoint(std::string_view name) {
  Result<std::string> path = EndpointPath(name);
  if (!path.ok()) return false;
  Result<int> fd = Connect(*path);
  if (fd.ok()) ::close(*fd);
  // EAGAIN counts as found, because a full queue of waiting connections means something is
  // listening.
  return fd.ok() || fd.status().code() == EAGAIN;
}

// For example, code 7, sender "ab" and bytes "xyz" give "EFTM", 07 00 00 00, 02 00, "ab", 03 00 00
// 00, "xyz": 14 + 2 + 3 = 19 bytes. Lengths over the field widths are cut by PutLe, so callers
// keep the sender to 64 bytes and the payload to kMaxPayload.
std::string BuildMessageFrame(uint32_t code, std::string_view sender, std::string_view bytes) {
  std::string frame(kMessageMagic);
  frame.reserve(kFrameFixed + sender.size() + bytes.size());
  PutLe(frame, code, 4);
  PutLe(frame, sender.size(), 2);
  frame.append(sender);
  PutLe(frame, bytes.size(), 4);
  frame.append(bytes);
  return frame;
}

Result<CopyData> ParseMessageFrame(std::string_view frame) {
  // 14 bytes is the frame with an empty sender and an empty payload.
  if (frame.size() < kFrameFixed) return Malformed("frame too short");
  if (frame.substr(0, 4) != kMessageMagic) return Malformed("not a message frame");
  CopyData message;
  message.code = static_cast<uint32_t>(GetLe(frame, 4, 4));
  const size_t name_size = GetLe(frame, 8, 2);
  // Once this holds, the payload length field at 10 + name_size lies inside the frame.
  if (frame.size() < kFrameFixed + name_size) return Malformed("sender name cut short");
  message.sender = std::string(frame.substr(10, name_size));
  // An empty sender is allowed; it means the message names no endpoint to answer.
  if (!message.sender.empty() && !IsValidEndpointName(message.sender))
    return Malformed("sender is no endpoint name");
  const size_t payload_size = GetLe(frame, 10 + name_size, 4);
  if (payload_size > kMaxPayload) return Malformed("payload over the limit");
  // Exact match, so trailing bytes after the payload are refused as well as missing ones.
  if (frame.size() != kFrameFixed + name_size + payload_size)
    return Malformed("payload length does not match the frame");
  message.bytes = std::string(frame.substr(kFrameFixed + name_size));
  return message;
}

std::string BuildReplyFrame(int64_t result) {
  std::string frame(kReplyMagic);
  // The signed result travels as its two's-complement bits. For example, -1 becomes eight 0xFF
  // bytes, and ParseReplyFrame's cast turns it back into -1.
  PutLe(frame, static_cast<uint64_t>(result), 8);
  return frame;
}

Result<int64_t> ParseReplyFrame(std::string_view frame) {
  if (frame.size() != kReplySize || frame.substr(0, 4) != kReplyMagic)
    return Malformed("not a reply frame");
  return static_cast<int64_t>(GetLe(frame, 4, 8));
}

Result<int64_t> SendCopyData(std::string_view to, uint32_t code, std::string_view bytes,
                             std::string_view from, const Deadline& deadline) {
  return SendCopyData(to, ::geteuid(), code, bytes, from, deadline);
}

// Connects with the same uid check as SendCopyData and sends nothing, so the endpoint sees a
// connection that closes with no frame.
Status ReachEndpoint(std::string_view to, uid_t to_uid, const Deadline& deadline) {
  Result<int> connected = ConnectEndpoint(to, to_uid, deadline);
  if (!connected.ok()) return connected.status();
  ::close(*connected);
  return Status::OK();
}

Result<int64_t> SendCopyData(std::string_view to, uid_t to_uid, uint32_t code,
                             std::string_view bytes, std::string_view from,
                             const Deadline& deadline) {
  // Both inputs are checked before connecting, so a bad call never occupies the endpoint's single
  // serving thread.
  if (bytes.size() > kMaxPayload)
    return Status::PosixError(FormatText(kPayloadTooLong, bytes.size(), kMaxPayload), EMSGSIZE);
  if (!from.empty() && !IsValidEndpointName(from))
    return Status::PosixError(FormatText(kBadName, from), EINVAL);
  Result<int> connected = ConnectEndpoint(to, to_uid, deadline);
  if (!connected.ok()) return connected.status();
  ScopedFd fd(*connected);

  // The frame goes as one packet, so the send buffer must hold it whole.
  const std::string frame = BuildMessageFrame(code, from, bytes);
  int buffer = 0;
  socklen_t size = sizeof(buffer);
  // Room for two of the largest frames. A SEQPACKET send needs the whole packet to fit in the send
  // buffer, so the default may be too small for a large payload.
  const int wanted = static_cast<int>(2 * kMaxFrame);
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &buffer, &size) == 0 && buffer < wanted)
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &wanted, sizeof(wanted));
  // On EAGAIN the loop waits for POLLOUT in slices and tries again until the deadline.
  for (;;) {
    if (::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL) >= 0) break;
    if (errno == EINTR) continue;
    // An endpoint that refuses our user closes the connection as it takes it.
    if (errno == EPIPE || errno == ECONNRESET)
      return Status::PosixError(FormatText(kNoReply, to), kPeerClosedError);
    if (errno != EAGAIN) return Status::PosixError("send to endpoint " + std::string(to), errno);
    if (deadline.Expired()) return Status::PosixError(FormatText(kTimedOut, to), ETIMEDOUT);
    pollfd p{fd.get(), POLLOUT, 0};
    GetClock().Poll(&p, 1, Slice(deadline));
  }

  // The reply. Waited in slices, so that a fake clock moves on in steps.
  for (;;) {
    pollfd p{fd.get(), POLLIN, 0};
    const int n = GetClock().Poll(&p, 1, Slice(deadline));
    if (n < 0 && errno != EINTR) return Status::PosixError("poll", errno);
    if (n > 0) {
      char reply[kReplySize + 1];
      const ssize_t got = ::recv(fd.get(), reply, sizeof(reply), 0);
      // ECONNRESET and an orderly close both mean the endpoint dropped the connection unanswered,
      // for example after refusing our uid or a malformed frame.
      if (got == 0 || (got < 0 && errno == ECONNRESET))
        return Status::PosixError(FormatText(kNoReply, to), kPeerClosedError);
      if (got > 0) return ParseReplyFrame(std::string_view(reply, static_cast<size_t>(got)));
      // EAGAIN and EINTR fall through to the deadline check and then wait again.
      if (errno != EAGAIN && errno != EINTR) return Status::PosixError("recv", errno);
    }
    if (deadline.Expired()) return Status::PosixError(FormatText(kTimedOut, to), ETIMEDOUT);
  }
}

Result<std::unique_ptr<MessageEndpoint>> MessageEndpoint::Open(std::string_view name,
                                                               Handler handler, Options options) {
  Result<std::string> path = EndpointPath(name);
  if (!path.ok()) return path.status();
  Result<sockaddr_un> address = AddressOf(*path);
  if (!address.ok()) return address.status();
  // Two programs that find the same socket left behind must not both
  // replace it: the name is taken under a lock (a name never starts with
  // '.', so the lock file is no endpoint).
  FileLock lock;
  // FileLock is a local, so the lock covers the probe, unlink and rebind below until Open returns;
  // a second program opening the same name waits up to kLockWait.
  Status locked = lock.Lock(JoinPath(DirName(*path), FormatText(".{}.lock", name)), kLockWait);
  if (!locked.ok()) return locked;

  Result<int> created = NewSocket();
  if (!created.ok()) return created.status();
  ScopedFd listener(*created);
  const auto* bind_address = reinterpret_cast<const sockaddr*>(&*address);
  if (::bind(listener.get(), bind_address, sizeof(*address)) != 0) {
    if (errno != EADDRINUSE) return Status::PosixError("bind " + *path, errno);
    struct stat st;
    // A file that is not a socket is never unlinked.
    if (::lstat(path->c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
      return Status::PosixError(FormatText(kNotASocket, *path), EEXIST);
    // Only ECONNREFUSED proves nobody listens. A successful connect or EAGAIN (full queue) both
    // mean a live endpoint.
    Result<int> probe = Connect(*path);
    if (probe.ok()) ::close(*probe);
    if (probe.ok() || probe.status().code() != ECONNREFUSED)
      return Status::PosixError(FormatText(kLive, name), EADDRINUSE);
    // Nobody serves it: a socket left by a program that ended.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
      return Status::PosixError("unlink " + *path, errno);
    if (::bind(listener.get(), bind_address, sizeof(*address)) != 0)
      return Status::PosixError("bind " + *path, errno);
  }
  // Device and inode identify this very socket file, so Close can tell it apart from a later
  // endpoint's socket of the same name.
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) return Status::PosixError("lstat " + *path, errno);
  if (::listen(listener.get(), kBacklog) != 0) {
    const int error = errno;
    ::unlink(path->c_str());
    return Status::PosixError("listen " + *path, error);
  }
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    const int error = errno;
    ::unlink(path->c_str());
    return Status::PosixError("eventfd", error);
  }

  std::unique_ptr<MessageEndpoint> endpoint(new MessageEndpoint());
  endpoint->name_ = std::string(name);
  endpoint->path_ = *path;
  endpoint->handler_ = std::move(handler);
  endpoint->options_ = std::move(options);
  // An empty list means only our own euid. Serve relies on the list never being empty.
  if (endpoint->options_.allowed_uids.empty())
    endpoint->options_.allowed_uids.push_back(::geteuid());
  // From here the endpoint owns both descriptors and releases them in Close.
  endpoint->listener_ = listener.release();
  endpoint->stop_ = stop;
  endpoint->device_ = st.st_dev;
  endpoint->inode_ = st.st_ino;
  std::vector<uid_t> others;
  for (uid_t uid : endpoint->options_.allowed_uids)
    if (uid != ::geteuid()) others.push_back(uid);
  if (!others.empty()) {
    OpenToOthers(name, *path, others,
                 [e = endpoint.get()](const std::string& line) { e->Report(line); });
  }
  // Started only after every field is set; Serve reads the fields from its own thread without
  // locks.
  endpoint->thread_ = std::thread([e = endpoint.get()] { e->Serve(); });
  return endpoint;
}

MessageEndpoint::~MessageEndpoint() {
  // Close stops and joins the thread before the members it uses are destroyed.
  Close();
}

void MessageEndpoint::Close() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // A counter value of 1 makes the eventfd readable, and the poll loops in Serve and
    // ServeConnection both return on it.
    [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof(one));
    // Joined before closing descriptors, so the thread never polls a closed or reused descriptor.
    thread_.join();
  }
  if (listener_ >= 0) {
    // Only our own socket: a later program may have taken the name.
    struct stat st;
    // A socket whose device or inode differs belongs to a later endpoint of the same name and is
    // kept.
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
      ::unlink(path_.c_str());
    ::close(listener_);
    // Resetting the descriptors to -1 makes a second Close, for example from the destructor, do
    // nothing.
    listener_ = -1;
  }
  if (stop_ >= 0) {
    ::close(stop_);
    stop_ = -1;
  }
}

void MessageEndpoint::Report(const std::string& line) const {
  if (options_.diagnostic) options_.diagnostic(line);
}

void MessageEndpoint::Serve() {
  // One buffer of kMaxFrame + 1 bytes, reused for every connection by ServeConnection.
  std::string buffer(kMaxFrame + 1, '\0');
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Report(FormatText(kServeFailed, name_, Status::PosixError("poll", errno).ToString()));
      return;
    }
    // Stop takes priority over pending connections, so Close is never delayed by a backlog.
    if (fds[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      // With a nonblocking listener, EAGAIN or ECONNABORTED means the waiting connection went away
      // before accept.
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: pause instead of spinning on the
      // connection that keeps the listener readable.
      Report(FormatText(kServeFailed, name_, Status::PosixError("accept", errno).ToString()));
      pollfd pause{stop_, POLLIN, 0};
      ::poll(&pause, 1, static_cast<int>(kFrameWait.count()));
      continue;
    }
    // Every path of this iteration closes the connection, including a refused one, which is closed
    // unread.
    ScopedFd guard(connection);
    // The sender's user id first: a user we do not serve gets no wait for
    // its frame, so that its connections cannot hold up those we serve.
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
      Report(FormatText(kServeFailed, name_, Status::PosixError("SO_PEERCRED", errno).ToString()));
      continue;
    }
    const auto& allowed = options_.allowed_uids;
    if (std::find(allowed.begin(), allowed.end(), peer.uid) == allowed.end()) {
      Refused(peer);
      continue;
    }
    // False means Close was called while serving, so the loop ends.
    if (!ServeConnection(connection, peer, buffer)) return;
  }
}

// For example, uid 1001 refused at t = 0 s is told; again at t = 30 s it is silent; at t = 61 s it
// is told again.
void MessageEndpoint::Refused(const ucred& peer) {
  const MonoClock::time_point now = GetClock().Now();
  const auto told = refusals_told_.find(peer.uid);
  if (told != refusals_told_.end() && now - told->second < kRefusalReportInterval) return;
  // Only the users told within the interval are kept.
  std::erase_if(refusals_told_,
                [now](const auto& entry) { return now - entry.second >= kRefusalReportInterval; });
  refusals_told_[peer.uid] = now;
  Report(FormatText(kRefusedPeer, name_, peer.uid, peer.pid));
}

bool MessageEndpoint::ServeConnection(int connection, const ucred& peer, std::string& buffer) {
  // The frame must come within kFrameWait of the clock. The wait itself is
  // real time in short steps, so that a test's fake clock decides when the
  // time is up without this thread moving it.
  const Deadline deadline = Deadline::In(kFrameWait);
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {stop_, POLLIN, 0}};
    // Real time in slices, but expiry is judged by GetClock through the Deadline.
    const int n = ::poll(fds, 2, static_cast<int>(Slice(deadline).count()));
    if (n < 0 && errno != EINTR) {
      Report(FormatText(kServeFailed, name_, Status::PosixError("poll", errno).ToString()));
      return true;
    }
    // Stop is checked before data, so Close wins over a frame that arrives at the same moment.
    if (n > 0 && fds[1].revents != 0) return false;
    if (n > 0 && fds[0].revents != 0) break;
    if (deadline.Expired()) {
      Report(FormatText(kSilent, name_, peer.pid));
      return true;
    }
  }

  iovec part{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  // recvmsg rather than recv, so msg_flags can report a packet larger than the buffer.
  const ssize_t got = ::recvmsg(connection, &header, 0);
  // Nothing at all: a sender that only looked whether we are there.
  if (got == 0) return true;
  if (got < 0) {
    Report(FormatText(kServeFailed, name_, Status::PosixError("recvmsg", errno).ToString()));
    return true;
  }
  if ((header.msg_flags & MSG_TRUNC) != 0) {
    Report(FormatText(kMalformed, name_, peer.pid, "frame over the limit"));
    return true;
  }
  Result<CopyData> message =
      ParseMessageFrame(std::string_view(buffer.data(), static_cast<size_t>(got)));
  if (!message.ok()) {
    Report(FormatText(kMalformed, name_, peer.pid, message.status().context()));
    return true;
  }
  // The pid and uid come from SO_PEERCRED, never from the frame, so a sender cannot claim another
  // identity.
  message->pid = peer.pid;
  message->uid = peer.uid;
  int64_t result = 0;
  try {
    // Without a handler every message is answered with 0.
    result = handler_ ? handler_(*message) : 0;
  } catch (...) {
    // A throwing handler gets no reply, so the sender sees a closed connection (kPeerClosedError).
    Report(FormatText(kHandlerFailed, name_, peer.pid));
    return true;
  }
  const std::string reply = BuildReplyFrame(result);
  // MSG_DONTWAIT keeps a sender that does not read from blocking the serving thread; a failed
  // reply is only reported.
  if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
    Report(FormatText(kReplyLost, name_, peer.pid));
  return true;
}

}  // namespace platform
