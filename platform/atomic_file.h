// Crash-safe replacement of a whole file, and advisory locks between
// processes. Every store of the system (INI files written at run time,
// registry hives, offline and confirmation files, key file) is rewritten
// through WriteFileAtomically(): a crash at any point leaves the old file or
// the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// Test seam: called before the rename that publishes a new file. A test that
// returns false from it simulates a crash or failure half-way; the temporary
// file is removed and the old file is left as it was.
using BeforePublishHook = bool (*)(const std::string& target);
void SetBeforePublishHook(BeforePublishHook hook);

// Stores may hold business data: readable by their owner and group only,
// whatever the umask.
inline constexpr mode_t kStoreFileMode = 0640;
inline constexpr mode_t kStoreFolderMode = 0750;

// Writes `data` to a temporary file in the folder of `path`, flushes it to
// disk, renames it over `path` and flushes the folder. `mode` applies to a
// newly created file whatever the umask; an existing file keeps its mode.
//
// The temporary file is private (0600) until it is published and is named
// ".<name>.tmp-<writer's process id>-<random>", so that a writer can tell
// its own kind from any other file: before publishing, a writer removes the
// temporaries of the same file left by a writer that crashed, that is whose
// process is gone or, when that cannot be told, that are older than ten
// minutes. Nothing else is removed.
Status WriteFileAtomically(const std::string& path, std::string_view data,
                           mode_t mode = kStoreFileMode);

// The streaming form of WriteFileAtomically(), for a file written piece by
// piece: Open() creates the private temporary file beside `path`, Append()
// adds to it, and Publish() flushes it to disk and renames it over `path`
// as WriteFileAtomically() does (the publish hook included). Discard(), a
// failed step, or destroying the writer unpublished removes the temporary
// file and leaves `path` as it was. After a failure the writer is closed.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  Status Open(const std::string& path, mode_t mode = kStoreFileMode);
  Status Append(std::string_view data);
  Status Publish();
  void Discard();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  Status Fail(int err, const char* what);

  int fd_ = -1;
  std::string path_;
  std::string temp_;
  mode_t mode_ = kStoreFileMode;
};

// True when `name` (a name without folder) is a temporary file of the
// writer of `target_name`, and then its writer's process id.
bool IsTemporaryOf(std::string_view name, std::string_view target_name, pid_t* writer = nullptr);

// Creates `folder` and its missing parents with exactly `mode` (the umask
// does not apply); folders that exist are left as they are.
Status CreateFolders(const std::string& folder, mode_t mode = kStoreFolderMode);

// Reads a whole file into `out`. A missing file fails with ENOENT.
Status ReadWholeFile(const std::string& path, std::string& out);
// Reads the rest of an open file; `path` names it in a failure.
Status ReadWholeFile(int fd, const std::string& path, std::string& out);

// An exclusive advisory lock (flock) on `lock_path`, created when missing.
// Held until destroyed or Unlock(). Waiting polls with the event pump so a
// window stays alive; a zero time-out tries once.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Fails with ETIMEDOUT when another holder keeps the lock past `timeout`.
  Status Lock(const std::string& lock_path, Millis timeout);
  void Unlock();
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The lock file used for a guarded file: "<path>.lock".
std::string LockPathFor(const std::string& path);

}  // namespace platform
