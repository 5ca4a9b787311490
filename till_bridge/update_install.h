// Installing the files of one update all or nothing. Each file is first
// written into a private folder (0700) made inside the install folder, so
// that its final rename stays on one file system; only once every file is
// there and checked is each one flushed and renamed over its target, in
// order, and the folder flushed. A crash at any moment leaves each target
// wholly old or wholly new, and at most a private folder, which the next
// install removes. An advisory lock on the install folder keeps a second
// install out meanwhile.
//
// Targets are relative paths inside the install folder. Their folders are
// walked without following symbolic links: a link on the way, or a folder
// where the file belongs, refuses the target. Missing folders are made 0750.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/scoped_fd.h"
#include "platform/status.h"

namespace halcyra {

inline constexpr char kPrivateFolderPrefix[] = ".halcyra-update-";
inline constexpr char kInstallLockName[] = ".halcyra-update.lock";
inline constexpr mode_t kInstalledFileMode = 0640;
inline constexpr mode_t kInstalledProgramMode = 0750;
inline constexpr mode_t kInstalledFolderMode = 0750;

using platform::ScopedFd;

// Whether `name` (without folder) is a private folder of an install.
bool IsPrivateFolderName(std::string_view name);

// Ok when `target` can be installed in the folder open as `install_fd`:
// no symbolic link and no file on its way, no folder, link or other
// special file where it goes. Missing folders are fine.
platform::Status CheckInstallTarget(int install_fd, const std::string& target);

struct InstallEntry {
  std::string target;  // relative to the install folder
  std::string staged;  // name of the file in the private folder
  mode_t mode = kInstalledFileMode;
  bool no_overwrite = false;
};

class UpdateInstall {
 public:
  using Diagnostic = std::function<void(const std::string&)>;

  UpdateInstall() = default;
  // Removes the private folder and releases the lock.
  ~UpdateInstall();
  UpdateInstall(const UpdateInstall&) = delete;
  UpdateInstall& operator=(const UpdateInstall&) = delete;

  // Takes the lock without waiting (EWOULDBLOCK-like ETIMEDOUT when another
  // install holds it), removes the private folders that crashed installs
  // left, and makes a new one.
  platform::Status Begin(const std::string& install_folder);
  int InstallFd() const { return install_fd_; }
  // The path of `name` in the private folder.
  std::string StagedPath(std::string_view name) const;
  // Writes `data` as `name` into the private folder.
  platform::Status Stage(std::string_view name, std::string_view data);
  // Checks every entry's target, then installs them in order; an entry
  // with no_overwrite whose target exists is skipped. `installed` gets the
  // targets written. A failure before the first rename leaves the install
  // folder as it was.
  platform::Status Commit(const std::vector<InstallEntry>& entries,
                          std::vector<std::string>* installed, const Diagnostic& diagnostic);
  // Removes the private folder (done by the destructor too).
  void Discard();

 private:
  platform::FileLock lock_;
  int install_fd_ = -1;
  std::string install_folder_;
  std::string private_name_;
  int private_fd_ = -1;
};

// Removes what crashed installs left in `install_folder` (their private
// folders); the caller holds the lock. How many were removed.
size_t RemoveLeftOverPrivateFolders(int install_fd);

}  // namespace halcyra
