/*
 * Opens, makes and removes folders by single names relative to open folder descriptors, never
 * following a symbolic link. OneName screens every name first, and OpenFolderAt is how each folder
 * is entered. RemoveAt and EmptyFolder call each other, so a tree is removed depth first through
 * the descriptor of each level. Removal goes on past failures and returns the first one.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace platform {
namespace {

Status Fail(int err, const char* what, const std::string& name) {
  return Status::PosixError(std::string(what) + " " + name, err);
}

// A NUL would end the name the system sees early ("..\0x" is "..").
bool OneName(const std::string& name) {
  // The two-character view holds both '/' and NUL; a plain "/\0" literal would stop at the NUL and
  // search for '/' alone.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Keeps the first failure met.
void Keep(Status& first, Status next) {
  if (first.ok() && !next.ok()) first = std::move(next);
}

}  // namespace

Result<ScopedFd> OpenFolderAt(int parent, const std::string& name) {
  if (!OneName(name)) return Fail(EINVAL, "not one folder name:", name);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return ScopedFd(fd);
  int err = errno;
  // With O_DIRECTORY a link gives ENOTDIR; it is told apart here.
  struct stat info {};
  if (err == ENOTDIR && ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    err = ELOOP;
  return Fail(err, "cannot open folder", name);
}

Result<ScopedFd> OpenOrMakeFolderAt(int parent, const std::string& name, mode_t mode, bool* made) {
  if (made) *made = false;
  Result<ScopedFd> folder = OpenFolderAt(parent, name);
  // Only a missing folder is made. A link, a non-folder or any other failure is returned
  // unchanged.
  if (folder.ok() || folder.status().code() != ENOENT) return folder;
  if (::mkdirat(parent, name.c_str(), mode) != 0) {
    if (errno != EEXIST) return Fail(errno, "cannot create folder", name);
    // EEXIST means the name appeared between the two calls; it is opened as found and `made` stays
    // false.
    return OpenFolderAt(parent, name);  // made by another meanwhile
  }
  folder = OpenFolderAt(parent, name);
  if (!folder.ok()) return folder;
  // Another's folder put in its place meanwhile keeps its mode: the caller
  // judges what it holds.
  struct stat info {};
  if (::fstat(folder->get(), &info) != 0) return Fail(errno, "cannot examine", name);
  if (info.st_uid != ::geteuid()) return folder;
  // mkdirat applies the umask (077 turns 0750 into 0700), so the exact mode is set through the
  // descriptor, and only on a folder this user owns.
  if (::fchmod(folder->get(), mode) != 0) return Fail(errno, "cannot set the mode of", name);
  if (made) *made = true;
  return folder;
}

Status EmptyFolder(int folder) {
  // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate keeps the
  // caller's `folder` open. The duplicate shares the original's read position, hence the rewind.
  const int copy = ::dup(folder);
  if (copy < 0) return Fail(errno, "cannot read folder", "");
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    const int err = errno;
    ::close(copy);
    return Fail(err, "cannot read folder", "");
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; clearing errno beforehand tells the two
  // apart.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int read_error = errno;
  ::closedir(dir);
  Status first;
  if (read_error != 0) first = Fail(read_error, "cannot read folder", "");
  // Names are removed only after the listing is closed, so the folder is not changed while it is
  // read. Every name is tried even after a failure.
  for (const std::string& name : names) Keep(first, RemoveAt(folder, name));
  return first;
}

Status RemoveAt(int parent, const std::string& name) {
  if (!OneName(name)) return Fail(EINVAL, "not one name:", name);
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Status::OK() : Fail(errno, "cannot examine", name);
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return Status::OK();
    return Fail(errno, "cannot remove", name);
  }
  Result<ScopedFd> folder = OpenFolderAt(parent, name);
  if (!folder.ok()) {
    const int err = folder.status().code();
    if (err == ENOENT) return Status::OK();
    // Replaced by a link or a file since it was examined: unlinked as that.
    if ((err == ELOOP || err == ENOTDIR) &&
        (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT))
      return Status::OK();
    return folder.status();
  }
  Status first = EmptyFolder(folder->get());
  // The folder is removed even when emptying it failed; that earlier failure is the one returned.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    Keep(first, Fail(errno, "cannot remove folder", name));
  return first;
}

}  // namespace platform
