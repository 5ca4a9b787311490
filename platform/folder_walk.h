// Folders walked from an open folder without following symbolic links.
// Each step opens one name relative to the descriptor of the folder above
// it, so a link planted anywhere on the way is refused instead of followed,
// and a folder renamed meanwhile is never entered again by its old path.
//
// `name` is always one name: no separator or NUL, not empty, not "." or
// "..".
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/scoped_fd.h"
#include "platform/status.h"

namespace platform {

// The folder `name` in the open folder `parent`. A symbolic link there fails
// with ELOOP, anything else that is not a folder with ENOTDIR, nothing with
// ENOENT.
Result<ScopedFd> OpenFolderAt(int parent, const std::string& name);

// As OpenFolderAt(), but a missing folder is made with exactly `mode` (the
// umask does not apply); `made`, when given, tells whether it was. A folder
// of another user found at the name once it is made (put there meanwhile)
// is held as it is, its mode untouched, and not counted as made.
Result<ScopedFd> OpenOrMakeFolderAt(int parent, const std::string& name, mode_t mode,
                                    bool* made = nullptr);

// Removes the entry `name` of the open folder `parent`: a link or a file is
// unlinked (a link's target is never touched), a folder is emptied the same
// way, depth first, and removed. Nothing there is success. A failure is the
// first one met; the removal goes on past it as far as it can.
Status RemoveAt(int parent, const std::string& name);

// Removes everything in the open folder `folder` as RemoveAt() does, leaving
// the folder itself.
Status EmptyFolder(int folder);

}  // namespace platform
