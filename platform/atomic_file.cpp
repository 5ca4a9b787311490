#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/event_pump.h"
#include "platform/folder_walk.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"

namespace platform {

namespace {

std::atomic<BeforePublishHook> g_before_publish{nullptr};

Status Fail(int err, const std::string& what, const std::string& path) {
  return Status::PosixError(what + " " + path, err);
}

// The folder and the name of a path as the system reads it, split at its
// last '/' alone: a '\\' is a character of a name there, so the temporary
// file lies beside the very name that the rename publishes.
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
  return std::string(path.substr(path.rfind('/') + 1));  // npos + 1 is 0
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr std::string_view kTempMarker = ".tmp-";
constexpr char kTempRandom[] = "XXXXXX";
constexpr std::size_t kTempRandomSize = sizeof kTempRandom - 1;
constexpr mode_t kTempMode = 0600;
// A temporary whose writer cannot be told gone is left this long.
constexpr time_t kTempMaxAge = 10 * 60;

// ".<name>.tmp-"
std::string TempPrefix(std::string_view target_name) {
  std::string prefix = ".";
  prefix.append(target_name).append(kTempMarker);
  return prefix;
}

bool IsMachineChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

const std::string& TemporaryMachine() {
  static const std::string machine = [] {
    char host[HOST_NAME_MAX + 1] = {};
    std::string tag;
    if (::gethostname(host, sizeof host - 1) == 0)
      for (const char* c = host; *c; ++c) tag += IsMachineChar(*c) ? *c : '_';
    struct stat ns;
    if (::stat("/proc/self/ns/pid", &ns) == 0) {
      char hex[2 * sizeof ns.st_ino];
      const auto end = std::to_chars(hex, hex + sizeof hex, ns.st_ino, 16).ptr;
      tag.append("_").append(hex, end);
    }
    return tag.empty() ? std::string("_") : tag;
  }();
  return machine;
}

namespace {

// The template of a temporary of `path` for mkostemp():
// "<folder>/.<name>.tmp-<machine>-<pid>-XXXXXX", or without the machine
// ("<folder>/.<name>.tmp-<pid>-XXXXXX") where that name would be too long.
std::string TemporaryTemplate(const std::string& path) {
  const std::string head = TempPrefix(NameOf(path));
  const std::string tail = std::to_string(::getpid()) + "-" + kTempRandom;
  std::string name = head + TemporaryMachine() + "-" + tail;
  if (name.size() > NAME_MAX) name = head + tail;
  return FolderOf(path) + "/" + name;
}

// The file a temporary named `name` stands for, its writer and the
// writer's machine (empty for a name of today's form, that does not tell
// one); false for any other name.
bool ParseTemporaryName(std::string_view name, std::string_view& target, pid_t& writer,
                        std::string_view& machine) {
  // ".<target>.tmp-[<machine>-]<pid>-<random>", read from the end: the
  // target's own name may hold anything.
  if (name.size() <= 1 + kTempMarker.size() + 2 + kTempRandomSize || name.front() != '.')
    return false;
  for (char c : name.substr(name.size() - kTempRandomSize))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  name.remove_suffix(kTempRandomSize);
  if (name.back() != '-') return false;
  name.remove_suffix(1);
  const std::string_view digits = name.substr(name.find_last_not_of("0123456789") + 1);
  if (digits.empty() || digits.size() > 10) return false;
  long long number = 0;
  for (char c : digits) number = number * 10 + (c - '0');
  if (number == 0 || number > INT_MAX) return false;
  name.remove_suffix(digits.size());
  machine = {};
  if (!name.ends_with(kTempMarker) && name.ends_with('-')) {
    name.remove_suffix(1);
    std::size_t at = name.size();
    while (at > 0 && IsMachineChar(name[at - 1])) --at;
    machine = name.substr(at);
    name.remove_suffix(machine.size());
    if (machine.empty()) return false;
  }
  if (!name.ends_with(kTempMarker)) return false;
  name.remove_suffix(kTempMarker.size());
  name.remove_prefix(1);
  if (name.empty()) return false;
  target = name;
  writer = static_cast<pid_t>(number);
  return true;
}

bool WriterGone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

Status NotRegular(const std::string& path, bool link) {
  return link ? Status::PosixError(path + " " + std::string(kSymbolicLinkText), ELOOP)
              : Status::PosixError(path + " " + std::string(kNotRegularFileText), EINVAL);
}

// Whether a file may be published at `path`: nothing there (`exists`
// false), or a regular file, whose mode goes to `mode`.
Status CheckPublishTarget(const std::string& path, bool& exists, mode_t& mode) {
  struct stat st;
  exists = false;
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? Status::OK() : Fail(errno, "cannot examine", path);
  if (!S_ISREG(st.st_mode)) return NotRegular(path, S_ISLNK(st.st_mode));
  exists = true;
  mode = st.st_mode & 07777;
  return Status::OK();
}

}  // namespace

bool IsNotRegularFile(const Status& status) {
  const std::string& context = status.context();
  return (status.code() == EINVAL && context.ends_with(kNotRegularFileText)) ||
         (status.code() == ELOOP && context.ends_with(kSymbolicLinkText));
}

Status CheckStorePath(const std::string& path) {
  bool exists = false;
  mode_t mode = 0;
  return CheckPublishTarget(path, exists, mode);
}

bool IsTemporaryOf(std::string_view name, std::string_view target_name, pid_t* writer) {
  std::string_view target, machine;
  pid_t pid = 0;
  if (!ParseTemporaryName(name, target, pid, machine) || target != target_name) return false;
  if (writer) *writer = pid;
  return true;
}

std::size_t RemoveLeftOverTemporaries(const std::string& folder, const TargetMatch& ours,
                                      const std::function<bool()>& before_removing) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  // File times are the file system's, so they are compared with the system's
  // calendar time, not with the injectable clock.
  const time_t now = ::time(nullptr);
  std::size_t removed = 0;
  bool asked = false;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view target, machine;
    pid_t writer = 0;
    if (!ParseTemporaryName(e->d_name, target, writer, machine) || !ours(target)) continue;
    // Another machine's writer cannot be told gone from here: its own
    // machine sweeps what it left.
    if (!machine.empty() && machine != TemporaryMachine()) continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool alive = writer == ::getpid() || !WriterGone(writer);
    if (alive && now - st.st_mtim.tv_sec <= kTempMaxAge) continue;
    if (!asked) {
      asked = true;
      if (before_removing && !before_removing()) break;
    }
    if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::size_t RemoveLeftOverTemporariesOnce(const std::string& folder, std::string_view kind,
                                          const TargetMatch& ours) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> swept;
  std::string key = folder;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  {
    std::lock_guard lock(mutex);
    if (!swept.emplace(std::move(key), std::string(kind)).second) return 0;
  }
  return RemoveLeftOverTemporaries(folder, ours);
}

std::string NumberedName(std::string_view path, int k) {
  const std::size_t name_at = path.rfind('/') + 1;  // npos + 1 is 0
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= name_at) dot = path.size();
  std::string numbered(path.substr(0, dot));
  numbered.append("_").append(std::to_string(k)).append(path.substr(dot));
  return numbered;
}

std::size_t RemoveLeftOverTemporaries(const std::string& path) {
  const std::string name = NameOf(path);
  return RemoveLeftOverTemporaries(FolderOf(path),
                                   [&](std::string_view target) { return target == name; });
}

std::size_t RemoveLeftOverTemporaries(const std::string& path, Millis lock_wait) {
  const std::string name = NameOf(path);
  FileLock lock;
  return RemoveLeftOverTemporaries(
      FolderOf(path), [&](std::string_view target) { return target == name; },
      [&] { return lock.Lock(LockPathFor(path), lock_wait).ok(); });
}

namespace {

// Flushes the folder's entries, so that a file renamed into it stays.
void SyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void SetBeforePublishHook(BeforePublishHook hook) {
  g_before_publish.store(hook);
}

namespace {

using PathCall = int (*)(const char* from, const char* to);

int SystemRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int SystemLink(const char* from, const char* to) {
  return ::link(from, to);
}

std::atomic<PathCall> g_rename_noreplace{&SystemRenameNoReplace};
std::atomic<PathCall> g_link{&SystemLink};

void StandardErrorNotice(const std::string& line) {
  const std::string text = std::string(program_invocation_short_name) + ": " + line + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

std::atomic<FileSystemNotice> g_notice{nullptr};

// Told once in a process for each folder.
void TellNamesNotProtected(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> told;
  {
    std::lock_guard lock(mutex);
    if (!told.insert(folder).second) return;
  }
  const FileSystemNotice notice = g_notice.load();
  (notice ? notice : &StandardErrorNotice)(FormatText(kNamesNotProtectedText, folder));
}

// The answers of a file system that does not know the call or its flag.
bool NotSupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

// Ok while nothing has the name `path`, a link included.
Status NameFree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return Fail(EEXIST, "cannot rename to", path);
  if (errno != ENOENT) return Fail(errno, "cannot examine", path);
  return Status::OK();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

FileSystemNotice SetFileSystemNotice(FileSystemNotice notice) {
  return g_notice.exchange(notice);
}

void SetNoReplaceCalls(const NoReplaceCalls& calls) {
  g_rename_noreplace.store(calls.rename_noreplace ? calls.rename_noreplace
                                                  : &SystemRenameNoReplace);
  g_link.store(calls.link ? calls.link : &SystemLink);
}

Status RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (g_rename_noreplace.load()(from.c_str(), to.c_str()) == 0) return Status::OK();
  if (const int err = errno; !NotSupported(err)) return Fail(err, "cannot rename to", to);
  // EINVAL is also the system's own answer to a folder moved into itself, so
  // the refusal of the flag is not taken as read: only a regular file goes
  // the way of a link.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(errno, "cannot rename to", to);
  // Both names of one file: taken, as the no-replace rename answers.
  if (Status free = NameFree(to); !free.ok()) return free;
  if (!S_ISREG(st.st_mode)) {
    // A folder (or a link, a FIFO...) is not linked: it is renamed after
    // looking, which could replace only an empty folder made at that moment,
    // and the rename answers for what it cannot do, a folder into itself
    // among them. Nothing is told: hard links would not have helped.
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(errno, "cannot rename to", to);
    return Status::OK();
  }
  // A link is made only under a free name. Over NFS a link that was made can
  // still answer EEXIST (its reply lost and the call sent again): then the
  // name, free above, is this very file.
  if (g_link.load()(from.c_str(), to.c_str()) == 0 || (errno == EEXIST && SameFile(from, to))) {
    if (::unlink(from.c_str()) == 0) return Status::OK();
    // Left as it was: not published under both names.
    const int err = errno;
    ::unlink(to.c_str());
    return Fail(err, "cannot remove", from);
  }
  if (const int err = errno; !NoHardLinks(err)) return Fail(err, "cannot link to", to);
  TellNamesNotProtected(FolderOf(to));
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(errno, "cannot rename to", to);
  return Status::OK();
}

namespace {

Status WriteWhole(const std::string& path, std::string_view data, mode_t mode, bool replace) {
  AtomicFileWriter writer;
  Status s = writer.Open(path, mode);
  if (s.ok()) s = writer.Append(data);
  if (s.ok()) s = writer.Publish(replace);
  return s;
}

}  // namespace

Status WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWhole(path, data, mode, true);
}

Status WriteNewFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWhole(path, data, mode, false);
}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

Status AtomicFileWriter::Open(const std::string& path, mode_t mode) {
  Discard();
  // Refused before anything is written; Publish() looks again.
  if (Status s = CheckStorePath(path); !s.ok()) return s;
  RemoveLeftOverTemporaries(path);
  std::string tmpl = TemporaryTemplate(path);
  // Private until published: set to exactly 0600 below, whatever the umask.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return platform::Fail(errno, "cannot create temporary file for", path);
  fd_ = fd;
  path_ = path;
  temp_ = std::move(tmpl);
  mode_ = mode;
  if (::fchmod(fd_, kTempMode) != 0) return Fail(errno, "cannot write");
  return Status::OK();
}

Status AtomicFileWriter::Append(std::string_view data) {
  if (fd_ < 0) return Status::PosixError("nothing open to write", EBADF);
  if (!WriteAll(fd_, data)) return Fail(errno, "cannot write");
  return Status::OK();
}

Status AtomicFileWriter::Flush() {
  if (fd_ < 0) return Status::PosixError("nothing open to publish", EBADF);
  if (::fsync(fd_) != 0) return Fail(errno, "cannot write");
  if (auto hook = g_before_publish.load(); hook && !hook(path_))
    return Fail(EIO, "interrupted before replacing");
  return Status::OK();
}

Status AtomicFileWriter::CloseWithMode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return Fail(errno, "cannot write");
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(errno, "cannot write");
  return Status::OK();
}

Status AtomicFileWriter::Publish(bool replace) {
  if (Status flushed = Flush(); !flushed.ok()) return flushed;

  const std::string folder = FolderOf(path_);
  // The rename never follows a link at the path; looking first keeps a
  // link's target from lending its mode and gives a clear refusal.
  bool exists = false;
  mode_t existing = 0;
  if (Status s = CheckPublishTarget(path_, exists, existing); !s.ok()) {
    Discard();
    return s;
  }
  if (exists && !replace) return Fail(EEXIST, "will not replace");
  if (Status closed = CloseWithMode(exists ? (existing & mode_) : mode_); !closed.ok())
    return closed;
  // Without replacing, the rename itself refuses a name taken meanwhile.
  if (replace) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(errno, "cannot replace");
  } else if (Status renamed = RenameWithoutReplacing(temp_, path_); !renamed.ok()) {
    return Fail(renamed.code(), "cannot create");
  }
  temp_.clear();
  SyncFolder(folder);
  return Status::OK();
}

Status AtomicFileWriter::PublishUnderFreeName(std::string& published, const NameFor& next,
                                              int most) {
  if (Status flushed = Flush(); !flushed.ok()) return flushed;
  // Nothing is replaced, so the file gets its mode as a new file.
  if (Status closed = CloseWithMode(mode_); !closed.ok()) return closed;
  for (int k = 0; k <= most; ++k) {
    const std::string target = k == 0 ? path_ : next ? next(k) : NumberedName(path_, k);
    // The rename refuses a name that anything holds, a link included,
    // without looking behind it.
    const Status renamed = RenameWithoutReplacing(temp_, target);
    if (renamed.ok()) {
      temp_.clear();
      published = target;
      SyncFolder(FolderOf(target));
      return Status::OK();
    }
    if (renamed.code() != EEXIST) return Fail(renamed.code(), "cannot create");
  }
  return Fail(EEXIST, "no free name for");
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status AtomicFileWriter::Fail(int err, const char* what) {
  const std::string path = path_;
  Discard();
  return platform::Fail(err, what, path);
}

Status CreateFolders(const std::string& folder, mode_t mode) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    const std::string partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) == 0) {
      if (::chmod(partial.c_str(), mode) != 0)
        return Fail(errno, "cannot set the mode of", partial);
    } else if (errno != EEXIST) {
      return Fail(errno, "cannot create folder", partial);
    }
  }
  return Status::OK();
}

namespace {

// Why `name` (looked up from `folder`) cannot be opened as a regular file
// with `flags`, when what is there now tells: a link where none is
// followed, or no regular file.
std::optional<Status> NotRegularAt(int folder, const std::string& name, const std::string& path,
                                   int flags) {
  struct stat st;
  if ((flags & O_NOFOLLOW) && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return NotRegular(path, true);
  if (::fstatat(folder, name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode))
    return NotRegular(path, false);
  return std::nullopt;
}

// The one open of a file another process or user could have put there:
// `name` looked up from `folder`, `path` naming it in a failure.
Result<int> OpenRegularFileIn(int folder, const std::string& name, const std::string& path,
                              int flags, mode_t mode) {
  if (name.empty()) return Fail(ENOENT, "cannot open", path);
  // The system would take the name only up to a NUL: another file.
  if (name.find('\0') != std::string::npos) return Fail(EINVAL, "cannot open", path);
  // Looked at first, so that no device is opened (opening some has effects);
  // the open itself is checked again below, as the object may be swapped.
  if (std::optional<Status> refused = NotRegularAt(folder, name, path, flags)) return *refused;
  // Without blocking: a FIFO with no writer, or one with no reader when
  // writing, would hold the open forever; a terminal would hold the reads.
  const int fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) {
    const int err = errno;
    if (err != ENOENT)
      if (std::optional<Status> refused = NotRegularAt(folder, name, path, flags)) return *refused;
    return Fail(err, "cannot open", path);
  }
  ScopedFd opened(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(errno, "cannot examine", path);
  if (!S_ISREG(st.st_mode)) return NotRegular(path, false);
  return opened.release();
}

}  // namespace

Result<int> OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  return OpenRegularFileIn(AT_FDCWD, path, path, flags, mode);
}

Result<int> OpenRegularFileAt(int folder, const std::string& path, bool no_links) {
  if (path.empty()) return Fail(ENOENT, "cannot open", path);
  if (!no_links) return OpenRegularFileIn(folder, path, path, O_RDONLY, 0);
  // Each folder on the way is opened without following a link (nor climbing
  // with ".."), and the next name looked up in it.
  std::vector<std::string> names = PathNames(path);
  if (std::find(names.begin(), names.end(), "..") != names.end())
    return Fail(EPERM, "cannot climb out of the folder to open", path);
  if (names.empty()) names.push_back(".");
  // A path ending in "/" (or "/.") names a folder, as the system reads it:
  // a file there fails with ENOTDIR, a folder is not a regular file.
  const bool names_folder = path.back() == '/' || path.ends_with("/.");
  ScopedFd walked;  // the folder reached so far, once it is not `folder`
  if (path.front() == '/') {
    walked.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (walked.get() < 0) return Fail(errno, "cannot open", path);
  }
  const auto at = [&] { return walked.get() >= 0 ? walked.get() : folder; };
  for (std::size_t i = 0; i < names.size() - (names_folder ? 0 : 1); ++i) {
    Result<ScopedFd> next = OpenFolderAt(at(), names[i]);
    if (!next.ok()) {
      if (next.status().code() == ELOOP) return NotRegular(path, true);
      return Fail(next.status().code(), "cannot open", path);
    }
    walked = std::move(next.value());
  }
  if (names_folder) return NotRegular(path, false);
  return OpenRegularFileIn(at(), names.back(), path, O_RDONLY | O_NOFOLLOW, 0);
}

Status ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const Result<int> opened = OpenRegularFile(path);
  if (!opened.ok()) return opened.status();
  const ScopedFd fd(*opened);
  return ReadWholeFile(fd.get(), path, out);
}

Status ReadWholeFile(int fd, const std::string& path, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, "cannot read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return Status::OK();
}

FileLock::~FileLock() {
  Unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status FileLock::Lock(const std::string& lock_path, Millis timeout) {
  Unlock();
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(errno, "cannot open lock", lock_path);
  Deadline deadline = Deadline::In(timeout);
  int error = 0;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Status::OK();
    }
    error = errno;
    if (error != EWOULDBLOCK && error != EINTR) break;
    if (deadline.Expired()) {
      error = ETIMEDOUT;
      break;
    }
    // flock has no timed wait; poll it in short pauses while pumping.
    PumpFor(std::min(deadline.Remaining(), Millis(5)));
  }
  ::close(fd);
  return Fail(error, "cannot lock", lock_path);
}

void FileLock::Unlock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

std::string LockPathFor(const std::string& path) {
  return path + ".lock";
}

}  // namespace platform
