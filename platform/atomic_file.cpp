#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/event_pump.h"
#include "platform/path.h"

namespace platform {

namespace {

std::atomic<BeforePublishHook> g_before_publish{nullptr};

Status Fail(int err, const std::string& what, const std::string& path) {
  return Status::PosixError(what + " " + path, err);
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

bool WriterGone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of `target_name` in `folder` whose writer crashed.
void RemoveStaleTemporaries(const std::string& folder, const std::string& target_name,
                            const std::string& own_name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  // File times are the file system's, so they are compared with the system's
  // calendar time, not with the injectable clock.
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(dir)) {
    pid_t writer = 0;
    if (own_name == e->d_name || !IsTemporaryOf(e->d_name, target_name, &writer)) continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool alive = writer == ::getpid() || !WriterGone(writer);
    if (alive && now - st.st_mtim.tv_sec <= kTempMaxAge) continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

bool IsTemporaryOf(std::string_view name, std::string_view target_name, pid_t* writer) {
  const std::string prefix = TempPrefix(target_name);
  if (name.size() <= prefix.size() + 1 + kTempRandomSize || name.substr(0, prefix.size()) != prefix)
    return false;
  name.remove_prefix(prefix.size());
  const std::string_view random = name.substr(name.size() - kTempRandomSize);
  const std::string_view pid = name.substr(0, name.size() - kTempRandomSize);
  if (pid.size() < 2 || pid.back() != '-') return false;
  long long number = 0;
  for (char c : pid.substr(0, pid.size() - 1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > INT_MAX) return false;
  }
  for (char c : random)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  if (number == 0) return false;
  if (writer) *writer = static_cast<pid_t>(number);
  return true;
}

void SetBeforePublishHook(BeforePublishHook hook) {
  g_before_publish.store(hook);
}

Status WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  AtomicFileWriter writer;
  Status s = writer.Open(path, mode);
  if (s.ok()) s = writer.Append(data);
  if (s.ok()) s = writer.Publish();
  return s;
}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

Status AtomicFileWriter::Open(const std::string& path, mode_t mode) {
  Discard();
  std::string folder = DirName(path);
  if (folder.empty()) folder = ".";
  std::string tmpl =
      JoinPath(folder, TempPrefix(BaseName(path)) + std::to_string(::getpid()) + "-" + kTempRandom);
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

Status AtomicFileWriter::Publish() {
  if (fd_ < 0) return Status::PosixError("nothing open to publish", EBADF);
  if (::fsync(fd_) != 0) return Fail(errno, "cannot write");
  if (auto hook = g_before_publish.load(); hook && !hook(path_))
    return Fail(EIO, "interrupted before replacing");

  std::string folder = DirName(path_);
  if (folder.empty()) folder = ".";
  RemoveStaleTemporaries(folder, BaseName(path_), BaseName(temp_));
  struct stat st;
  const mode_t final_mode = (::stat(path_.c_str(), &st) == 0) ? (st.st_mode & 07777) : mode_;
  if (::fchmod(fd_, final_mode) != 0) return Fail(errno, "cannot write");
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(errno, "cannot write");
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(errno, "cannot replace");
  temp_.clear();
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::OK();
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

Status ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, "cannot open", path);
  Status r = ReadWholeFile(fd, path, out);
  ::close(fd);
  return r;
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
