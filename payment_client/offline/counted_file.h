// The form that the offline transaction file and the confirmation file
// share: "H,<n>", the n records, "T,<n>", every line ended by CR LF (a line
// ended by LF alone is read too). The header's count is the one that is
// read; lines after the n records (the trailer, anything else) are not.
//
// A change of such a file is one locked rewrite: the file's advisory lock
// (bounded wait), the whole file read, the caller's change to its records,
// the new file published atomically, then the backup copy the same way under
// the same lock. Readers need no lock: a published file is always whole.
//
// A store may keep what is in its file rather than what the header says:
// Survey() reads the records present, those between the header and the
// first trailer line, whatever the header counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace qvclient::counted_file {

// The lines of a text; a last line without an end counts too.
std::vector<std::string> SplitLines(std::string_view text);
// The whole file of `records`, header and trailer counting them.
std::string FileText(const std::vector<std::string>& records);
// The number after the first comma of a header or trailer line; 0 when
// there is no comma or no number.
int32_t RecordCount(std::string_view line);

enum class ReadOutcome {
  kRead,
  kMissing,     // no such file
  kUnreadable,  // `status` says why
  kNoHeader,    // an empty file
  kShort,       // fewer lines than the header counts, or a negative count
};

struct Content {
  ReadOutcome outcome = ReadOutcome::kMissing;
  platform::Status status;
  std::vector<std::string> records;
};

Content Read(const std::string& path);

// How the lines of a file stand to its header.
enum class Damage {
  kNone,
  kCount,     // the header's count is not that of the records present
  kNoHeader,  // the first line is not a header: no records can be told
};

struct Survey {
  Damage damage = Damage::kNone;
  // How many records are present, and, when asked for, the records; none
  // for kNoHeader.
  size_t present = 0;
  std::vector<std::string> records;
};

// The records of a file's whole text (not empty): the lines after a header
// ("H...") up to the first trailer line ("T,"), or to the end.
Survey SurveyText(std::string_view text, bool with_records = true);

// Keeps `text` in `folder` as "<YYYYMMDD>_<HHMMSS>_<name>", dated by the
// clock's local time, or, when a file has that name, as
// "<YYYYMMDD>_<HHMMSS>_<k>_<name>" with the first free k from 2: a copy
// never replaces an earlier one. The copy's path, or why none was written.
platform::Result<std::string> KeepDatedCopy(const std::string& folder, std::string_view name,
                                            std::string_view text);
// True when `file_name` is a name KeepDatedCopy gives a copy of `name`.
bool IsDatedCopyOf(std::string_view file_name, std::string_view name);

// What a change decided: publish the records, leave the file as it is, or
// stop (the caller has noted why).
enum class Decision { kPublish, kKeep, kStop };

// The records as read (empty when the file is missing, `exists` false).
using Change = std::function<Decision(std::vector<std::string>& records, bool exists)>;

struct RewriteResult {
  enum class Failure {
    kNone,
    kLock,     // the lock was not had in time; `lock_path` names it
    kPrepare,  // the caller's preparation failed
    kRead,     // the file could not be read: `read` says how
    kStopped,  // the change stopped
    kPublish,  // the new file could not be published: `status`
  };
  Failure failure = Failure::kNone;
  ReadOutcome read = ReadOutcome::kRead;
  platform::Status status;
  std::string lock_path;
  bool published = false;
  // Not ok when the file was published but its backup copy was not; the
  // next change brings the copy up to date.
  platform::Status backup;
};

// For a store that keeps the records present (Survey) when its header
// miscounts them: runs under the lock before a damaged file is replaced,
// with what was found and the file's whole text; false stops the rewrite.
using Repair = std::function<bool(const Survey& found, const std::string& text)>;

// One locked rewrite of the file `path`, and of its copy `backup_path`
// unless that is empty. `prepare`, when given, runs under the lock before
// the file is read. A file that cannot be read whole reaches `change` only
// when it is missing. With `repair` the change gets the records present
// (Survey) instead of those the header counts.
RewriteResult Rewrite(const std::string& path, const std::string& backup_path,
                      platform::Millis lock_wait, const Change& change,
                      const std::function<bool()>& prepare = {}, const Repair& repair = {});

}  // namespace qvclient::counted_file
