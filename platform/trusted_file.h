// Files that only root and our own user can change, for code we load: the
// file and every folder on its way up to "/" must be owned by root or by our
// effective user id, and none of them writable by group or others; a folder
// that is (like /tmp) must be sticky, so that others cannot remove or rename
// what we own in it. A symbolic link on the way counts only when root or we
// own it, and the folders it leads through are checked the same way.
//
// The path is walked one component at a time from "/", each opened without
// following links and checked on its descriptor (O_PATH), so what was
// checked is what the caller gets: the descriptor of the file itself, which
// stays that file whatever the path names later.
#pragma once

#include <string>

#include "platform/status.h"

namespace platform {

// An O_PATH descriptor (close-on-exec) of the regular file at `path` (a
// relative path counts from the current folder), when it and its way are
// ours alone as above. A refusal names the file, folder or link and why:
// EPERM for an owner or a mode, EINVAL for something not a regular file,
// ELOOP for too many links, or the errno of the component that could not
// be opened.
Result<int> OpenTrustedFile(const std::string& path);

// The same, the file opened for reading (O_RDONLY | O_NONBLOCK | O_NOCTTY)
// and checked on that descriptor: what is read is the file checked, with no
// second open through its name or /proc. A file we may not read is refused
// with EACCES as its open answers.
Result<int> OpenTrustedFileToRead(const std::string& path);

}  // namespace platform
