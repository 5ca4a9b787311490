// Watching one folder for files that are ready to read (inotify): a file
// closed after writing, moved into the folder or linked into it; and for
// folders made or moved into it, which are reported as such. What happens
// inside subfolders is not watched. When the system's queue of events
// overflowed, one overflow event says that some were lost.
//
// A file is reported once for each way it appears whole: closed after
// writing under its name, moved in, or linked in (a hard link made to a
// file written elsewhere, as a publish without a rename does). A name that
// is created gets no report until it is clear how: a file created by
// opening it is reported when its writer closes it, never while it is being
// written; a name that appears with no one opening it holds a file linked
// in, reported by the Read() that sees it appear. Something other than a
// regular file that appears so (a symbolic link, a pipe) is not reported.
//
// Limits: a file linked in that is empty, with no other link, looks like a
// file whose creator is still inside open(), so it is reported only when
// someone writes it and closes it. A file linked in and opened by someone
// before a Read() sees it appear is taken for one being written and is
// reported only when it is next closed after writing. A file moved or
// linked in counts as whole: one still being written under another name
// when it was moved or linked is reported all the same.
//
// The descriptor becomes readable when events wait, so a message loop can
// watch it; Read() takes what waits without blocking.
#pragma once

#include <cstdint>
#include <map>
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
  // The events waiting, in the order they happened (a file linked in after
  // the events that came with it); empty when none.
  Result<std::vector<FolderEvent>> Read();

 private:
  FolderWatch(int fd, int folder_fd) : fd_(fd), folder_fd_(folder_fd) {}
  // Reads every event waiting into `events`; `created` is set when a name
  // was created that no one has opened yet.
  Status Drain(std::vector<FolderEvent>& events, bool& created);
  // Reports the names created and not opened that hold a file linked in.
  Status ReportLinkedIn(std::vector<FolderEvent>& events);

  int fd_;
  int folder_fd_;  // the folder watched, to look at what a name holds
  // Names created that no one has opened since, each with the number of its
  // creation, which tells a name made again from the one looked at.
  std::map<std::string, uint64_t> created_;
  uint64_t creations_ = 0;
};

}  // namespace platform
