/*
 * Stages and installs the files of one update while holding a lock. Begin opens the install
 * folder, takes the lock, sweeps private folders left by earlier runs and makes a fresh one. Stage
 * writes files into that folder by path. Commit checks every entry, then makes missing folders,
 * flushes each staged file and renames it over its target. Every later call works relative to
 * install_fd_ and private_fd_, so Begin must succeed first.
 */
#include "till_bridge/update_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/folder_walk.h"
#include "platform/format.h"
#include "platform/path.h"

namespace halcyra {

namespace {

using platform::Status;

constexpr char kLinkOnWay[] = "{} passes through a symbolic link";
constexpr char kFileOnWay[] = "{} passes through a file";
constexpr char kTargetIsLink[] = "{} is a symbolic link";
constexpr char kTargetIsFolder[] = "{} is a folder";
constexpr char kTargetNotFile[] = "{} is not a regular file";
constexpr char kExamine[] = "examine {}";
constexpr char kBusy[] = "another update is running in {}";
constexpr char kKept[] = "kept {}: it exists and must not be overwritten";
constexpr char kLeadsOut[] = "{} climbs out of the install folder";

}  // namespace

bool IsPrivateFolderName(std::string_view name) {
  return name.starts_with(kPrivateFolderPrefix);
}

Status CheckInstallTarget(int install_fd, const std::string& target) {
  const std::vector<std::string> parts = platform::PathNames(target);
  // No names means the install folder itself, which is refused as a folder. Commit relies on this
  // refusal before it takes parts.back().
  if (parts.empty())
    return Status::PosixError(platform::FormatText(kTargetIsFolder, target), EISDIR);
  // A ".." anywhere is refused before the disk is touched.
  if (std::find(parts.begin(), parts.end(), "..") != parts.end())
    return Status::PosixError(platform::FormatText(kLeadsOut, target), EINVAL);
  // The walk works on a duplicate, so it can replace its own descriptor without closing the
  // caller's install_fd.
  ScopedFd folder(::dup(install_fd));
  if (folder.get() < 0) return Status::PosixError(platform::FormatText(kExamine, target), errno);
  for (size_t i = 0; i < parts.size(); ++i) {
    struct stat info {};
    if (::fstatat(folder.get(), parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing part ends the check with success. For example, with "bin/tool" and no bin
      // folder, Commit later makes bin and then the file.
      if (errno == ENOENT) return Status::OK();  // made when installed
      return Status::PosixError(platform::FormatText(kExamine, target), errno);
    }
    const bool last = i + 1 == parts.size();
    if (S_ISLNK(info.st_mode))
      return Status::PosixError(platform::FormatText(last ? kTargetIsLink : kLinkOnWay, target),
                                ELOOP);
    if (last) {
      if (S_ISDIR(info.st_mode))
        return Status::PosixError(platform::FormatText(kTargetIsFolder, target), EISDIR);
      if (!S_ISREG(info.st_mode))
        return Status::PosixError(platform::FormatText(kTargetNotFile, target), EINVAL);
      return Status::OK();
    }
    if (!S_ISDIR(info.st_mode))
      return Status::PosixError(platform::FormatText(kFileOnWay, target), ENOTDIR);
    auto next = platform::OpenFolderAt(folder.get(), parts[i]);
    if (!next.ok())
      return Status::PosixError(platform::FormatText(kExamine, target), next.status().code());
    folder = std::move(next.value());
  }
  return Status::OK();
}

size_t RemoveLeftOverPrivateFolders(int install_fd) {
  // fdopendir takes over the descriptor and closedir closes it, so a duplicate keeps install_fd
  // open.
  const int copy = ::dup(install_fd);
  if (copy < 0) return 0;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return 0;
  }
  std::vector<std::string> left;
  // Names are collected first and removed only after the listing is closed, so the folder does not
  // change while it is being read.
  while (const dirent* e = ::readdir(dir))
    if (IsPrivateFolderName(e->d_name)) left.emplace_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : left) platform::RemoveAt(install_fd, name);
  return left.size();
}

UpdateInstall::~UpdateInstall() {
  // Discard runs first because it removes the private folder relative to install_fd_.
  Discard();
  if (install_fd_ >= 0) ::close(install_fd_);
}

Status UpdateInstall::Begin(const std::string& install_folder) {
  install_folder_ = platform::AddTrailingSeparator(install_folder);
  install_fd_ = ::open(install_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (install_fd_ < 0) return Status::PosixError("open " + install_folder_, errno);
  // A zero wait makes a held lock fail at once. Its ETIMEDOUT is reported as EBUSY with a message
  // naming the folder; other errors pass through unchanged.
  const Status locked = lock_.Lock(install_folder_ + kInstallLockName, platform::Millis(0));
  if (!locked.ok()) {
    return locked.code() == ETIMEDOUT
               ? Status::PosixError(platform::FormatText(kBusy, install_folder_), EBUSY)
               : locked;
  }
  // The sweep runs only once the lock is held, so the folder of an install still running under the
  // lock is not removed.
  RemoveLeftOverPrivateFolders(install_fd_);
  std::random_device random;
  private_name_ = platform::FormatText("{}{}-{}", kPrivateFolderPrefix, ::getpid(), random());
  if (::mkdirat(install_fd_, private_name_.c_str(), 0700) != 0) {
    const int err = errno;
    // Cleared so that Discard does not remove a folder this install did not make, such as one
    // already present under the same name.
    private_name_.clear();
    return Status::PosixError("make a private folder in " + install_folder_, err);
  }
  auto made = platform::OpenFolderAt(install_fd_, private_name_);
  if (!made.ok()) return Status::PosixError("open " + StagedPath(""), made.status().code());
  private_fd_ = made->release();
  ::fchmod(private_fd_, 0700);
  return Status::OK();
}

std::string UpdateInstall::StagedPath(std::string_view name) const {
  return install_folder_ + private_name_ + "/" + std::string(name);
}

Status UpdateInstall::Stage(std::string_view name, std::string_view data) {
  // Staged files are 0600 until Commit gives each entry its own mode.
  return platform::WriteFileAtomically(StagedPath(name), data, 0600);
}

Status UpdateInstall::Commit(const std::vector<InstallEntry>& entries,
                             std::vector<std::string>* installed, const Diagnostic& diagnostic) {
  for (const InstallEntry& entry : entries) {
    // This first pass renames nothing; the second pass starts only once every entry has passed
    // both checks.
    if (Status ok = CheckInstallTarget(install_fd_, entry.target); !ok.ok()) return ok;
    struct stat info {};
    if (::fstatat(private_fd_, entry.staged.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      return Status::PosixError("find " + StagedPath(entry.staged), errno ? errno : EINVAL);
  }
  for (const InstallEntry& entry : entries) {
    const std::vector<std::string> parts = platform::PathNames(entry.target);
    ScopedFd folder(::dup(install_fd_));
    int error = folder.get() < 0 ? errno : 0;
    for (size_t i = 0; i + 1 < parts.size() && error == 0; ++i) {
      bool made = false;
      auto next = platform::OpenOrMakeFolderAt(folder.get(), parts[i], kInstalledFolderMode, &made);
      // The parent is flushed after a folder is made, so the new folder's entry is on disk before
      // a file is renamed into it.
      if (made) ::fsync(folder.get());
      if (!next.ok())
        error = next.status().code();
      else
        folder = std::move(next.value());
    }
    if (error != 0) return Status::PosixError("open the folder of " + entry.target, error);
    const std::string& leaf = parts.back();
    struct stat info {};
    // With no_overwrite, anything already at the leaf, of any type, keeps the entry out; it is
    // reported if a diagnostic was given.
    if (entry.no_overwrite &&
        ::fstatat(folder.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (diagnostic) diagnostic(platform::FormatText(kKept, entry.target));
      continue;
    }
    {
      const ScopedFd file(
          ::openat(private_fd_, entry.staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      // Mode and data are flushed before the rename, so the renamed file carries its final mode
      // and its bytes are already on disk.
      if (file.get() < 0 || ::fchmod(file.get(), entry.mode) != 0 || ::fsync(file.get()) != 0)
        return Status::PosixError("flush " + StagedPath(entry.staged), errno);
    }
    // Moves the file from the private folder into the target's parent opened above, replacing any
    // file at the leaf in one step.
    if (::renameat(private_fd_, entry.staged.c_str(), folder.get(), leaf.c_str()) != 0)
      return Status::PosixError("rename over " + entry.target, errno);
    ::fsync(folder.get());
    // Only renamed targets are listed; skipped no_overwrite entries are not.
    if (installed) installed->push_back(entry.target);
  }
  return Status::OK();
}

void UpdateInstall::Discard() {
  if (private_fd_ >= 0) {
    ::close(private_fd_);
    private_fd_ = -1;
  }
  // A second Discard does nothing, since the descriptor is -1 and the name is empty by then.
  if (!private_name_.empty() && install_fd_ >= 0) platform::RemoveAt(install_fd_, private_name_);
  private_name_.clear();
}

}  // namespace halcyra
