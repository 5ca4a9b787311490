// Appending to logs: the one place that opens a file for appending.
//
// Logs may hold business data, so a file that these calls create gets
// exactly the mode asked for (by default the stores' 0640) whatever the
// process's umask, an existing file whose mode allows more than that is
// tightened to it, and a symbolic link in the last component is refused
// rather than followed. Anything at the path that is not a regular file (a
// FIFO, a socket, a device, a folder) is refused without waiting on it.
// A log's folders are made with CreateFolders() of atomic_file.h (0750).
//
// Every line is one write of the whole text to a descriptor opened for
// appending, so lines of several writers never interleave. AppendToFile()
// opens and closes the file for one line; AppendingFile keeps its
// descriptor open from line to line.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/status.h"

namespace platform {

// Opens `path` write-only for appending (O_APPEND, O_CLOEXEC, O_NOFOLLOW),
// creating it with exactly `mode` when missing and tightening an existing
// file's mode to the bits of `mode`. A symbolic link and anything else that
// is not a regular file are refused as the stores refuse them
// (IsNotRegularFile of atomic_file.h: ELOOP "<path> is a symbolic link",
// EINVAL "<path> is not a regular file").
// Yields the descriptor, which the caller closes.
Result<int> OpenForAppend(const std::string& path, mode_t mode = kStoreFileMode);

// Opens `path` for appending as above, writes `data` with one write (more
// only if the system takes part of it) and closes it. A failure carries the
// errno of the failing step (ENOENT when the folder is missing).
Status AppendToFile(const std::string& path, std::string_view data, mode_t mode = kStoreFileMode);

// A log file appended to line by line, its descriptor kept open between
// lines. Before each line one lstat of the path tells whether the path
// still names the open file (same device and inode); when it does not (the
// file was moved aside, deleted or replaced, as log rotators do) the path
// is opened again, creating the file when it is missing. The rules of
// OpenForAppend() apply at every open, and a mode loosened while the file
// is open is tightened at the next line. Not safe for use by several
// threads at once: its owner serialises the lines.
class AppendingFile {
 public:
  explicit AppendingFile(mode_t mode = kStoreFileMode) : mode_(mode) {}
  ~AppendingFile() { Close(); }
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;

  // The file that a line goes to next.
  struct Target {
    off_t size = 0;       // its size now
    bool opened = false;  // opened by this call, not kept from the last line
  };
  // Makes the descriptor that of the file `path` names, opening it when
  // needed. A failure closes the descriptor; ENOENT means the folder is
  // missing.
  Result<Target> Prepare(const std::string& path);
  // Writes `data` with one write to the file of the last Prepare().
  Status Write(std::string_view data);
  // Prepare() and Write().
  Status Append(const std::string& path, std::string_view data);
  void Close();

 private:
  mode_t mode_;
  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace platform
