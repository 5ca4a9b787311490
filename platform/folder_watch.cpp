#include "platform/folder_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

Result<std::unique_ptr<FolderWatch>> FolderWatch::Open(const std::string& folder) {
  const int folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return Status::PosixError("watch " + folder, errno);
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ::close(folder_fd);
    return Status::PosixError("inotify_init1", error);
  }
  // Opening, writing and closing tell a name created by opening it from one
  // linked in; the removals forget a name created and not yet reported.
  if (::inotify_add_watch(fd, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_OPEN | IN_MODIFY |
                              IN_CLOSE_NOWRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    const int error = errno;
    ::close(fd);
    ::close(folder_fd);
    return Status::PosixError("watch " + folder, error);
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(fd, folder_fd));
}

FolderWatch::~FolderWatch() {
  ::close(fd_);
  ::close(folder_fd_);
}

Result<std::vector<FolderEvent>> FolderWatch::Read() {
  std::vector<FolderEvent> events;
  bool idle = false;
  if (Status s = Drain(events, idle); !s.ok()) return s;
  if (Status s = ReportLinkedIn(events); !s.ok()) return s;
  return events;
}

Status FolderWatch::Drain(std::vector<FolderEvent>& events, bool& idle) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return Status::OK();
      return Status::PosixError("read folder events", errno);
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof(event));
      const char* name = buffer + at + sizeof(event);
      at += static_cast<ssize_t>(sizeof(event) + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // What became of the names created is lost with the rest.
        created_.clear();
        events.push_back({FolderEvent::Kind::kOverflow, {}});
        continue;
      }
      if (event.len == 0) continue;
      std::string file(name, ::strnlen(name, event.len));
      if ((event.mask & IN_ISDIR) != 0) {
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0)
          events.push_back({FolderEvent::Kind::kFolder, std::move(file)});
      } else if ((event.mask & IN_CREATE) != 0) {
        // Opening a file to create it queues IN_OPEN before open() returns;
        // a link queues nothing more.
        created_[file] = Created{++creations_};
        idle = true;
      } else if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        created_.erase(file);
        events.push_back({FolderEvent::Kind::kFile, std::move(file)});
      } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        created_.erase(file);
      } else if (const auto it = created_.find(file); it != created_.end()) {
        Created& name = it->second;
        ++name.events;
        if ((event.mask & IN_OPEN) != 0) ++name.open;
        if ((event.mask & IN_MODIFY) != 0) name.written = true;
        if ((event.mask & IN_CLOSE_NOWRITE) != 0) {
          if (name.open > 0) --name.open;
          idle = idle || name.Idle();
        }
      }
    }
  }
}

Status FolderWatch::ReportLinkedIn(std::vector<FolderEvent>& events) {
  struct Look {
    std::string name;
    Created as;
    bool found;
    struct stat st;
  };
  for (bool idle = true; idle;) {
    // Looked at first, then the events since: a creator could have written
    // into what was seen only once its open() had returned, and so only
    // after its IN_OPEN was queued.
    std::vector<Look> looks;
    for (const auto& [name, as] : created_) {
      if (!as.Idle()) continue;
      Look look{name, as, false, {}};
      look.found = ::fstatat(folder_fd_, name.c_str(), &look.st, AT_SYMLINK_NOFOLLOW) == 0;
      looks.push_back(std::move(look));
    }
    if (looks.empty()) return Status::OK();
    std::sort(looks.begin(), looks.end(),
              [](const Look& a, const Look& b) { return a.as.number < b.as.number; });
    std::vector<FolderEvent> later;
    idle = false;
    if (Status s = Drain(later, idle); !s.ok()) return s;
    for (const Look& look : looks) {
      const auto it = created_.find(look.name);
      // Opened, written, removed or made again since it was looked at: it
      // is looked at again once idle.
      if (it == created_.end() || it->second.number != look.as.number ||
          it->second.events != look.as.events)
        continue;
      if (!look.found || !S_ISREG(look.st.st_mode)) {
        created_.erase(it);
      } else if (look.st.st_size > 0 || look.st.st_nlink > 1) {
        created_.erase(it);
        events.push_back({FolderEvent::Kind::kFile, look.name});
      }
      // Else empty with one link: its creator may not have returned from
      // open() yet, and its IN_OPEN will come.
    }
    events.insert(events.end(), std::make_move_iterator(later.begin()),
                  std::make_move_iterator(later.end()));
    // A name that became idle meanwhile is looked at before the events are
    // handed over, so none waits for an event that will never come.
  }
  return Status::OK();
}

}  // namespace platform
