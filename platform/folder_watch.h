// Watching one folder for files that are ready to read (inotify): a file
// closed after writing or moved into the folder; and for folders made or
// moved into it, which are reported as such. What happens inside subfolders
// is not watched. When the system's queue of events overflowed, one
// overflow event says that some were lost.
//
// The descriptor becomes readable when events wait, so a message loop can
// watch it; Read() takes what waits without blocking.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct FolderEvent {
  enum class Kind { kFile, kFolder, kOverflow };
  Kind kind = Kind::kFile;
  std::string name;  // the file's or folder's name; empty for an overflow
};

class FolderWatch {
 public:
  // Starts watching `folder`; a failure says why (ENOENT, ENOTDIR, EACCES).
  static Result<std::unique_ptr<FolderWatch>> Open(const std::string& folder);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  int Descriptor() const { return fd_; }
  // The events waiting, in the order they happened; empty when none.
  Result<std::vector<FolderEvent>> Read();

 private:
  explicit FolderWatch(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
