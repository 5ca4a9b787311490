/*
 * Implements the process utilities on top of the platform layer. A section name maps through
 * MultiProcessLockPath to a lock file in a per-user folder. Every handle of one name in this
 * process shares one SectionState, found through a registry of weak pointers; that state counts
 * re-entry by the owning thread and keeps the platform::FileLock while the section is held. The
 * listing functions take an open ProcessLibrary or open their own through UseLibrary, and
 * FindMatchingProcesses and KillOtherInstances pass theirs down so one table serves each step.
 * KillOtherInstances goes from its own program path to matching ids, filters them by process
 * image, then ends each with KillProcess.
 */
#include "crypto_bridge/libcommon/processutils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/tprocess.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/process.h"

namespace vanticrypt {

namespace {

// Texts of this module.
constexpr char kCreateSection[] = "CreateMultiProcessCriticalSection";
constexpr char kCloseSection[] = "CloseMultiProcessCriticalSection";
constexpr char kEnterSection[] = "EnterMultiProcessCriticalSection";
constexpr char kLeaveSection[] = "LeaveMultiProcessCriticalSection";
constexpr char kCreateMutex[] = "CreateMutex";
constexpr char kReleaseMutex[] = "ReleaseMutex";
constexpr char kMutexNeverFree[] = "Mutex never came free after a two-minute wait.";
constexpr char kLoadLibrary[] = "LoadLibrary";
constexpr char kGetProcessIds[] = "GetProcessIds";
constexpr char kEnumProcesses[] = "EnumProcesses";
constexpr char kGetProcessFilenameEx[] = "GetProcessFilenameEx";
constexpr char kDumpProcessNames[] = "DumpProcessNames";
constexpr char kKillProcess[] = "KillProcess";
constexpr char kOpenProcess[] = "OpenProcess";
constexpr char kTerminateProcess[] = "TerminateProcess";
constexpr char kSetPriorityClass[] = "SetPriorityClass";
constexpr char kLibraryFailed[] = "GetProcessLibrary() failed.";
constexpr char kIdsFailed[] = "GetProcessIds() failed.";
constexpr char kFilenameFailed[] = "GetProcessFilename() failed.";
constexpr char kMatchingFailed[] = "FindMatchingProcesses() failed.";
constexpr char kKillFailed[] = "KillProcess(%d) failed.";
constexpr char kUnrecognisedPriority[] =
    "Unrecognised priority setting (%d) - defaulting to normal priority.";
constexpr char kPrioritySet[] = "Successfully set process priority to: '%s'.";
constexpr char kFailedToRun[] = "Failed to run command: '%s'.";
constexpr char kCommandFailed[] = "Command failed (exitcode=%d, command='%s').";
constexpr char kCommandIncomplete[] = "Command failed to complete: %d (%s).";

// Upper bound for one EnterMultiProcessCriticalSection call before it gives up and logs
// kMutexNeverFree.
constexpr platform::Millis kSectionWait{120000};
// Capacity of the id list in FindMatchingProcesses; GetProcessIds cuts off any processes beyond it
// without a log line.
constexpr uint32_t kMaxProcesses = 2048;
// RunCommand waits in slices of at most this length and checks its deadline between them.
constexpr uint32_t kCommandWaitSliceMs = 5000;

// --- Critical section --------------------------------------------------------

// One per section name in this process, shared by its handles: the thread
// that holds it and how often it entered.
struct SectionState {
  // Key of this state in Sections(), kept so that Close can find the entry after its handle is
  // gone.
  std::string path;
  // Guards owner, depth and lock; it is never held while waiting for the file lock.
  std::mutex mutex;
  // Meaningful only while depth is above 0.
  std::thread::id owner;
  // Enter calls minus Leave calls by the owner; 0 means this process does not hold the section.
  int depth = 0;
  // Holds the file lock from the first Enter until depth falls back to 0.
  platform::FileLock lock;
};

// Guards Sections(); Create and Close take it.
std::mutex g_sections_mutex;
std::map<std::string, std::weak_ptr<SectionState>>& Sections() {
  // Allocated and never freed, so the map outlives static destruction and stays usable by code
  // running at exit.
  static auto* sections = new std::map<std::string, std::weak_ptr<SectionState>>();
  return *sections;
}

// A non-absolute XDG_RUNTIME_DIR is ignored in favour of the temporary folder; the effective user
// id suffix keeps users apart, e.g. euid 1000 gives "<base>/vanticrypt-1000".
std::string SectionFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = (runtime && runtime[0] == '/') ? runtime : platform::TempFolder();
  return platform::JoinPath(base, "vanticrypt-" + std::to_string(::geteuid()));
}

// Creates the folder of the lock files when missing and checks that it is a
// real folder of ours that nobody else may write to. The application log
// may have made it first (as its folder of last resort, mode 0750).
bool EnsurePrivateFolder(const std::string& folder) {
  // EEXIST is accepted because the folder is then checked like a fresh one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the folder fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  // 022 masks the group and other write bits, so a folder of mode 0750 passes and one of 0775 is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

// --- Process list --------------------------------------------------------------

// Uses `module`, or opens the process table into `own`; nullptr (logged) when
// that fails.
const ProcessLibrary* UseLibrary(const ProcessLibrary* module, ProcessLibrary& own) {
  // A given, open table is used as is; otherwise the caller's `own` receives a fresh one, closed
  // when `own` leaves the caller's scope.
  if (module && *module) return module;
  own = GetProcessLibrary();
  if (!own) {
    VC_LOG(LOG_ERROR, 0, "%s", kLibraryFailed);
    return nullptr;
  }
  return &own;
}

}  // namespace

struct MultiProcessMutex {
  // Shared by every handle of the same name; the state dies with the last handle.
  std::shared_ptr<SectionState> state;
};

std::string MultiProcessLockPath(const std::string& name) {
  // A readable part for people, and a hash of the whole name so that names
  // differing only in characters a file name cannot hold stay apart.
  std::string readable;
  // Only the first 64 characters make the readable part; e.g. "Global\\../../etc/x" becomes
  // "Global_______etc_x", with no separator or "..".
  for (unsigned char c : name.substr(0, 64))
    readable += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // FNV-1a over every byte of the full name, so names that share their readable part still give
  // different files.
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  // 16 hex digits plus the terminating NUL fill the 17 bytes.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return platform::JoinPath(SectionFolder(), "mutex-" + readable + "-" + hex + ".lock");
}

MultiProcessHandle CreateMultiProcessCriticalSection(const char* name) {
  if (!name || !*name) {
    VC_LOG_NULL_ARGS(kCreateSection);
    return nullptr;
  }
  const std::string path = MultiProcessLockPath(name);
  // The folder check and file creation happen on each Create, so Enter only has to lock an
  // existing file; O_NOFOLLOW makes the open fail on a symbolic link at that path.
  bool ok = EnsurePrivateFolder(platform::DirName(path));
  if (ok) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ok = fd >= 0;
    if (ok) ::close(fd);
  }
  if (!ok) {
    VC_LOG_API_FAILURE(kCreateMutex);
    return nullptr;
  }
  std::lock_guard lock(g_sections_mutex);
  // operator[] inserts an empty weak pointer for a new name; an expired one is replaced by a fresh
  // state.
  auto& slot = Sections()[path];
  std::shared_ptr<SectionState> state = slot.lock();
  if (!state) {
    state = std::make_shared<SectionState>();
    state->path = path;
    slot = state;
  }
  return new MultiProcessMutex{std::move(state)};
}

int CloseMultiProcessCriticalSection(MultiProcessHandle handle) {
  if (!handle) {
    VC_LOG_NULL_ARGS(kCloseSection);
    return -1;
  }
  std::lock_guard lock(g_sections_mutex);
  // The path is copied first because deleting the handle may destroy the state; the entry is
  // erased only once no handle of that name is left.
  const std::string path = handle->state->path;
  delete handle;
  auto it = Sections().find(path);
  if (it != Sections().end() && it->second.expired()) Sections().erase(it);
  return 0;
}

int EnterMultiProcessCriticalSection(MultiProcessHandle handle) {
  if (!handle) {
    VC_LOG_NULL_ARGS(kEnterSection);
    return -1;
  }
  SectionState& state = *handle->state;
  const auto self = std::this_thread::get_id();
  {
    std::lock_guard lock(state.mutex);
    // Re-entry by the owner only bumps the count and never touches the file.
    if (state.depth > 0 && state.owner == self) {
      ++state.depth;
      return 0;
    }
  }
  // Another thread of ours that holds the section holds its own lock on the
  // file, so this waits for it as for another process.
  platform::FileLock file_lock;
  // The wait runs without state.mutex, so the holder can still Leave and release the file
  // meanwhile; holding it here would block that Leave for the whole two minutes.
  if (!file_lock.Lock(state.path, kSectionWait).ok()) {
    VC_LOG(LOG_ERROR, 0, "%s", kMutexNeverFree);
    return -1;
  }
  std::lock_guard lock(state.mutex);
  // The state becomes owned only after the file lock is won, so depth stays 0 during the wait.
  state.lock = std::move(file_lock);
  state.owner = self;
  state.depth = 1;
  return 0;
}

int LeaveMultiProcessCriticalSection(MultiProcessHandle handle) {
  if (!handle) {
    VC_LOG_NULL_ARGS(kLeaveSection);
    return -1;
  }
  SectionState& state = *handle->state;
  std::lock_guard lock(state.mutex);
  // Leaving by a thread other than the owner, or when nobody holds it, is refused; errno is set to
  // EPERM before the failure is logged.
  if (state.depth == 0 || state.owner != std::this_thread::get_id()) {
    errno = EPERM;
    VC_LOG_API_FAILURE(kReleaseMutex);
    return -1;
  }
  // The file lock goes only when the outermost Enter is matched.
  if (--state.depth == 0) {
    state.lock.Unlock();
    state.owner = std::thread::id();
  }
  return 0;
}

int AcquireAllPrivileges() {
  return 0;
}

ProcessLibrary::~ProcessLibrary() {
  if (fd_ >= 0) ::close(fd_);
}

ProcessLibrary& ProcessLibrary::operator=(ProcessLibrary&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before taking over; a self-move changes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ProcessLibrary GetProcessLibrary() {
  const platform::Result<int> table = platform::OpenProcessTable();
  if (!table.ok()) VC_LOG_API_ERROR(kLoadLibrary, table.status().code());
  // On failure the descriptor is -1, giving an object that tests false.
  return ProcessLibrary(table.value_or(-1));
}

int GetProcessIds(uint32_t* ids, uint32_t& count, const ProcessLibrary* module) {
  ProcessLibrary own;
  module = UseLibrary(module, own);
  if (!module) return -1;
  // Checked after the table is opened, so a bad argument still costs one open and close of the
  // table.
  if (!ids || count == 0) {
    VC_LOG_NULL_ARGS(kGetProcessIds);
    return -1;
  }
  // Only the given capacity is zeroed; slots past `count` are never written.
  std::fill(ids, ids + count, 0u);
  const platform::Result<std::vector<pid_t>> running = platform::ListProcessIds(module->fd());
  if (!running.ok()) {
    VC_LOG_API_ERROR(kEnumProcesses, running.status().code());
    return -1;
  }
  // With capacity 1 and 300 running processes, one id is stored and count becomes 1; the rest are
  // dropped silently.
  const uint32_t stored = std::min<uint32_t>(count, static_cast<uint32_t>(running->size()));
  std::copy(running->begin(), running->begin() + stored, ids);
  count = stored;
  return 0;
}

int GetProcessFilenameEx(uint32_t process_id, TString& path, const ProcessLibrary* module) {
  path.Reset();
  ProcessLibrary own;
  module = UseLibrary(module, own);
  if (!module) return -1;
  const platform::Result<std::string> found =
      platform::ProcessExecutablePath(module->fd(), static_cast<pid_t>(process_id));
  if (found.ok()) {
    path = found->c_str();
    return 0;
  }
  // No such process, one without a program file, or one we may not look
  // into: not worth a line.
  const int error = found.status().code();
  // These codes mean a process that is gone, has no program file or may not be read, so no line is
  // written.
  if (error != ENOENT && error != ESRCH && error != EACCES && error != EPERM)
    VC_LOG_API_ERROR(kGetProcessFilenameEx, error);
  return -1;
}

int FindMatchingProcesses(const TString& name, TList<uint32_t>& ids, const ProcessLibrary* module) {
  ProcessLibrary own;
  module = UseLibrary(module, own);
  if (!module) return -1;
  std::vector<uint32_t> running(kMaxProcesses);
  uint32_t count = kMaxProcesses;
  if (GetProcessIds(running.data(), count, module) != 0) {
    VC_LOG(LOG_ERROR, 0, "%s", kIdsFailed);
    return -1;
  }
  // Tested after the listing, so an empty name still lists processes before being refused.
  if (name.GetLength() == 0 || count == 0) {
    VC_LOG_NULL_ARGS(kDumpProcessNames);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    TString path;
    // Id 0 and processes whose program cannot be read are skipped, not treated as failures.
    if (running[i] == 0 || GetProcessFilenameEx(running[i], path, module) != 0) continue;
    if (path.ToLower().Contains(name)) ids.Append(running[i]);
  }
  // -1 when nothing matched, with no log line.
  return ids.Count() == 0 ? -1 : 0;
}

int KillProcess(uint32_t process_id) {
  if (process_id == 0) {
    VC_LOG_NULL_ARGS(kKillProcess);
    return -1;
  }
  platform::ProcessHandle process;
  // A process that is already gone fails here at Open, logged as OpenProcess.
  if (const platform::Status s = process.Open(static_cast<pid_t>(process_id)); !s.ok()) {
    VC_LOG_API_ERROR(kOpenProcess, s.code());
    return -1;
  }
  if (const platform::Status s = process.Signal(SIGKILL); !s.ok()) {
    VC_LOG_API_ERROR(kTerminateProcess, s.code());
    return -1;
  }
  return 0;
}

int KillOtherInstances() {
  // One table for the whole run, passed down to every listing call.
  const ProcessLibrary module = GetProcessLibrary();
  if (!module) {
    VC_LOG(LOG_ERROR, 0, "%s", kLibraryFailed);
    return -1;
  }
  const auto self = static_cast<uint32_t>(::getpid());
  TString own_path;
  const platform::Result<platform::ProcessImage> own_image =
      platform::GetProcessImage(module.fd(), static_cast<pid_t>(self));
  // Both the path, used as the search text, and the image, used to filter matches, must be known
  // for the own process.
  if (GetProcessFilenameEx(self, own_path, &module) != 0 || !own_image.ok()) {
    VC_LOG(LOG_ERROR, 0, "%s", kFilenameFailed);
    return -1;
  }
  TList<uint32_t> found;
  // The match is by substring, so the result includes this process and any program whose path
  // contains its path.
  if (FindMatchingProcesses(own_path.ToLower(), found, &module) != 0) {
    VC_LOG(LOG_ERROR, 0, "%s", kMatchingFailed);
    return -1;
  }
  for (uint32_t i = 0; i < found.Count(); ++i) {
    const uint32_t id = found.GetAt(i);
    if (id == self) continue;
    // A path that merely contains ours, or another user's copy, is not ours
    // to end.
    if (!(platform::GetProcessImage(module.fd(), static_cast<pid_t>(id)) == *own_image)) continue;
    // A failed kill is logged but does not change the result of 0.
    if (KillProcess(id) != 0) VC_LOG(LOG_ERROR, 0, kKillFailed, static_cast<int>(id));
  }
  return 0;
}

int SetProcessPriority(int setting) {
  struct Priority {
    int nice;
    const char* name;
  };
  static constexpr Priority kNormal{0, "NORMAL"};
  // Indexed by setting; both 0 and 3 give normal priority.
  static constexpr Priority kTable[] = {
      kNormal,               // 0
      {19, "IDLE"},          // 1
      {10, "BELOW_NORMAL"},  // 2
      kNormal,               // 3
      {-5, "ABOVE_NORMAL"},  // 4
      {-10, "HIGH"},         // 5
      {-20, "REALTIME"},     // 6
  };
  Priority priority = kNormal;
  // A setting outside 0..6, e.g. 7 or -1, is logged and normal priority is applied.
  if (setting >= 0 && setting < static_cast<int>(std::size(kTable))) {
    priority = kTable[setting];
  } else {
    VC_LOG(LOG_ERROR, 0, kUnrecognisedPriority, setting);
  }
  // Applied even for an unrecognised setting.
  if (const platform::Status s = platform::SetProcessNice(priority.nice); !s.ok()) {
    VC_LOG_API_ERROR(kSetPriorityClass, s.code());
    return -1;
  }
  VC_LOG(LOG_INFO, 0, kPrioritySet, priority.name);
  return 0;
}

int RunCommand(const TString& command, int timeout_seconds, TString& output) {
  output.Reset();
  // The second argument is false only for a time-out of -1.
  TProcess process(command, timeout_seconds != -1);
  if (!process.IsRunning()) {
    VC_LOG(LOG_ERROR, 0, kFailedToRun, command.GetData());
    return -1;
  }
  // Any negative time-out returns right after a successful start without waiting.
  if (timeout_seconds < 0) return 0;

  const platform::Deadline deadline =
      timeout_seconds == 0 ? platform::Deadline::Never()
                           : platform::Deadline::In(std::chrono::seconds(timeout_seconds));
  TString errors;
  uint32_t exit_code = 0;
  int result;
  // With a 12 second time-out the waits are 5000, 5000 and 2000 ms, stopping early once Wait
  // reports other than 0.
  do {
    const auto slice =
        std::min<platform::Millis>(platform::Millis(kCommandWaitSliceMs), deadline.Remaining());
    result = process.Wait(static_cast<uint32_t>(slice.count()), output, errors, exit_code);
  } while (result == 0 && !deadline.Expired());

  // Wait returning 1 means the command ended; only exit code 0 counts as success.
  if (result == 1) {
    if (exit_code == 0) return 0;
    VC_LOG(LOG_ERROR, 0, kCommandFailed, static_cast<int>(exit_code), command.GetData());
    return -1;
  }
  // Any other result, including 0 left when the deadline expired, is a failure, and the command is
  // not ended.
  VC_LOG(LOG_ERROR, 0, kCommandIncomplete, result, command.GetData());
  return -1;
}

int RunCommand(const TString& command, int timeout_seconds) {
  // Same as the three-argument form, discarding the output.
  TString output;
  return RunCommand(command, timeout_seconds, output);
}

}  // namespace vanticrypt
