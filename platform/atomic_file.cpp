#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/event_pump.h"
#include "platform/path.h"

namespace platform {

namespace {

std::atomic<BeforePublishHook> g_before_publish{nullptr};

FileResult Fail(int err, const std::string& what, const std::string& path) {
  FileResult r;
  r.ok = false;
  r.error = err;
  r.message = what + " " + path + ": " + std::strerror(err);
  return r;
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

}  // namespace

void SetBeforePublishHook(BeforePublishHook hook) {
  g_before_publish.store(hook);
}

FileResult WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  std::string folder = DirName(path);
  if (folder.empty()) folder = ".";
  std::string tmpl = JoinPath(folder, "." + BaseName(path) + ".XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(errno, "cannot create temporary file for", path);
  const std::string tmp(name.data());

  struct stat st;
  mode_t final_mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : mode;
  if (::fchmod(fd, final_mode) != 0 || !WriteAll(fd, data) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(err, "cannot write", path);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(err, "cannot write", path);
  }
  if (auto hook = g_before_publish.load(); hook && !hook(path)) {
    ::unlink(tmp.c_str());
    return Fail(EIO, "interrupted before replacing", path);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(err, "cannot replace", path);
  }
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

FileResult ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, "cannot open", path);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(err, "cannot read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

FileLock::~FileLock() {
  Unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), error_(other.error_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileLock::Lock(const std::string& lock_path, Millis timeout) {
  Unlock();
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  Deadline deadline = Deadline::In(timeout);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      error_ = 0;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (deadline.Expired()) {
      errno = ETIMEDOUT;
      break;
    }
    // flock has no timed wait; poll it in short pauses while pumping.
    PumpFor(std::min(deadline.Remaining(), Millis(5)));
  }
  error_ = errno;
  ::close(fd);
  return false;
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
