/*
 * Waitable objects on POSIX: a base whose Wait calls the virtual WaitOn and throws TAPIFailure on
 * failure; recursive mutexes, optionally named; events with manual or automatic reset; and folder
 * change notifications over inotify. A named mutex maps its name to a lock file in a settable
 * folder, and flock on that file holds out other processes while a thread of this process owns it.
 * TMutex objects of one process with the same name share one Core through a registry of weak
 * pointers, so one descriptor and one flock serve them all. Each thread lists the mutexes it owns
 * in a thread_local list whose destructor, at thread exit, frees them as abandoned for the next
 * acquirer to see. Failures set errno and become TAPIFailure with the context and the system's
 * error text.
 */
#include "crypto_bridge/libcommon/twaitable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/tcriticalsection.h"
#include "platform/event_pump.h"
#include "platform/path.h"

namespace vanticrypt {

namespace {

constexpr char kWaitContext[] = "TWaitableObj::Wait():";
constexpr char kMutexCreateContext[] = "TMutex::TMutex():";
constexpr char kMutexReleaseContext[] = "TMutex::Release():";
constexpr char kMutexDestroyFailure[] = "TMutex::~TMutex():%s";
constexpr char kMutexExCreateContext[] = "TMutexEx::TMutexEx():";
constexpr char kMutexExCloseContext[] = "TMutexEx::Close():";
constexpr char kEventCreateContext[] = "TEvent::TEvent():";
constexpr char kEventSignalContext[] = "TEvent::Signal():";
constexpr char kEventResetContext[] = "TEvent::Reset():";
constexpr char kNotificationCreateContext[] = "TChangeNotification::TChangeNotification():";
constexpr char kNotificationResetContext[] = "TChangeNotification::Reset():";

constexpr char kLockFileSuffix[] = ".mutex";

// errno is set first because TAPIFailure(context) builds its text from errno.
[[noreturn]] void Throw(const char* context, int error) {
  errno = error;
  throw TAPIFailure(context);
}

// Waits on `cv` until `ready()` or `timeout` ms have passed.
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeout,
             Ready ready) {
  // kInfinite waits with no limit; otherwise the result is whether ready() held when the wait
  // stopped.
  if (timeout == TWaitableObj::kInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout), ready);
}

platform::Deadline DeadlineAfter(uint32_t timeout) {
  return timeout == TWaitableObj::kInfinite ? platform::Deadline::Never()
                                            : platform::Deadline::In(platform::Millis(timeout));
}

std::mutex g_folder_mutex;
std::string g_named_mutex_folder;

// A mutex name as a file name: letters, digits, '_', '-' and '.' stay (but
// not a leading '.'); every other byte becomes %XX, so that no name can
// reach outside the folder.
std::string LockFileName(std::string_view name) {
  // Example: "a/b" becomes "a%2Fb.mutex" and ".." becomes "%2E..mutex"; a '/' or leading '.' never
  // reaches the path, and the suffix keeps the name non-empty.
  std::string file;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) {
      file += static_cast<char>(c);
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      file += '%';
      file += kDigits[c >> 4];
      file += kDigits[c & 15];
    }
  }
  return file + kLockFileSuffix;
}

}  // namespace

// ---------------------------------------------------------------- TAPIFailure

TAPIFailure::TAPIFailure(const char* context) {
  const int error = errno;
  char buffer[256];
  *this = TAPIFailure(context, strerror_r(error, buffer, sizeof buffer));
}

TAPIFailure::TAPIFailure(const char* context, const char* system_text) {
  text_ = context;
  // Trailing newlines and then carriage returns are dropped, so a "\r\n" ending loses both.
  text_ += system_text;
  while (text_.GetLastChar() == '\n') text_.RemoveLastChar();
  while (text_.GetLastChar() == '\r') text_.RemoveLastChar();
}

// ---------------------------------------------------------------- folder

void SetNamedMutexFolder(const std::string& folder) {
  std::lock_guard lock(g_folder_mutex);
  g_named_mutex_folder = folder;
}

std::string NamedMutexFolder() {
  std::lock_guard lock(g_folder_mutex);
  // An empty setting means the platform temporary folder; it is read at each named TMutex
  // construction, so a change affects only later mutexes.
  return g_named_mutex_folder.empty() ? platform::TempFolder() : g_named_mutex_folder;
}

// ---------------------------------------------------------------- TWaitableObj

TWaitableObj::WaitResult TWaitableObj::WaitOn(uint32_t) {
  // The base holds no object, so WaitChecked turns this into a TAPIFailure carrying EBADF.
  errno = EBADF;  // holds no object
  return WaitResult::Failed;
}

TWaitableObj::WaitResult TWaitableObj::WaitChecked(uint32_t timeout) {
  const WaitResult result = WaitOn(timeout);
  if (result == WaitResult::Failed) throw TAPIFailure(kWaitContext);
  return result;
}

bool TWaitableObj::Wait(uint32_t timeout) {
  // An abandoned mutex counts as acquired here; only TMutexEx::Wait reports the abandonment.
  return WaitChecked(timeout) != WaitResult::TimedOut;
}

// ---------------------------------------------------------------- mutexes

// One mutex: the owning thread and its nesting depth, and for a named mutex
// the lock file that this process holds locked while any of its threads
// owns the mutex.
struct TMutex::Core {
  std::mutex mutex;
  std::condition_variable released;
  uint32_t owner = 0;
  // Each Acquire by the owner adds one and each Release removes one; the mutex is freed at 0.
  uint32_t depth = 0;
  // Set when the owner's thread ended still holding it; the next acquirer clears it and gets
  // Abandoned.
  bool abandoned = false;
  std::string key;  // empty for an unnamed mutex
  int fd = -1;

  ~Core();
  TWaitableObj::WaitResult Acquire(uint32_t timeout);
  bool Release();
  void Abandon(uint32_t thread);
};

namespace {

// The mutexes each thread owns. When a thread ends still owning some, they
// are released as abandoned.
class OwnedMutexes {
 public:
  ~OwnedMutexes() {
    // Runs as each thread that used t_owned ends; any mutex it still owns is freed and marked
    // abandoned.
    const uint32_t self = CurrentThreadId();
    for (auto& core : cores_) core->Abandon(self);
  }
  void Add(std::shared_ptr<TMutex::Core> core) { cores_.push_back(std::move(core)); }
  void Remove(const TMutex::Core* core) {
    std::erase_if(cores_, [core](const auto& owned) { return owned.get() == core; });
  }

 private:
  std::vector<std::shared_ptr<TMutex::Core>> cores_;
};

thread_local OwnedMutexes t_owned;

// Named mutexes of this process, by lock-file path.
std::mutex g_registry_mutex;
// Weak pointers keep no mutex alive; a name is shared only while some TMutex still holds its Core.
std::map<std::string, std::weak_ptr<TMutex::Core>> g_registry;

}  // namespace

TMutex::Core::~Core() {
  // Closing the descriptor also drops any flock held through it.
  if (fd >= 0) ::close(fd);
  if (!key.empty()) {
    std::lock_guard lock(g_registry_mutex);
    auto it = g_registry.find(key);
    // Erased only if still expired: after this Core's last reference went, another constructor may
    // have registered a new Core under the same path.
    if (it != g_registry.end() && it->second.expired()) g_registry.erase(it);
  }
}

TWaitableObj::WaitResult TMutex::Core::Acquire(uint32_t timeout) {
  const uint32_t self = CurrentThreadId();
  // The deadline is fixed once, so the wait for local threads and the flock retries together stay
  // within one timeout.
  const platform::Deadline deadline = DeadlineAfter(timeout);
  std::unique_lock lock(mutex);
  // Re-entry by the owner only deepens the nesting, without touching the lock file.
  if (owner == self) {
    if (depth == UINT32_MAX) {
      errno = EOVERFLOW;
      return WaitResult::Failed;
    }
    ++depth;
    return WaitResult::Signalled;
  }
  if (!WaitFor(released, lock, timeout, [&] { return owner == 0; })) return WaitResult::TimedOut;
  // Ownership is claimed before the flock retries, so other local threads keep waiting while the
  // Core's lock is dropped.
  owner = self;
  depth = 1;
  // The abandoned mark is taken now but restored below if the file lock is not obtained.
  const bool was_abandoned = std::exchange(abandoned, false);

  if (fd >= 0) {
    // Other processes: flock has no timed wait, so it is tried in short
    // pauses. Threads of this process wait on `released` meanwhile.
    lock.unlock();
    int error = 0;
    const bool locked = platform::PumpUntil(
        [&] {
          // EWOULDBLOCK (another process holds it) and EINTR are retried; any other error ends the
          // retries.
          if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
          if (errno != EWOULDBLOCK && errno != EINTR) error = errno;
          return error != 0;
        },
        deadline);
    lock.lock();
    // The claim is undone and one local waiter is woken to try in turn; an error gives Failed with
    // errno set, running out of time gives TimedOut.
    if (!locked || error) {
      owner = 0;
      depth = 0;
      abandoned = was_abandoned;
      released.notify_one();
      errno = error;
      return error ? WaitResult::Failed : WaitResult::TimedOut;
    }
  }
  return was_abandoned ? WaitResult::Abandoned : WaitResult::Signalled;
}

bool TMutex::Core::Release() {
  {
    std::lock_guard lock(mutex);
    if (owner != CurrentThreadId()) {
      errno = EPERM;
      return false;
    }
    // Nested releases only count down; the lock file and ownership are given up only at depth 0.
    if (--depth > 0) return true;
    if (fd >= 0) ::flock(fd, LOCK_UN);
    owner = 0;
    released.notify_one();
  }
  // t_owned is thread_local, so only the releasing thread's list changes, outside the Core's lock.
  t_owned.Remove(this);
  return true;
}

void TMutex::Core::Abandon(uint32_t thread) {
  std::lock_guard lock(mutex);
  if (owner != thread) return;
  if (fd >= 0) ::flock(fd, LOCK_UN);
  owner = 0;
  depth = 0;
  abandoned = true;
  released.notify_one();
}

TMutex::TMutex(const char* name) {
  // A null or empty name gives a private mutex with no lock file.
  if (!name || !*name) {
    core_ = std::make_shared<Core>();
    return;
  }
  const std::string path = platform::JoinPath(NamedMutexFolder(), LockFileName(name));
  std::lock_guard lock(g_registry_mutex);
  // operator[] inserts an empty entry for a new path; it is filled below, or erased if the file
  // cannot be opened.
  if (auto existing = g_registry[path].lock()) {
    core_ = std::move(existing);
    return;
  }
  // O_NOFOLLOW refuses a symbolic link at the lock file's path; a new file gets mode 0600.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    g_registry.erase(path);
    throw TAPIFailure(kMutexCreateContext);
  }
  auto core = std::make_shared<Core>();
  core->key = path;
  core->fd = fd;
  g_registry[path] = core;
  core_ = std::move(core);
}

TMutex::TMutex(OwnedByCreator) : core_(std::make_shared<Core>()) {
  // A fresh Core is free, so a zero wait takes it at once; any other result is a creation failure.
  if (core_->Acquire(0) != WaitResult::Signalled) throw TAPIFailure(kMutexExCreateContext);
  t_owned.Add(core_);
}

TMutex::~TMutex() {
  try {
    // Gives up one level of ownership; if this thread does not own the mutex, the TAPIFailure is
    // logged instead of leaving the destructor.
    Release();
  } catch (const TAPIFailure& failure) {
    VC_LOG(LOG_ERROR, 0, kMutexDestroyFailure, failure.GetText());
  }
}

TWaitableObj::WaitResult TMutex::WaitOn(uint32_t timeout) {
  if (!core_) return TWaitableObj::WaitOn(timeout);
  const WaitResult result = core_->Acquire(timeout);
  if (result == WaitResult::Signalled || result == WaitResult::Abandoned) {
    std::lock_guard lock(core_->mutex);
    // Added only at the first level, so a nested wait does not list the same Core twice.
    if (core_->depth == 1) t_owned.Add(core_);
  }
  return result;
}

void TMutex::Release() {
  if (!core_) Throw(kMutexReleaseContext, EBADF);
  if (!core_->Release()) throw TAPIFailure(kMutexReleaseContext);
}

void TMutex::Close() {
  // Drops only this object's reference; an owned mutex stays listed in t_owned, and a shared named
  // Core lives on while other holders remain.
  core_.reset();
}

TMutexEx::TMutexEx() : TMutex(OwnedByCreator{}) {}

bool TMutexEx::Wait(bool& abandoned, uint32_t timeout) {
  // Cleared first so the flag is false when WaitChecked throws.
  abandoned = false;
  const WaitResult result = WaitChecked(timeout);
  abandoned = result == WaitResult::Abandoned;
  return result != WaitResult::TimedOut;
}

void TMutexEx::Close() {
  // Unlike TMutex::Close, a second Close throws with EBADF.
  if (!core_) Throw(kMutexExCloseContext, EBADF);
  core_.reset();
}

// ---------------------------------------------------------------- TEvent

struct TEvent::Core {
  std::mutex mutex;
  std::condition_variable changed;
  bool manual_reset = false;
  bool signalled = false;
};

TEvent::TEvent(bool manual_reset) : core_(std::make_shared<Core>()) {
  core_->manual_reset = manual_reset;
}

void TEvent::Signal() {
  if (!core_) Throw(kEventSignalContext, EBADF);
  std::lock_guard lock(core_->mutex);
  core_->signalled = true;
  // Manual reset wakes every waiter; automatic reset wakes one, which clears the flag as it
  // returns.
  if (core_->manual_reset) {
    core_->changed.notify_all();
  } else {
    core_->changed.notify_one();
  }
}

void TEvent::Reset() {
  if (!core_) Throw(kEventResetContext, EBADF);
  std::lock_guard lock(core_->mutex);
  core_->signalled = false;
}

void TEvent::Close() {
  core_.reset();
}

TWaitableObj::WaitResult TEvent::WaitOn(uint32_t timeout) {
  // The local reference keeps the Core alive for the whole wait even if Close drops core_.
  const std::shared_ptr<Core> core = core_;
  if (!core) return TWaitableObj::WaitOn(timeout);
  std::unique_lock lock(core->mutex);
  if (!WaitFor(core->changed, lock, timeout, [&] { return core->signalled; })) {
    return WaitResult::TimedOut;
  }
  if (!core->manual_reset) core->signalled = false;
  return WaitResult::Signalled;
}

// ---------------------------------------------------------------- TChangeNotification

struct TChangeNotification::Watch {
  int fd = -1;
  uint32_t filter = 0;
  bool subtree = false;
  bool signalled = false;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> folder

  ~Watch() {
    if (fd >= 0) ::close(fd);
  }
  uint32_t Mask() const;
  bool AddFolder(const std::string& folder);
  bool Selected(const inotify_event& event) const;
  // Reads what is pending; true when a selected change was among it.
  bool Drain();
};

uint32_t TChangeNotification::Watch::Mask() const {
  uint32_t mask = 0;
  // Each filter bit maps to the inotify events that can show that change; name changes need
  // create, delete and both move events.
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {
    mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  }
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_CREATION) mask |= IN_CREATE;
  // New subfolders must be seen to be watched.
  if (subtree) mask |= IN_CREATE | IN_MOVED_TO;
  // IN_ONLYDIR refuses a path that is not a directory, and IN_DONT_FOLLOW does not follow a
  // symbolic link at the path.
  return mask | IN_ONLYDIR | IN_DONT_FOLLOW;
}

bool TChangeNotification::Watch::AddFolder(const std::string& folder) {
  const int wd = inotify_add_watch(fd, folder.c_str(), Mask());
  if (wd < 0) return false;
  folders[wd] = folder;
  return true;
}

bool TChangeNotification::Watch::Selected(const inotify_event& event) const {
  if (event.mask & IN_Q_OVERFLOW) return true;  // changes were lost: report one
  const bool is_folder = event.mask & IN_ISDIR;
  const uint32_t names = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  // A name event counts only under the filter bit for its kind: DIR_NAME for folders, FILE_NAME
  // for files.
  if ((event.mask & names) &&
      (filter & (is_folder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME))) {
    return true;
  }
  if ((event.mask & IN_CREATE) && (filter & FILE_NOTIFY_CHANGE_CREATION)) return true;
  if ((event.mask & IN_ATTRIB) &&
      (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY))) {
    return true;
  }
  if ((event.mask & IN_MODIFY) &&
      (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))) {
    return true;
  }
  return (event.mask & IN_ACCESS) && (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS);
}

bool TChangeNotification::Watch::Drain() {
  bool selected = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    // The descriptor is non-blocking, so read returns -1 once nothing is pending, which ends the
    // loop.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each event is followed by a name of len bytes, so the next event starts after both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_IGNORED) {
        // The kernel dropped this watch, for example because the folder was deleted.
        folders.erase(event->wd);
        continue;
      }
      if (subtree && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
          event->len > 0) {
        auto it = folders.find(event->wd);
        // A folder created or moved in under a watched folder is watched too, so the subtree stays
        // covered.
        if (it != folders.end()) AddFolder(platform::JoinPath(it->second, event->name));
      }
      // After the first match Selected is skipped, but every event still gets its removal and
      // new-subfolder handling.
      selected = selected || Selected(*event);
    }
  }
  return selected;
}

TChangeNotification::TChangeNotification(const TString& folder, uint32_t filter, bool watch_subtree)
    : watch_(std::make_unique<Watch>()) {
  if (filter == 0 || folder.GetLength() == 0) Throw(kNotificationCreateContext, EINVAL);
  watch_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_->fd < 0) throw TAPIFailure(kNotificationCreateContext);
  watch_->filter = filter;
  watch_->subtree = watch_subtree;
  const std::string root(folder.GetData());
  // Only the root must be watchable; subfolders that fail to be added are skipped.
  if (!watch_->AddFolder(root)) throw TAPIFailure(kNotificationCreateContext);
  if (watch_subtree) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      // Any iteration error ends the walk early, leaving the folders seen so far watched; symbolic
      // links to folders are not watched.
      if (it->is_directory(error) && !it->is_symlink(error)) watch_->AddFolder(it->path());
    }
  }
}

TChangeNotification::~TChangeNotification() = default;

void TChangeNotification::Reset() {
  if (!watch_) Throw(kNotificationResetContext, EBADF);
  // Until Reset, every wait returns Signalled at once.
  watch_->signalled = false;
}

void TChangeNotification::Close() {
  watch_.reset();
}

TWaitableObj::WaitResult TChangeNotification::WaitOn(uint32_t timeout) {
  if (!watch_) return TWaitableObj::WaitOn(timeout);
  const platform::Deadline deadline = DeadlineAfter(timeout);
  for (;;) {
    // Pending events are read before polling, and a selected change sets the lasting signalled
    // flag.
    if (watch_->signalled || watch_->Drain()) {
      watch_->signalled = true;
      return WaitResult::Signalled;
    }
    // Each poll is bounded by the time left to the deadline; readiness loops back to read, since
    // the events read may all be unselected.
    const platform::Result<short> ready = platform::WaitForFd(watch_->fd, POLLIN, deadline);
    if (!ready.ok()) return WaitResult::Failed;
    if (*ready == 0) return WaitResult::TimedOut;
  }
}

}  // namespace vanticrypt
