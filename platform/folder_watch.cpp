#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace platform {

Result<std::unique_ptr<FolderWatch>> FolderWatch::Open(const std::string& folder) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return Status::PosixError("inotify_init1", errno);
  if (::inotify_add_watch(fd, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR) < 0) {
    const int error = errno;
    ::close(fd);
    return Status::PosixError("watch " + folder, error);
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(fd));
}

FolderWatch::~FolderWatch() {
  ::close(fd_);
}

Result<std::vector<FolderEvent>> FolderWatch::Read() {
  std::vector<FolderEvent> events;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return events;
      return Status::PosixError("read folder events", errno);
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof(event));
      const char* name = buffer + at + sizeof(event);
      at += static_cast<ssize_t>(sizeof(event) + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        events.push_back({FolderEvent::Kind::kOverflow, {}});
      } else if (event.len == 0) {
        continue;
      } else if ((event.mask & IN_ISDIR) != 0) {
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0)
          events.push_back(
              {FolderEvent::Kind::kFolder, std::string(name, ::strnlen(name, event.len))});
      } else if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        // A file only created is reported once it is closed after writing.
        events.push_back({FolderEvent::Kind::kFile, std::string(name, ::strnlen(name, event.len))});
      }
    }
  }
}

}  // namespace platform
