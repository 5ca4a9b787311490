#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Without blocking: opening a FIFO for writing would otherwise wait for a
// reader, and a terminal for its carrier. Cleared once the file is known to
// be a regular one.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
// Create-or-open races with another writer that deletes or creates the same
// file; a few rounds settle it.
constexpr int kOpenAttempts = 4;
constexpr mode_t kPermissionBits = 07777;

Status OpenFailed(const std::string& path, int error) {
  return Status::PosixError("cannot open " + path + " for appending", error);
}

// The stores' refusals (IsNotRegularFile).
Status NotARegularFile(const std::string& path, mode_t type) {
  if (S_ISLNK(type)) return Status::PosixError(path + " " + std::string(kSymbolicLinkText), ELOOP);
  return Status::PosixError(path + " " + std::string(kNotRegularFileText), EINVAL);
}

// An existing file whose mode allows more than `mode` keeps only the bits
// of `mode` (0666 becomes 0640; 0600 stays 0600).
Status Tighten(int fd, const std::string& path, mode_t current, mode_t mode) {
  if ((current & kPermissionBits & ~mode) == 0) return Status::OK();
  if (::fchmod(fd, current & mode & kPermissionBits) != 0)
    return Status::PosixError("cannot tighten the mode of " + path, errno);
  return Status::OK();
}

// Why `path` could not be opened: what lies there when it is no regular
// file, else the open's own error.
Status WhyNotOpened(const std::string& path, int error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return NotARegularFile(path, st.st_mode);
  return OpenFailed(path, error);
}

// Checks a descriptor just opened: a regular file, with its mode exactly
// `mode` when made here or tightened to it, and blocking again.
Status CheckOpened(int fd, const std::string& path, mode_t mode, bool created, struct stat& st) {
  if (::fstat(fd, &st) != 0) return OpenFailed(path, errno);
  if (!S_ISREG(st.st_mode)) return NotARegularFile(path, st.st_mode);
  if (created) {
    if (::fchmod(fd, mode) != 0) return OpenFailed(path, errno);
  } else if (Status s = Tighten(fd, path, st.st_mode, mode); !s.ok()) {
    return s;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return OpenFailed(path, errno);
  return Status::OK();
}

Result<int> OpenChecked(const std::string& path, mode_t mode, struct stat& st) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Most lines go to a file that is there already: one open.
    bool created = false;
    int fd = ::open(path.c_str(), kAppendFlags);
    if (fd < 0) {
      if (errno != ENOENT) return WhyNotOpened(path, errno);
      // The exclusive create tells a file made here (whose mode is set) from
      // one that another writer made meanwhile (opened on the next round).
      fd = ::open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return OpenFailed(path, errno);
      }
      created = true;
    }
    if (Status s = CheckOpened(fd, path, mode, created, st); !s.ok()) {
      ::close(fd);
      return s;
    }
    return fd;
  }
  return OpenFailed(path, EAGAIN);
}

// One write of the whole text (more only if the system takes part of it).
Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::PosixError("cannot append to " + path, n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::OK();
}

}  // namespace

Result<int> OpenForAppend(const std::string& path, mode_t mode) {
  struct stat st {};
  return OpenChecked(path, mode, st);
}

Status AppendToFile(const std::string& path, std::string_view data, mode_t mode) {
  const Result<int> opened = OpenForAppend(path, mode);
  if (!opened.ok()) return opened.status();
  const int fd = *opened;
  Status result = WriteAll(fd, data, path);
  if (::close(fd) != 0 && result.ok() && errno != EINTR)
    result = Status::PosixError("cannot append to " + path, errno);
  return result;
}

Result<AppendingFile::Target> AppendingFile::Prepare(const std::string& path) {
  struct stat st {};
  if (fd_ >= 0 && path == path_) {
    // The one check of a kept descriptor: the path still names its file.
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      if (Status s = Tighten(fd_, path, st.st_mode, mode_); !s.ok()) {
        Close();
        return s;
      }
      return Target{st.st_size, false};
    }
  }
  Close();
  const Result<int> opened = OpenChecked(path, mode_, st);
  if (!opened.ok()) return opened.status();
  fd_ = *opened;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return Target{st.st_size, true};
}

Status AppendingFile::Write(std::string_view data) {
  if (fd_ < 0) return Status::PosixError("append to a file that is not open", EBADF);
  Status s = WriteAll(fd_, data, path_);
  // The next line opens the file again rather than trusting this descriptor.
  if (!s.ok()) Close();
  return s;
}

Status AppendingFile::Append(const std::string& path, std::string_view data) {
  const Result<Target> target = Prepare(path);
  if (!target.ok()) return target.status();
  return Write(data);
}

void AppendingFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace platform
