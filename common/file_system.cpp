/*
 * File and folder operations for FileSystem on POSIX. Most report failure through error_message_
 * and a return value instead of throwing; Eof throws RuntimeFailure. Folder searches go through
 * ForEachMatch, which reads a directory with readdir or a hook set by SetReadFolderEntry, matches
 * the wildcard pattern and sorts entries into folders, links and files. Its Listing tells callers
 * apart a folder that could not be opened, one whose reading broke off part-way, and one read to
 * its end. Text streams live in table_: OpenFile returns slot index plus one as the handle, the
 * read and write calls find the stream through StreamFor, and CloseFile drops it and empties the
 * table once open_count_ reaches zero.
 */
#include "common/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <system_error>

#include "common/failure.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"

namespace common {

namespace fs = std::filesystem;

namespace {

// Message prefixes, one per operation.
constexpr std::string_view kAlreadyExists = "{} already exists";
constexpr std::string_view kDoesNotExist = "{} does not exist";
constexpr std::string_view kFileExistsError = "Error in FileExists - {}";
constexpr std::string_view kCreateFolderError = "CreateFolder() Failed - {}";
constexpr std::string_view kDeleteFolderError = "DeleteFolder() Failed - {}";
constexpr std::string_view kCopyFolderError = "Error in FileSystem::CopyFolder - {}";
constexpr std::string_view kCopySubFoldersError = "Error in FileSystem::CopySubFolders - {}";
constexpr std::string_view kFolderSizeError = "GetFolderSize() Failed - {}";
constexpr std::string_view kFileSizeError = "GetFileSize() Failed - {}";
constexpr std::string_view kCopyFileError = "CopyFile() Failed - {}";
constexpr std::string_view kMoveFileError = "MoveFile() Failed - {}";
constexpr std::string_view kDeleteFileError = "DeleteFile() Failed - {}";
constexpr std::string_view kAttributesRefused = "Failed setting attributes for file - {}";
constexpr std::string_view kAttributesError = "Error in FileSystem::SetFileAttributes - {}";
constexpr std::string_view kFilesByPatternError = "Error in FileSystem::GetFilesByPattern - {}";
// DeleteFilesInFolder reports its run-time failures under this name too.
constexpr std::string_view kNoOfFilesError = "Error in FileSystem::NoOfFilesInFolder - {}";
constexpr std::string_view kDeleteByDayError = "Error in FileSystem::DeleteFilesInFolderByDay - {}";
constexpr std::string_view kFileTimeError = "FileTimeToSystemTime Failed for :{}";
constexpr std::string_view kOpenFileError = "Error Open File : {} - {}";
constexpr std::string_view kGetHandleError = "GetFileHandle() Failed - {}";
constexpr std::string_view kWriteDataError = "WriteData() Failed - {}";
constexpr std::string_view kReadDataError = "ReadData() Failed - {}";
constexpr std::string_view kCountLinesError = "CountLines() Failed - {}";

// Run-time error texts of the text streams.
constexpr std::string_view kBadHandle = "Bad file name or number";
constexpr std::string_view kBadMode = "Bad file mode";
constexpr std::string_view kPastEnd = "Input past end of file";

// The cap on names listed or counted: the 32768th matching file ends a search with the Overflow
// text.
constexpr int32_t kMaxListed = 32767;
// WriteData appends CR LF after the text when line output is asked for.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kAllFiles = "*.*";

std::string Describe(int err) {
  return std::generic_category().message(err);
}

// A failure of the platform layer as the operations describe it: the
// refusal of what is not a regular file names the path; any other is the
// system's text.
std::string Description(const platform::Status& status) {
  // A refusal of what is not a regular file carries the path as its context, which reads better in
  // a message than an errno text.
  return platform::IsNotRegularFile(status) ? status.context() : Describe(status.code());
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The path as it stands on disk, in the letter case of what exists.
std::string Native(std::string_view path) {
  return platform::ResolvePath(path);
}

std::string_view WithoutTrailingSeparator(std::string_view path) {
  // Only one trailing separator goes, and a lone "/" is kept: "a/b/" becomes "a/b" and "/" stays
  // "/".
  if (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

// Directory-search wildcards: as the path layer matches them, and "x.*" also
// matches "x", so that "*.*" takes every name.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // For a name with no dot, the pattern without its final ".*" is tried as well: "*.*" falls back
  // to "*" and matches "README", and "log.*" matches "log".
  if (platform::WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return platform::WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

// An entry as the folder holds it: a symbolic link is never taken for a
// folder, whatever it leads to.
struct Entry {
  std::string name;
  std::string path;
  bool folder = false;          // a folder itself
  bool link_to_folder = false;  // a symbolic link that leads to a folder
};

// Null means readdir. It is atomic so that a hook set from another thread is seen whole.
std::atomic<ReadFolderEntry> g_read_entry{nullptr};

// How a search of a folder ended.
struct Listing {
  int error = 0;          // 0, or the errno value of why it failed
  bool part_way = false;  // the folder was opened and its reading broke off
  bool matched = false;   // some entry matched the pattern
};

// Calls `fn` for each entry of `folder` that matches `pattern` (empty: every
// name), in the order the directory gives them, "." and ".." included, until
// `fn` returns false.
Listing ForEachMatch(const std::string& folder, std::string_view pattern,
                     const std::function<bool(const Entry&)>& fn) {
  Listing listing;
  if (pattern.empty()) pattern = kAllFiles;
  // An empty folder name searches the current directory.
  const std::string dir = folder.empty() ? std::string(".") : Native(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    // A failed opendir that leaves errno at 0 still gives a nonzero error, since callers test the
    // error against 0 to see a failure.
    listing.error = errno != 0 ? errno : EIO;
    return listing;
  }
  // Closes the directory on every return, the early stop by fn included.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
  // The hook is read once per search, so a change during a search does not mix two readers.
  const ReadFolderEntry read = g_read_entry.load();
  for (;;) {
    // The end of the folder and a failure both answer null: only a failure
    // sets errno.
    errno = 0;
    const dirent* e = read ? read(d) : ::readdir(d);
    if (!e) {
      listing.error = errno;
      listing.part_way = errno != 0;
      return listing;
    }
    if (!MatchesPattern(pattern, e->d_name)) continue;
    listing.matched = true;
    Entry entry{e->d_name, platform::JoinPath(dir, e->d_name)};
    unsigned char type = e->d_type;
    // Some file systems leave d_type unknown. lstat then sorts the entry without following a link,
    // and if lstat fails too the type stays unknown and the entry is treated as a file.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(entry.path.c_str(), &st) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    entry.folder = type == DT_DIR;
    if (type == DT_LNK) {
      struct stat st;
      // stat follows the link, so a dangling link or one to a file is not a link to a folder.
      entry.link_to_folder = ::stat(entry.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Stopping early leaves error at 0 and part_way false, as a full read does.
    if (!fn(entry)) return listing;
  }
}

// What a listing of files does with a symbolic link to a folder.
enum class LinkToFolder {
  kListed,   // a name like any file's: a caller that refuses links says so
  kSkipped,  // left alone, as a folder is
};

// ForEachMatch over the entries that are not folders.
Listing ForEachFile(const std::string& folder, std::string_view pattern, LinkToFolder link,
                    const std::function<bool(const Entry&)>& fn) {
  return ForEachMatch(folder, pattern, [&](const Entry& e) {
    // Folders are always passed over; a link to a folder is passed over only under kSkipped.
    if (e.folder || (e.link_to_folder && link == LinkToFolder::kSkipped)) return true;
    return fn(e);
  });
}

bool IsDotEntry(const std::string& name) {
  return name == "." || name == "..";
}

std::tm BrokenDown(std::time_t t, bool local, bool& ok) {
  std::tm tm{};
  // ok is false when the time cannot be broken down, and the callers then refuse to use the
  // fields.
  ok = (local ? ::localtime_r(&t, &tm) : ::gmtime_r(&t, &tm)) != nullptr;
  return tm;
}

FileDateTime ToDateTime(const std::tm& tm) {
  return FileDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::chrono::sys_days CalendarDay(const std::tm& tm) {
  using namespace std::chrono;
  // A day number for the calendar date alone, so two of them subtract to whole days whatever the
  // time of day.
  return sys_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                  day{static_cast<unsigned>(tm.tm_mday)}};
}

// Birth time where the file system keeps one, modification time otherwise.
std::time_t CreationTime(const struct statx& stx) {
  return static_cast<std::time_t>((stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec
                                                               : stx.stx_mtime.tv_sec);
}

bool StatX(const std::string& path, struct statx& stx) {
  // No AT_SYMLINK_NOFOLLOW, so for a link the times are the target's.
  return ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
                 STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_TYPE, &stx) == 0;
}

std::string StripSeparatorAndNormalise(const std::string& path) {
  return Native(WithoutTrailingSeparator(path));
}

// A destination that ends in a separator is a folder to put `source` into.
std::string DestinationFor(const std::string& source, const std::string& destination) {
  // Example: source "/d/a.txt" and destination "/e/" give "/e/a.txt"; without the trailing
  // separator the destination is taken as the full target name.
  if (!destination.empty() && IsSeparator(destination.back()))
    return platform::JoinPath(Native(destination), platform::BaseName(Native(source)));
  return Native(destination);
}

}  // namespace

// Owns the FILE and closes it when the slot's stream is reset or the table is cleared.
struct FileSystem::Stream {
  std::FILE* file = nullptr;
  bool reading = false;
  ~Stream() {
    if (file) std::fclose(file);
  }
  bool AtEnd() {
    // Peeks one character and pushes it back, so testing for the end consumes nothing.
    int c = std::getc(file);
    if (c == EOF) return true;
    std::ungetc(c, file);
    return false;
  }
  // One line without its line end (LF or CR LF).
  std::string ReadLine() {
    std::string line;
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // A CR is dropped only before an LF: "ab\r\n" reads as "ab", but a last line "ab\r" with no LF
    // keeps its CR.
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

void SetReadFolderEntry(ReadFolderEntry read) {
  g_read_entry.store(read);
}

FileSystem::FileSystem() = default;
FileSystem::~FileSystem() = default;

bool FileSystem::FileExists(const std::string& strFilePath) {
  try {
    bool found = false;
    const std::string name = platform::BaseName(strFilePath);
    if (name.find_first_of("*?") != std::string::npos) {
      // The wildcard is searched for in the folder of the normalised path. The callback sets found
      // and returns false, so the search stops at the first match.
      const Listing listing = ForEachMatch(platform::DirName(platform::NormalisePath(strFilePath)),
                                           name, [&](const Entry&) { return !(found = true); });
      // A search that broke off before finding anything cannot tell.
      if (listing.part_way) {
        error_message_ = platform::FormatText(kFileExistsError, Describe(listing.error));
        return false;
      }
    } else {
      found = Exists(Native(strFilePath));
    }
    // The message is set on both outcomes, so after a true it reads "<path> already exists".
    error_message_ = platform::FormatText(found ? kAlreadyExists : kDoesNotExist, strFilePath);
    return found;
  } catch (...) {
    error_message_ = platform::FormatText(kFileExistsError, CurrentExceptionDescription());
    return false;
  }
}

bool FileSystem::FolderExists(const std::string& strPath) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(StripSeparatorAndNormalise(strPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t FileSystem::CreateFolder(const std::string& strSource) {
  // Makes one level only. An existing folder or a missing parent fails with the system's text.
  if (::mkdir(StripSeparatorAndNormalise(strSource).c_str(), 0777) != 0) {
    error_message_ = platform::FormatText(kCreateFolderError, Describe(errno));
    return 1;
  }
  return 0;
}

int32_t FileSystem::DeleteFolder(const std::string& strSource) {
  try {
    const std::string folder = StripSeparatorAndNormalise(strSource);
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a folder is reported as missing instead
    // of having its target's contents removed.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
      error_message_ = platform::FormatText(kDeleteFolderError, Describe(ENOENT));
      return 1;
    }
    fs::remove_all(folder, ec);
    if (ec) {
      error_message_ = platform::FormatText(kDeleteFolderError, ec.message());
      return 1;
    }
    return 0;
  } catch (...) {
    error_message_ = platform::FormatText(kDeleteFolderError, CurrentExceptionDescription());
    return 1;
  }
}

namespace {

// A recursive copy of a folder; false with `ec` set on failure.
bool CopyTree(const std::string& source, const std::string& target, bool overwrite,
              std::error_code& ec) {
  if (!fs::is_directory(source, ec)) {
    // is_directory may fail without an error code when the path is simply not a folder; the code
    // is then set so the caller always has a message.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  auto options = fs::copy_options::recursive;
  if (overwrite) options |= fs::copy_options::overwrite_existing;
  // Without overwrite_existing, a file that already exists at the target makes the copy fail.
  fs::copy(source, target, options, ec);
  return !ec;
}

}  // namespace

bool FileSystem::CopyFolder(const std::string& strSource, const std::string& strDestination,
                            bool bOverWrite) {
  try {
    const std::string source = StripSeparatorAndNormalise(strSource);
    std::error_code ec;
    if (!CopyTree(source, DestinationFor(source, strDestination), bOverWrite, ec)) {
      error_message_ = platform::FormatText(kCopyFolderError, ec.message());
      return false;
    }
    return true;
  } catch (...) {
    error_message_ = platform::FormatText(kCopyFolderError, CurrentExceptionDescription());
    return false;
  }
}

int32_t FileSystem::CopySubFolders(const std::string& strSource, const std::string& strTarget,
                                   bool bOverWrite) {
  try {
    const std::string target = Native(strTarget);
    std::error_code ec;
    // Only the folders themselves: a link to a folder is not followed.
    const Listing listing = ForEachMatch(strSource, kAllFiles, [&](const Entry& e) {
      // Only real subfolders are copied: files, "." and "..", and links to folders are passed
      // over. A failed copy returns false and stops the search with ec set.
      if (!e.folder || IsDotEntry(e.name)) return true;
      return CopyTree(e.path, platform::JoinPath(target, e.name), bOverWrite, ec);
    });
    // A source that cannot be read gives 2, apart from 1 for a failed copy, and error_message_ is
    // not touched on this path.
    if (listing.error != 0) return 2;
    if (ec) {
      error_message_ = platform::FormatText(kCopySubFoldersError, ec.message());
      return 1;
    }
    return 0;
  } catch (...) {
    error_message_ = platform::FormatText(kCopySubFoldersError, CurrentExceptionDescription());
    return 1;
  }
}

int32_t FileSystem::GetFolderSize(const std::string& strFolder) {
  try {
    const std::string folder = StripSeparatorAndNormalise(strFolder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      error_message_ = platform::FormatText(kFolderSizeError, Describe(ENOENT));
      return -1;
    }
    int64_t total = 0;
    // The increment takes ec, so a folder that cannot be read ends the loop with an error instead
    // of throwing. is_regular_file follows links, so a link to a file adds its target's size.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) total += static_cast<int64_t>(it->file_size(ec));
      if (ec) break;
    }
    if (ec) {
      error_message_ = platform::FormatText(kFolderSizeError, ec.message());
      return -1;
    }
    // The total is kept in 64 bits so this test can see it pass INT32_MAX: a 3 GiB folder gives -1
    // and the Overflow text.
    if (total > INT32_MAX) {
      error_message_ = platform::FormatText(kFolderSizeError, kRuntimeOverflow);
      return -1;
    }
    return static_cast<int32_t>(total);
  } catch (...) {
    error_message_ = platform::FormatText(kFolderSizeError, CurrentExceptionDescription());
    return -1;
  }
}

int32_t FileSystem::GetFileSize(const std::string& strFile) {
  struct stat st;
  if (::stat(Native(strFile).c_str(), &st) != 0) {
    error_message_ = platform::FormatText(kFileSizeError, Describe(errno));
    return -1;
  }
  // stat follows links, so a link to a folder is refused here as a folder.
  if (S_ISDIR(st.st_mode)) {
    error_message_ = platform::FormatText(kFileSizeError, Describe(EISDIR));
    return -1;
  }
  if (st.st_size > INT32_MAX) {
    error_message_ = platform::FormatText(kFileSizeError, kRuntimeOverflow);
    return -1;
  }
  return static_cast<int32_t>(st.st_size);
}

namespace {

// Copies `source` over `target` through a temporary file in the target's
// folder that is flushed and renamed over it, so that a reader of the target
// sees the old file or the whole new one. The copy is a store: a new target
// is 0640 and an existing one keeps its mode within that (the atomic
// writer's rule); one we may not write is refused as a write in place would
// be. A source that is not a regular file is refused without waiting on it.
platform::Status CopyAtomically(const std::string& source, const std::string& target) {
  const platform::Result<int> opened = platform::OpenRegularFile(source);
  if (!opened.ok()) return opened.status();
  const platform::ScopedFd input(*opened);
  const int in = input.get();
  const auto failed = [](std::string_view what) {
    return platform::Status::PosixError(what, errno);
  };
  struct stat from;
  if (::fstat(in, &from) != 0) return failed("cannot examine");
  struct stat to;
  if (::stat(target.c_str(), &to) == 0) {
    // The same device and inode means source and target are one file. Writing it onto itself
    // through a new file is refused with EEXIST.
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino)
      return platform::Status::PosixError("copy onto itself", EEXIST);
    // An existing target that may not be written is refused before any temporary file is made.
    if (::access(target.c_str(), W_OK) != 0) return failed("cannot write");
  }
  platform::AtomicFileWriter writer;
  platform::Status status = writer.Open(target);
  char buffer[65536];
  while (status.ok()) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    // A read cut short by a signal is retried, not taken as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("cannot read");
    if (n == 0) break;
    status = writer.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  // The new file replaces the target only after the whole source was read and appended.
  if (status.ok()) status = writer.Publish();
  return status;
}

}  // namespace

int32_t FileSystem::CopyFile(const std::string& strSource, const std::string& strTarget) {
  try {
    const std::string source = Native(strSource);
    if (const platform::Status copied = CopyAtomically(source, DestinationFor(source, strTarget));
        !copied.ok()) {
      error_message_ = platform::FormatText(kCopyFileError, Description(copied));
      return 1;
    }
    return 0;
  } catch (...) {
    error_message_ = platform::FormatText(kCopyFileError, CurrentExceptionDescription());
    return 1;
  }
}

int32_t FileSystem::MoveFile(const std::string& strSource, const std::string& strTarget) {
  try {
    const std::string source = Native(strSource);
    const std::string target = DestinationFor(source, strTarget);
    // The rename never replaces an existing target. Any failure other than a cross-device one is
    // reported with its errno text.
    const platform::Status renamed = platform::RenameWithoutReplacing(source, target);
    if (renamed.code() == EXDEV) {
      // Another file system: copy (never over an existing file), then delete.
      std::error_code ec;
      // copy_options::none fails on an existing target. If the copy succeeds but unlink fails, the
      // copy stays at the target and the message carries unlink's errno.
      if (fs::copy_file(source, target, fs::copy_options::none, ec) &&
          ::unlink(source.c_str()) == 0)
        return 0;
      error_message_ = platform::FormatText(kMoveFileError, (ec ? ec.message() : Describe(errno)));
      return 1;
    }
    if (!renamed.ok()) {
      error_message_ = platform::FormatText(kMoveFileError, Describe(renamed.code()));
      return 1;
    }
    return 0;
  } catch (...) {
    error_message_ = platform::FormatText(kMoveFileError, CurrentExceptionDescription());
    return 1;
  }
}

int32_t FileSystem::DeleteFile(const std::string& strSource) {
  if (::unlink(Native(strSource).c_str()) != 0) {
    error_message_ = platform::FormatText(kDeleteFileError, Describe(errno));
    return 1;
  }
  return 0;
}

bool FileSystem::SetFileAttributes(const std::string& strFilePath, int32_t lFileAttrib) {
  try {
    const std::string path = Native(strFilePath);
    struct stat st;
    bool done = ::stat(path.c_str(), &st) == 0;
    if (done) {
      mode_t mode = st.st_mode & 07777;
      // Read-only clears every write bit; otherwise only the owner's write bit is added. For
      // example, 0664 becomes 0444, and clearing read-only on that gives 0644.
      mode = (lFileAttrib & kFileAttributeReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
      done = ::chmod(path.c_str(), mode) == 0;
    }
    // The message names the path, not the reason the stat or chmod failed.
    if (!done) error_message_ = platform::FormatText(kAttributesRefused, strFilePath);
    return done;
  } catch (...) {
    error_message_ = platform::FormatText(kAttributesError, CurrentExceptionDescription());
    return false;
  }
}

bool FileSystem::GetFileTimes(const std::string& strFileName, FileDateTime& dCreationDate,
                              FileDateTime& dAccessedDate, FileDateTime& dModifiedDate,
                              bool bLocalTime) {
  // Opened as a regular file, so a folder or special file gives false. statx then reads the very
  // file opened, through AT_EMPTY_PATH, and the descriptor is closed before the times are
  // converted.
  const platform::Result<int> opened = platform::OpenRegularFile(Native(strFileName));
  if (!opened.ok()) return false;
  struct statx stx {};
  const bool ok = ::statx(*opened, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                          STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_TYPE, &stx) == 0;
  ::close(*opened);
  if (!ok) return false;
  const std::time_t created = CreationTime(stx);
  bool c_ok, a_ok, m_ok;
  std::tm c = BrokenDown(created, bLocalTime, c_ok);
  std::tm a = BrokenDown(static_cast<std::time_t>(stx.stx_atime.tv_sec), bLocalTime, a_ok);
  std::tm m = BrokenDown(static_cast<std::time_t>(stx.stx_mtime.tv_sec), bLocalTime, m_ok);
  // All three times must convert before any output is written: on false, the three outputs keep
  // their values.
  if (!c_ok || !a_ok || !m_ok) return false;
  dCreationDate = ToDateTime(c);
  dAccessedDate = ToDateTime(a);
  dModifiedDate = ToDateTime(m);
  return true;
}

int32_t FileSystem::GetFilesInFolder(std::vector<std::string>& strFiles, const std::string& strPath,
                                     const std::string& strPattern) {
  try {
    // The list always ends with one empty string after the names: two files a and b give {"a",
    // "b", ""}.
    strFiles.assign(1, std::string());
    bool overflow = false;
    const Listing listing =
        ForEachFile(strPath, strPattern, LinkToFolder::kListed, [&](const Entry& e) {
          // With k names the vector holds k + 1 entries, so 32767 names are accepted and the
          // 32768th sets overflow. The names kept so far stay in the list.
          if (static_cast<int32_t>(strFiles.size()) > kMaxListed) return !(overflow = true);
          strFiles.back() = e.name;
          strFiles.emplace_back();
          return true;
        });
    // A folder that is missing, unreadable or not a folder, or whose reading
    // fails part-way, is a failure, never "nothing found" or a complete
    // listing: the caller must not take a part for the whole.
    if (listing.error != 0) {
      strFiles.assign(1, std::string());
      error_message_ = platform::FormatText(kFilesByPatternError, Describe(listing.error));
      return 1;
    }
    if (overflow) {
      error_message_ = platform::FormatText(kFilesByPatternError, kRuntimeOverflow);
      return 1;
    }
    // matched is set by any matching entry, folders included, so a pattern that matches only
    // folders gives 0 with an empty list.
    return listing.matched ? 0 : 2;
  } catch (...) {
    error_message_ = platform::FormatText(kFilesByPatternError, CurrentExceptionDescription());
    return 1;
  }
}

int32_t FileSystem::NoOfFilesInFolder(const std::string& strPath, const std::string& strPattern) {
  try {
    int32_t count = 0;
    bool overflow = false;
    const Listing listing =
        ForEachFile(strPath, strPattern, LinkToFolder::kListed, [&](const Entry&) {
          if (count == kMaxListed) return !(overflow = true);
          ++count;
          return true;
        });
    // A folder that cannot be opened gives a count of 0 with no message; only a read broken off
    // part-way gives -1. Links to folders are counted as files.
    if (listing.part_way) {
      error_message_ = platform::FormatText(kNoOfFilesError, Describe(listing.error));
      return -1;
    }
    if (overflow) {
      error_message_ = platform::FormatText(kNoOfFilesError, kRuntimeOverflow);
      return -1;
    }
    return count;
  } catch (...) {
    error_message_ = platform::FormatText(kNoOfFilesError, CurrentExceptionDescription());
    return -1;
  }
}

bool FileSystem::DeleteFilesInFolder(const std::string& strPath, const std::string& strPattern) {
  try {
    bool all = true;
    const Listing listing =
        ForEachFile(strPath, strPattern, LinkToFolder::kSkipped,
                    [&](const Entry& e) { return all = (DeleteFile(e.path) == 0); });
    if (listing.part_way) {
      error_message_ = platform::FormatText(kNoOfFilesError, Describe(listing.error));
      return false;
    }
    return all;
  } catch (...) {
    error_message_ = platform::FormatText(kNoOfFilesError, CurrentExceptionDescription());
    return false;
  }
}

bool FileSystem::DeleteFilesInFolderByDay(const std::string& strPath, const std::string& strPattern,
                                          int16_t iDaysOld) {
  // No keep test: every matching file old enough is deleted.
  return DeleteFilesInFolderByDay(strPath, strPattern, iDaysOld, {});
}

bool FileSystem::DeleteFilesInFolderByDay(const std::string& strPath, const std::string& strPattern,
                                          int16_t iDaysOld,
                                          const std::function<bool(std::string_view)>& keep) {
  try {
    bool ok_today;
    // Today is the local calendar day on the platform clock, so a clock set elsewhere moves which
    // files count as old.
    const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
    const auto today = CalendarDay(BrokenDown(now, true, ok_today));
    bool all = true;
    const Listing listing =
        ForEachFile(strPath, strPattern, LinkToFolder::kSkipped, [&](const Entry& e) {
          // A kept name is passed over before its times are read.
          if (keep && keep(e.name)) return true;
          struct statx stx {};
          bool converted = false;
          std::tm tm{};
          if (StatX(e.path, stx)) tm = BrokenDown(CreationTime(stx), false, converted);
          if (!converted) {
            error_message_ = platform::FormatText(kFileTimeError, e.name);
            // A file whose time cannot be read or converted stops the search with the file named
            // in the message.
            return all = false;
          }
          const auto age = (today - CalendarDay(tm)).count();
          // Age is in whole calendar days: a file created on the 1st is 7 days old on the 8th and
          // goes when iDaysOld is 7 or less. An iDaysOld of 0 deletes the files of today as well.
          if (age >= iDaysOld && DeleteFile(e.path) != 0) return all = false;
          return true;
        });
    if (listing.part_way) {
      error_message_ = platform::FormatText(kDeleteByDayError, Describe(listing.error));
      return false;
    }
    return all;
  } catch (...) {
    error_message_ = platform::FormatText(kDeleteByDayError, CurrentExceptionDescription());
    return false;
  }
}

std::string FileSystem::GetFileNameNoExt(const std::string& strFileName) {
  const auto dot = strFileName.find('.');
  // Cuts at the first dot: "a.tar.gz" gives "a". A name starting with a dot, such as ".profile",
  // is returned whole.
  if (dot == std::string::npos || dot == 0) return strFileName;
  return strFileName.substr(0, dot);
}

std::string FileSystem::GetFileNameFromPath(const std::string& strFilePathString) {
  const auto sep = strFilePathString.find_last_of("\\/");
  // "dir/file" gives "file". A path with no separator, one whose only separator is at index 0 such
  // as "/file", or one ending in a separator gives an empty text.
  if (sep == std::string::npos || sep == 0) return std::string();
  return strFilePathString.substr(sep + 1);
}

std::string FileSystem::GetFileExtension(const std::string& strFileName) {
  // The search starts at index 1 so that a leading dot opens no extension: "a.tar.gz" gives
  // "tar.gz", ".profile" gives "", and "..x" gives "x".
  const auto dot = strFileName.find('.', 1);
  if (strFileName.empty() || dot == std::string::npos) return std::string();
  return strFileName.substr(dot + 1);
}

FileSystem::Stream* FileSystem::StreamFor(int32_t handle) {
  // Handles are 1-based. A closed slot's stream is null, so its handle also gives nullptr.
  if (handle < 1 || handle > static_cast<int32_t>(table_.size())) return nullptr;
  return table_[static_cast<std::size_t>(handle - 1)].stream.get();
}

int32_t FileSystem::OpenFile(const std::string& strFile, int16_t iMode) {
  std::size_t pos = 0;
  try {
    while (pos < table_.size() && table_[pos].used) ++pos;
    if (pos == table_.size()) table_.emplace_back();
  } catch (...) {
    error_message_ = platform::FormatText(kGetHandleError, CurrentExceptionDescription());
    return 0;
  }
  const bool reading = iMode == kForReading;
  // Any mode other than reading or writing opens for appending.
  const int flags = reading                ? O_RDONLY
                    : iMode == kForWriting ? O_WRONLY | O_CREAT | O_TRUNC
                                           : O_WRONLY | O_CREAT | O_APPEND;
  const platform::Result<int> opened = platform::OpenRegularFile(Native(strFile), flags);
  std::FILE* f = nullptr;
  int err = 0;
  if (opened.ok()) {
    f = ::fdopen(*opened, reading ? "rb" : iMode == kForWriting ? "wb" : "ab");
    // errno is taken straight after fdopen, so the message carries its reason and not that of a
    // later call.
    err = errno;
    // Without the stream the descriptor has no owner, so it is closed here.
    if (!f) ::close(*opened);
  }
  if (!f) {
    error_message_ = platform::FormatText(
        kOpenFileError, strFile, opened.ok() ? Describe(err) : Description(opened.status()));
    return 0;
  }
  auto stream = std::make_unique<Stream>();
  stream->file = f;
  stream->reading = reading;
  table_[pos].stream = std::move(stream);
  table_[pos].used = true;
  ++open_count_;
  return static_cast<int32_t>(pos + 1);
}

void FileSystem::CloseFile(int32_t lFileHandle) {
  if (!StreamFor(lFileHandle)) return;
  table_[static_cast<std::size_t>(lFileHandle - 1)].stream.reset();
  // Once no stream is open the table is emptied, and the next OpenFile returns handle 1 again.
  if (--open_count_ == 0) table_.clear();
}

int32_t FileSystem::WriteData(int32_t lFileHandle, const std::string& strBuf, bool bLineOutput) {
  Stream* s = StreamFor(lFileHandle);
  std::string_view failure;
  int err = 0;
  if (!s) {
    failure = kBadHandle;
  } else if (s->reading) {
    failure = kBadMode;
  } else if (std::fwrite(strBuf.data(), 1, strBuf.size(), s->file) != strBuf.size() ||
             (bLineOutput &&
              std::fwrite(kLineEnd.data(), 1, kLineEnd.size(), s->file) != kLineEnd.size()) ||
             std::fflush(s->file) != 0) {
    err = errno;
  }
  if (failure.empty() && err == 0) return 0;
  error_message_ = platform::FormatText(kWriteDataError,
                                        (failure.empty() ? Describe(err) : std::string(failure)));
  return 1;
}

int32_t FileSystem::ReadData(int32_t lFileHandle, std::string& strInput, bool bLineInput,
                             int32_t lNoChars) {
  // Cleared first, so every failure leaves the output empty.
  strInput.clear();
  try {
    Stream* s = StreamFor(lFileHandle);
    std::string_view failure;
    if (!s) {
      failure = kBadHandle;
    } else if (!s->reading) {
      failure = kBadMode;
    } else if (!bLineInput && lNoChars < 0) {
      failure = kRuntimeInvalidCall;
    } else if (s->AtEnd()) {
      failure = kPastEnd;
    }
    if (!failure.empty()) {
      error_message_ = platform::FormatText(kReadDataError, failure);
      return 1;
    }
    if (bLineInput) {
      strInput = s->ReadLine();
    } else {
      char buf[4096];
      std::size_t want = lNoChars ? static_cast<std::size_t>(lNoChars) : SIZE_MAX;
      while (want > 0) {
        // Reads in pieces of at most 4096: a count of 10000 takes 4096, 4096 and 1808, and stops
        // early at the end of the file.
        std::size_t n = std::fread(buf, 1, std::min(want, sizeof buf), s->file);
        if (n == 0) break;
        strInput.append(buf, n);
        want -= n;
      }
    }
    // A short read at the end of the file is not an error; only the stream's error flag makes this
    // call fail.
    if (std::ferror(s->file)) {
      error_message_ = platform::FormatText(kReadDataError, Describe(errno));
      return 1;
    }
    return 0;
  } catch (...) {
    error_message_ = platform::FormatText(kReadDataError, CurrentExceptionDescription());
    return 1;
  }
}

int32_t FileSystem::CountLines(int32_t lFileHandle) {
  Stream* s = StreamFor(lFileHandle);
  if (!s || !s->reading) {
    error_message_ = platform::FormatText(kCountLinesError, s ? kBadMode : kBadHandle);
    return -1;
  }
  try {
    int32_t lines = 0;
    // Counts from the current position and consumes the stream, leaving it at the end. A last line
    // without an LF still counts.
    while (!s->AtEnd()) {
      s->ReadLine();
      ++lines;
      platform::DoEvents();
    }
    return lines;
  } catch (...) {
    error_message_ = platform::FormatText(kCountLinesError, CurrentExceptionDescription());
    return -1;
  }
}

bool FileSystem::Eof(int32_t lFileHandle) {
  Stream* s = StreamFor(lFileHandle);
  // Unlike the other stream calls, this one throws, so a caller must run it inside Guard or a
  // catch.
  if (!s) throw RuntimeFailure(std::string(kBadHandle));
  if (!s->reading) throw RuntimeFailure(std::string(kBadMode));
  return s->AtEnd();
}

}  // namespace common
