/*
 * POSIX file and folder helpers: path splitting and type tests, recursive folder creation and
 * deletion, copying and archiving under unique timestamped names, moving listed files, temporary
 * files and PATH lookup. Most functions log failures through VC_LOG and return 0 on success and -1
 * on failure. GetFileType feeds both GetPartOfFilename and VerifyDirectory, so path splitting
 * depends on what is on disk. Archiving goes BuildArchiveName, then VerifyFilesDirectory,
 * MakeUniqueIfExists and fcopy. The state shared across calls is the atomic temp-name counter and
 * the process working directory that the chdir helpers change.
 */
#include "crypto_bridge/libcommon/fileutils.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "crypto_bridge/libcommon/hostos.h"
#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/tfile.h"
#include "crypto_bridge/libcommon/tfindfile.h"
#include "crypto_bridge/libcommon/timeutils.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"

namespace vanticrypt {

namespace {

// Texts of this module.
constexpr char kGetPartOfFilename[] = "GetPartOfFilename";
// Function names passed to VC_LOG_NULL_ARGS and VC_LOG_API_FAILURE when arguments are empty or a
// system call fails.
constexpr char kForceMkdirName[] = "ForceMkdir";
constexpr char kVerifyDirectoryName[] = "VerifyDirectory";
constexpr char kChangeDirectoryName[] = "ChangeDirectory";
constexpr char kGetModificationTimeName[] = "GetModificationTime";
constexpr char kArchiveToSubdirName[] = "ArchiveFileToSubdir";
constexpr char kArchiveToSiblingName[] = "ArchiveFileToSiblingDir";
constexpr char kFindExeName[] = "FindExe";
constexpr char kSetCurrentDirectory[] = "SetCurrentDirectory";
constexpr char kMkstemp[] = "mkstemp";

// printf formats for VC_LOG; each %s takes a path and kBytesLeft takes a long long.
constexpr char kStatFailed[] = "stat(%s) failed.";
constexpr char kTstatFailed[] = "_tstat(%s) failed.";
constexpr char kMkdirFailed[] = "mkdir(%s) failed.";
constexpr char kAccessFailed[] = "access(%s) failed.";
constexpr char kInvalidDirectory[] = "Invalid directory: '%s'.";
constexpr char kFailedToMake[] = "Failed to make directory: '%s'.";
constexpr char kNotADirectoryFile[] = "File: '%s' exists and is not a directory.";
constexpr char kUnknownFiletype[] = "Unknown filetype: '%d'.";
constexpr char kVerifyDirectoryFailed[] = "VerifyDirectory(%s) failed.";
constexpr char kForceMkdirFailed[] = "ForceMkdir(%s) failed.";
constexpr char kChdirFailed[] = "chdir(%s) failed.";
constexpr char kSourceMissing[] = "Source file: '%s' does not exist.";
constexpr char kFsizeFailed[] = "fsize(%s) failed.";
constexpr char kOpenReadFailed[] = "fopen(%s, rb) failed.";
constexpr char kOpenWriteFailed[] = "fopen(%s, wb) failed.";
constexpr char kBytesLeft[] = "%lld bytes left to copy.";
constexpr char kNoAccess[] = "Don't have read/write access to '%s', access() failed.";
constexpr char kVerifyFilesDirectoryFailed[] = "VerifyFilesDirectory(%s) failed.";
constexpr char kFcopyFailed[] = "fcopy(%s,%s) failed.";
constexpr char kArchiveFileFailed[] = "ArchiveFile(%s,%s) failed.";
constexpr char kArchiveToDirectoryFailed[] = "ArchiveFileToDirectory(%s,%s) failed.";
constexpr char kMoveToDirFailed[] = "MoveToDir(%s) failed for '%s'.";
constexpr char kStopfileFailed[] = "Failed opening stopfile.";
constexpr char kStopfileCreated[] = "Stopfile created at %lld.";
constexpr char kTempFallback[] = "Failed reading TEMP from environment, using: '%s'.";
constexpr char kDeletingOld[] = "Deleting tmp file: '%s' (too old).";
constexpr char kDeletingEmpty[] = "Deleting tmp file: '%s' (empty file).";
constexpr char kDeletingBig[] = "Deleting tmp file: '%s' (too big:%lld).";
constexpr char kPathFailed[] = "GetAnEnvironmentVariable(PATH) failed.";
constexpr char kNoSuchDirectory[] = "Directory does not exist: '%s'.";
constexpr char kNotADirectory[] = "'%s' is not a directory.";
constexpr char kUnlinkFailed[] = "_tunlink(%s) failed.";
constexpr char kRmdirFailed[] = "_trmdir(%s) failed.";

constexpr char kSeparator = '/';
// What WithoutTrailingSeparator leaves for the root, which GetFileType reports as kFileTypeRoot.
constexpr char kRoot[] = "/";
// Marks an archive name that carries a sequence number, as in "app-A#3-<stamp>.txt";
// BuildArchiveName reads and bumps the number.
constexpr char kNumberedMark[] = "-A#";
constexpr char kTempDirectoryVariable[] = "TMPDIR";
constexpr char kTempFallbackFolder[] = "/tmp";
// Folder, separator, counter, process id and thread id, then six X that mkostemps replaces;
// kTempNameSuffixLength keeps the ".tmp" after them out of the replacement.
constexpr char kTempNameFormat[] = "%s%cvireline_%d_%d_%d_XXXXXX.tmp";
constexpr int kTempNameSuffixLength = 4;  // ".tmp"
// Matches the names kTempNameFormat produces; CleanTempFolder searches with it.
constexpr char kTempSearchFormat[] = "%s%cvireline_*.tmp";
constexpr char kPathVariable[] = "PATH";
constexpr char kPathListSeparator = ':';
// Lower-case extensions; FindExe tries them in this order when a name has none of them.
constexpr const char* kProgramExtensions[] = {"com", "exe", "bat", "dll"};
constexpr std::size_t kCopyPiece = 2048;
// Ages in seconds, compared with WallSeconds minus a file's modification time; 2592000 is 30 times
// 86400.
constexpr int64_t kTempTooOld = 2592000;   // 30 days
constexpr int64_t kTempStale = 86400;      // 1 day
constexpr int64_t kTempTooBig = 15000000;  // bytes

// Incremented atomically, so each temp-name call in the process gets its own number even across
// threads.
std::atomic<int> g_temp_counter{0};

// Drops one trailing separator but keeps the root whole: "/a/b/" gives "/a/b" and "/" stays "/".
std::string WithoutTrailingSeparator(const TString& path) {
  std::string p = path.GetData();
  if (p.size() > 1 && p.back() == kSeparator) p.pop_back();
  return p;
}

// ENOTDIR means a file sits where a folder of the path should be, so the target cannot exist
// either.
bool IsMissingError(int err) {
  return err == ENOENT || err == ENOTDIR;
}

// Seconds since the epoch from the platform clock, on the same scale as st_mtime.
int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             platform::GetClock().WallNow().time_since_epoch())
      .count();
}

// kPartDrive changes nothing in GetPartOfFilename, so this is the folder alone: "/a/b.txt" gives
// "/a" and "b.txt" gives ".", unless the path is itself an existing folder, which is then returned
// whole.
std::string DriveAndFolder(const TString& path) {
  TString folder;
  GetPartOfFilename(path, kPartDrive | kPartFolder, folder);
  return folder.GetData();
}

// folder + separator + name, without doubling a separator that ends folder.
std::string InFolder(const std::string& folder, const std::string& name) {
  // "/" with "x" gives "/x" and "/a" with "x" gives "/a/x"; an empty folder also yields "/x".
  if (!folder.empty() && folder.back() == kSeparator) return folder + name;
  return folder + kSeparator + name;
}

// Only a regular file counts; execute permission is not checked.
bool ProgramExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares the text after the last dot case-insensitively, so "tool.EXE" matches and "data.tar.gz"
// does not.
bool HasProgramExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kProgramExtensions) {
    if (ext == known) return true;
  }
  return false;
}

}  // namespace

char PathSeparator() {
  return kSeparator;
}

// ---- paths and tests --------------------------------------------------------

int GetFileType(const TString& path) {
  const std::string p = WithoutTrailingSeparator(path);
  if (p == kRoot) return kFileTypeRoot;
  // Any access failure, not only a missing path, is reported as kFileTypeNone.
  if (::access(p.c_str(), F_OK) != 0) return kFileTypeNone;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kStatFailed, p.c_str());
    return kFileTypeError;
  }
  return S_ISDIR(st.st_mode) ? kFileTypeFolder : kFileTypeFile;
}

// Builds out from the parts chosen by the flags in parts; whether the whole path is a folder comes
// from GetFileType, so the same text can split differently. For an existing file "/a/b.txt",
// kPartName|kPartExtension gives "b.txt" and kPartFolder gives "/a".
void GetPartOfFilename(const TString& path, int parts, TString& out) {
  out = "";
  if (path.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kGetPartOfFilename);
    return;
  }
  int type = GetFileType(path);
  std::string p = path.GetData();
  // A trailing separator on a path that does not exist makes it a folder: "/new/dir/" splits as
  // the folder "/new/dir" with no name.
  if (p.size() > 1 && p.back() == kSeparator) {
    p.pop_back();
    if (type == kFileTypeNone) type = kFileTypeFolder;
  }
  const bool rooted = p.front() == kSeparator;
  const bool whole_is_folder = type == kFileTypeFolder || type == kFileTypeRoot;

  std::size_t folder_length = p.size();
  if (!whole_is_folder) {
    // With no separator there is no folder part: for "b.txt" folder_length is 0.
    const std::size_t last = p.rfind(kSeparator);
    // The leading separator of "/name" is the folder "/" itself.
    folder_length = last == std::string::npos ? 0 : (last == 0 ? 1 : last);
  }
  const std::string folder = p.substr(0, folder_length);

  std::string result;
  if (parts & (kPartFolder | kPartParent)) {
    if (parts & kPartFolder) {
      result += folder;
    } else {
      const std::size_t up = folder.rfind(kSeparator);
      if (up != std::string::npos) {
        result += folder.substr(0, up + 1);
      } else if (!rooted) {
        result += "..";
      }
    }
    // An empty folder part becomes "."; the separator added here lets a name follow, and is
    // stripped again below if nothing follows.
    if (result.empty()) result = ".";
    if (result.back() != kSeparator) result += kSeparator;
  }

  std::string rest = p.substr(folder_length);
  if (!rest.empty() && rest.front() == kSeparator) rest.erase(0, 1);
  if (!whole_is_folder) {
    // The extension keeps its dot: "b.txt" splits into "b" and ".txt", "data.tar.gz" into
    // "data.tar" and ".gz"; with no dot, substr up to npos takes the whole name.
    const std::size_t dot = rest.rfind('.');
    if (parts & kPartName) result += rest.substr(0, dot);
    if ((parts & kPartExtension) && dot != std::string::npos) result += rest.substr(dot);
  }
  // The root "/" keeps its only character.
  if (result.size() > 1 && result.back() == kSeparator) result.pop_back();
  out = result.c_str();
}

bool FileExists(const TString& path) {
  return ::access(WithoutTrailingSeparator(path).c_str(), F_OK) == 0;
}

bool IsDirectory(const TString& path) {
  const std::string p = WithoutTrailingSeparator(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    // Nothing there is an answer, not a failure.
    if (!IsMissingError(errno)) VC_LOG(LOG_ERROR, AddErrno, kStatFailed, p.c_str());
    return false;
  }
  return S_ISDIR(st.st_mode);
}

// stat follows links, so this is the size of the target; -1 also covers a missing file.
int64_t fsize(const TString& path) {
  struct stat st;
  if (::stat(path.GetData(), &st) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kStatFailed, path.GetData());
    return -1;
  }
  return st.st_size;
}

int64_t GetModificationTime(const TString& path) {
  if (path.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kGetModificationTimeName);
    return -1;
  }
  struct stat st;
  if (::stat(path.GetData(), &st) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kTstatFailed, path.GetData());
    return -1;
  }
  return st.st_mtime;
}

// ---- folders ----------------------------------------------------------------

int ForceMkdir(const TString& path) {
  const std::string p = path.GetData();
  if (p.empty()) {
    VC_LOG_NULL_ARGS(kForceMkdirName);
    return -1;
  }
  // Each level is the path cut at its next separator; a leading separator
  // does not count. Every step moves forward, so the loop always ends.
  std::size_t from = 1;
  for (;;) {
    // For "/x/y" the cuts are "/x" then "/x/y"; from starts at 1 so a leading separator never
    // yields an empty cut.
    const std::size_t cut_at = p.find(kSeparator, from);
    const std::string cut = p.substr(0, cut_at);
    if (::access(cut.c_str(), F_OK) != 0) {
      // Only a missing level is created; any other access error, such as no permission, stops the
      // walk.
      if (errno != ENOENT) {
        VC_LOG(LOG_ERROR, AddErrno, kAccessFailed, cut.c_str());
        return -1;
      }
      if (::mkdir(cut.c_str(), kFolderMode) == 0) {
        // The mode exactly, whatever the umask.
        ::chmod(cut.c_str(), kFolderMode);
      } else if (errno != EEXIST) {
        VC_LOG(LOG_ERROR, AddErrno, kMkdirFailed, cut.c_str());
        return -1;
      }
    }
    if (cut_at == std::string::npos) return 0;
    from = cut_at + 1;
  }
}

// Creates a missing folder with all its parents; an existing folder or the root passes, a plain
// file fails.
int VerifyDirectory(const TString& folder) {
  if (folder.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kVerifyDirectoryName);
    return -1;
  }
  const int type = GetFileType(folder);
  switch (type) {
    case kFileTypeError:
      VC_LOG(LOG_ERROR, 0, kInvalidDirectory, folder.GetData());
      return -1;
    case kFileTypeNone:
      if (ForceMkdir(folder) != 0) {
        VC_LOG(LOG_ERROR, 0, kFailedToMake, folder.GetData());
        return -1;
      }
      return 0;
    case kFileTypeFile:
      VC_LOG(LOG_ERROR, 0, kNotADirectoryFile, folder.GetData());
      return -1;
    case kFileTypeFolder:
    case kFileTypeRoot:
      return 0;
    default:
      VC_LOG(LOG_ERROR, 0, kUnknownFiletype, type);
      return -1;
  }
}

// Makes sure the folder that would hold path exists; path itself is never created.
int VerifyFilesDirectory(const TString& path) {
  const std::string folder = DriveAndFolder(path);
  if (VerifyDirectory(folder.c_str()) != 0) {
    VC_LOG(LOG_ERROR, 0, kVerifyDirectoryFailed, folder.c_str());
    return -1;
  }
  return 0;
}

// chdir changes the working directory of the whole process, affecting relative paths in every
// thread.
int ChangeDirectory(const TString& folder) {
  if (folder.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kChangeDirectoryName);
    return -1;
  }
  if (VerifyDirectory(folder) != 0) {
    VC_LOG(LOG_ERROR, 0, kVerifyDirectoryFailed, folder.GetData());
    return -1;
  }
  if (::chdir(folder.GetData()) != 0) {
    VC_LOG_API_FAILURE(kSetCurrentDirectory);
    return -1;
  }
  return 0;
}

// Tries chdir first and creates the folder only when it is missing; ENOTDIR or EACCES fail without
// creating anything.
int ForceChangeDirectory(const TString& folder) {
  if (::chdir(folder.GetData()) == 0) return 0;
  if (errno != ENOENT) {
    VC_LOG(LOG_ERROR, AddErrno, kChdirFailed, folder.GetData());
    return -1;
  }
  if (ForceMkdir(folder) != 0) {
    VC_LOG(LOG_ERROR, 0, kForceMkdirFailed, folder.GetData());
    return -1;
  }
  if (::chdir(folder.GetData()) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kChdirFailed, folder.GetData());
    return -1;
  }
  return 0;
}

// A missing path or a non-folder is only logged and returns 0; lstat keeps a link to a folder from
// being treated as one.
int DeleteDirectoryTree(const TString& folder) {
  struct stat st;
  if (::lstat(folder.GetData(), &st) != 0) {
    VC_LOG(LOG_ERROR, 0, kNoSuchDirectory, folder.GetData());
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    VC_LOG(LOG_ERROR, 0, kNotADirectory, folder.GetData());
    return 0;
  }
  int result = 0;
  TFindFile finder;
  finder.Spec.Format("%s%c*.*", WithoutTrailingSeparator(folder).c_str(), kSeparator);
  TString entry;
  while (finder.FindNext(entry, false) == 0) {
    // A link is removed as a link: what it points to is not ours to delete.
    if (::lstat(entry.GetData(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // A failing subtree marks the result but the walk goes on with the remaining entries.
      if (DeleteDirectoryTree(entry) != 0) result = -1;
    } else if (::unlink(entry.GetData()) != 0) {
      VC_LOG(LOG_ERROR, AddErrno, kUnlinkFailed, entry.GetData());
    }
  }
  if (::rmdir(folder.GetData()) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kRmdirFailed, folder.GetData());
    result = -1;
  }
  return result;
}

// ---- files and archives -----------------------------------------------------

int fcopy(const TString& source, const TString& target) {
  if (!FileExists(source)) {
    VC_LOG(LOG_ERROR, 0, kSourceMissing, source.GetData());
    return -1;
  }
  // The size is fixed before opening: bytes appended later are not copied, and a file that shrinks
  // ends the loop early with bytes left, so the copy fails.
  const int64_t size = fsize(source);
  if (size == -1) {
    VC_LOG(LOG_ERROR, 0, kFsizeFailed, source.GetData());
    return -1;
  }
  // Never a wait on what another user put there: regular files only.
  const platform::Result<int> opened = platform::OpenRegularFile(source.GetData());
  FILE* stream = nullptr;
  // error keeps the code of whichever open step failed, so the logged errno matches it.
  int error = opened.ok() ? 0 : opened.status().code();
  if (opened.ok() && (stream = ::fdopen(*opened, "rb")) == nullptr) {
    error = errno;
    ::close(*opened);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> in(stream, &std::fclose);
  if (!in) {
    errno = error;  // for the log entry
    VC_LOG(LOG_ERROR, AddErrno, kOpenReadFailed, source.GetData());
    return -1;
  }
  // The target is opened only after the source, so a failed source open leaves an existing target
  // untouched; "wb" truncates it.
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(target.GetData(), "wb"), &std::fclose);
  if (!out) {
    VC_LOG(LOG_ERROR, AddErrno, kOpenWriteFailed, target.GetData());
    return -1;
  }
  char piece[kCopyPiece];
  int64_t left = size;
  // For 5000 bytes the pieces are 2048, 2048 and 904.
  while (left > 0) {
    const std::size_t want =
        left < static_cast<int64_t>(kCopyPiece) ? static_cast<std::size_t>(left) : kCopyPiece;
    const std::size_t got = std::fread(piece, 1, want, in.get());
    const std::size_t put = std::fwrite(piece, 1, got, out.get());
    left -= static_cast<int64_t>(put);
    // left counts bytes written; a short read or write stops the loop with left above zero.
    if (got == 0 || put != got) break;
  }
  // Buffered data can still fail at flush; the whole copy then counts as failed.
  if (std::fflush(out.get()) != 0 && left == 0) left = size;  // nothing reached the file
  if (left > 0) {
    VC_LOG(LOG_ERROR, 0, kBytesLeft, static_cast<long long>(left));
    return -1;
  }
  return 0;
}

// For "/logs/app.txt" into "/arch" this gives "/arch/app-<stamp>.txt", then "_0", "_1" and so on
// before the extension while a name exists. Numbered, "app" gives "app-A#1-<stamp>.txt" and
// "app-A#2-<old>" gives "app-A#3-<stamp>.txt"; a mark at position 0 is not parsed.
void BuildArchiveName(const TString& file, const TString& folder, TString& out, bool numbered) {
  TString name_part;
  TString extension;
  GetPartOfFilename(file, kPartName, name_part);
  GetPartOfFilename(file, kPartExtension, extension);
  std::string base = name_part.GetData();
  const std::string ext = extension.GetData();
  std::string stamp;
  GetTimestamp(stamp);

  std::string stem = base + "-";
  if (numbered) {
    long sequence = 1;
    const std::size_t mark = base.find(kNumberedMark);
    if (mark != std::string::npos && mark > 0) {
      sequence = std::strtol(base.c_str() + mark + std::strlen(kNumberedMark), nullptr, 10) + 1;
      base.erase(mark);
    }
    stem = base + kNumberedMark + std::to_string(sequence) + "-";
  }
  const std::string start = InFolder(folder.GetData(), stem + stamp);
  std::string name = start + ext;
  for (int k = 0; FileExists(name.c_str()); ++k) {
    name = start + "_" + std::to_string(k) + ext;
  }
  out = name.c_str();
}

// The copy is needed because path is also the output; the result always differs from the input,
// even when no file would clash.
void MakeUniqueName(TString& path) {
  const TString original(path);
  BuildArchiveName(original, DriveAndFolder(original).c_str(), path, false);
}

void MakeUniqueIfExists(TString& path) {
  if (FileExists(path)) MakeUniqueName(path);
}

// target is a file path; its folder is created and the name made unique if it exists, then the
// source is copied and left in place.
int ArchiveFile(const TString& file, const TString& target) {
  if (::access(file.GetData(), R_OK | W_OK) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kNoAccess, file.GetData());
    return -1;
  }
  if (VerifyFilesDirectory(target) != 0) {
    VC_LOG(LOG_ERROR, 0, kVerifyFilesDirectoryFailed, target.GetData());
    return -1;
  }
  TString unique(target);
  MakeUniqueIfExists(unique);
  if (fcopy(file, unique) != 0) {
    VC_LOG(LOG_ERROR, 0, kFcopyFailed, file.GetData(), unique.GetData());
    return -1;
  }
  return 0;
}

int ArchiveFileToDirectory(const TString& file, const TString& folder, bool numbered) {
  if (::access(file.GetData(), R_OK | W_OK) != 0) {
    VC_LOG(LOG_ERROR, 0, kNoAccess, file.GetData());
    return -1;
  }
  TString name;
  // The folder need not exist yet; ArchiveFile creates it through VerifyFilesDirectory.
  BuildArchiveName(file, folder, name, numbered);
  if (ArchiveFile(file, name) != 0) {
    VC_LOG(LOG_ERROR, 0, kArchiveFileFailed, file.GetData(), name.GetData());
    return -1;
  }
  return 0;
}

namespace {

int ArchiveInto(const TString& file, const std::string& folder, bool numbered) {
  if (ArchiveFileToDirectory(file, folder.c_str(), numbered) != 0) {
    VC_LOG(LOG_ERROR, 0, kArchiveToDirectoryFailed, file.GetData(), folder.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

int ArchiveFileToSubdir(const TString& file, const TString& subfolder, bool numbered) {
  if (subfolder.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kArchiveToSubdirName);
    return -1;
  }
  // The subfolder is relative to the file's folder: "/a/x.txt" with "old" archives into "/a/old".
  return ArchiveInto(file, InFolder(DriveAndFolder(file), subfolder.GetData()), numbered);
}

int ArchiveFileToSiblingDir(const TString& file, const TString& folder_name, bool numbered) {
  if (folder_name.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kArchiveToSiblingName);
    return -1;
  }
  std::string folder = DriveAndFolder(file);
  // Cuts the file's folder to its parent: "/a/b/x.txt" with "old" gives "/a/old", and "/a/x.txt"
  // gives "/old".
  const std::size_t last = folder.rfind(kSeparator);
  if (last != std::string::npos) folder.erase(last);
  return ArchiveInto(file, folder + kSeparator + folder_name.GetData(), numbered);
}

int MoveFilesToDir(const TString& stop_folder, const TString& target_folder,
                   const TList<TString>& list) {
  int result = 0;
  // The list's section is held for the whole walk, so other users of the list wait until every
  // move is tried.
  TCriticalSectionLock hold(list.GetSection());
  const auto* node = list.Count() > 0 ? list.GetNode(0) : nullptr;
  for (; node != nullptr; node = node->next) {
    const TString& path = node->value;
    TFile file(path);
    if (file.MoveToDir(target_folder, true) != 0) {
      VC_LOG(LOG_ERROR, 0, kMoveToDirFailed, target_folder.GetData(), path.GetData());
      result = -1;
    }
  }
  // After any failed move a stop file named kStopFileName in stop_folder records the wall-clock
  // seconds.
  if (result != 0) {
    TFile stop(stop_folder, kStopFileName);
    if (stop.Open(TFile::kWrite, false) != 0) {
      VC_LOG(LOG_ERROR, 0, kStopfileFailed);
    } else {
      TString line;
      line.Format(kStopfileCreated, static_cast<long long>(WallSeconds()));
      stop.Append(line, false);
      stop.Close();
    }
  }
  return result;
}

// ---- temporary files and programs -------------------------------------------

void GetTempDirectory(TString& out, int source) {
  std::string value;
  // source selects which environment is read; an unreadable or empty TMPDIR falls back to "/tmp"
  // and is logged.
  if (GetAnEnvironmentVariable(kTempDirectoryVariable, value, source, true) != 0 || value.empty()) {
    out = kTempFallbackFolder;
    VC_LOG(LOG_ERROR, 0, kTempFallback, kTempFallbackFolder);
    return;
  }
  out = value.c_str();
}

int GetTempFilename(TString& out) {
  TString folder;
  GetTempDirectory(folder, kProcessEnvironment);
  std::string name = WithoutTrailingSeparator(folder);
  TString pattern;
  // For the root the folder is dropped, giving "/vireline_..." rather than "//vireline_...".
  pattern.Format(kTempNameFormat, name == kRoot ? "" : name.c_str(), kSeparator, ++g_temp_counter,
                 static_cast<int>(::getpid()), static_cast<int>(::gettid()));
  name = pattern.GetData();
  // The system picks a free name and creates the file in one step, so no
  // other process can take the name in between.
  const int fd = ::mkostemps(name.data(), kTempNameSuffixLength, O_CLOEXEC);
  if (fd < 0) {
    VC_LOG_API_FAILURE(kMkstemp);
    out = "";
    return -1;
  }
  ::close(fd);
  out = name.c_str();
  return 0;
}

void CleanTempFolders() {
  // Sources that give the same folder have it scanned again.
  for (int source : {kProcessEnvironment, kMachineEnvironment, kUserEnvironment}) {
    TString folder;
    GetTempDirectory(folder, source);
    CleanTempFolder(folder);
  }
}

void CleanTempFolder(const TString& folder) {
  TFindFile finder;
  finder.Spec.Format(kTempSearchFormat, WithoutTrailingSeparator(folder).c_str(), kSeparator);
  const int64_t now = WallSeconds();
  TString path;
  while (finder.FindNext(path, true) == 0) {
    TFile file(path);
    const int64_t modified = file.Time();
    if (modified < 0) continue;  // an age that cannot be read keeps the file
    const int64_t age = now - modified;
    const int64_t size = file.Size();
    // Older than 30 days is deleted at any size; older than one day only when empty or above
    // 15000000 bytes. A two-day-old empty file goes; a two-hour-old 20 MB file stays.
    if (age > kTempTooOld) {
      VC_LOG(LOG_INFO, 0, kDeletingOld, path.GetData());
    } else if (age > kTempStale && size == 0) {
      VC_LOG(LOG_INFO, 0, kDeletingEmpty, path.GetData());
    } else if (age > kTempStale && size > kTempTooBig) {
      VC_LOG(LOG_INFO, 0, kDeletingBig, path.GetData(), static_cast<long long>(size));
    } else {
      continue;
    }
    file.Delete();
  }
}

// Searches PATH entries in order; in each, the bare name comes first, then the name with each
// extension unless it already has one. Not found returns -1 without a log entry.
int FindExe(const TString& name, TString& out) {
  out = "";
  if (name.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kFindExeName);
    return -1;
  }
  std::string path_list;
  if (GetAnEnvironmentVariable(kPathVariable, path_list, kProcessEnvironment, false) != 0) {
    VC_LOG(LOG_ERROR, 0, kPathFailed);
    return -1;
  }
  const std::string program = name.GetData();
  std::vector<std::string> candidates{program};
  if (!HasProgramExtension(program)) {
    for (const char* ext : kProgramExtensions) candidates.push_back(program + "." + ext);
  }
  std::size_t start = 0;
  // The <= reaches an entry after the last ':'; "a:b" yields "a", then "b", then start is 4 and
  // the loop ends.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(kPathListSeparator, start);
    if (end == std::string::npos) end = path_list.size();
    const std::string folder = path_list.substr(start, end - start);
    start = end + 1;
    // An empty entry would mean the current folder, which is never searched.
    if (folder.empty()) continue;
    for (const std::string& candidate : candidates) {
      const std::string full = InFolder(folder, candidate);
      if (ProgramExists(full)) {
        out = full.c_str();
        return 0;
      }
    }
  }
  return -1;
}

// Demangles a C++ ABI symbol; anything that does not demangle to a non-empty text is returned
// unchanged.
void UndecorateName(const TString& decorated, TString& out) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(decorated.GetData(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && readable && readable.get()[0] != '\0') {
    out = readable.get();
  } else {
    out = decorated;
  }
}

}  // namespace vanticrypt
