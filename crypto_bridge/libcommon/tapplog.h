// TAppLog: the crypto bridge's one application log. Every module reports
// through the log channel (log_sink.h); the process-wide TAppLog is that
// channel while the library is loaded. Each entry is one line with the date
// and time, thread, level and source location, digit runs that look like
// card numbers masked, appended to the log file (or written to a standard
// stream) and flushed at once. The file is archived into its subfolder "old"
// whenever it reaches its size limit. An empty log file is deleted when the
// log closes.
//
// The log's folder must be the user's own: a folder that is a symbolic link,
// belongs to another user, or that its group or other users may write to is
// refused (reported once on standard error), and the log then writes
// nothing. A missing folder is made 0750 and a new log file 0640, whatever
// the umask.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/tcriticalsection.h"
#include "crypto_bridge/libcommon/textutils.h"
#include "crypto_bridge/libcommon/tfile.h"

namespace vanticrypt {

// The far end of a security entry.
struct TSecurityPeer {
  std::string first;
  std::string second;
  uint32_t address = 0;  // IPv4, first octet in the top byte
};

class TAppLog : public TFile, public LogSink {
 public:
  // File names that select a standard stream instead of a file.
  static constexpr char kStandardError[] = "Standard Error";
  static constexpr char kStandardOutput[] = "Standard Output";

  TAppLog();
  explicit TAppLog(const TLogSettings& settings);
  ~TAppLog() override;
  TAppLog(const TAppLog&) = delete;
  TAppLog& operator=(const TAppLog&) = delete;

  void LogV(const char* source_file, int32_t line, uint32_t level, uint32_t flags,
            const char* format, va_list args) override;
  void LogSecurity(const char* source_file, int32_t line, const TSecurityPeer& peer,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));
  // Writes the calling thread's stack, one frame a line.
  void DumpStack() override;

  void SetSettings(const TLogSettings& settings);
  TLogSettings GetSettings();
  int ArchiveAndReopen();

 private:
  void OpenLog();
  bool TryOpen(const std::string& folder, const std::string& name);
  void CloseLog();
  // `error` is the errno in force when the entry was made.
  void BuildLine(TString& out, const char* source_file, int32_t line, uint32_t level,
                 uint32_t flags, int error, const std::string& date_format, const char* format,
                 va_list args) const;
  void WriteToStream(const TString& line, bool escape);

  TCriticalSection lock_;
  TLogSettings settings_;
  bool to_file_ = true;
  bool refused_ = false;  // the folder was refused: entries go nowhere
  FILE* out_stream_ = nullptr;
};

// The name printed for a level ("UNKNOWN" for any other value).
const char* LevelName(uint32_t level);
// The symbolic name of an errno value for " (errno=%d - %s)".
const char* ErrnoName(int error);
// "socket error='%s' (error number=%d)" for a socket errno value.
void GetSocketErrorText(int error, TString& text);
// Overwrites every digit but the last four of each number of 13 or more
// digits, unbroken or in groups joined by single blanks or hyphens, with "*".
void MaskCardNumbers(TString& line);
// How many decimal digits start `text`, looking at most `length` characters.
uint32_t CountNumerics(const char* text, uint32_t length);

}  // namespace vanticrypt
