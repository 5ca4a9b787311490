/*
 * Opens a file only when it, every folder on its way from "/" and every symbolic link met are
 * owned by root or the effective user and not writable by group or others. A deque holds the names
 * still to walk, and a vector holds the descriptors of the folders walked so far, each opened with
 * openat beneath the previous one without following links. ".." drops the last folder, and a
 * link's target is put in front of the remaining names; an absolute target restarts the walk at
 * "/". The last name is opened with the caller's flags and checked with fstat on that same
 * descriptor.
 */
#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/format.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"

namespace platform {

namespace {

// FormatText fills each {} with the next argument in turn: the kind, the path and then the owner's
// uid.
constexpr char kOwnedBy[] = "{} {} is owned by uid {}";
constexpr char kWritable[] = "{} {} is writable by group or others";
constexpr char kWritableFolder[] = "{} {} is writable by group or others and not sticky";
constexpr char kNotRegular[] = "{} is not a regular file";
constexpr char kTooManyLinks[] = "{}: too many symbolic links";
constexpr char kOpen[] = "open {}";
constexpr char kFolder[] = "folder";
constexpr char kFile[] = "file";
constexpr char kLink[] = "symbolic link";
// As the kernel's own limit on the links of one path.
constexpr int kMaxLinks = 40;

bool TrustedOwner(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

// The write bits for group and others; the owner's own write bit is allowed.
constexpr mode_t kWriteByOthers = S_IWGRP | S_IWOTH;

// Puts the names of `path` in front of those still to walk.
void PushComponents(std::string_view path, std::deque<std::string>& pending) {
  const std::vector<std::string> names = PathNames(path);
  pending.insert(pending.begin(), names.begin(), names.end());
}

struct Folder {
  ScopedFd fd;
  std::string path;
};

Status CheckFolder(const struct stat& st, const std::string& path) {
  if (!TrustedOwner(st.st_uid))
    return Status::PosixError(FormatText(kOwnedBy, kFolder, path, st.st_uid), EPERM);
  // A folder writable by others passes only with the sticky bit, as /tmp has it.
  if ((st.st_mode & kWriteByOthers) != 0 && (st.st_mode & S_ISVTX) == 0)
    return Status::PosixError(FormatText(kWritableFolder, kFolder, path), EPERM);
  return Status::OK();
}

Status CheckFile(const struct stat& st, const std::string& path) {
  // Tested first, so a folder or device as the last name gives EINVAL rather than an owner or mode
  // error.
  if (!S_ISREG(st.st_mode)) return Status::PosixError(FormatText(kNotRegular, path), EINVAL);
  if (!TrustedOwner(st.st_uid))
    return Status::PosixError(FormatText(kOwnedBy, kFile, path, st.st_uid), EPERM);
  if ((st.st_mode & kWriteByOthers) != 0)
    return Status::PosixError(FormatText(kWritable, kFile, path), EPERM);
  return Status::OK();
}

// Opens "/" as the first folder of a walk, checked.
Status OpenRoot(std::vector<Folder>& walked) {
  walked.clear();
  ScopedFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (root.get() < 0 || ::fstat(root.get(), &st) != 0)
    return Status::PosixError(FormatText(kOpen, "/"), errno);
  if (Status checked = CheckFolder(st, "/"); !checked.ok()) return checked;
  walked.push_back({std::move(root), "/"});
  return Status::OK();
}

// The walk of OpenTrustedFile(); the file itself is opened with
// `file_flags`, O_NOFOLLOW and O_CLOEXEC and checked on that descriptor.
Result<int> OpenTrusted(const std::string& path, int file_flags) {
  std::string absolute = path;
  // A relative path is joined to the current folder so the walk can always start at "/"; getcwd
  // fails when the current folder does not fit in 4096 bytes.
  if (absolute.empty() || absolute.front() != '/') {
    std::string here(4096, '\0');
    if (::getcwd(here.data(), here.size()) == nullptr) return Status::PosixError("getcwd", errno);
    absolute = JoinPath(here.c_str(), path);
  }
  std::deque<std::string> pending;
  PushComponents(absolute, pending);
  std::vector<Folder> walked;
  if (Status root = OpenRoot(walked); !root.ok()) return root;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      // ".." at "/" stays at "/", because the root entry is never popped.
      if (walked.size() > 1) walked.pop_back();
      continue;
    }
    const Folder& folder = walked.back();
    const std::string at = JoinPath(folder.path, name);
    ScopedFd fd;
    // Only the last name gets the caller's flags. With O_NOFOLLOW, a link there fails with ELOOP,
    // which the next step handles by opening it again with O_PATH.
    if (pending.empty())
      fd.reset(::openat(folder.fd.get(), name.c_str(), file_flags | O_NOFOLLOW | O_CLOEXEC));
    // A folder on the way, or a last name that is a link, which only O_PATH
    // opens without following it.
    if (!pending.empty() || (fd.get() < 0 && errno == ELOOP))
      fd.reset(::openat(folder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // errno here is that of whichever openat or fstat failed.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
      return Status::PosixError(FormatText(kOpen, at), errno);
    if (S_ISLNK(st.st_mode)) {
      if (!TrustedOwner(st.st_uid))
        return Status::PosixError(FormatText(kOwnedBy, kLink, at, st.st_uid), EPERM);
      // The count covers the links of the whole walk, so loop1 leading to loop2 leading back to
      // loop1 fails once 40 links have been followed.
      if (++links > kMaxLinks) return Status::PosixError(FormatText(kTooManyLinks, path), ELOOP);
      std::string target(4096, '\0');
      // With an empty name, readlinkat reads the link that the O_PATH descriptor itself refers to.
      const ssize_t n = ::readlinkat(fd.get(), "", target.data(), target.size());
      if (n < 0) return Status::PosixError(FormatText(kOpen, at), errno);
      target.resize(static_cast<size_t>(n));
      // The link's target takes its place; an absolute one starts again at "/".
      if (!target.empty() && target.front() == '/') {
        // OpenRoot clears the folders walked, so the names of the target count from "/".
        if (Status root = OpenRoot(walked); !root.ok()) return root;
      }
      PushComponents(target, pending);
      continue;
    }
    // A folder is checked and kept only when names remain after it; a folder as the last name
    // falls through to CheckFile, which refuses it with EINVAL.
    if (S_ISDIR(st.st_mode) && !pending.empty()) {
      if (Status checked = CheckFolder(st, at); !checked.ok()) return checked;
      walked.push_back({std::move(fd), at});
      continue;
    }
    // A non-folder with names still after it, such as "file/x", is ENOTDIR.
    if (!pending.empty()) return Status::PosixError(FormatText(kOpen, at), ENOTDIR);
    if (Status checked = CheckFile(st, at); !checked.ok()) return checked;
    // release() moves the descriptor out of the ScopedFd and into the Result for the caller.
    return fd.release();
  }
  // The path named a folder ("/", "a/..").
  return Status::PosixError(FormatText(kNotRegular, path), EINVAL);
}

}  // namespace

Result<int> OpenTrustedFile(const std::string& path) {
  // An O_PATH descriptor identifies the file but cannot be read from.
  return OpenTrusted(path, O_PATH);
}

Result<int> OpenTrustedFileToRead(const std::string& path) {
  // The file is opened before fstat shows what it is, so O_NONBLOCK and O_NOCTTY keep a FIFO or
  // terminal at the last name from blocking the open or becoming the controlling terminal;
  // CheckFile then refuses it.
  return OpenTrusted(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

}  // namespace platform
