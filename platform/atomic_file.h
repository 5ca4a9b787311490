// Crash-safe replacement of a whole file, and advisory locks between
// processes. Every store of the system (INI files written at run time,
// registry hives, offline and confirmation files, key file) is rewritten
// through WriteFileAtomically(): a crash at any point leaves the old file or
// the new one, never a mix.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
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

// Renames `from` to `to`, in the same file system, only while nothing has
// the name `to`: a name taken (by a link too, or by `from` itself under
// another name) fails with EEXIST, leaving both as they are. Where the file
// system refuses the no-replace rename (NFS answers EINVAL), a regular file
// is linked under `to` and then `from` removed; where it has no hard links
// either, it is renamed after looking that `to` is free, which cannot stop
// another process taking that name at the same moment, and the first such
// rename into a folder in a process is told to the file-system notice.
// Anything else (a folder) is renamed after looking, without a notice, and
// the rename's own error stands (EINVAL for a folder into itself). Nothing
// is refused for want of the no-replace rename. Every publish that must not
// replace a file goes through here.
Status RenameWithoutReplacing(const std::string& from, const std::string& to);

// The one line that says a folder's names are not protected:
// "File names in <folder> are not protected: ...".
inline constexpr std::string_view kNamesNotProtectedText =
    "File names in {} are not protected: its file system has neither a no-replace rename nor "
    "hard links, so a file published there may replace one made at the same moment";
// Where that line goes: by default standard error, as "<program>: <line>".
// Returns the sink it replaces; null restores the default.
using FileSystemNotice = void (*)(const std::string& line);
FileSystemNotice SetFileSystemNotice(FileSystemNotice notice);

// Test seam: the calls RenameWithoutReplacing() makes, each answering 0 or
// -1 with errno set, so that a test can answer as a file system without the
// no-replace rename or without hard links does. A null member is the
// system's own call.
struct NoReplaceCalls {
  int (*rename_noreplace)(const char* from, const char* to) = nullptr;
  int (*link)(const char* from, const char* to) = nullptr;
};
void SetNoReplaceCalls(const NoReplaceCalls& calls);

// Stores may hold business data: readable by their owner and group only,
// whatever the umask.
inline constexpr mode_t kStoreFileMode = 0640;
inline constexpr mode_t kStoreFolderMode = 0750;

// Where a file is read or published, a FIFO, socket, device or folder at its
// path is refused with EINVAL and the text "<path> is not a regular file"
// (nothing waits on it), and where a file is published a symbolic link at
// its path is refused with ELOOP and "<path> is a symbolic link" (the link
// and its target are left as they are).
inline constexpr std::string_view kNotRegularFileText = "is not a regular file";
inline constexpr std::string_view kSymbolicLinkText = "is a symbolic link";
// True when `status` is one of those refusals.
bool IsNotRegularFile(const Status& status);
// Ok when `path` holds nothing or a regular file, what a writer may replace;
// otherwise the refusal above, or why `path` could not be examined.
Status CheckStorePath(const std::string& path);

// Writes `data` to a temporary file in the folder of `path`, flushes it to
// disk, renames it over `path` and flushes the folder. The file gets `mode`
// whatever the umask; an existing file keeps its mode without the bits that
// `mode` does not grant, so a store left readable by others is tightened at
// its next write and never loosened.
//
// The temporary file is private (0600) until it is published and is named
// ".<name>.tmp-<machine>-<writer's process id>-<random>" (TemporaryMachine()
// below), so that a writer can tell its own kind from any other file: when
// it opens, a writer removes the temporaries of the same file left by a
// writer of this machine that crashed, that is whose process is gone or,
// when that cannot be told, that are older than ten minutes. A temporary of
// another machine (a folder shared between machines or containers) is
// never removed: its writer may be writing. A name of the earlier form
// ".<name>.tmp-<writer's process id>-<random>", which tells no machine, is
// judged as one of this machine; a writer uses that form itself only where
// the machine would make the name longer than NAME_MAX. Nothing else is
// removed.
Status WriteFileAtomically(const std::string& path, std::string_view data,
                           mode_t mode = kStoreFileMode);

// As WriteFileAtomically(), but never replaces a file: fails with EEXIST,
// writing nothing, when `path` exists. For copies kept under a new name.
Status WriteNewFileAtomically(const std::string& path, std::string_view data,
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
  // With `replace` false an existing file is left as it is and the publish
  // fails with EEXIST.
  Status Publish(bool replace = true);
  // Publishes without replacing any file, for files that must all be kept:
  // under the path opened when nothing has that name, else under the first
  // free one of next(1), next(2), ..., next(most) (by default
  // NumberedName()). Fails with EEXIST when every name is taken. The path
  // published goes to `published`.
  using NameFor = std::function<std::string(int k)>;
  static constexpr int kMostNumberedNames = 9999;
  Status PublishUnderFreeName(std::string& published, const NameFor& next = {},
                              int most = kMostNumberedNames);
  void Discard();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  Status Fail(int err, const char* what);
  // The data on disk, then the test hook that may stop the publish.
  Status Flush();
  // Gives the file `mode` and closes it, ready to be renamed.
  Status CloseWithMode(mode_t mode);

  int fd_ = -1;
  std::string path_;
  std::string temp_;
  mode_t mode_ = kStoreFileMode;
};

// "<path without its extension>_<k><extension>", the extension of the
// name being what follows its last full stop (none for a name without one,
// or whose only full stop is its first character): "a/RPT_x.txt" and 1
// give "a/RPT_x_1.txt".
std::string NumberedName(std::string_view path, int k);

// This machine in the names of its temporaries: the host name, each
// character but a letter or digit made '_', then '_' and the inode of the
// process-id namespace in hex ("till01_effffffc"), as process ids are told
// gone only within one namespace; never empty, and never holding '-' or '.'.
const std::string& TemporaryMachine();

// True when `name` (a name without folder) is a temporary file of the
// writer of `target_name`, and then its writer's process id.
bool IsTemporaryOf(std::string_view name, std::string_view target_name, pid_t* writer = nullptr);

// Removes the temporaries in `folder` of the files whose names `ours`
// accepts, left by writers that crashed (as a writer removes them when it
// opens), reading the folder once. `before_removing`, when given, runs once
// before the first removal, to take the files' lock: when it answers false
// nothing is removed. Returns how many were removed.
using TargetMatch = std::function<bool(std::string_view target_name)>;
std::size_t RemoveLeftOverTemporaries(const std::string& folder, const TargetMatch& ours,
                                      const std::function<bool()>& before_removing = {});
// The same, done once in a process for each `folder` and `kind` of files
// (later calls for the pair remove nothing): for writers of files that
// take a new name each time, whose own sweep (of their target's name)
// never reaches what a writer killed earlier left.
std::size_t RemoveLeftOverTemporariesOnce(const std::string& folder, std::string_view kind,
                                          const TargetMatch& ours);
// The same for the one file `path`, whose lock the caller holds.
std::size_t RemoveLeftOverTemporaries(const std::string& path);
// The same for a reader of `path` that does not hold its lock: the lock
// (LockPathFor) is taken only when there is something to remove, waiting at
// most `lock_wait`; without it nothing is removed.
std::size_t RemoveLeftOverTemporaries(const std::string& path, Millis lock_wait);

// Creates `folder` and its missing parents with exactly `mode` (the umask
// does not apply); folders that exist are left as they are.
Status CreateFolders(const std::string& folder, mode_t mode = kStoreFolderMode);

// Opens `path` without waiting on what is there, and only when it is a
// regular file: a FIFO, socket, device or folder at `path`, or behind a
// link there, is refused (IsNotRegularFile, "<path> is not a regular
// file"), whatever `flags` ask. `flags` are open(2)'s: the access mode and
// O_CREAT, O_TRUNC, O_APPEND (a created file gets `mode` narrowed by the
// umask), or O_NOFOLLOW, which refuses a link at `path` itself ("<path> is
// a symbolic link"). A missing file fails with ENOENT. Every reader of a
// file that another process or user could have put there opens it here.
// Yields the descriptor, which the caller closes.
Result<int> OpenRegularFile(const std::string& path, int flags = O_RDONLY, mode_t mode = 0666);

// Reads a whole file into `out`. A missing file fails with ENOENT; anything
// but a regular file is refused (IsNotRegularFile) without waiting on it.
// It opens the file with OpenRegularFile().
Status ReadWholeFile(const std::string& path, std::string& out);
// Reads the rest of an open file; `path` names it in a failure.
Status ReadWholeFile(int fd, const std::string& path, std::string& out);

// OpenRegularFile() for reading, with `path` looked up from the folder open
// at `folder` (AT_FDCWD: the current folder). With `no_links`, no component
// of `path` may be a symbolic link: one is refused with ELOOP and "<path> is
// a symbolic link", and nothing it leads to is opened; a ".." name is
// refused with EPERM.
Result<int> OpenRegularFileAt(int folder, const std::string& path, bool no_links);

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
