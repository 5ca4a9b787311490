/*
 * Wraps one file path, or one of the standard streams, in a TFile that opens it as a stdio stream
 * in read, append or write mode. Through it the program reads lines, writes text, hex-given bytes
 * and raw blocks, and queries the file's size and time. Initialise turns folder and name into
 * path_ and sets created_, which Open and the size and time queries require. Open picks a platform
 * opening for each mode and fdopens the descriptor. Before each appended line the file's size is
 * checked against max_size_; once the limit is reached the file is archived (by default into "old"
 * beside it), the path is deleted and a fresh file is reopened in the same mode. Failures are
 * logged at ERROR and give -1, or 0 from ReadBinary and CountLines.
 */
#include "crypto_bridge/libcommon/tfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "crypto_bridge/libcommon/fileutils.h"
#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/textutils.h"
#include "platform/append_file.h"
#include "platform/atomic_file.h"

namespace vanticrypt {

namespace {

// Texts of this class.
constexpr char kStdout[] = "stdout";
// Names that Initialise maps to the process's standard streams instead of to a file on disk.
constexpr char kStdin[] = "stdin";
constexpr char kStderr[] = "stderr";
// ReadDataLine drops each line from the first occurrence of this marker onwards.
constexpr char kDefaultCommentMarker[] = "#";
// Subfolder name appended to the file's folder when no archive folder has been set.
constexpr char kOldFolder[] = "old";

constexpr char kInitialiseFailed[] = "Initialise() failed.";
constexpr char kNullFilename[] = "Null filename specified.";
constexpr char kIsADirectory[] = "File: '%s' is a directory.";
constexpr char kVerifyDirectoryFailed[] = "VerifyDirectory(%s) failed.";
constexpr char kNotCreated[] = "TFile object not successfully created.";
constexpr char kAlreadyOpen[] = "File already open.";
constexpr char kWouldDestroy[] =
    "Can't open_for_writing file that already exists. File would be destroyed.";
constexpr char kUnrecognisedMode[] = "Unrecognised open mode: %d.";
constexpr char kReadMissing[] = "Can't read from file that doesn't exist.";
constexpr char kOpenFailed[] = "_tfopen(%s) failed.";
constexpr char kFlushFailed[] = "fflush() failed.";
constexpr char kFlushClosed[] = "File should be open before calling Flush().";
constexpr char kNotOpenForWriting[] = "File not correctly opened.";
constexpr char kArchiveIfNecessaryFailed[] = "ArchiveIfNecessary() failed.";
constexpr char kPrintFailed[] = "_ftprintf() failed.";
constexpr char kPutcFailed[] = "fputc(<0x%x>) failed.";
constexpr char kAppendTextName[] = "AppendText";
constexpr char kPutsFailed[] = "_fputts() failed.";
constexpr char kByteFailed[] = "Failed writing byte: <0x%02x>.";
constexpr char kAppendBinaryName[] = "TFile::AppendBinary";
constexpr char kInvalidHex[] = "Invalid ascii hex string: '%s'.";
constexpr char kByteValueFailed[] = "GetByteValue() failed for byte index %d.";
constexpr char kAppendByteFailed[] = "Failed appending byte index: %d.";
constexpr char kNotOpenForReading[] = "File not opened for reading.";
constexpr char kGetcFailed[] = "_fgettc() failed, error=%d.";
constexpr char kReadUptoName[] = "TFile::ReadUptoString";
constexpr char kReadBinaryName[] = "TFile::ReadBinary";
constexpr char kTellFailed[] = "ftell() failed.";
constexpr char kInvalidPosition[] = "Invalid position: %lld.";
constexpr char kSeekFailed[] = "fseek(%lld) failed.";
constexpr char kNotBuilt[] = "TFile object not correctly built.";
constexpr char kFstatFailed[] = "fstat() failed.";
constexpr char kStatFailed[] = "stat(%s) failed.";
constexpr char kUnlinkFailed[] = "_tunlink(%s) failed.";
constexpr char kRenameName[] = "TFile::Rename";
constexpr char kSourceMissing[] = "Source file (%s) does not exist.";
constexpr char kTargetExists[] = "Target file (%s) already exists.";
constexpr char kFcopyFailed[] = "fcopy(%s, %s) failed.";
constexpr char kDeleteOriginalFailed[] = "Failed deleting original file.";
constexpr char kRenameFailed[] = "_trename(%s, %s) failed.";
constexpr char kTargetAlreadyExists[] = "Target file already exists.";
constexpr char kTimeFailed[] = "Time() failed.";
constexpr char kArchiveToDirectoryFailed[] = "ArchiveFileToDirectory(%s, %s) failed.";
constexpr char kArchiveToSubdirFailed[] = "ArchiveFileToSubdir(%s, %s) failed.";
constexpr char kArchiveToSiblingFailed[] = "ArchiveFileToSiblingDir(%s, %s) failed.";
constexpr char kArchiveToDirFailed[] = "ArchiveToDir(%s) failed.";
constexpr char kArchiveToSubdirStepFailed[] = "ArchiveToSubdir(%s) failed.";
constexpr char kArchiveToSiblingStepFailed[] = "ArchiveToSiblingDir(%s) failed.";
constexpr char kDeleteFailed[] = "Delete() failed.";
constexpr char kSizeFailed[] = "Size() failed.";
constexpr char kArchiveAndReopenFailed[] = "ArchiveAndReopen() failed.";
constexpr char kMoveToDirFailed[] = "TFile::MoveToDir(%s) failed.";
constexpr char kReopenFailed[] = "Open() failed.";
constexpr char kGetByteValueName[] = "GetByteValue";
constexpr char kAtoiFailed[] = "ExplicitAtoi(%s) failed.";

// Same notation as EscapeNonPrintable: hex with no padding, so a tab becomes "<0x9>".
constexpr char kEscapeFormat[] = "<0x%x>";
constexpr mode_t kFileMode = 0666;  // narrowed by the process's umask

// An empty folder becomes just the separator, so appending a name afterwards still yields a path.
void AddTrailingSeparator(TString& folder) {
  if (folder.GetLength() == 0 || folder.GetLastChar() != PathSeparator()) {
    folder += PathSeparator();
  }
}

// The range WriteEscaped writes unchanged; every other byte is escaped.
bool IsPrintable(unsigned char c) {
  return c >= 32 && c <= 126;
}

// The status of an open stream or of a path, with the class's entries.
bool StatusOf(FILE* stream, bool created, const TString& path, struct stat& st) {
  // A TFile that Initialise did not accept is refused before any system call.
  if (!created) {
    VC_LOG(LOG_ERROR, 0, kNotBuilt);
    return false;
  }
  // With a stream, the status comes from its descriptor after a flush, so bytes still buffered
  // count in st_size; otherwise the path is looked up with stat.
  if (stream != nullptr) {
    std::fflush(stream);
    if (::fstat(::fileno(stream), &st) != 0) {
      VC_LOG(LOG_ERROR, AddErrno, kFstatFailed);
      return false;
    }
    return true;
  }
  if (::stat(path.GetData(), &st) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kStatFailed, path.GetData());
    return false;
  }
  return true;
}

}  // namespace

// Writes to stdout with no Initialise, and special_ makes Append flush after each line.
TFile::TFile()
    : stream_(stdout), mode_(kWrite), comment_marker_(kDefaultCommentMarker), special_(true) {}

// kNoLimit turns off size-based archiving for this file.
TFile::TFile(const TString& path) {
  Initialise(path, kNoLimit);
}

TFile::TFile(const TString& folder, const TString& name) {
  Initialise(folder, name, kNoLimit);
}

TFile::TFile(const TFile& other) : comment_marker_(kDefaultCommentMarker) {
  *this = other;
}

// Copies only the naming and archiving settings. The stream stays with the original, and ResetAll
// leaves the copy with created_ false, so Open refuses the copy until Initialise runs again.
TFile& TFile::operator=(const TFile& other) {
  // Without this check, Close and ResetAll would empty the source before it is read.
  if (this == &other) return *this;
  Close();
  ResetAll();
  folder_ = other.folder_;
  name_ = other.name_;
  path_ = other.path_;
  comment_marker_ = other.comment_marker_;
  archive_folder_ = other.archive_folder_;
  max_size_ = other.max_size_;
  return *this;
}

TFile::~TFile() {
  Close();
}

// Stream and mode are not compared, so an open object and a closed one on the same path compare
// equal.
bool TFile::operator==(const TFile& other) const {
  return folder_ == other.folder_ && name_ == other.name_ && path_ == other.path_ &&
         comment_marker_ == other.comment_marker_ && archive_folder_ == other.archive_folder_ &&
         max_size_ == other.max_size_ && special_ == other.special_;
}

// creation_mode_ and extra_open_flags_ are left alone here, so they survive Initialise, Delete and
// assignment.
void TFile::ResetAll() {
  stream_ = nullptr;
  mode_ = kRead;
  binary_ = 0;
  comment_marker_ = kDefaultCommentMarker;
  max_size_ = kNoLimit;
  special_ = false;
  created_ = false;
  folder_ = "";
  name_ = "";
  path_ = "";
  archive_folder_ = "";
}

// Reinitialises on the same folder, name and size limit, then restores the archive folder, which
// ResetAll inside Initialise clears. The comment marker returns to the default.
void TFile::ResetKeeping() {
  // Copies are taken first because Initialise receives its arguments by reference and clears the
  // very members they would otherwise point at.
  const TString folder(folder_);
  const TString name(name_);
  const TString archive_folder(archive_folder_);
  const int32_t max_size = max_size_;
  Initialise(folder, name, max_size);
  archive_folder_ = archive_folder;
}

// Example: folder "logs" and name "a.log" give folder_ "logs/" and path_ "logs/a.log"; an empty
// folder becomes "./".
int TFile::Initialise(const TString& folder, const TString& name, int32_t max_size) {
  Close();
  ResetAll();
  max_size_ = max_size;
  folder_ = folder;
  name_ = name;

  int result = 0;
  // Standard stream names are not checked on disk and leave created_ false, so Open and Size
  // refuse them, while CanWrite or CanRead accept the ready stream.
  if (name_ == kStdout || name_ == kStderr) {
    special_ = true;
    stream_ = name_ == kStdout ? stdout : stderr;
    mode_ = kWrite;
  } else if (name_ == kStdin) {
    special_ = true;
    stream_ = stdin;
    mode_ = kRead;
  } else if (name_.GetLength() == 0) {
    VC_LOG(LOG_ERROR, 0, kNullFilename);
    result = -1;
  } else {
    if (folder_.GetLength() == 0) folder_ = ".";
    AddTrailingSeparator(folder_);
    const TString candidate = folder_ + name_.GetData();
    // Both checks must pass before created_ is set; without it, Open, Size and Time refuse the
    // object.
    if (IsDirectory(candidate)) {
      VC_LOG(LOG_ERROR, 0, kIsADirectory, name_.GetData());
      result = -1;
    } else if (VerifyDirectory(folder_) != 0) {
      VC_LOG(LOG_ERROR, 0, kVerifyDirectoryFailed, folder_.GetData());
      result = -1;
    } else {
      created_ = true;
    }
  }
  // path_ is built even on failure. A trailing separator is dropped, so folder "/tmp/" with an
  // empty name gives "/tmp", and a bare "." becomes empty so that Exists reports false.
  path_ = folder_ + name_.GetData();
  if (path_.GetLength() > 1 && path_.GetLastChar() == PathSeparator()) path_.RemoveLastChar();
  if (path_ == ".") path_ = "";
  return result;
}

// Splits the path into drive plus folder and name plus extension, then hands both to the
// folder-and-name form.
int TFile::Initialise(const TString& path, int32_t max_size) {
  TString folder;
  TString name;
  GetPartOfFilename(path, kPartDrive | kPartFolder, folder);
  GetPartOfFilename(path, kPartName | kPartExtension, name);
  if (Initialise(folder, name, max_size) != 0) {
    VC_LOG(LOG_ERROR, 0, kInitialiseFailed);
    return -1;
  }
  return 0;
}

void TFile::GetPartOfPath(TString& out, int parts) const {
  GetPartOfFilename(path_, parts, out);
}

// Close relies on this so that it never fcloses one of the process's own streams.
bool TFile::IsStandardStream() const {
  return stream_ == stdout || stream_ == stderr || stream_ == stdin;
}

// ---- opening and closing ----------------------------------------------------

int TFile::Open(int32_t mode, bool binary) {
  // All refusals happen before the file itself is touched: the object must be created and not
  // already open, the folder must verify and the mode must be known.
  if (!created_) {
    VC_LOG(LOG_ERROR, 0, kNotCreated);
    return -1;
  }
  if (stream_ != nullptr) {
    VC_LOG(LOG_ERROR, 0, kAlreadyOpen);
    return -1;
  }
  if (VerifyDirectory(folder_) != 0) {
    VC_LOG(LOG_ERROR, 0, kVerifyDirectoryFailed, folder_.GetData());
    return -1;
  }
  if (mode != kRead && mode != kAppend && mode != kWrite) {
    VC_LOG(LOG_ERROR, 0, kUnrecognisedMode, mode);
    return -1;
  }
  // kWrite never replaces an existing file and kRead needs one; kAppend takes either.
  const bool exists = Exists();
  if (exists && mode == kWrite) {
    VC_LOG(LOG_ERROR, 0, kWouldDestroy);
    return -1;
  }
  if (!exists && mode == kRead) {
    VC_LOG(LOG_ERROR, 0, kReadMissing);
    return -1;
  }
  // extra_open_flags_ goes into the flags that the read and write branches pass on; the append
  // branch uses the platform's own flags instead.
  int flags = O_CLOEXEC | extra_open_flags_;
  const char* stream_mode = binary ? "rb" : "r";
  if (mode == kAppend) {
    stream_mode = binary ? "ab" : "a";
  } else if (mode == kWrite) {
    // Exclusive creation: a file that appears meanwhile is not destroyed.
    flags |= O_WRONLY | O_CREAT | O_EXCL;
    stream_mode = binary ? "wb" : "w";
  }
  // Appending is how the logs are written: the platform's append open (no
  // symbolic link followed, a new file gets its creation mode exactly, 0640
  // unless set).
  int fd = -1;
  if (mode == kAppend) {
    const platform::Result<int> opened =
        platform::OpenForAppend(path_.GetData(), creation_mode_.value_or(platform::kStoreFileMode));
    if (opened.ok())
      fd = *opened;
    else
      errno = opened.status().code();  // for the log entry below
  } else if (mode == kRead) {
    // Never a wait on what another user put there: regular files only.
    const platform::Result<int> opened = platform::OpenRegularFile(path_.GetData(), flags);
    if (opened.ok())
      fd = *opened;
    else
      errno = opened.status().code();  // for the log entry below
  } else {
    fd = ::open(path_.GetData(), flags, creation_mode_.value_or(kFileMode));
  }
  // open's mode is narrowed by the umask, so fchmod gives a new file exactly creation_mode_. kRead
  // never gets here without an existing file, so in effect this applies only to kWrite.
  if (fd >= 0 && mode != kAppend && !exists && creation_mode_) ::fchmod(fd, *creation_mode_);
  // The stdio mode matches how the descriptor was opened: "r", "a" or "w", plus "b" when binary.
  FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, stream_mode);
  // errno is saved across close so the entry reports the open or fdopen failure rather than
  // close's.
  if (stream == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    VC_LOG(LOG_ERROR, AddErrno, kOpenFailed, path_.GetData());
    return -1;
  }
  stream_ = stream;
  mode_ = mode;
  // binary_ later decides whether ReadLine strips a CR.
  binary_ = binary ? 1 : 0;
  return 0;
}

// Process streams stay open. mode_ falls back to kRead, so CanWrite refuses until the next Open.
void TFile::Close() {
  if (stream_ != nullptr && !IsStandardStream()) std::fclose(stream_);
  stream_ = nullptr;
  mode_ = kRead;
}

void TFile::Flush() {
  if (stream_ == nullptr) {
    VC_LOG(LOG_ERROR, 0, kFlushClosed);
    return;
  }
  if (std::fflush(stream_) != 0) VC_LOG(LOG_ERROR, AddErrno, kFlushFailed);
}

// ---- writing ----------------------------------------------------------------

bool TFile::CanWrite() const {
  // Both append and write modes accept writes; a closed object, or one opened for reading, is
  // refused with an entry.
  if (stream_ != nullptr && (mode_ == kAppend || mode_ == kWrite)) return true;
  VC_LOG(LOG_ERROR, 0, kNotOpenForWriting);
  return false;
}

// Example: "a\tb" is written as "a<0x9>b" followed by a newline. A failure stops the line, but the
// newline is still attempted, and any failure gives -1.
int TFile::WriteEscaped(const TString& line) {
  int result = 0;
  for (uint32_t i = 0; i < line.GetLength(); ++i) {
    const auto c = static_cast<unsigned char>(line.GetData()[i]);
    if (IsPrintable(c)) {
      if (std::fputc(c, stream_) == EOF) {
        VC_LOG(LOG_ERROR, 0, kPutcFailed, c);
        result = -1;
        break;
      }
    } else if (std::fprintf(stream_, kEscapeFormat, c) < 0) {
      VC_LOG(LOG_ERROR, AddErrno, kPrintFailed);
      result = -1;
      break;
    }
  }
  if (std::fputc('\n', stream_) == EOF) {
    VC_LOG(LOG_ERROR, 0, kPutcFailed, '\n');
    result = -1;
  }
  return result;
}

// Archiving may close the file and reopen a new one in the same mode, which is why stream_ is
// checked again afterwards.
int TFile::Append(const TString& line, bool escape) {
  if (!CanWrite()) return -1;
  if (ArchiveIfNecessary() != 0) {
    VC_LOG(LOG_ERROR, 0, kArchiveIfNecessaryFailed);
    return -1;
  }
  if (stream_ == nullptr) return -1;  // the reopen after archiving failed
  int result = 0;
  if (escape) {
    result = WriteEscaped(line);
  } else if (std::fprintf(stream_, "%s\n", line.GetData()) < 0) {
    VC_LOG(LOG_ERROR, AddErrno, kPrintFailed);
    result = -1;
  }
  // Objects on standard streams flush after each line, so the line reaches its destination before
  // Append returns.
  if (special_) std::fflush(stream_);
  return result;
}

// Writes the text as it is: no newline is added, nothing is escaped, and no size check for
// archiving is made.
int TFile::AppendText(const TString& text) {
  if (text.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kAppendTextName);
    return -1;
  }
  if (!CanWrite()) return -1;
  if (std::fputs(text.GetData(), stream_) == EOF) {
    VC_LOG(LOG_ERROR, AddErrno, kPutsFailed);
    return -1;
  }
  return 0;
}

int TFile::AppendByte(uint8_t byte) {
  if (!CanWrite()) return -1;
  if (std::fwrite(&byte, 1, 1, stream_) < 1) {
    VC_LOG(LOG_ERROR, AddErrno, kByteFailed, byte);
    return -1;
  }
  return 0;
}

// Example: "0aFF" writes the bytes 0x0A and 0xFF. The whole text is checked first, so an odd
// length or a non-hex character writes nothing; a failure later on can leave earlier bytes
// written.
int TFile::AppendBinary(const TString& hex_text) {
  if (hex_text.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kAppendBinaryName);
    return -1;
  }
  if (!IsHexadecimal(hex_text.GetData()) || hex_text.GetLength() % 2 != 0) {
    VC_LOG(LOG_ERROR, 0, kInvalidHex, hex_text.GetData());
    return -1;
  }
  for (uint32_t i = 0; i < hex_text.GetLength() / 2; ++i) {
    uint8_t byte = 0;
    if (GetByteValue(hex_text.GetData() + 2 * i, byte) != 0) {
      VC_LOG(LOG_ERROR, 0, kByteValueFailed, static_cast<int>(i));
      return -1;
    }
    if (AppendByte(byte) != 0) {
      VC_LOG(LOG_ERROR, 0, kAppendByteFailed, static_cast<int>(i));
      return -1;
    }
  }
  return 0;
}

// ---- reading ----------------------------------------------------------------

bool TFile::CanRead() const {
  // Only kRead accepts reads; append and write streams are refused.
  if (stream_ != nullptr && mode_ == kRead) return true;
  VC_LOG(LOG_ERROR, 0, kNotOpenForReading);
  return false;
}

// End of file without a stream error returns -1 silently; only a real error is logged.
int TFile::GetChar() {
  if (!CanRead()) return -1;
  const int c = std::fgetc(stream_);
  if (c == EOF) {
    if (std::ferror(stream_)) VC_LOG(LOG_ERROR, AddErrno, kGetcFailed, std::ferror(stream_));
    return -1;
  }
  return c;
}

// Gives 0 for a last line that has no newline, and -1 only when end of file comes before any
// character, so an empty line "\n" still gives 0 with an empty text.
int TFile::ReadLine(TString& line) {
  line = "";
  if (!CanRead()) return -1;
  bool read_any = false;
  for (;;) {
    const int c = GetChar();
    if (c < 0) return read_any ? 0 : -1;
    if (c == '\n') break;
    line.AppendChar(static_cast<char>(c));
    read_any = true;
  }
  // In text mode a line ending CR LF reads as if it ended LF alone.
  if (binary_ == 0 && line.GetLength() > 0 && line.GetLastChar() == '\r') line.RemoveLastChar();
  return 0;
}

// Example with marker "#": "  key=1 # note" gives "key=1". Lines left empty after cutting and
// trimming blanks and tabs are skipped; end of file gives -1 with an empty line.
int TFile::ReadDataLine(TString& line) {
  for (;;) {
    const int result = ReadLine(line);
    if (result != 0) {
      line = "";
      return result;
    }
    // An empty marker turns off comment cutting, and the line is only trimmed.
    if (comment_marker_.GetLength() > 0) {
      const std::string text = line.GetData();
      const std::size_t at = text.find(comment_marker_.GetData());
      if (at != std::string::npos) line = text.substr(0, at).c_str();
    }
    line.Trim(" \t", TString::TrimBoth);
    if (line.GetLength() > 0) return 0;
  }
}

// Reads one character at a time until out ends with the marker, which stays in out: marker "END"
// over "abEND..." gives "abEND" and leaves the rest unread. At end of file it gives -1 with out
// holding everything read so far.
int TFile::ReadUptoString(const TString& marker, TString& out) {
  out = "";
  if (marker.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kReadUptoName);
    return -1;
  }
  for (;;) {
    const int c = GetChar();
    if (c < 0) return -1;
    out.AppendChar(static_cast<char>(c));
    if (out.Ends(marker.GetData())) return 0;
  }
}

// One fread of at most kMaxBinaryRead bytes; fewer come back near end of file, and 0 stands for
// end, refusal or error alike.
int32_t TFile::ReadBinary(TByteString& out, int32_t max_bytes) {
  out = "";
  if (max_bytes <= 0) {
    VC_LOG_NULL_ARGS(kReadBinaryName);
    return 0;
  }
  if (!CanRead()) return 0;
  char buffer[kMaxBinaryRead];
  const std::size_t want = max_bytes < kMaxBinaryRead ? static_cast<std::size_t>(max_bytes)
                                                      : static_cast<std::size_t>(kMaxBinaryRead);
  const std::size_t got = std::fread(buffer, 1, want, stream_);
  out.Assign(buffer, static_cast<uint32_t>(got));
  return static_cast<int32_t>(got);
}

// Counts the lines from the start whatever the current position, then clears the end-of-file flag
// and seeks back so reading continues where it was. A failed ftell makes it resume at 0, and an
// unterminated last line still counts.
int32_t TFile::CountLines() {
  if (!CanRead()) return 0;
  const long position = std::ftell(stream_);
  std::rewind(stream_);
  int32_t count = 0;
  TString line;
  while (ReadLine(line) == 0) ++count;
  std::clearerr(stream_);
  std::fseek(stream_, position < 0 ? 0 : position, SEEK_SET);
  return count;
}

// Read mode only; ftell's -1 is logged and then passed on.
int64_t TFile::Tell() {
  if (!CanRead()) return -1;
  const long position = std::ftell(stream_);
  if (position < 0) VC_LOG(LOG_ERROR, AddErrno, kTellFailed);
  return position;
}

// A negative offset is refused before the mode check; offsets count from the start of the file.
int TFile::Seek(int64_t offset) {
  if (offset < 0) {
    VC_LOG(LOG_ERROR, 0, kInvalidPosition, static_cast<long long>(offset));
    return -1;
  }
  if (!CanRead()) return -1;
  if (std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kSeekFailed, static_cast<long long>(offset));
    return -1;
  }
  return 0;
}

// ---- the file on disk -------------------------------------------------------

bool TFile::Exists() const {
  // An empty path_ counts as missing without asking the file system.
  return path_.GetLength() > 0 && FileExists(path_);
}

int64_t TFile::Size() {
  struct stat st;
  // An open stream that is not special is measured through its descriptor; otherwise the path is.
  if (!StatusOf(stream_ != nullptr && !special_ ? stream_ : nullptr, created_, path_, st)) {
    return -1;
  }
  return st.st_size;
}

// Modification time in seconds, taken in the same way as Size.
int64_t TFile::Time() {
  struct stat st;
  if (!StatusOf(stream_ != nullptr && !special_ ? stream_ : nullptr, created_, path_, st)) {
    return -1;
  }
  return st.st_mtime;
}

// Closes, removes the file if it exists and reinitialises on the same folder and name, so a later
// Open can create the file again. A missing file is not an error.
int TFile::Delete() {
  Close();
  int result = 0;
  if (Exists() && ::unlink(path_.GetData()) != 0) {
    VC_LOG(LOG_ERROR, AddErrno, kUnlinkFailed, path_.GetData());
    result = -1;
  }
  ResetKeeping();
  return result;
}

int TFile::Rename(const TString& new_path) {
  if (new_path.GetLength() == 0) {
    VC_LOG_NULL_ARGS(kRenameName);
    return -1;
  }
  if (!Exists()) {
    VC_LOG(LOG_ERROR, 0, kSourceMissing, path_.GetData());
    return -1;
  }
  // target normalises new_path as Initialise does, and its path_ is the one the rename uses.
  TFile target(new_path);
  if (target.Exists()) {
    VC_LOG(LOG_ERROR, 0, kTargetExists, new_path.GetData());
    return -1;
  }
  // The system refuses an existing target itself, so a file that appears
  // after the test above is not replaced either.
  const platform::Status renamed =
      platform::RenameWithoutReplacing(path_.GetData(), target.path_.GetData());
  if (renamed.ok()) return 0;
  errno = renamed.code();
  if (errno == EEXIST) {
    VC_LOG(LOG_ERROR, 0, kTargetExists, new_path.GetData());
    return -1;
  }
  // EXDEV means the target lies on another file system. Only then is the file copied and the
  // original deleted, and that deletion also reinitialises this object on the old path.
  if (errno != EXDEV) {
    VC_LOG(LOG_ERROR, AddErrno, kRenameFailed, path_.GetData(), target.path_.GetData());
    return -1;
  }
  if (fcopy(path_, target.path_) != 0) {
    VC_LOG(LOG_ERROR, 0, kFcopyFailed, path_.GetData(), target.path_.GetData());
    return -1;
  }
  if (Delete() != 0) {
    VC_LOG(LOG_ERROR, 0, kDeleteOriginalFailed);
    return -1;
  }
  return 0;
}

// Without only_if_newer, an existing target is an error. With it, the copy happens only when the
// source's modification time is strictly later; equal times count as up to date and give 0.
int TFile::CopyFrom(const TFile& source, bool only_if_newer) {
  if (Exists()) {
    if (!only_if_newer) {
      VC_LOG(LOG_ERROR, 0, kTargetAlreadyExists);
      return -1;
    }
    // A fresh object for the source, because Time is not const; it has no stream, so its time
    // comes from stat.
    TFile source_file(source.path_);
    const int64_t target_time = Time();
    const int64_t source_time = source_file.Time();
    if (target_time < 0 || source_time < 0) {
      VC_LOG(LOG_ERROR, 0, kTimeFailed);
      return -1;
    }
    if (target_time >= source_time) return 0;
  }
  if (fcopy(source.path_, path_) != 0) {
    VC_LOG(LOG_ERROR, 0, kFcopyFailed, source.path_.GetData(), path_.GetData());
    return -1;
  }
  return 0;
}

// Closes first so that pending buffered writes reach the file before the archive function works on
// it. `failure` is a format taking the path and then the folder.
int TFile::ArchiveStep(int (*archive)(const TString&, const TString&, bool), const TString& folder,
                       bool numbered, const char* failure) {
  Close();
  if (archive(path_, folder, numbered) != 0) {
    VC_LOG(LOG_ERROR, 0, failure, path_.GetData(), folder.GetData());
    return -1;
  }
  return 0;
}

int TFile::ArchiveToDir(const TString& folder, bool numbered) {
  return ArchiveStep(&ArchiveFileToDirectory, folder, numbered, kArchiveToDirectoryFailed);
}

int TFile::ArchiveToSubdir(const TString& subfolder, bool numbered) {
  return ArchiveStep(&ArchiveFileToSubdir, subfolder, numbered, kArchiveToSubdirFailed);
}

int TFile::ArchiveToSiblingDir(const TString& folder, bool numbered) {
  return ArchiveStep(&ArchiveFileToSiblingDir, folder, numbered, kArchiveToSiblingFailed);
}

// Archives through the given member, then deletes whatever is left at the path, which also
// reinitialises the object. `failure` takes only the folder.
int TFile::MoveStep(int (TFile::*archive)(const TString&, bool), const TString& folder,
                    bool numbered, const char* failure) {
  if ((this->*archive)(folder, numbered) != 0) {
    VC_LOG(LOG_ERROR, 0, failure, folder.GetData());
    return -1;
  }
  if (Delete() != 0) {
    VC_LOG(LOG_ERROR, 0, kDeleteFailed);
    return -1;
  }
  return 0;
}

int TFile::MoveToDir(const TString& folder, bool numbered) {
  return MoveStep(&TFile::ArchiveToDir, folder, numbered, kArchiveToDirFailed);
}

int TFile::MoveToSubdir(const TString& subfolder, bool numbered) {
  return MoveStep(&TFile::ArchiveToSubdir, subfolder, numbered, kArchiveToSubdirStepFailed);
}

int TFile::MoveToSiblingDir(const TString& folder, bool numbered) {
  return MoveStep(&TFile::ArchiveToSiblingDir, folder, numbered, kArchiveToSiblingStepFailed);
}

// Example: with max_size_ at 1000, a file of 1000 bytes or more is archived before the next line
// is written. kNoLimit skips the size check altogether.
int TFile::ArchiveIfNecessary() {
  if (max_size_ == kNoLimit) return 0;
  const int64_t size = Size();
  if (size == -1) {
    VC_LOG(LOG_ERROR, 0, kSizeFailed);
    return -1;
  }
  if (static_cast<uint64_t>(size) >= static_cast<uint32_t>(max_size_)) {
    if (ArchiveAndReopen() != 0) {
      VC_LOG(LOG_ERROR, 0, kArchiveAndReopenFailed);
      return -1;
    }
  }
  return 0;
}

// Openness and mode_ are saved before Close, which resets mode_ to kRead. An unset archive folder
// becomes folder_ plus "old" (for example, "logs/" gives "logs/old") and is kept for later rounds.
int TFile::ArchiveAndReopen() {
  const bool was_open = stream_ != nullptr;
  const int32_t mode = mode_;
  Close();
  if (archive_folder_.GetLength() == 0) {
    archive_folder_ = folder_;
    AddTrailingSeparator(archive_folder_);
    archive_folder_ += kOldFolder;
  }
  // Passed as a local copy rather than the member, because Delete inside MoveToDir clears and
  // restores archive_folder_ while that call is still running.
  const TString archive_folder(archive_folder_);
  if (MoveToDir(archive_folder, false) != 0) {
    VC_LOG(LOG_ERROR, 0, kMoveToDirFailed, archive_folder.GetData());
    return -1;
  }
  // Reopens only if the file was open before, in the saved mode but always in text mode.
  if (was_open && Open(mode, false) != 0) {
    VC_LOG(LOG_ERROR, 0, kReopenFailed);
    return -1;
  }
  return 0;
}

// Reads the two hex characters at text as one byte: "0a" becomes "0A" and gives 10. ExplicitAntoi
// also gives 0 on failure, so a 0 is accepted only when the pair is literally "00"; that is why
// "1G" fails.
int GetByteValue(const char* text, uint8_t& byte) {
  byte = 0;
  // Both characters must be present; a text of one character is refused before anything past its
  // end is read.
  if (text == nullptr || text[0] == '\0' || text[1] == '\0') {
    VC_LOG_NULL_ARGS(kGetByteValueName);
    return -1;
  }
  char pair[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))),
                  static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))), '\0'};
  const int32_t value = ExplicitAntoi(pair, 2, 16);
  if (value == 0 && std::strcmp(pair, "00") != 0) {
    VC_LOG(LOG_ERROR, 0, kAtoiFailed, pair);
    return -1;
  }
  byte = static_cast<uint8_t>(value);
  return 0;
}

}  // namespace vanticrypt
