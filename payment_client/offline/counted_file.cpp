/*
 * Reads, checks and rewrites the counted record files described in the header. SplitLines and
 * RecordCount feed Read, which trusts the header's count. SurveyText instead walks to the first
 * trailer line and reports how that count stands to the records present. Rewrite ties these
 * together under the file's lock: prepare, a path check, one of the two readings, the caller's
 * Change, an optional Repair of a damaged file, then FileText published atomically and the backup
 * copy. KeepDatedCopy and IsDatedCopyOf write and recognise timestamped copies under one shared
 * name pattern.
 */
#include "payment_client/offline/counted_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "common/mervasco_string.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace qvclient::counted_file {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// SurveyText compares only the first character of kHeaderStart, while a trailer line must start
// with the full "T,".
constexpr std::string_view kHeaderStart = "H,";
constexpr std::string_view kTrailerStart = "T,";
// Far more copies than one second can see.
constexpr int kMostCopiesAtOnce = 10000;

// "YYYYMMDD_HHMMSS" of the clock's local time.
std::string Stamp() {
  // The time comes from platform::GetClock() rather than straight from the system, so the stamp
  // follows that clock.
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  ::localtime_r(&now, &local);
  // 32 bytes hold the 15 characters of the stamp and its terminator, with room to spare.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return stamp;
}

bool AllDigits(std::string_view text) {
  // An empty text is not all digits, so a counter that is just "_" is rejected.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // A text ending in a newline yields no empty last line: once the last '\n' is consumed the text
  // is empty and the loop ends. "a\n\nb" gives "a", "", "b", and an empty text gives no lines.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only one CR right before the LF is stripped, so CR LF and LF endings give the same lines; a
    // CR elsewhere stays in the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string FileText(const std::vector<std::string>& records) {
  // Header and trailer carry the same count: two records give "H,2", the two lines, then "T,2".
  const std::string count = std::to_string(records.size());
  std::string text;
  text.append(kHeaderStart).append(count).append(kLineEnd);
  for (const std::string& r : records) text.append(r).append(kLineEnd);
  text.append(kTrailerStart).append(count).append(kLineEnd);
  return text;
}

int32_t RecordCount(std::string_view line) {
  const auto comma = line.find(',');
  // A line with no comma, such as a bare "H", counts 0, so Read takes the file as having no
  // records.
  if (comma == std::string_view::npos) return 0;
  return common::MervascoString::SafeCLng(line.substr(comma + 1));
}

Content Read(const std::string& path) {
  Content content;
  std::string text;
  content.status = platform::ReadWholeFile(path, text);
  if (!content.status.ok()) {
    // ENOENT is kept apart so that Rewrite can still hand a missing file to the change, while any
    // other read error stops it.
    content.outcome =
        content.status.code() == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
    return content;
  }
  std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) {
    content.outcome = ReadOutcome::kNoHeader;
    return content;
  }
  // The first line is taken as the header without checking its "H," start; only its count is used.
  const int32_t n = RecordCount(lines[0]);
  // n records must fit after the header: "H,3" needs at least four lines, so a file of three lines
  // is kShort. Lines after the n records, trailer included, are never looked at.
  if (n < 0 || static_cast<size_t>(n) >= lines.size()) {
    content.outcome = ReadOutcome::kShort;
    return content;
  }
  content.records.assign(std::make_move_iterator(lines.begin() + 1),
                         std::make_move_iterator(lines.begin() + 1 + n));
  content.outcome = ReadOutcome::kRead;
  return content;
}

Survey SurveyText(std::string_view text, bool with_records) {
  Survey survey;
  // The next line of `text`, without its end, as SplitLines() reads it.
  const auto next_line = [&text](std::string_view& line) {
    if (text.empty()) return false;
    const auto end = text.find('\n');
    line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // With no '\n' left the whole rest is consumed, so the next call reports the end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return true;
  };
  std::string_view header;
  // Any first line starting with 'H' counts as a header; an empty text or empty first line is
  // kNoHeader with no records.
  if (!next_line(header) || header.empty() || header[0] != kHeaderStart[0]) {
    survey.damage = Damage::kNoHeader;
    return survey;
  }
  // A missing trailer just ends the loop at the end of the text, and empty lines count as records.
  for (std::string_view line; next_line(line) && !line.starts_with(kTrailerStart);) {
    ++survey.present;
    if (with_records) survey.records.emplace_back(line);
  }
  const int32_t counted = RecordCount(header);
  // Example: "H,2", then three lines, then "T,2" gives present 3 and counted 2, so kCount; all
  // three records are still returned.
  if (counted < 0 || static_cast<size_t>(counted) != survey.present) survey.damage = Damage::kCount;
  return survey;
}

platform::Result<std::string> KeepDatedCopy(const std::string& folder, std::string_view name,
                                            std::string_view text) {
  // The stamp is taken once, so every candidate name in this call shares the same second.
  const std::string stamp = Stamp();
  // "<stamp>_<name>", else "<stamp>_<k>_<name>" from k = 2.
  const auto copy = [&](int k) {
    std::string copy = stamp + "_";
    if (k > 1) copy.append(std::to_string(k)).append("_");
    return platform::JoinPath(folder, copy.append(name));
  };
  // Names taken already are passed over before anything is written.
  int first = 1;
  struct stat st;
  while (first < kMostCopiesAtOnce && ::lstat(copy(first).c_str(), &st) == 0) ++first;
  platform::AtomicFileWriter writer;
  // The text goes into the writer first and is visible under a name only once published.
  platform::Status written = writer.Open(copy(first));
  if (written.ok()) written = writer.Append(text);
  std::string path;
  if (written.ok())
    written = writer.PublishUnderFreeName(
        path, [&](int k) { return copy(first + k); }, kMostCopiesAtOnce - first);
  // EEXIST from the writer is reported as having no name left, naming the file being copied.
  if (written.code() == EEXIST)
    return platform::Status::PosixError("no name left for a copy of " + std::string(name), EEXIST);
  if (!written.ok()) return written;
  return path;
}

bool IsDatedCopyOf(std::string_view file_name, std::string_view name) {
  // "YYYYMMDD_HHMMSS_" then, maybe, "<k>_", then the name.
  constexpr size_t kStampSize = 16;
  // The length check keeps every substr below in range.
  if (file_name.size() < kStampSize + name.size() || !file_name.ends_with(name)) return false;
  const std::string_view stamp = file_name.substr(0, kStampSize);
  if (!AllDigits(stamp.substr(0, 8)) || stamp[8] != '_' || !AllDigits(stamp.substr(9, 6)) ||
      stamp[15] != '_')
    return false;
  // The part between stamp and name: empty for the first copy, "<k>_" otherwise, such as "2_" for
  // the second.
  std::string_view counter =
      file_name.substr(kStampSize, file_name.size() - kStampSize - name.size());
  if (counter.empty()) return true;
  return counter.back() == '_' && AllDigits(counter.substr(0, counter.size() - 1));
}

RewriteResult Rewrite(const std::string& path, const std::string& backup_path,
                      platform::Millis lock_wait, const Change& change,
                      const std::function<bool()>& prepare, const Repair& repair) {
  using Failure = RewriteResult::Failure;
  RewriteResult result;
  platform::FileLock lock;
  // The lock path is recorded before locking so that a kLock failure can name it.
  result.lock_path = platform::LockPathFor(path);
  if (!lock.Lock(result.lock_path, lock_wait).ok()) {
    result.failure = Failure::kLock;
    return result;
  }
  // prepare runs after the lock is held but before the path check and the read, so the read sees
  // whatever it did.
  if (prepare && !prepare()) {
    result.failure = Failure::kPrepare;
    return result;
  }
  // Nothing is read through a link or from a FIFO, socket, device or
  // folder at the path: none of them may be replaced.
  if (platform::Status path_ok = platform::CheckStorePath(path); !path_ok.ok()) {
    result.failure = Failure::kRead;
    result.read = ReadOutcome::kUnreadable;
    result.status = std::move(path_ok);
    return result;
  }
  Content content;
  std::string old_text;
  Survey found;
  // With repair the text is read raw: an empty file is kNoHeader, and any other text is kRead even
  // when SurveyText finds damage. A damaged file thus reaches the change with the records present.
  if (repair) {
    content.status = platform::ReadWholeFile(path, old_text);
    content.outcome =
        !content.status.ok()
            ? (content.status.code() == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kUnreadable)
            : (old_text.empty() ? ReadOutcome::kNoHeader : ReadOutcome::kRead);
    if (content.outcome == ReadOutcome::kRead) {
      found = SurveyText(old_text);
      content.records = std::move(found.records);
    }
  } else {
    // On this path found keeps Damage::kNone, which keeps the absent repair from being called
    // below.
    content = Read(path);
  }
  result.read = content.outcome;
  // Only a readable or missing file reaches the change; a missing one gives an empty record list
  // and exists false.
  if (content.outcome != ReadOutcome::kRead && content.outcome != ReadOutcome::kMissing) {
    result.failure = Failure::kRead;
    result.status = content.status;
    return result;
  }
  // The change may edit records in place; what it leaves is what gets published.
  switch (change(content.records, content.outcome == ReadOutcome::kRead)) {
    case Decision::kStop:
      result.failure = Failure::kStopped;
      return result;
    case Decision::kKeep:
      // kKeep leaves failure at kNone and published false: nothing is written.
      return result;
    case Decision::kPublish:
      break;
  }
  // A damaged file is replaced only after the change chose to publish and repair agreed. found is
  // damaged only on the repair path, so repair is never called when not given.
  if (found.damage != Damage::kNone && !repair(found, old_text)) {
    result.failure = Failure::kStopped;
    return result;
  }
  const std::string text = FileText(content.records);
  // The main file is written before the backup; when this write fails, the backup is left as it
  // was.
  result.status = platform::WriteFileAtomically(path, text);
  if (!result.status.ok()) {
    result.failure = Failure::kPublish;
    return result;
  }
  result.published = true;
  // A backup failure shows only in backup: failure stays kNone and published stays true.
  if (!backup_path.empty()) result.backup = platform::WriteFileAtomically(backup_path, text);
  return result;
}

}  // namespace qvclient::counted_file
