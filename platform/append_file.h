// Appending to logs: the one place that opens a file for appending.
//
// Logs may hold business data, so a file that these calls create gets
// exactly the mode asked for (by default the stores' 0640) whatever the
// process's umask, and a symbolic link in the last component is refused
// rather than followed. A log's folders are made with CreateFolders() of
// atomic_file.h (0750).
// AppendToFile() is the open-append-close of one whole line: one write of
// the whole text to a descriptor opened for appending, so lines of several
// writers never interleave, and no handle stays open between lines.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/status.h"

namespace platform {

// Opens `path` write-only for appending (O_APPEND, O_CLOEXEC, O_NOFOLLOW),
// creating it with exactly `mode` when missing. Yields the descriptor, which
// the caller closes.
Result<int> OpenForAppend(const std::string& path, mode_t mode = kStoreFileMode);

// Opens `path` for appending as above, writes `data` with one write (more
// only if the system takes part of it) and closes it. A failure carries the
// errno of the failing step (ENOENT when the folder is missing).
Status AppendToFile(const std::string& path, std::string_view data, mode_t mode = kStoreFileMode);

}  // namespace platform
