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
// written; a name that appears with content while no one has it open, and
// that no one writes through, holds a file linked in and is reported by the
// Read() that sees that (a file linked in and read at once is reported once
// its readers closed it). Something other than a regular file that appears
// so (a symbolic link, a pipe) is not reported.
//
// Limits: a file linked in that is empty, with no other link, looks like a
// file whose creator is still inside open(), so it is reported only when
// someone writes it and closes it. The system merges an event with the one
// queued just before it when both are the same: a reader that opens a file
// in the instant its creator opens it, and closes it before the creator's
// first write is told, could let that write be taken for content that came
// with a link. A file moved or linked in counts as whole: one still being
// written under another name when it was moved or linked is reported all
// the same.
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
  // A name created and not yet reported, as its events tell it.
  struct Created {
    uint64_t number = 0;   // which creation of the name
    uint64_t events = 0;   // the events of the name since
    int open = 0;          // opened and not yet closed
    bool written = false;  // written through the name
    bool Idle() const { return open == 0 && !written; }
  };

  // Reads every event waiting into `events`; `idle` is set when a created
  // name became idle (no one has it open and no one wrote it).
  Status Drain(std::vector<FolderEvent>& events, bool& idle);
  // Reports the idle names that hold a file linked in.
  Status ReportLinkedIn(std::vector<FolderEvent>& events);

  int fd_;
  int folder_fd_;  // the folder watched, to look at what a name holds
  std::map<std::string, Created> created_;
  uint64_t creations_ = 0;
};

}  // namespace platform
