/*
 * Carries out a download session as a client: it receives files and config lines from a download
 * host over a socket or serial link and writes them under a working folder. DoTravokeProtocol
 * picks socket or serial by operating mode and runs RunSession; mode 2 and other values not above
 * 2 go to the pass-through session. RunSession prepares the working folder under a lock, sends the
 * download request after the host's ENQ, then reads packets until success, failure or cancel.
 * Open, write and close packets act on one file at a time, which is written as a separate part
 * file and renamed when its size matches. All folder access goes through held descriptors, with
 * link and ownership checks, so a path swapped during the session is refused rather than followed.
 */
#include "download_client/protocol/travoke_protocol.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "download_client/protocol/checksum.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/serial_comms.h"
#include "download_client/protocol/socket_comms.h"
#include "platform/clock.h"
#include "platform/folder_walk.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/runtime_errors.h"
#include "platform/version.h"

namespace travoke {
namespace {

// Owner read and write, group read, for downloaded and config files; fchmod applies it exactly
// regardless of umask.
constexpr mode_t kDownloadFileMode = 0640;
constexpr mode_t kFolderMode = 0750;
// A pseudo-file's drive or group name starts at its 10th character.
constexpr size_t kPseudoNameAt = 9;

// ASCII-only upper-casing, independent of locale.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// One plain segment: not empty, not "." or "..", no separator, drive colon
// or NUL.
bool PlainSegment(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The std::string is built with length 4 so the NUL is one of the searched characters; a plain C
  // string would end before it.
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "YYYYMMDD-HHMMSS" of the clock's local time.
std::string AttemptFolderName() {
  // Takes the time from the platform clock, so a fake clock sets the name. Two sessions in the
  // same second get the same name, and InitialiseFolders removes the older folder before reusing
  // it.
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Writes all of `data`, resuming after partial writes and retrying on EINTR. Positioned writes go
// to offset + done with pwrite; otherwise write() uses the descriptor's own position, which is the
// end for an append-mode file. A zero-byte write counts as failure so the loop cannot spin; empty
// data succeeds at once.
bool WriteAll(int fd, const std::string& data, off_t offset, bool positioned) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = positioned ? ::pwrite(fd, data.data() + done, data.size() - done,
                                            offset + static_cast<off_t>(done))
                                 : ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder that `path` names with every link resolved; a part that does
// not exist yet is kept as written. Empty when it cannot be told.
std::string Resolved(const std::string& path) {
  std::error_code error;
  // weakly_canonical resolves the part that exists and keeps the rest as written; any error yields
  // an empty result, which callers treat as refused.
  const auto resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return {};
  return WithoutTrailingSeparators(resolved.string());
}

// Whether `folder` is `inner` or one of its ancestors (both resolved).
bool AncestorOrSame(const std::string& folder, const std::string& inner) {
  if (folder.empty() || inner.empty()) return false;
  // The added "/" keeps "/a/b" from being taken as an ancestor of "/a/bc"; "/" is an ancestor of
  // every path.
  return inner == folder || folder == "/" || inner.rfind(folder + "/", 0) == 0;
}

bool HasDotComponent(const std::string& path) {
  size_t at = 0;
  // Splits on '/' and checks every part, including the empty one after a trailing slash: "/a/./b"
  // is true, "/a/.b" is false.
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, slash - at);
    if (part == "." || part == "..") return true;
    at = slash + 1;
  }
  return false;
}

// The root's own folders, which no session may empty.
bool SystemFolder(const std::string& resolved) {
  static constexpr const char* kNames[] = {"bin", "boot", "dev",  "etc", "home",
                                           "opt", "proc", "root", "run", "sbin",
                                           "srv", "sys",  "tmp",  "usr", "var"};
  // Only the root and its direct children are judged: "/usr" is refused but "/usr/work" is not.
  // Any child whose name starts with "lib" also counts.
  if (resolved == "/") return true;
  if (platform::DirName(resolved) != "/") return false;
  const std::string name = platform::BaseName(resolved);
  if (name.rfind("lib", 0) == 0) return true;
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The home folders of the user: $HOME and the account's own.
std::vector<std::string> HomeFolders() {
  std::vector<std::string> homes;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    homes.push_back(Resolved(platform::NormalisePath(home)));
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The buffer size is fixed, so when getpwuid_r cannot fit the entry only $HOME is checked.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    homes.push_back(Resolved(found->pw_dir));
  return homes;
}

// A working folder that must never be emptied, judged by what it resolves
// to (a link by its target): none, a relative path or one with a "." or
// ".." component, the root or one of its own folders, a home folder, or the
// folder of the program or of the profile file or one above them.
bool RefusedWorkingFolder(const std::string& folder, const std::string& profile_folder) {
  // The text is checked first: a missing, relative or dotted path is refused before anything is
  // resolved.
  if (folder.empty() || folder[0] != '/' || HasDotComponent(folder)) return true;
  const std::string resolved = Resolved(folder);
  if (resolved.empty() || SystemFolder(resolved)) return true;
  for (const std::string& home : HomeFolders())
    if (resolved == home) return true;
  // Refused when the resolved folder is the program's folder or any folder above it, since
  // emptying it would remove the program.
  if (const auto program = platform::ProgramFolder();
      program.ok() && AncestorOrSame(resolved, Resolved(program.value())))
    return true;
  return !profile_folder.empty() &&
         AncestorOrSame(resolved, Resolved(platform::NormalisePath(profile_folder)));
}

// Whether the session may work in the open folder `fd`: owned by the
// client's user or root, and not writable by others (its group may write).
// Another user who owns the folder, or may write in it, could plant or swap
// what the session deletes and writes there. Judged by the descriptor, so
// it is the folder actually held.
bool TrustedFolder(int fd) {
  // An fstat failure counts as untrusted.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & S_IWOTH) == 0;
}

// Outcome of RemoveTrustedFolderAt: gone or never there, left alone because its owner or mode was
// refused, or a removal step failed.
enum class Removal { kRemoved, kRefused, kFailed };

// Removes what lies at `name` in the open folder `parent`: a folder with
// everything in it, but only one that TrustedFolder() accepts (kRefused
// otherwise, and nothing of it is touched); a link or a file as RemoveAt()
// does. Nothing there is kRemoved. The folder is emptied through the
// descriptor it was judged by.
Removal RemoveTrustedFolderAt(int parent, const std::string& name) {
  auto folder = platform::OpenFolderAt(parent, name);
  if (!folder.ok()) {
    const int err = folder.status().code();
    if (err == ENOENT) return Removal::kRemoved;
    // ELOOP or ENOTDIR means a link or a non-folder lies at the name; that entry itself is removed
    // and never followed. Any other open error fails.
    if (err != ELOOP && err != ENOTDIR) return Removal::kFailed;
    return platform::RemoveAt(parent, name).ok() ? Removal::kRemoved : Removal::kFailed;
  }
  if (!TrustedFolder(folder->get())) return Removal::kRefused;
  if (!platform::EmptyFolder(folder->get()).ok()) return Removal::kFailed;
  // ENOENT here means it is already gone, which counts as removed.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return Removal::kFailed;
  return Removal::kRemoved;
}

// The path of the open folder `fd`, as the system has it; empty when it
// cannot be told.
std::string HeldPath(int fd) {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::string() : path.string();
}

// The set-password packet's text never reaches the packet log: in what is
// logged, each frame of it (STX, "P" in either case, ... ETX) keeps its type
// letter alone. The letter is told as the session tells a packet's type.
class SetPasswordMasker final : public common::PacketLogMasker {
 public:
  void MaskForLog(std::string& packet) override {
    // Masks every frame in the packet: the search resumes one byte after each STX found. Only the
    // bytes from after the type letter up to the ETX, or the packet's end when there is none,
    // become '*'. For example, STX "pSecret" ETX is logged as STX "p******" ETX. A trailing STX
    // with nothing after it is left alone.
    for (size_t at = packet.find(kStx); at != std::string::npos; at = packet.find(kStx, at + 1)) {
      if (at + 1 >= packet.size() ||
          TTravokePacket().GetPacketType(packet.substr(at + 1, 1)) != kSetPasswordPacket)
        continue;
      size_t end = packet.find(kEtx, at + 2);
      if (end == std::string::npos) end = packet.size();
      std::fill(packet.begin() + static_cast<std::ptrdiff_t>(at + 2),
                packet.begin() + static_cast<std::ptrdiff_t>(end), '*');
    }
  }
};

}  // namespace

template <typename Body>
int32_t TTravokeProtocol::Guarded(const char* method, Body&& body) {
  return common::GuardWithCode(kUnexpectedFailureCode, kClassName, method, error_code_,
                               error_message_, 1, std::forward<Body>(body));
}

TTravokeProtocol::~TTravokeProtocol() {
  // A part file still open at destruction is closed without being renamed into place.
  AbandonDownloadFile();
}

// Keeps only the latest error; later failures overwrite earlier ones.
void TTravokeProtocol::SetError(int32_t code, std::string text) {
  error_code_ = code;
  error_message_ = std::move(text);
}

// Each call builds a new log whose packet lines pass through SetPasswordMasker. RunSession keeps
// its log in log_, and the mode error uses a log of its own.
std::shared_ptr<common::TQVClientLog> TTravokeProtocol::MakeLog(
    const TTravokeClientConfig& oConfig) const {
  auto log = std::make_shared<common::TQVClientLog>(std::make_unique<SetPasswordMasker>());
  log->InitialiseLogging(oConfig.strLogFilePath, oConfig.strLogFileName, oConfig.bLoggingEnabled,
                         oConfig.bLogControlPackets, oConfig.bLogProcessingPackets);
  return log;
}

int32_t TTravokeProtocol::DoTravokeProtocol(TTravokeClientConfig& oConfig,
                                            const std::string& strConfigFileLoc,
                                            int32_t lProfileId) {
  return Guarded("DoTravokeProtocol", [&]() -> int32_t {
    // Modes 0 and 1 run here over a socket or serial link. Modes above 2 are refused and logged.
    // Mode 2, and any other value not above 2, goes to the pass-through session.
    operating_mode_ = oConfig.lOperatingMode;
    if (operating_mode_ == 0 || operating_mode_ == 1)
      return RunSession(oConfig, strConfigFileLoc, lProfileId);
    if (operating_mode_ > 2) {
      SetError(kModeNotSupportedCode,
               platform::FormatText(kModeNotSupportedFormat, operating_mode_));
      MakeLog(oConfig)->LogErrorCodeAndMsg(error_code_, error_message_);
      return 1;
    }
    return DoTravokePassThruProtocol(oConfig, strConfigFileLoc, lProfileId);
  });
}

int32_t TTravokeProtocol::RunSession(TTravokeClientConfig& oConfig,
                                     const std::string& strConfigFileLoc, int32_t lProfileId) {
  std::shared_ptr<DownloadChannel> channel;
  // Mode 0 uses a socket channel; anything else reaching here (mode 1) uses a serial one.
  if (operating_mode_ == 0)
    channel = std::make_shared<TSocketComms>();
  else
    channel = std::make_shared<TSerialComms>();
  log_ = MakeLog(oConfig);
  // The list of downloaded files is per session.
  downloaded_.clear();

  LogStart(lProfileId);
  log_->Logit("Travoke Application=" + oConfig.strApplicationID);
  log_->Logit("Travoke Terminal Id=" + oConfig.strTerminalId);

  // Takes the working folder lock as well, which is released at the end of this method whatever
  // the result.
  int32_t result = InitialiseFolders(oConfig, strConfigFileLoc);
  TIsoProtocol link;
  if (result == 0) {
    link.InitialiseObject(channel, log_, TChecksum::kCrcHighFirst, 0, oConfig.lReadPacketTimeout,
                          oConfig.lCharTimeout, kStx, oConfig.lReadPacketAttempts,
                          oConfig.lSendPacketAttempts, false, true);
    auto conn_info = std::make_shared<common::TConnectionInfo>();
    SetConnectionInfo(oConfig, *conn_info, ConnectionSide::kServer);
    TTravokePacket request;
    std::string request_packet;
    if (request.BuildDownloadRequestPacket(
            oConfig.strPlatformName, oConfig.lDownloadType == 0, oConfig.strApplicationID,
            oConfig.strTerminalId, oConfig.strEpromID, oConfig.lBlockSize, oConfig.strPTid,
            oConfig.lMemory, oConfig.strConfigTitle, oConfig.strReleaseTitle, operating_mode_ == 0,
            request_packet) != 0) {
      SetError(request.lErrorCode(), request.strErrorMessage());
      result = 1;
    } else if (channel->Connect(conn_info, log_) != 0) {
      SetError(channel->lErrorCode(), channel->strErrorMessage());
      result = 1;
    } else if (link.WaitForEnq() != 0 || link.SendPacket(request_packet) != 0) {
      SetError(link.lErrorCode(), link.strErrorMessage());
      result = 1;
    } else {
      result = PacketLoop(link);
    }
  }

  // A cancel overrides the result, even a successful one, and its error replaces any earlier one.
  if (bCancelComms) {
    SetError(kAbortedCode, kAbortedText);
    result = 1;
  }
  // Cleanup order: drop any open part file and the held working folder, then disconnect, then
  // release the folder lock. The disconnect also runs when the folders were never prepared.
  AbandonDownloadFile();
  working_fd_.reset(-1);
  channel->Disconnect();
  lock_.Unlock();
  if (result != 0) log_->LogErrorCodeAndMsg(error_code_, error_message_);
  return result;
}

// The cancel flag is checked before each read, so a cancel set elsewhere stops the session before
// its next packet, not during a read.
int32_t TTravokeProtocol::ReadUnlessCancelled(TIsoProtocol& link, std::string& data) {
  if (bCancelComms) {
    SetError(kAbortedCode, kAbortedText);
    return 1;
  }
  if (link.ReadPacket(data, "") != 0) {
    SetError(link.lErrorCode(), link.strErrorMessage());
    return 1;
  }
  return 0;
}

int32_t TTravokeProtocol::BreakOut(const std::string& data, TTravokePacket& packet, int32_t& type) {
  // The type is taken before the packet is broken out, so the caller has it even when breaking out
  // fails.
  type = packet.GetPacketType(data);
  if (packet.BreakOutPacket(data) == 0) return 0;
  SetError(packet.lErrorCode(), packet.strErrorMessage());
  return 1;
}

void TTravokeProtocol::LogStart(int32_t lProfileId) {
  log_->Logit(platform::FormatText("Travoke Client v{}.{}.{}", platform::kVersionMajor,
                                   platform::kVersionMinor, platform::kVersionRevision));
  log_->Logit("Travoke Profile=" + std::to_string(lProfileId));
}

// Reads and handles one packet per turn. Session-successful ends with 0; any read, parse or
// handling failure ends with 1 and the error already set.
int32_t TTravokeProtocol::PacketLoop(TIsoProtocol& link) {
  for (;;) {
    std::string data;
    if (ReadUnlessCancelled(link, data) != 0) return 1;
    TTravokePacket packet;
    int32_t type = kUnknownPacket;
    if (BreakOut(data, packet, type) != 0) return 1;
    if (type == kSessionSuccessfulPacket) {
      current_state_ = kStateSuccessful;
      return 0;
    }
    if (HandlePacket(type, packet) != 0) return 1;
  }
}

int32_t TTravokeProtocol::HandlePacket(int32_t type, TTravokePacket& packet) {
  // Each packet first records the session state it belongs to. Only file and config packets write
  // anything; password and time packets only change the state.
  switch (type) {
    case kOpenFilePacket:
      current_state_ = kStateFile;
      return OpenDownloadFile(packet);
    case kWriteDataPacket:
      current_state_ = kStateFile;
      return WriteToDownloadFile(packet);
    case kCloseFilePacket:
      current_state_ = kStateFile;
      // The file is listed as downloaded only after its size check and rename have succeeded.
      if (CloseDownloadFile() != 0) return 1;
      log_->Logit(platform::FormatText("Downloaded file={}{}, filesize={}", current_folder_,
                                       download_file_name_, download_file_size_));
      AddDownloadedFile(current_folder_, download_file_name_);
      return 0;
    case kConfigVariablePacket:
      current_state_ = kStateConfigVariable;
      return WriteToConfigSysFile(packet);
    case kMessagePacket:
      // The latest message text is kept for the caller.
      status_message_ = packet.strData();
      current_state_ = kStateMessage;
      return 0;
    case kSetPasswordPacket:
      current_state_ = kStateSetPassword;
      return 0;
    case kSetTimePacket:
      current_state_ = kStateSetTime;
      return 0;
    case kSessionFailedPacket:
      SetError(kSessionFailedCode, kDownloadFailedText);
      return 1;
    default:
      SetError(kUnknownPacketCode, kUnknownPacketText);
      return 1;
  }
}

int32_t TTravokeProtocol::InitialiseFolders(const TTravokeClientConfig& oConfig,
                                            const std::string& profile_folder) {
  const std::string working = WithoutTrailingSeparators(
      oConfig.strWorkingFolder.empty() ? std::string()
                                       : platform::NormalisePath(oConfig.strWorkingFolder));
  if (RefusedWorkingFolder(working, profile_folder)) {
    SetError(kCreateFolderCode,
             platform::FormatText(kWorkingFolderRefusedFormat, oConfig.strWorkingFolder));
    return 1;
  }
  // The lock lies beside the folder, which is deleted below.
  const std::string parent = platform::DirName(working);
  if (!platform::CreateFolders(parent, kFolderMode).ok()) {
    SetError(kCreateFolderCode, platform::FormatText(kCreateFolderFormat, parent));
    return 1;
  }
  // Taken with no wait, so a second session on the same working folder fails at once as in use.
  // The lock stays held on later failures until RunSession unlocks it.
  if (!lock_.Lock(platform::LockPathFor(working), platform::Millis(0)).ok()) {
    SetError(kCreateFolderCode, platform::FormatText(kWorkingFolderInUseFormat, working));
    return 1;
  }
  // Text form used in messages and as the start of base_folder_.
  std::string folder = working + "/";
  const platform::ScopedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) {
    SetError(kCreateFolderCode, platform::FormatText(kCreateFolderFormat, folder));
    return 1;
  }
  const std::string name = platform::BaseName(working);
  // Judged again where it is actually held, should a folder above it have
  // been swapped for a link since.
  if (const std::string held = HeldPath(parent_fd.get());
      !held.empty() && RefusedWorkingFolder(platform::JoinPath(held, name), profile_folder)) {
    SetError(kCreateFolderCode,
             platform::FormatText(kWorkingFolderRefusedFormat, oConfig.strWorkingFolder));
    return 1;
  }
  const bool per_attempt = oConfig.bFolderperDownloadAttempt;
  // Without per-attempt folders every session starts from an empty working
  // folder.
  if (!per_attempt || oConfig.bDeleteFolderPerDownloadAttempt) {
    // Removes the working folder only when it passes TrustedFolder. A refused one stops the
    // session rather than being written into.
    const Removal removal = RemoveTrustedFolderAt(parent_fd.get(), name);
    if (removal == Removal::kRefused) {
      SetError(kCreateFolderCode,
               platform::FormatText(kWorkingFolderRefusedFormat, oConfig.strWorkingFolder));
      return 1;
    }
    if (removal != Removal::kRemoved) {
      SetError(kDeleteFolderCode, platform::FormatText(kDeleteFolderFormat, working));
      return 1;
    }
  }
  auto work = platform::OpenOrMakeFolderAt(parent_fd.get(), name, kFolderMode);
  // A link at the working folder's name is replaced by a real folder.
  if (!work.ok() && work.status().code() == ELOOP && platform::RemoveAt(parent_fd.get(), name).ok())
    work = platform::OpenOrMakeFolderAt(parent_fd.get(), name, kFolderMode);
  if (!work.ok()) {
    SetError(kCreateFolderCode, platform::FormatText(kCreateFolderFormat, folder));
    return 1;
  }
  // Judged as held: a folder that was there, or one that another user made
  // at the name after it was deleted above.
  if (!TrustedFolder(work->get())) {
    SetError(kCreateFolderCode,
             platform::FormatText(kWorkingFolderRefusedFormat, oConfig.strWorkingFolder));
    return 1;
  }
  // From here on working_ and working_fd_ must name the same folder; OpenCurrentFolder checks this
  // each time.
  working_ = working;
  working_fd_ = std::move(work.value());
  attempt_.clear();
  drive_.clear();
  group_.clear();
  // Each attempt gets a folder named by the time under the working folder, emptied first if that
  // name already exists.
  if (per_attempt) {
    attempt_ = AttemptFolderName();
    const Removal removal = RemoveTrustedFolderAt(working_fd_.get(), attempt_);
    if (removal == Removal::kRefused) {
      SetError(kCreateFolderCode,
               platform::FormatText(kWorkingFolderRefusedFormat, folder + attempt_ + "/"));
      return 1;
    }
    if (removal != Removal::kRemoved) {
      SetError(kDeleteFolderCode, platform::FormatText(kDeleteFolderFormat, folder + attempt_));
      return 1;
    }
    folder += attempt_ + "/";
  }
  // For example, working "/data/work" with no per-attempt folder in serial mode gives
  // "/data/work/" followed by the serial drive and group, each with a trailing "/".
  base_folder_ = folder;
  // Only serial sessions start inside a default drive and group; socket sessions start at the base
  // folder until a pseudo-file sets them.
  if (operating_mode_ != 0) {
    drive_ = std::string(kSerialDrive) + "/";
    group_ = std::string(kSerialGroup) + "/";
  }
  current_folder_ = folder + drive_ + group_;
  platform::ScopedFd current;
  // Makes the attempt, drive and group folders now, so later opens with make false find them.
  return OpenCurrentFolder(true, current);
}

int32_t TTravokeProtocol::OpenCurrentFolder(bool make, platform::ScopedFd& current) {
  // Confirms first that the path working_ still names the held folder: same device and inode, and
  // a folder rather than a link, since lstat does not follow. Then it walks attempt, drive and
  // group from a copy of the held descriptor, opening each relative to the last so no path text is
  // followed. With make false every part must already exist. On success `current` holds the
  // deepest folder; on failure it is left as it was.
  struct stat named {
  }, held{};
  if (::lstat(working_.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) ||
      ::fstat(working_fd_.get(), &held) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    SetError(kOpenFileCode, platform::FormatText(kWorkingFolderReplacedFormat, working_));
    return 1;
  }
  // A copy, so replacing `folder` in the loop never closes working_fd_.
  platform::ScopedFd folder(::dup(working_fd_.get()));
  std::string path = working_ + "/";
  for (const std::string& part : {attempt_, drive_, group_}) {
    const std::string name = WithoutTrailingSeparators(part);
    if (name.empty()) continue;
    path += name + "/";
    auto next = make ? platform::OpenOrMakeFolderAt(folder.get(), name, kFolderMode)
                     : platform::OpenFolderAt(folder.get(), name);
    if (!next.ok()) {
      // ELOOP means a link sits at that name; it is refused whether or not make is set.
      if (next.status().code() == ELOOP)
        SetError(kOpenFileCode, platform::FormatText(kRefusedLinkFormat, path));
      else if (make)
        SetError(kCreateFolderCode, platform::FormatText(kCreateFolderFormat, path));
      else
        SetError(kOpenFileCode, platform::FormatText(kOpenFileFormat, current_folder_));
      return 1;
    }
    // Made by another user in its place, or planted there by one allowed to
    // write in the folder above: never written into.
    if (!TrustedFolder(next->get())) {
      SetError(kCreateFolderCode, platform::FormatText(kWorkingFolderRefusedFormat, path));
      return 1;
    }
    folder = std::move(next.value());
  }
  current = std::move(folder);
  return 0;
}

int32_t TTravokeProtocol::OpenDownloadFile(TTravokePacket& packet) {
  // Any file still open from an earlier open packet is closed unrenamed before this one.
  AbandonDownloadFile();
  const std::string upper = Upper(packet.strFilename);
  // Pseudo-file names are matched upper-cased; when a name holds both markers it sets the group.
  const bool set_group = Contains(upper, kSetGroup);
  if (set_group || Contains(upper, kSetDrive)) {
    // For example, "setgroup.15" gives "15". A name of 9 characters or fewer gives "", which
    // PlainSegment refuses.
    const std::string name =
        packet.strFilename.size() > kPseudoNameAt ? packet.strFilename.substr(kPseudoNameAt) : "";
    if (!PlainSegment(name)) {
      SetError(kCreateFolderCode, platform::FormatText(kRefusedFolderNameFormat, name));
      return 1;
    }
    (set_group ? group_ : drive_) = name + "/";
    current_folder_ = base_folder_ + drive_ + group_;
    platform::ScopedFd made;
    if (OpenCurrentFolder(true, made) != 0) return 1;
  } else {
    if (platform::EqualsNoCase(packet.strFilename, kDefaultName))
      packet.strFilename = kDefaultFileName;
    if (!PlainSegment(packet.strFilename)) {
      SetError(kOpenFileCode, platform::FormatText(kRefusedFileNameFormat, packet.strFilename));
      return 1;
    }
    platform::ScopedFd folder;
    // Not made here: the current folder must already exist from InitialiseFolders or a
    // pseudo-file.
    if (OpenCurrentFolder(false, folder) != 0) return 1;
    // Always a new file: whatever lies at the name (a link, a file linked
    // from elsewhere) is removed, never written through.
    const std::string part = packet.strFilename + kPartSuffix;
    // With O_EXCL and O_NOFOLLOW the open creates a new file or fails. If the unlink fails for any
    // reason other than ENOENT, file_ stays closed and the open is reported as failed.
    if (::unlinkat(folder.get(), part.c_str(), 0) == 0 || errno == ENOENT)
      file_ = ::openat(folder.get(), part.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kDownloadFileMode);
    if (file_ < 0) {
      SetError(kOpenFileCode, platform::FormatText(kOpenFileFormat, current_folder_));
      return 1;
    }
    ::fchmod(file_, kDownloadFileMode);
    // The folder descriptor is kept so the rename at close happens in the very folder the part
    // file was made in.
    file_folder_ = std::move(folder);
    file_name_ = packet.strFilename;
  }
  // Kept for pseudo-files too, so their close packet logs and reaches AddDownloadedFile under the
  // same name.
  download_file_name_ = packet.strFilename;
  download_file_size_ = packet.lFileSize();
  file_bytes_downloaded_ = 0;
  return 0;
}

int32_t TTravokeProtocol::WriteToDownloadFile(const TTravokePacket& packet) {
  // Each block goes to its own offset with pwrite, so a resent or out-of-order block overwrites
  // its place rather than being appended. With no file open, as after a pseudo-file's open, any
  // write fails.
  const std::string& data = packet.strData();
  const off_t offset = packet.lDataOffset();
  if (file_ < 0 || offset < 0 || !WriteAll(file_, data, offset, true)) {
    SetError(kWriteFileCode, platform::FormatText(kWriteFileFormat, data));
    return 1;
  }
  // The furthest end written so far, not a sum: blocks of 512 at 0 and 512, then 0 again, leave
  // 1024.
  file_bytes_downloaded_ =
      std::max<int32_t>(file_bytes_downloaded_, static_cast<int32_t>(offset + data.size()));
  return 0;
}

int32_t TTravokeProtocol::CloseDownloadFile() {
  // No open file counts as success, which is how a pseudo-file's close packet passes.
  if (file_ < 0) return 0;
  struct stat info {};
  const bool synced = ::fsync(file_) == 0 && ::fstat(file_, &info) == 0;
  ::close(file_);
  file_ = -1;
  const platform::ScopedFd folder(file_folder_.release());
  const std::string part = file_name_ + kPartSuffix;
  // The size on disk, after fsync, must equal the size the open packet announced. On a mismatch
  // the part file stays under its part name and nothing is renamed.
  if (!synced || info.st_size != download_file_size_) {
    SetError(kWriteFileCode, platform::FormatText(kSizeMismatchFormat, download_file_name_));
    return 1;
  }
  // The final name appears only once the content is complete; the folder is then synced so the
  // rename itself persists.
  if (::renameat(folder.get(), part.c_str(), folder.get(), file_name_.c_str()) != 0) {
    SetError(kWriteFileCode,
             platform::FormatText(kWriteFileFormat, "") + " " + std::strerror(errno));
    return 1;
  }
  ::fsync(folder.get());
  return 0;
}

void TTravokeProtocol::AbandonDownloadFile() {
  // Closes without renaming, so a half-written file stays only under its part name.
  file_folder_.reset(-1);
  if (file_ < 0) return;
  ::close(file_);
  file_ = -1;
}

int32_t TTravokeProtocol::WriteToConfigSysFile(const TTravokePacket& packet) {
  // Each config variable packet appends one line, its data plus CRLF, to the config file in the
  // current folder.
  const std::string path = current_folder_ + kConfigSysName;
  platform::ScopedFd folder;
  if (OpenCurrentFolder(false, folder) != 0) return 1;
  // Appended to only as a file of its own: never through a link, a file
  // linked from elsewhere, or anything that could hold the session up.
  platform::ScopedFd file(::openat(
      folder.get(), kConfigSysName,
      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kDownloadFileMode));
  struct stat info {};
  // Only a regular file with a single link is appended to. O_NONBLOCK keeps an open of a FIFO at
  // the name from waiting for a reader.
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1) {
    SetError(kConfigOpenCode, platform::FormatText(kConfigOpenFormat, path));
    return 1;
  }
  if (!WriteAll(file.get(), packet.strData() + "\r\n", 0, false)) {
    SetError(kConfigWriteCode, platform::FormatText(kConfigWriteFormat, packet.strData()));
    return 1;
  }
  return 0;
}

void TTravokeProtocol::AddDownloadedFile(const std::string& folder, const std::string& name) {
  // The pseudo names are matched as written here, case-sensitively, to keep drive and group
  // markers out of the list.
  if (Contains(name, "SETDRIVE.") || Contains(name, "SETGROUP.")) return;
  downloaded_.emplace_back(folder, name);
}

std::string TTravokeProtocol::GetFolderFromDownloadArray(int32_t lArrayIndex) const {
  // An index outside the list gives an empty string rather than failing.
  if (lArrayIndex < 0 || lArrayIndex >= lNumFilesDownloaded()) return {};
  return downloaded_[static_cast<size_t>(lArrayIndex)].first;
}

std::string TTravokeProtocol::GetFileNameFromDownloadArray(int32_t lArrayIndex) const {
  if (lArrayIndex < 0 || lArrayIndex >= lNumFilesDownloaded()) return {};
  return downloaded_[static_cast<size_t>(lArrayIndex)].second;
}

void TTravokeProtocol::SetConnectionInfo(const TTravokeClientConfig& oConfig,
                                         common::TConnectionInfo& oConnInfo, ConnectionSide side) {
  using Info = common::TConnectionInfo;
  const bool server = side == ConnectionSide::kServer;
  const int16_t port = server ? oConfig.iServerComPort : oConfig.iClientComPort;
  const std::string& parity = server ? oConfig.strServerParity : oConfig.strClientParity;
  const int16_t data_bits = server ? oConfig.iServerDatabits : oConfig.iClientDatabits;
  const double stop_bits = server ? oConfig.dServerStopBit : oConfig.dClientStopBit;
  const int16_t flow = server ? oConfig.iServerFlowControl : oConfig.iClientFlowControl;
  // Port 8 becomes "COM8".
  oConnInfo.strComPort = "COM" + std::to_string(port);
  oConnInfo.lBaudRate = server ? oConfig.lServerBaudRate : oConfig.lClientBaudRate;
  // Only the first letter counts, in either case. An empty parity, or any letter other than E, N,
  // S or M, gives odd parity.
  switch (parity.empty() ? '\0' : Upper(parity.substr(0, 1))[0]) {
    case 'E':
      oConnInfo.lParity = Info::kParityEven;
      break;
    case 'N':
      oConnInfo.lParity = Info::kParityNone;
      break;
    case 'S':
      oConnInfo.lParity = Info::kParitySpace;
      break;
    case 'M':
      oConnInfo.lParity = Info::kParityMark;
      break;
    default:
      oConnInfo.lParity = Info::kParityOdd;
  }
  // 4 to 7 map by offset from kDatabits4 (6 gives kDatabits4 + 2); any other count, 8 included,
  // gives eight.
  oConnInfo.lDatabits =
      data_bits >= 4 && data_bits <= 7 ? Info::kDatabits4 + (data_bits - 4) : Info::kDatabits8;
  // Only exactly 1 or 1.5 are recognised; every other value means two stop bits.
  oConnInfo.lStopbit = stop_bits == 1.0   ? Info::kStopbitsOne
                       : stop_bits == 1.5 ? Info::kStopbitsOneAndHalf
                                          : Info::kStopbitsTwo;
  // 0, 1 and 2 select none, XON/XOFF and RTS/CTS; any other value selects DTR/DSR.
  oConnInfo.lFlowControl = flow == 0   ? Info::kFlowNone
                           : flow == 1 ? Info::kFlowXonXoff
                           : flow == 2 ? Info::kFlowRtsCts
                                       : Info::kFlowDtrDsr;
  oConnInfo.lConnectionAttempts = oConfig.lConnectAttempts;
  oConnInfo.lConnectTimeout =
      server ? oConfig.lServerConnectTimeout : oConfig.lClientConnectTimeout;
  oConnInfo.bBlockedSocket = server ? oConfig.bServerBlockedSocket : oConfig.bClientBlockedSocket;
  oConnInfo.strIPAddress1 = server ? oConfig.strServerIPAddress1 : oConfig.strClientIPAddress1;
  oConnInfo.strIPAddress2 = server ? oConfig.strServerIPAddress2 : oConfig.strClientIPAddress2;
  oConnInfo.strIPAddress3 = server ? oConfig.strServerIPAddress3 : oConfig.strClientIPAddress3;
  oConnInfo.lIPPortNo1 = server ? oConfig.lServerPort1 : oConfig.lClientPort1;
  oConnInfo.lIPPortNo2 = server ? oConfig.lServerPort2 : oConfig.lClientPort2;
  oConnInfo.lIPPortNo3 = server ? oConfig.lServerPort3 : oConfig.lClientPort3;
}

}  // namespace travoke
