/*
 * Writes the process's log entries. LogV takes a printf-style entry and drops it when its level is
 * outside the settings' mask. Otherwise BuildLine builds one line of date, thread, level, source,
 * message and errno parts, card-like digit runs are masked, and the line is written under lock_ to
 * a standard stream or appended to the TFile this class extends. OpenLog and CloseLog run only
 * with lock_ held. OpenLog checks the folder with RefuseLogFolder, then tries the configured name,
 * a unique variant of it and a temporary file, rewriting settings_ to whichever opened. While
 * refused_ is set, entries are discarded.
 */
#include "crypto_bridge/libcommon/tapplog.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "crypto_bridge/libcommon/fileutils.h"
#include "crypto_bridge/libcommon/timeutils.h"
#include "platform/card_mask.h"

namespace vanticrypt {

namespace {

// Texts of this class.
constexpr char kNullFilename[] = "<NULL FILENAME>";
constexpr char kNullFormat[] = "<NULL FORMAT STRING>";
constexpr char kDateFailed[] = "<GetDate() failed>";
constexpr char kThreadFormat[] = "[0x%04x] ";
constexpr char kLevelFormat[] = "[%s] ";
constexpr char kSourceFormat[] = "[%s:(%d)] ";
constexpr char kErrnoFormat[] = " (errno=%d - %s)";
constexpr char kSocketFormat[] = " [%s]";
constexpr char kSocketErrorFormat[] = "socket error='%s' (error number=%d)";
constexpr char kUnknownSocketError[] = "<UNKNOWN>";
constexpr char kUnknownLevel[] = "UNKNOWN";
constexpr char kUndefinedErrno[] = "Undefined";
constexpr char kAppendFailed[] = "TFile::Append(%s) failed.\n";
constexpr char kOpenFailed[] = "<FAILED OPENING LOGFILE>\n";
constexpr char kFolderRefused[] = "Log folder %s refused: %s; nothing is logged.\n";
constexpr char kFolderIsALink[] = "it is a symbolic link";
constexpr char kFolderOfAnotherUser[] = "it belongs to another user";
constexpr char kFolderWritableByOthers[] = "its group or other users may write to it";
constexpr char kArchiveAndReopenFailed[] = "ArchiveAndReopen() failed.";
constexpr char kSecurityPrefix[] = "[%d.%d.%d.%d] [%s:%s] ";
constexpr char kStackLine[] = "%d: %s";
// At least eight hex digits, zero-padded; a wider 64-bit address prints all of its digits.
constexpr char kAddressFormat[] = "0x%08llX ";
constexpr char kUnknownModule[] = "<unknown module>";
constexpr char kUnknownSymbol[] = "<unknown symbol>";
constexpr char kDisplacementFormat[] = " + 0x%04llx bytes";
constexpr char kFileLineFormat[] = " file: %s, line: %d.";
constexpr char kEscapeFormat[] = "<0x%x>";
constexpr char kMillisMark[] = "mmm";

// Longer date formats are cut to this many characters before the milliseconds are put in.
constexpr std::size_t kMaxDateFormat = 63;
// backtrace keeps the innermost frames, so a deeper stack loses its outermost callers.
constexpr int kMaxStackFrames = 512;
// Every frame line shares DumpStack's own source location, date and thread, so only the level and
// the frame text are kept.
constexpr uint32_t kStackFlags = NoDate | NoSource | NoThread;
constexpr mode_t kLogFileMode = 0640;

struct NamedLevel {
  uint32_t level;
  const char* name;
};
constexpr NamedLevel kLevels[] = {
    {LOG_ERROR, "ERROR"},       {LOG_WARNING, "WARNING"},   {LOG_INFO, "INFO"},
    {LOG_API, "API"},           {LOG_SECURITY, "SECURITY"}, {LOG_TRAFFIC, "TRAFFIC"},
    {LOG_REQUEST, "REQUEST"},   {LOG_RESULT, "RESULT"},     {LOG_SESSION, "SESSION"},
    {LOG_DATABASE, "DATABASE"}, {LOG_DEBUG, "DEBUG"},
};

struct NamedErrno {
  int error;
  const char* name;
};
// Only the values listed here get a name. ErrnoName gives Undefined for all others, socket errors
// included; GetSocketErrorText names those instead.
constexpr NamedErrno kErrnoNames[] = {
    {0, "No error"},
    {EPERM, "EPERM"},
    {ENOENT, "ENOENT"},
    {ESRCH, "ESRCH"},
    {EINTR, "EINTR"},
    {EIO, "EIO"},
    {ENXIO, "ENXIO"},
    {E2BIG, "E2BIG"},
    {ENOEXEC, "ENOEXEC"},
    {EBADF, "EBADF"},
    {ECHILD, "ECHILD"},
    {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"},
    {EFAULT, "EFAULT"},
    {EBUSY, "EBUSY"},
    {EEXIST, "EEXIST"},
    {EXDEV, "EXDEV"},
    {ENODEV, "ENODEV"},
    {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},
    {EINVAL, "EINVAL"},
    {ENFILE, "ENFILE"},
    {EMFILE, "EMFILE"},
    {ENOTTY, "ENOTTY"},
    {EFBIG, "EFBIG"},
    {ENOSPC, "ENOSPC"},
    {ESPIPE, "ESPIPE"},
    {EROFS, "EROFS"},
    {EMLINK, "EMLINK"},
    {EPIPE, "EPIPE"},
    {EDOM, "EDOM"},
    {ERANGE, "ERANGE"},
    {EDEADLK, "EDEADLK"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {ENOLCK, "ENOLCK"},
    {ENOSYS, "ENOSYS"},
    {ENOTEMPTY, "ENOTEMPTY"},
    {EILSEQ, "EILSEQ"},
};

// Space through tilde. With EscapeControl, tab, newline, DEL and every byte from 128 up are
// escaped by WriteToStream.
bool IsPrintable(unsigned char c) {
  return c >= 32 && c <= 126;
}

// Formats into a scratch string and appends it. args is consumed, so the caller must not read the
// same va_list again.
void AppendFormatted(TString& out, const char* format, va_list args) {
  TString text;
  text.VFormat(format, args);
  out += text;
}

// "0x<address> <module> <symbol>[ + 0x<n> bytes] file: , line: 0."
void DescribeAddress(void* address, TString& text) {
  // dladdr finds the loaded object and the nearest symbol, and placeholders stand in when either
  // is missing. The offset from the symbol's start is shown only when it is non-zero: an address
  // of 0x1010 in a symbol starting at 0x1000 adds " + 0x0010 bytes".
  text.Format(kAddressFormat,
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  Dl_info info{};
  const bool found = ::dladdr(address, &info) != 0;
  text += (found && info.dli_fname) ? info.dli_fname : kUnknownModule;
  text += ' ';
  if (found && info.dli_sname) {
    TString readable;
    UndecorateName(info.dli_sname, readable);
    text += readable;
    const auto displacement = static_cast<unsigned long long>(
        reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr));
    if (displacement != 0) {
      TString part;
      part.Format(kDisplacementFormat, displacement);
      text += part;
    }
  } else {
    text += kUnknownSymbol;
  }
  // Source file and line need debugging information that is not read here.
  TString tail;
  tail.Format(kFileLineFormat, "", 0);
  text += tail;
}

// Makes a missing log folder (0750), then says why the folder may not take
// the log, or nullptr when it may: the folder is not a link, is the user's
// own, and nobody else may write to it, so nobody else can swap or plant
// files in it. A folder that cannot be made or read is left to the open.
const char* RefuseLogFolder(const std::string& folder_text) {
  // Trailing separators are cut so that lstat looks at a link itself; lstat on "link/" would
  // resolve it to the target. The last character is never cut, so "/" stays.
  std::string folder = folder_text;
  while (folder.size() > 1 && folder.back() == PathSeparator()) folder.pop_back();
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    // Only a missing folder is made. Any other lstat failure, or a failed make, returns nullptr
    // and leaves the error to the later open.
    if (errno != ENOENT || ForceMkdir(folder.c_str()) != 0 || ::lstat(folder.c_str(), &st) != 0) {
      return nullptr;
    }
  }
  if (S_ISLNK(st.st_mode)) return kFolderIsALink;
  // A non-folder, such as a regular file in the path, is not refused here; the open then fails and
  // OpenLog falls back.
  if (!S_ISDIR(st.st_mode)) return nullptr;
  if (st.st_uid != ::geteuid()) return kFolderOfAnotherUser;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kFolderWritableByOthers;
  return nullptr;
}

// Each refused folder is reported once in the life of the process.
void ReportRefusedFolder(const std::string& folder, const char* reason) {
  // This set is shared by every TAppLog in the process, and the mutex serialises reports from
  // different threads. The key is the folder text as configured, so "logs" and "logs/" count as
  // two folders.
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (reported.insert(folder).second) std::fprintf(stderr, kFolderRefused, folder.c_str(), reason);
}

}  // namespace

// Exact match against kLevels. A level of 3, as the tests use, matches nothing and prints UNKNOWN.
const char* LevelName(uint32_t level) {
  for (const NamedLevel& l : kLevels) {
    if (l.level == level) return l.name;
  }
  return kUnknownLevel;
}

const char* ErrnoName(int error) {
  for (const NamedErrno& e : kErrnoNames) {
    if (e.error == error) return e.name;
  }
  return kUndefinedErrno;
}

void GetSocketErrorText(int error, TString& text) {
  // strerrorname_np gives the macro name, such as "ECONNREFUSED", or null for an unknown value.
  // Zero and negative values are never looked up and print "<UNKNOWN>".
  const char* name = error > 0 ? ::strerrorname_np(error) : nullptr;
  text.Format(kSocketErrorFormat, name ? name : kUnknownSocketError, error);
}

uint32_t CountNumerics(const char* text, uint32_t length) {
  // Null, empty or zero-length input is reported and counts 0. Counting stops at the first
  // non-digit, a NUL included, or at length: ("123ab", 5) gives 3 and ("12", 1) gives 1.
  if (text == nullptr || text[0] == '\0' || length == 0) {
    VC_LOG_NULL_ARGS("CountNumerics");
    return 0;
  }
  uint32_t count = 0;
  while (count < length && text[count] >= '0' && text[count] <= '9') ++count;
  return count;
}

void MaskCardNumbers(TString& line) {
  // The copy carries the explicit length, so bytes after an embedded NUL are seen too. The result
  // is copied back at the original length, and only when the platform call returns true.
  std::string text(line.GetData(), line.GetLength());
  if (platform::MaskCardNumbers(text)) line.Assign(text.data(), line.GetLength());
}

// ---- the log ----------------------------------------------------------------

TAppLog::TAppLog() : TAppLog(TLogSettings()) {}

// The open flags and the creation mode are set before OpenLog, so the very first open already uses
// them. lock_ is taken because OpenLog expects it held, as in every other caller.
TAppLog::TAppLog(const TLogSettings& settings) : settings_(settings) {
  // The log never follows a link planted where its file should be.
  SetExtraOpenFlags(O_NOFOLLOW);
  SetCreationMode(kLogFileMode);
  TCriticalSectionLock lock(lock_);
  OpenLog();
}

TAppLog::~TAppLog() {
  TCriticalSectionLock lock(lock_);
  CloseLog();
}

bool TAppLog::TryOpen(const std::string& folder, const std::string& name) {
  // Both steps must return 0. The settings' size limit is passed each time, so every fallback file
  // archives at the same size.
  return Initialise(folder.c_str(), name.c_str(), settings_.MaximumSize) == 0 &&
         Open(kAppend, false) == 0;
}

void TAppLog::OpenLog() {
  // The two reserved names select a standard stream. No folder check runs, no file is opened and
  // Folder is ignored.
  if (settings_.FileName == kStandardError || settings_.FileName == kStandardOutput) {
    to_file_ = false;
    out_stream_ = settings_.FileName == kStandardError ? stderr : stdout;
    return;
  }
  to_file_ = true;
  // Cleared on each file open, so a new, acceptable folder given through SetSettings lifts an
  // earlier refusal.
  refused_ = false;
  if (const char* reason = RefuseLogFolder(settings_.Folder)) {
    refused_ = true;
    ReportRefusedFolder(settings_.Folder, reason);
    return;
  }
  if (TryOpen(settings_.Folder, settings_.FileName)) return;

  // Second try: a name beside the first one that does not exist yet. For example, a link at the
  // configured name makes the O_NOFOLLOW open fail, and a variant of the name is used. Only the
  // name and extension are kept, so Folder stays as configured.
  TString path = (settings_.Folder + settings_.FileName).c_str();
  MakeUniqueIfExists(path);
  TString name;
  GetPartOfFilename(path, kPartName | kPartExtension, name);
  settings_.FileName = name.GetData();
  if (TryOpen(settings_.Folder, settings_.FileName)) return;

  // Last try: a temporary file. Its folder, given a trailing separator, and its name replace the
  // settings, so GetSettings reports where entries go.
  TString temporary;
  if (GetTempFilename(temporary) == 0) {
    TString folder;
    GetPartOfFilename(temporary, kPartDrive | kPartFolder, folder);
    GetPartOfFilename(temporary, kPartName | kPartExtension, name);
    settings_.Folder = folder.GetData();
    settings_.Folder += PathSeparator();
    settings_.FileName = name.GetData();
    if (TryOpen(settings_.Folder, settings_.FileName)) return;
  }
  // Reached when all three opens fail. to_file_ stays true and refused_ false, so later entries
  // still try Append and then a reopen.
  std::fputs(kOpenFailed, stderr);
}

void TAppLog::CloseLog() {
  // Standard streams are left open.
  if (!to_file_) return;
  Close();
  // An empty log does not outlive the process that made it.
  if (IsCreated() && Exists() && Size() == 0) Delete();
}

void TAppLog::SetSettings(const TLogSettings& settings) {
  // Close, replace and reopen happen under one lock, so no entry is written between the old file
  // and the new one.
  TCriticalSectionLock lock(lock_);
  CloseLog();
  settings_ = settings;
  OpenLog();
}

TLogSettings TAppLog::GetSettings() {
  // A copy that reflects any fallback name or temporary folder OpenLog chose.
  TCriticalSectionLock lock(lock_);
  return settings_;
}

int TAppLog::ArchiveAndReopen() {
  int result;
  {
    TCriticalSectionLock lock(lock_);
    result = TFile::ArchiveAndReopen();
  }
  if (result != 0) VC_LOG(LOG_ERROR, 0, kArchiveAndReopenFailed);
  return result;
}

void TAppLog::BuildLine(TString& out, const char* source_file, int32_t line, uint32_t level,
                        uint32_t flags, int error, const std::string& date_format,
                        const char* format, va_list args) const {
  // Parts come in a fixed order, each one skipped by its flag: date, thread, level, source,
  // message, errno, socket. For example, NoDate|NoThread at LOG_INFO gives "[INFO] [aesfns:(123)]
  // m".
  out = "";
  if (!(flags & NoDate)) {
    TTime now;
    GetNow(now);
    std::string pattern = date_format.substr(0, kMaxDateFormat);
    // Only the first "mmm" is replaced. 123 ms gives "123" and 7 ms gives "007"; the modulo keeps
    // it to three digits, which fits the buffer.
    const std::size_t mark = pattern.find(kMillisMark);
    if (mark != std::string::npos) {
      char millis[8];
      std::snprintf(millis, sizeof millis, "%03u", now.milliseconds % 1000);
      pattern.replace(mark, 3, millis);
    }
    std::string date;
    // A failed GetDate leaves a placeholder, and the entry is still written.
    out += GetDate(static_cast<time_t>(now.seconds), pattern.c_str(), date) == 0 ? date.c_str()
                                                                                 : kDateFailed;
    out += ' ';
  }
  TString part;
  if (!(flags & NoThread)) {
    part.Format(kThreadFormat, CurrentThreadId());
    out += part;
  }
  if (!(flags & NoLevel)) {
    part.Format(kLevelFormat, LevelName(level));
    out += part;
  }
  if (!(flags & NoSource)) {
    part.Format(kSourceFormat, (source_file && *source_file) ? source_file : kNullFilename, line);
    out += part;
  }
  // A null or empty format prints a placeholder, and args are not read.
  if (format && *format) {
    AppendFormatted(out, format, args);
  } else {
    out += kNullFormat;
  }
  // Both errno parts use the value LogV captured on entry, not the current errno, which the
  // formatting above may have changed.
  if (flags & AddErrno) {
    part.Format(kErrnoFormat, error, ErrnoName(error));
    out += part;
  }
  if (flags & AddSocketError) {
    TString socket_text;
    GetSocketErrorText(error, socket_text);
    part.Format(kSocketFormat, socket_text.GetData());
    out += part;
  }
}

// With escape, bytes are written one at a time: printable ones as they are, the rest as unpadded
// lower-case hex, so a tab becomes <0x9>. Without escape, %s stops at the first NUL. Every line is
// flushed.
void TAppLog::WriteToStream(const TString& line, bool escape) {
  if (escape) {
    for (uint32_t i = 0; i < line.GetLength(); ++i) {
      const auto c = static_cast<unsigned char>(line.GetData()[i]);
      if (IsPrintable(c)) {
        std::fputc(c, out_stream_);
      } else {
        std::fprintf(out_stream_, kEscapeFormat, c);
      }
    }
    std::fputc('\n', out_stream_);
  } else {
    std::fprintf(out_stream_, "%s\n", line.GetData());
  }
  std::fflush(out_stream_);
}

void TAppLog::LogV(const char* source_file, int32_t line, uint32_t level, uint32_t flags,
                   const char* format, va_list args) {
  // errno is read before anything here can change it, and it is restored at the end so the
  // caller's errno is as it was.
  const int error = errno;
  // Reports that the log's own file operations make while it writes.
  if (lock_.IsHeldByCurrentThread()) return;
  // The settings are copied under the lock and the line is built without it. Settings flags are
  // added to the caller's flags, never taken away.
  uint32_t level_mask;
  std::string date_format;
  {
    TCriticalSectionLock lock(lock_);
    level_mask = settings_.LevelMask;
    flags |= settings_.Flags;
    date_format = settings_.DateFormat;
  }
  // Levels are tested as bits. With a mask of LOG_ERROR|LOG_SECURITY, a LOG_INFO entry returns
  // here without being built.
  if ((level & level_mask) == 0) return;

  TString text;
  BuildLine(text, source_file, line, level, flags, error, date_format, format, args);
  if (!(flags & NoMask)) MaskCardNumbers(text);
  const bool escape = (flags & EscapeControl) != 0;

  TCriticalSectionLock lock(lock_);
  if (refused_) {
    // The entry goes nowhere rather than into a folder that is not safe.
  } else if (!to_file_) {
    WriteToStream(text, escape);
  } else {
    // A failed Append closes and reopens the log, which may choose a new name or a temporary file,
    // or refuse the folder. It then retries once; a second failure prints the entry on stderr.
    if (Append(text, escape) != 0) {
      Close();
      OpenLog();
      if (!refused_ && Append(text, escape) != 0) {
        std::fprintf(stderr, kAppendFailed, text.GetData());
      }
    }
    Flush();
  }
  errno = error;
}

void TAppLog::LogSecurity(const char* source_file, int32_t line, const TSecurityPeer& peer,
                          const char* format, ...) {
  TString text;
  text.Format(kSecurityPrefix, static_cast<int>((peer.address >> 24) & 0xFF),
              static_cast<int>((peer.address >> 16) & 0xFF),
              static_cast<int>((peer.address >> 8) & 0xFF), static_cast<int>(peer.address & 0xFF),
              peer.second.c_str(), peer.first.c_str());
  va_list args;
  va_start(args, format);
  AppendFormatted(text, format, args);
  va_end(args);
  // The finished text goes through "%s", so any % in it is printed rather than read as a format.
  // The LevelMask still applies in LogV.
  Log(source_file, line, LOG_SECURITY, 0, "%s", text.GetData());
}

void TAppLog::DumpStack() {
  void* frames[kMaxStackFrames];
  // Each captured frame becomes its own LOG_ERROR entry, numbered from 0, so the level mask
  // decides whether the dump appears.
  const int count = ::backtrace(frames, kMaxStackFrames);
  for (int i = 0; i < count; ++i) {
    TString description;
    DescribeAddress(frames[i], description);
    Log(__FILE__, __LINE__, LOG_ERROR, kStackFlags, kStackLine, i, description.GetData());
  }
}

}  // namespace vanticrypt
