/*
 * Fetches an update over HTTP, checks it and installs it into the program's folder, then runs the
 * programs it names. CheckForUpdate drives the whole process. It fetches a table and its signature
 * with UpdateHttpGet, verifies them against the configured key, picks an offer and checks every
 * target. It then fetches and stages each file with DownloadUpdateFile, commits them through one
 * UpdateInstall and starts launches with LaunchUpdateProgram. An UpdateStop passed in the context
 * can end any wait, and UpdateWorker runs one check on a thread of its own and publishes the
 * outcome.
 */
#include "till_bridge/bridge_updater.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/version.h"
#include "till_bridge/bridge_diagnostic.h"
#include "till_bridge/gzip_file.h"
#include "till_bridge/update_install.h"
#include "till_bridge/update_signature.h"

namespace halcyra {

namespace {

using platform::Deadline;
using platform::FormatText;
using platform::Millis;

constexpr char kDiagnosticLine[] = "update: {}";

constexpr char kOffNoHost[] = "off: no UPDATE/HOST is set";
constexpr char kOffNoKey[] = "off: UPDATE/PUBLICKEY is not 64 hexadecimal digits";
constexpr char kOffBadSetting[] = "off: UPDATE/{} holds a blank or a control character";
constexpr char kNoFolder[] = "cannot find the program's folder: {}";
constexpr char kCannotBegin[] = "cannot begin: {}";
constexpr char kResolveFailed[] = "cannot resolve {}: {}";
constexpr char kSocketFailed[] = "cannot make a socket: {}";
constexpr char kConnectFailed[] = "cannot connect to {} port {}: {}";
constexpr char kSendFailed[] = "cannot send the request for {}: {}";
constexpr char kNoReplyInTime[] = "no complete reply for {} within {} s";
constexpr char kRefusedReply[] = "refused the reply for {}: {}";
constexpr char kStoppedText[] = "stopped";
constexpr char kNoSignature[] = "refused the table: it has no signature";
constexpr char kBadSignature[] = "refused the table: {}";
constexpr char kRefusedToc[] = "refused the table: {}";
constexpr char kNoOffer[] = "no newer version is offered (own version id {})";
constexpr char kOffer[] = "version id {} is offered: {} files, {} launches";
constexpr char kRefusedTarget[] = "refused the update: {}";
constexpr char kSkippedExisting[] = "skipped {}: it exists and must not be overwritten";
constexpr char kWrongDigest[] = "refused {}: its digest is {}, not {}";
constexpr char kStageFailed[] = "cannot keep {}: {}";
constexpr char kGunzipFailed[] = "cannot decompress {}";
constexpr char kGunzipEmpty[] = "skipped {}: it decompresses to nothing";
constexpr char kNothingInstalled[] = "nothing installed: {}";
constexpr char kInstallFailed[] = "the install stopped: {}";
constexpr char kInstalledFile[] = "installed {} (sha256 {})";
constexpr char kLaunchNotOurs[] = "skipped the launch of \"{}\": this update did not install it";
constexpr char kLaunchEmpty[] = "skipped a launch without a FILENAME";
constexpr char kLaunchFailed[] = "cannot start {}: {}";
constexpr char kLaunchedDetached[] = "started {}";
constexpr char kLaunchEnded[] = "{} ended with exit code {}";
constexpr char kLaunchStillRunning[] = "{} still runs after {} minutes; going on";
constexpr char kLaunchDeleted[] = "deleted {}";
constexpr char kLaunchDeleteFailed[] = "cannot delete {}: {}";
constexpr char kClosingDown[] = "closing the bridge for the update";
constexpr char kReplaced[] = "took the name {}";
constexpr char kReplaceFailed[] = "cannot take the name {}: {}; running as {}";

// kFailed means a poll error other than EINTR. kStopped wins over readiness when both arrive in
// the same poll.
enum class WaitResult { kReady, kTimedOut, kStopped, kFailed };

// Waits until `fd` is ready for `events`, the deadline passes or `stop` is
// requested. The descriptor goes first, where a test clock looks for it.
WaitResult WaitFd(int fd, short events, const Deadline& deadline, const UpdateStop* stop) {
  // The flag is checked before every poll, so a stop requested while no one was polling still ends
  // the wait at once.
  for (;;) {
    if (stop && stop->Requested()) return WaitResult::kStopped;
    pollfd fds[2] = {{fd, events, 0}, {stop ? stop->Descriptor() : -1, POLLIN, 0}};
    const int n = platform::GetClock().Poll(fds, stop ? 2 : 1, deadline.Remaining());
    if (n < 0 && errno != EINTR) return WaitResult::kFailed;
    if (stop && (fds[1].revents & POLLIN)) return WaitResult::kStopped;
    // Any revents counts as ready, POLLERR or POLLHUP included, so the caller's next recv or
    // SO_ERROR check is what reports a failure.
    if (n > 0 && fds[0].revents != 0) return WaitResult::kReady;
    // After an EINTR or an early return, the loop polls again with the deadline's new remaining
    // time.
    if (deadline.Expired()) return WaitResult::kTimedOut;
  }
}

// A name resolution on a thread of its own, which can be left behind when
// it takes too long: it holds what it writes to, and says it finished on
// `ready`.
struct PendingLookup {
  std::mutex mutex;
  bool finished = false;
  // This stays EAI_FAIL until the thread writes its own result.
  int result = EAI_FAIL;
  in_addr address{};
  // The thread writes to this once. The waiter polls it so that it can sleep instead of spinning
  // on `finished`.
  ScopedFd ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

// The first IPv4 address of `host`, resolved within the deadline (and at
// most kConnectWait of real time, whatever the clock); a stop ends the wait.
platform::Result<in_addr> Resolve(const std::string& host, const Deadline& deadline,
                                  const UpdateStop* stop) {
  in_addr address{};
  // A dotted IPv4 text needs no lookup and no thread.
  if (platform::ParseIPv4(host, &address)) return address;
  auto lookup = std::make_shared<PendingLookup>();
  // The lambda holds its own reference to the shared lookup, so a caller that gave up and returned
  // leaves the thread writing into memory that is still alive.
  std::thread([lookup, host] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    // getaddrinfo can succeed with an empty list. That case is reported as EAI_NONAME, so the
    // caller never returns a zeroed address.
    lookup->result = rc == 0 && found == nullptr ? EAI_NONAME : rc;
    if (rc == 0 && found)
      lookup->address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    if (found) ::freeaddrinfo(found);
    lookup->finished = true;
    const uint64_t one = 1;
    (void)!::write(lookup->ready.get(), &one, sizeof one);
  }).detach();
  // This bound is measured on steady_clock, apart from the deadline.
  const auto real_end = std::chrono::steady_clock::now() + kConnectWait;
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(lookup->mutex);
      // This is checked under the mutex before each wait, so a result written between polls is not
      // missed.
      if (lookup->finished) break;
    }
    const auto real_left =
        std::chrono::duration_cast<Millis>(real_end - std::chrono::steady_clock::now());
    if (deadline.Expired() || (stop && stop->Requested()) || real_left <= Millis(0)) break;
    pollfd fds[2] = {{lookup->ready.get(), POLLIN, 0}, {stop ? stop->Descriptor() : -1, POLLIN, 0}};
    const Millis wait = std::min(real_left, deadline.Remaining());
    // duration_cast truncates, so the extra millisecond keeps a sub-millisecond remainder from
    // becoming a zero-timeout poll that spins. The loop rechecks `finished` whatever poll returns.
    if (::poll(fds, 2, static_cast<int>(wait.count()) + 1) < 0 && errno != EINTR) break;
  }
  const std::lock_guard<std::mutex> lock(lookup->mutex);
  // An unfinished lookup is abandoned. Its text says whether a stop or the time ended it.
  if (!lookup->finished)
    return platform::Status::PosixError(stop && stop->Requested() ? kStoppedText : "time-out",
                                        ETIMEDOUT);
  if (lookup->result != 0)
    return platform::Status::PosixError(::gai_strerror(lookup->result), ENOENT);
  return lookup->address;
}

// Whether `text` holds a byte that cannot stand in a request line or header.
bool HasBlankOrControl(std::string_view text) {
  // Bytes at or below space, and DEL, are refused. Bytes from 0x80 up pass, because the cast makes
  // them large.
  for (char c : text)
    if (static_cast<uint8_t>(c) <= ' ' || c == 0x7F) return true;
  return false;
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  // The text must be strictly longer than the ending. A text equal to the ending alone does not
  // match, so a bare ".gz" is not taken as compressed and a bare suffix is not a self-update name.
  return text.size() > end.size() &&
         platform::EqualsNoCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

int32_t OwnVersionId() {
  // For example, version 2.5.13 gives 20513.
  return platform::kVersionMajor * 10000 + platform::kVersionMinor * 100 +
         platform::kVersionRevision;
}

// If eventfd fails, fd_ is -1 and only the flag carries a stop. Pollers then see the stop only
// when they recheck Requested.
UpdateStop::UpdateStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

UpdateStop::~UpdateStop() {
  if (fd_ >= 0) ::close(fd_);
}

void UpdateStop::Request() {
  // The flag is set before the wake-up write, so a poller woken by the descriptor always finds
  // Requested true.
  requested_.store(true);
  const uint64_t one = 1;
  if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

void StandardErrorDiagnostic(const std::string& line) {
  BridgeDiagnostic(FormatText(kDiagnosticLine, line));
}

BridgeUpdater::BridgeUpdater(UpdateSettings settings, UpdateContext context)
    : settings_(std::move(settings)), context_(std::move(context)) {
  // A caller may leave diagnostic empty. Say always calls it, so here it gets the standard-error
  // writer.
  if (!context_.diagnostic) context_.diagnostic = StandardErrorDiagnostic;
  if (!context_.install_folder.empty()) {
    install_folder_ = platform::AddTrailingSeparator(context_.install_folder);
  } else if (auto folder = platform::ProgramFolder(); folder.ok()) {
    install_folder_ = *folder;
  } else {
    // install_folder_ then stays empty, and CheckForUpdate reports kFailed without going online.
    Say(FormatText(kNoFolder, folder.status().ToString()));
  }
  std::string& base = settings_.base;
  // BASE is made to begin and end with '/': "" becomes "/", and "upd" becomes "/upd/".
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  if (base.back() != '/') base += '/';
}

BridgeUpdater::~BridgeUpdater() = default;

void BridgeUpdater::Say(const std::string& line) const {
  context_.diagnostic(line);
}

bool BridgeUpdater::Stopped() const {
  return context_.stop && context_.stop->Requested();
}

std::string BridgeUpdater::OffReason() const {
  // The checks run in this order, so a missing host is reported even when the key is also wrong.
  if (settings_.host.empty()) return kOffNoHost;
  if (!ParsePublicKey(settings_.public_key)) return kOffNoKey;
  // BASE is tested after the constructor's normalisation, so only its own bytes can fail the test,
  // not an added slash.
  for (const auto& [name, value] :
       {std::pair{"HOST", &settings_.host}, {"BASE", &settings_.base}, {"FROM", &settings_.from}})
    if (HasBlankOrControl(*value)) return FormatText(kOffBadSetting, name);
  return {};
}

// Returns -1 when no connection was made, 0 when the request or reply failed, and otherwise the
// body size. Callers count anything up to 0 as a failure, and an empty body returns 0.
int64_t BridgeUpdater::UpdateHttpGet(const std::string& name, std::string* reply) {
  reply->clear();
  // One deadline covers both name resolution and connect.
  const Deadline connect_by = Deadline::In(kConnectWait);
  const platform::Result<in_addr> address = Resolve(settings_.host, connect_by, context_.stop);
  if (!address.ok()) {
    Say(FormatText(kResolveFailed, settings_.host, address.status().context()));
    return -1;
  }
  const platform::Result<int> created = platform::CreateTcpSocket();
  if (!created.ok()) {
    Say(FormatText(kSocketFailed, created.status().ToString()));
    return -1;
  }
  const ScopedFd socket(*created);
  // The socket is made non-blocking so that connect, send and recv can all be bounded by WaitFd's
  // deadline and stop.
  const int fd = socket.get();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = *address;
  peer.sin_port = htons(settings_.port);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      const WaitResult waited = WaitFd(fd, POLLOUT, connect_by, context_.stop);
      socklen_t size = sizeof error;
      // After a time-out or a stop, the socket's error is not read. Otherwise SO_ERROR gives the
      // connect's result, 0 on success, or errno if getsockopt itself failed.
      error = waited == WaitResult::kTimedOut                              ? ETIMEDOUT
              : waited == WaitResult::kStopped                             ? ECANCELED
              : ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ? errno
                                                                           : error;
    }
  }
  if (error != 0) {
    Say(FormatText(kConnectFailed, settings_.host, settings_.port, std::strerror(error)));
    return -1;
  }

  const Deadline document_by = Deadline::In(kDocumentWait);
  UpdateRequest request;
  request.base = settings_.base;
  request.name = name;
  request.version_id = context_.own_version_id;
  // The Host header carries the port only when the port is not kDefaultUpdatePort.
  request.host = settings_.port == kDefaultUpdatePort
                     ? settings_.host
                     : FormatText("{}:{}", settings_.host, settings_.port);
  request.from = settings_.from;
  const std::string bytes = BuildUpdateRequest(request);
  for (size_t sent = 0; sent < bytes.size();) {
    // With MSG_NOSIGNAL, a peer that has closed gives an EPIPE error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const WaitResult waited = WaitFd(fd, POLLOUT, document_by, context_.stop);
      if (waited == WaitResult::kReady) continue;
      Say(FormatText(kSendFailed, name,
                     waited == WaitResult::kStopped ? kStoppedText : "time-out"));
      return 0;
    }
    Say(FormatText(kSendFailed, name, std::strerror(errno)));
    return 0;
  }

  // Received until the close, Content-Length, a limit or the deadline.
  std::string received;
  // Reading stops one byte past the header limit plus the body limit, and ParseHttpReply is left
  // to judge a reply that large.
  const size_t most = kMaxReplyHeader + context_.max_body + 1;
  bool complete = false;
  std::vector<char> buffer(64 * 1024);
  while (!complete && received.size() < most) {
    const WaitResult waited = WaitFd(fd, POLLIN, document_by, context_.stop);
    if (waited == WaitResult::kStopped) {
      Say(FormatText(kRefusedReply, name, kStoppedText));
      return 0;
    }
    if (waited != WaitResult::kReady) break;
    // Each read is limited to what is left under the cap, so `received` never grows past `most`.
    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), most - received.size()), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      // Only an orderly close (n == 0) marks the reply complete. A read error breaks out with the
      // reply incomplete.
      complete = n == 0;
      break;
    }
    received.append(buffer.data(), static_cast<size_t>(n));
    // Once the end of the header is found, a Content-Length that is already met ends the reading
    // without waiting for the close.
    if (const std::optional<size_t> body_at = ReplyBodyOffset(received)) {
      const std::optional<int64_t> length =
          ReplyContentLength(std::string_view(received).substr(0, *body_at));
      if (length && *length >= 0 && received.size() - *body_at >= static_cast<uint64_t>(*length))
        complete = true;
      // Even when the reply is complete, a header longer than kMaxReplyHeader stops the reading
      // here and is left to the parser.
      if (*body_at > kMaxReplyHeader) break;
    } else if (received.size() > kMaxReplyHeader) {
      break;
    }
  }
  // A read that hit the cap is not treated as a time-out even if the deadline has passed; it goes
  // on to the parser.
  if (!complete && document_by.Expired() && received.size() < most) {
    Say(FormatText(kNoReplyInTime, name, kDocumentWait.count() / 1000));
    return 0;
  }
  // An incomplete reply still reaches the parser, which is given the complete flag to decide.
  HttpReply parsed = ParseHttpReply(received, complete, context_.max_body);
  if (!parsed.accepted) {
    Say(FormatText(kRefusedReply, name, parsed.reason));
    return 0;
  }
  *reply = std::move(parsed.body);
  return static_cast<int64_t>(reply->size());
}

bool BridgeUpdater::DownloadUpdateFile(const UpdateFile& file, const std::string& staged,
                                       UpdateInstall& install, bool* skipped) {
  *skipped = false;
  std::string body;
  // A failed fetch has already said why. An empty body also counts as failed here.
  if (UpdateHttpGet(file.source, &body) <= 0) return false;
  // The digest covers the bytes as served, so for a .gz source it is the digest of the compressed
  // file.
  const std::string digest = Sha256Hex(body);
  if (digest != file.sha256) {
    Say(FormatText(kWrongDigest, file.source, digest, file.sha256));
    return false;
  }
  if (!EndsWithNoCase(file.source, ".gz")) {
    // A stage failure is logged here, and the stage's success is returned as the result.
    const platform::Status kept = install.Stage(staged, body);
    if (!kept.ok()) Say(FormatText(kStageFailed, file.source, kept.ToString()));
    return kept.ok();
  }
  // The compressed copy is staged beside the final staged name and unpacked into that name.
  const std::string packed = staged + ".gz";
  if (const platform::Status kept = install.Stage(packed, body); !kept.ok()) {
    Say(FormatText(kStageFailed, file.source, kept.ToString()));
    return false;
  }
  bool empty = false;
  // The packed copy is removed right after this, whether or not gunzip worked.
  const bool unpacked = GunzipFile(install.StagedPath(packed), install.StagedPath(staged), &empty);
  ::unlink(install.StagedPath(packed).c_str());
  if (unpacked) return true;
  // A file that decompresses to nothing is not an error. It returns true with *skipped set, and
  // the caller leaves it out of the install.
  if (empty) {
    Say(FormatText(kGunzipEmpty, file.source));
    *skipped = true;
    return true;
  }
  Say(FormatText(kGunzipFailed, file.source));
  return false;
}

bool BridgeUpdater::LaunchUpdateProgram(const UpdateLaunch& launch) {
  if (launch.filename.empty()) {
    Say(kLaunchEmpty);
    return false;
  }
  // Only a file this updater wrote, kept in installed_, may be started. A launch therefore cannot
  // run something that was already in the folder.
  if (!installed_.count(launch.filename)) {
    Say(FormatText(kLaunchNotOurs, launch.filename));
    return false;
  }
  const std::string path = install_folder_ + launch.filename;
  // argv[0] is the full path, and the parameter string is split into further words.
  std::vector<std::string> argv{path};
  for (std::string& word : platform::SplitCommandLine(launch.parm)) argv.push_back(std::move(word));
  bool started = false;
  if (launch.no_wait) {
    // A detached start is not waited for, so its exit code is never seen and delete_after does not
    // apply.
    const platform::Status status = platform::StartDetached(argv, kConnectWait, install_folder_);
    started = status.ok();
    Say(started ? FormatText(kLaunchedDetached, launch.filename)
                : FormatText(kLaunchFailed, launch.filename, status.ToString()));
  } else {
    platform::Process process;
    platform::ProcessOptions options;
    options.working_folder = install_folder_;
    const platform::Status status = process.Start(argv, options);
    started = status.ok();
    if (!started) {
      Say(FormatText(kLaunchFailed, launch.filename, status.ToString()));
    } else {
      const WaitResult waited =
          WaitFd(process.Descriptor(), POLLIN, Deadline::In(kProgramWait), context_.stop);
      // A ready process descriptor alone is not taken as the end. A zero-deadline Wait must also
      // report kEnded, and a failed Wait counts as still running.
      const bool ended =
          waited == WaitResult::kReady &&
          process.Wait(Deadline::In(Millis(0))).value_or(platform::WaitResult::kTimedOut) ==
              platform::WaitResult::kEnded;
      if (ended) {
        Say(FormatText(kLaunchEnded, launch.filename, process.ExitCode()));
        if (launch.delete_after) {
          if (::unlink(path.c_str()) == 0) {
            // The name is removed from installed_ so that a later launch of the same file is
            // refused.
            installed_.erase(launch.filename);
            Say(FormatText(kLaunchDeleted, launch.filename));
          } else {
            Say(FormatText(kLaunchDeleteFailed, launch.filename, std::strerror(errno)));
          }
        }
      } else if (waited != WaitResult::kStopped) {
        Say(FormatText(kLaunchStillRunning, launch.filename, kProgramWait.count() / 60000));
      }
    }
  }
  // Close-down follows any successful start, waited for or not, unless a stop has arrived.
  // CheckForUpdate sees closed_down_ and skips the remaining launches.
  if (started && launch.close_down && !Stopped()) {
    Say(kClosingDown);
    closed_down_ = true;
    if (context_.close_down) context_.close_down();
  }
  return started;
}

UpdateOutcome BridgeUpdater::CheckForUpdate() {
  if (const std::string off = OffReason(); !off.empty()) {
    Say(off);
    return UpdateOutcome::kOff;
  }
  // The constructor leaves this empty when the program's folder could not be found.
  if (install_folder_.empty()) return UpdateOutcome::kFailed;

  std::string toc, signature;
  // A failed fetch after a stop counts as kStopped rather than kFailed.
  if (UpdateHttpGet(kTocName, &toc) <= 0)
    return Stopped() ? UpdateOutcome::kStopped : UpdateOutcome::kFailed;
  if (UpdateHttpGet(kSignatureName, &signature) <= 0) {
    if (Stopped()) return UpdateOutcome::kStopped;
    Say(kNoSignature);
    return UpdateOutcome::kRefused;
  }
  // OffReason has already returned early for a key that does not parse, so this optional holds a
  // value.
  const Ed25519PublicKey key = *ParsePublicKey(settings_.public_key);
  if (const std::string why = SignatureRefusal(toc, signature, key); !why.empty()) {
    Say(FormatText(kBadSignature, why));
    return UpdateOutcome::kRefused;
  }
  // The table is read only after its signature has been accepted.
  const TocSelection selection = SelectUpdate(toc, context_.own_version_id);
  if (selection.outcome == TocSelection::Outcome::kRefused) {
    Say(FormatText(kRefusedToc, selection.reason));
    return UpdateOutcome::kRefused;
  }
  if (selection.outcome == TocSelection::Outcome::kNoOffer) {
    Say(FormatText(kNoOffer, context_.own_version_id));
    return UpdateOutcome::kNoOffer;
  }
  const UpdateOffer& offer = selection.offer;
  Say(FormatText(kOffer, offer.version_id, offer.files.size(), offer.launches.size()));
  {
    // Every target is checked against the folder before anything is fetched, so one bad target
    // refuses the whole offer. The folder descriptor is closed at the end of this block.
    const ScopedFd folder(::open(install_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
      Say(FormatText(kCannotBegin, std::strerror(errno)));
      return UpdateOutcome::kFailed;
    }
    for (const UpdateFile& file : offer.files) {
      if (const platform::Status ok = CheckInstallTarget(folder.get(), file.target); !ok.ok()) {
        Say(FormatText(kRefusedTarget, ok.context()));
        return UpdateOutcome::kRefused;
      }
    }
  }

  // From here on the install folder is ours alone.
  UpdateInstall install;
  if (const platform::Status begun = install.Begin(install_folder_); !begun.ok()) {
    // EBUSY becomes kBusy and only its context is logged. Other errors give kFailed with the full
    // status.
    Say(FormatText(kCannotBegin, begun.code() == EBUSY ? begun.context() : begun.ToString()));
    return begun.code() == EBUSY ? UpdateOutcome::kBusy : UpdateOutcome::kFailed;
  }

  std::set<std::string> launched;
  // Targets that some launch names are installed with kInstalledProgramMode below.
  for (const UpdateLaunch& launch : offer.launches) launched.insert(launch.filename);
  std::vector<InstallEntry> entries;
  std::vector<const UpdateFile*> sources;
  for (size_t i = 0; i < offer.files.size(); ++i) {
    const UpdateFile& file = offer.files[i];
    if (Stopped()) return UpdateOutcome::kStopped;
    struct stat info {};
    // lstat succeeds for any existing entry, a symbolic link included, so any such target is left
    // as it is.
    if (file.no_overwrite && ::lstat((install_folder_ + file.target).c_str(), &info) == 0) {
      Say(FormatText(kSkippedExisting, file.target));
      continue;
    }
    // Each staged name is the file's index in the offer, so every file in one offer gets a
    // distinct staging name.
    const std::string staged = std::to_string(i);
    bool skipped = false;
    // A single file that cannot be fetched, verified or staged ends the update before anything is
    // committed.
    if (!DownloadUpdateFile(file, staged, install, &skipped)) {
      if (Stopped()) return UpdateOutcome::kStopped;
      Say(FormatText(kNothingInstalled, file.source));
      return UpdateOutcome::kFailed;
    }
    if (skipped) continue;
    entries.push_back({file.target, staged,
                       launched.count(file.target) ? kInstalledProgramMode : kInstalledFileMode,
                       file.no_overwrite});
    // sources runs parallel to entries and is used only to report the digest of each written
    // target.
    sources.push_back(&file);
  }
  if (Stopped()) return UpdateOutcome::kStopped;
  std::vector<std::string> written;
  // Commit may write some targets before it fails. Those in `written` are recorded and reported
  // whether or not the commit succeeded.
  const platform::Status committed = install.Commit(entries, &written, context_.diagnostic);
  for (const std::string& target : written) {
    installed_.insert(target);
    for (const UpdateFile* file : sources)
      if (file->target == target) Say(FormatText(kInstalledFile, target, file->sha256));
  }
  // The install is discarded on both paths, after the written targets are recorded.
  install.Discard();
  if (!committed.ok()) {
    // The message tells a failure before any write apart from one partway through.
    Say(FormatText(written.empty() ? kNothingInstalled : kInstallFailed, committed.ToString()));
    return UpdateOutcome::kFailed;
  }

  for (const UpdateLaunch& launch : offer.launches) {
    if (Stopped()) return UpdateOutcome::kStopped;
    LaunchUpdateProgram(launch);
    // A launch that closed the bridge ends the loop, and later launches are not started.
    if (closed_down_) return UpdateOutcome::kClosedDown;
  }
  return UpdateOutcome::kInstalled;
}

ReplaceOutcome ReplaceOwnFileAfterUpdate(const UpdateDiagnostic& diagnostic) {
  const platform::Result<std::string> path = platform::ProgramPath();
  // Without the program's own path, there is nothing to rename.
  if (!path.ok()) return ReplaceOutcome::kNothingToDo;
  return ReplaceOwnFileAfterUpdate(path.value(), diagnostic);
}

ReplaceOutcome ReplaceOwnFileAfterUpdate(const std::string& own_path,
                                         const UpdateDiagnostic& diagnostic) {
  const std::string name = platform::BaseName(own_path);
  // Only a copy whose file name ends with kSelfUpdateSuffix, and is longer than it, renames
  // itself.
  if (!EndsWithNoCase(name, kSelfUpdateSuffix)) return ReplaceOutcome::kNothingToDo;
  // The plain name is the own path minus the suffix's length. The match ignores case, so the
  // stripped part keeps whatever case the file had.
  const std::string plain = own_path.substr(0, own_path.size() - std::strlen(kSelfUpdateSuffix));
  const UpdateDiagnostic& say = diagnostic ? diagnostic : UpdateDiagnostic(StandardErrorDiagnostic);
  // POSIX rename replaces an existing file of the plain name in one step.
  if (::rename(own_path.c_str(), plain.c_str()) != 0) {
    // On failure, the program keeps running under its suffixed name.
    say(FormatText(kReplaceFailed, plain, std::strerror(errno), own_path));
    return ReplaceOutcome::kFailed;
  }
  // The rename is made durable with its folder.
  const int folder = ::open(platform::DirName(plain).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  say(FormatText(kReplaced, plain));
  return ReplaceOutcome::kReplaced;
}

// Stop asks the thread to end and then waits. If it does not end in time, the thread is detached
// while still holding the shared state.
UpdateWorker::~UpdateWorker() {
  Stop();
}

bool UpdateWorker::Start(UpdateSettings settings, UpdateContext context) {
  // A worker starts at most once. state_ is never reset, so a second Start returns false even
  // after the first check has ended.
  if (state_) return false;
  state_ = std::make_shared<State>();
  // The stop lives in the shared state, which the thread's copy keeps alive even if the worker is
  // destroyed first.
  context.stop = &state_->stop;
  thread_ = std::thread(
      [state = state_, settings = std::move(settings), context = std::move(context)]() mutable {
        UpdateOutcome outcome;
        {
          // The updater is destroyed inside this block, before the outcome is published, so a
          // waiter that sees the outcome knows the updater is gone.
          BridgeUpdater updater(std::move(settings), std::move(context));
          outcome = updater.CheckForUpdate();
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->outcome = outcome;
        state->ended.notify_all();
      });
  return true;
}

bool UpdateWorker::WaitEnded(platform::Millis bound) {
  if (!state_) return true;
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate form guards against spurious wake-ups and returns at once if the outcome is
  // already set.
  const bool ended =
      state_->ended.wait_for(lock, bound, [this] { return state_->outcome.has_value(); });
  lock.unlock();
  // The thread is joined only once it has published. Otherwise it stays joinable for a later wait
  // or Stop.
  if (ended && thread_.joinable()) thread_.join();
  return ended;
}

bool UpdateWorker::Stop(platform::Millis bound) {
  if (!state_) return true;
  state_->stop.Request();
  const bool ended = WaitEnded(bound);
  // The thread is detached rather than joined so that Stop returns within its bound. The thread
  // keeps its own reference to the state.
  if (!ended && thread_.joinable()) thread_.detach();
  return ended;
}

std::optional<UpdateOutcome> UpdateWorker::Outcome() const {
  // Outcome is nullopt before Start and while the check is still running.
  if (!state_) return std::nullopt;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->outcome;
}

}  // namespace halcyra
