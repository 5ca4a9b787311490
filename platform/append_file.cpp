#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
// Create-or-open races with another writer that deletes or creates the same
// file; a few rounds settle it.
constexpr int kOpenAttempts = 4;

}  // namespace

Result<int> OpenForAppend(const std::string& path, mode_t mode) {
  const auto failed = [&path](int error) {
    return Status::PosixError("cannot open " + path + " for appending", error);
  };
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Most lines go to a file that is there already: one open.
    int fd = ::open(path.c_str(), kAppendFlags);
    if (fd >= 0) return fd;
    if (errno != ENOENT) return failed(errno);
    // The exclusive create tells a file made here (whose mode is set) from
    // one that another writer made meanwhile (opened on the next round).
    fd = ::open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(err);
      }
      return fd;
    }
    if (errno != EEXIST) return failed(errno);
  }
  return failed(EAGAIN);
}

Status AppendToFile(const std::string& path, std::string_view data, mode_t mode) {
  const Result<int> opened = OpenForAppend(path, mode);
  if (!opened.ok()) return opened.status();
  const int fd = *opened;
  int result = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = n < 0 ? errno : EIO;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && result == 0 && errno != EINTR) result = errno;
  if (result != 0) return Status::PosixError("cannot append to " + path, result);
  return Status::OK();
}

}  // namespace platform
