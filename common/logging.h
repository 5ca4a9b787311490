// Logging: one timestamped line per call, appended to a text log.
//
// Each line is appended with a single write to a descriptor opened for
// appending, which stays open from line to line: before each line one
// lstat tells whether the log's path still names that file, and the log is
// opened again when it does not, so another program may read, move or
// delete the log at any time (as log rotators do) and several writers'
// lines never interleave. Control characters are written by name, card
// numbers can be masked, and a log grown past its limit is moved into the
// subfolder "old" under a dated name. A log file made here is 0640 and its
// folders 0750, whatever the umask, and an existing log that allows more is
// tightened to 0640: a log may hold business data. Anything at the log's
// path that is not a regular file is refused; its lines are lost, the
// reason is kept (LastError) and told once on standard error.
//
// The lines of one Logging object may come from several threads: they are
// written one at a time. Its settings are set before logging starts.
//
// One class serves every deliverable; the variant chooses how card numbers
// are masked and whether code 22 is written by name.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/status.h"

namespace common {

// Card-number masking of texts bound for a log. A card number is a number of
// 13 or more digits (the bytes '0' to '9'), unbroken or in groups joined by
// single blanks or hyphens (platform/card_mask.h).

// The first keep_first and last keep_last characters of text with one '*' for
// each character between; all '*' when the text is no longer than the two.
std::string ObscureString(std::string_view text, int16_t keep_first, int16_t keep_last);
// n '*' characters; empty for n below 1.
std::string RepeatStar(int16_t n);
// The payment client's rule: every such number keeps its first six and last
// four digits, each digit between becomes '*'. The text comes back unchanged
// if masking fails.
std::string ObscureNumericStrings(std::string_view text);
// The other deliverables' rule: every digit of such a number but the last
// four becomes '*'. The text comes back unchanged if masking fails.
std::string ObscureAllButLastFour(std::string_view text);

enum class CardMask { kFirstSixLastFour, kLastFourOnly };

struct LogVariant {
  CardMask mask = CardMask::kFirstSixLastFour;
  bool name_syn = false;  // code 22 written as "<SYN>" instead of "<ASCII 22>"
};
// The payment client's log.
inline constexpr LogVariant kPaymentClientLog{};
// The add-in, the configurator and the file copier.
inline constexpr LogVariant kDeliverableLog{CardMask::kLastFourOnly, false};
// The download client.
inline constexpr LogVariant kDownloadClientLog{CardMask::kLastFourOnly, true};

class Logging {
 public:
  static constexpr int32_t kMinLogFileSize = 1048576;

  explicit Logging(LogVariant variant = kPaymentClientLog) : variant_(variant) {}
  Logging(const Logging&) = delete;
  Logging& operator=(const Logging&) = delete;

  // Folder of the log; a separator is appended (and kept) when the target is
  // built from it.
  std::string strLogPath;
  std::string strLogFile;
  // When not empty, the full path written instead of strLogPath + strLogFile.
  std::string strLogFileDirAndName;
  bool bLoggingEnabled = false;
  bool bObscureNumericStrings = false;
  bool bArchiveLogFile = false;
  // A log larger than this is archived; values below 1 MiB are raised to it.
  int32_t lMaxLogFileSize = kMinLogFileSize;

  // Writes one line with control characters rendered. Never fails outward: a
  // line that cannot be written is lost.
  void Logit(const std::string& strBuf);
  // As Logit, with the text unchanged.
  void Logit2(const std::string& strBuf);
  // As Logit, with numbers never masked whatever bObscureNumericStrings says:
  // the choice is this line's alone, so other threads' lines keep theirs.
  void LogitUnmasked(const std::string& strBuf);
  // Characters 32 to 126 as they are, the named control characters as
  // "<NAME>", every other byte as "<ASCII n>".
  std::string ProcessLogMsg(std::string_view strMessage) const;

  // Why the last line was lost; ok after a line that was written.
  platform::Status LastError() const;

 private:
  void Write(std::string_view text, bool render, bool mask);
  void AppendPrefix(std::string& line);
  void Append(const std::string& target, std::string_view line);
  // Whether the archive check's file is the target the line goes to.
  bool ArchivesTarget(const std::string& target) const;
  void ArchiveIfTooLarge();
  // Moves the log into the old folder; true when it was moved.
  bool MoveToArchive(const std::string& folder);
  void Lost(const platform::Status& why);

  LogVariant variant_;
  mutable std::mutex mutex_;  // one line at a time; guards what follows
  // The date prefix of the second last written.
  std::time_t prefix_time_ = -1;
  std::string prefix_;
  // The last target and the path it resolved to.
  std::string resolved_for_;
  std::string resolved_;
  platform::AppendingFile file_;
  platform::Status last_error_;
  std::string reported_;  // the last reason told on standard error
};

}  // namespace common
