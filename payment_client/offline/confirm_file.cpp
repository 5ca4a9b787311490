/*
 * Keeps the confirm file, which holds a header line, CSV records and a trailer line starting with
 * 'T'. Each record carries a switch index, merchant, client and confirm packet, and the header's
 * second field counts the records. TQVConfirmFile checks its folders, then validates the file
 * under the writers' lock and repairs it through TQVVerifyConfirmFile when the check fails. Reads
 * go through counted_file::Read. Each change goes through counted_file::Rewrite with a callback
 * that edits the record list and decides whether to publish. GetRecordIdsBasedOnQuorvaneIndex
 * remembers the lines it listed, which lets DeleteRecordsByRecordIndex find them again after other
 * writers have moved them.
 */
#include "payment_client/offline/confirm_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/counted_file.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace qvclient {

namespace {

constexpr std::string_view kFileClass = "TQVConfirmFile";
constexpr std::string_view kIntegrityClass = "TQvConfirmFile";
constexpr std::string_view kVerifyClass = "TQVVerifyConfirmFile";
constexpr std::string_view kFixClass = "TQVverifyCONfirmFile";
// The minimum number of fields a record must have. BuildConfirmRecord writes exactly this many.
constexpr int16_t kRecordFields = 4;

// Writes to the process log when one is set, and does nothing otherwise.
void Log(const std::string& text, bool error) {
  if (const auto& log = QVClient::State().oLog) log->Logit(text, error);
}

void LogCode(int32_t code, const std::string& text) {
  if (const auto& log = QVClient::State().oLog) log->LogErrorCodeAndMsg(code, text);
}

using counted_file::Decision;
using counted_file::FileText;
using counted_file::SplitLines;

// The field count is discarded. Success means only that the CSV parser returned 0.
bool Split(std::string_view line, std::vector<std::string>& fields) {
  int16_t count = 0;
  return common::CSVRecord().BreakOutFields(fields, count, line) == 0;
}

// An empty line, or one made only of spaces, gives an empty view.
std::string_view TrimLeadingSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A record line the integrity check accepts: after leading spaces a digit
// (the switch index), at least four fields, and a fourth that is not blank.
bool IsSoundRecordLine(std::string_view record) {
  const auto line = TrimLeadingSpaces(record);
  if (line.empty() || line[0] < '0' || line[0] > '9') return false;
  std::vector<std::string> f;
  return Split(line, f) && f.size() >= kRecordFields && !common::TrimSpaces(f[3]).empty();
}

// The name the repair's dated copies end in.
std::string_view CopyName() {
  return TQVVerifyConfirmFile::kBackupSuffix.substr(1);
}

// The files whose temporaries are this store's: the file and its dated
// copies.
bool IsOurs(std::string_view name) {
  // Used as the filter that decides which left-over temporaries in the store's folder are removed.
  return name == TQVConfirmFile::kFileName || counted_file::IsDatedCopyOf(name, CopyName());
}

}  // namespace

// ---- TQVConfirmFile ---------------------------------------------------------

int32_t TQVConfirmFile::Fail(int32_t code, std::string text) {
  // Always returns 1, so a caller can write return Fail(...).
  error_code_ = code;
  error_message_ = std::move(text);
  return 1;
}

std::string TQVConfirmFile::FilePath() const {
  // Before a location is set the path is empty, and DoesTransactionFileExist then reports false.
  if (strFileLocation.empty()) return {};
  return platform::ResolvePath(platform::JoinPath(strFileLocation, kFileName));
}

// Both locations are rewritten in place as resolved folders with a trailing separator. The backup
// location is checked only when backup is on. The empty checks come before the folder checks, so
// an empty backup location is reported even when the main folder is also missing.
int32_t TQVConfirmFile::ValidateParameters(std::string& strLocation, std::string& strBackupLocation,
                                           bool bBackupConfirmFile) {
  return common::Guard(
      kFileClass, "ValidateParameters", error_code_, error_message_, 1, [&]() -> int32_t {
        if (strLocation.empty()) return Fail(kEmptyLocationError, std::string(kEmptyLocationText));
        strLocation = platform::AddTrailingSeparator(platform::ResolvePath(strLocation));
        if (bBackupConfirmFile) {
          if (strBackupLocation.empty())
            return Fail(kEmptyBackupLocationError, std::string(kEmptyBackupLocationText));
          strBackupLocation =
              platform::AddTrailingSeparator(platform::ResolvePath(strBackupLocation));
        }
        if (!IsFolder(strLocation))
          return Fail(kMissingLocationError, std::string(kMissingLocationText));
        if (bBackupConfirmFile && !IsFolder(strBackupLocation))
          return Fail(kMissingBackupLocationError, std::string(kMissingBackupLocationText));
        return 0;
      });
}

int32_t TQVConfirmFile::InitTransactionFile(const std::string& strConfirmFileLocation,
                                            const std::string& strBackupConfirmFileLocation,
                                            bool bBackupConfirmFile) {
  return common::Guard(
      kFileClass, "InitTransactionFile", error_code_, error_message_, 1, [&]() -> int32_t {
        // The method validates copies, so a failed validation leaves the stored locations as they
        // were.
        std::string location = strConfirmFileLocation;
        std::string backup = strBackupConfirmFileLocation;
        if (ValidateParameters(location, backup, bBackupConfirmFile) != 0) return 1;
        strFileLocation = location;
        // With backup off the backup location is cleared, so Change passes no backup path.
        strBackupFileLocation = bBackupConfirmFile ? backup : std::string();
        bBackupFile = bBackupConfirmFile;

        // Check and repair under the writers' lock, so that a
        // second process finds the file repaired.
        const std::string lock_path = platform::LockPathFor(FilePath());
        platform::FileLock lock;
        if (!lock.Lock(lock_path, platform::Millis(kLockTimeoutMs)).ok())
          return Fail(kOpenError, std::string(kLockText) + lock_path);
        // A link, FIFO, socket, device or folder at the path is neither read
        // nor repaired.
        if (const platform::Status path_ok = platform::CheckStorePath(FilePath()); !path_ok.ok())
          return Fail(kOpenError, std::string(kOpenText) + " " + path_ok.context());
        // Temporaries are removed before the integrity check, so they never count as part of the
        // store. The backup folder's temporaries are removed without the name filter.
        platform::RemoveLeftOverTemporaries(platform::DirName(FilePath()), IsOurs);
        if (bBackupFile)
          platform::RemoveLeftOverTemporaries(
              platform::ResolvePath(platform::JoinPath(strBackupFileLocation, kFileName)));
        // When the check passes, nothing is repaired. When it fails, the repair's outcome is only
        // logged, and initialisation still returns 0.
        if (ValidateFileIntegrity() == 0) return 0;

        Log(std::string(kRepairingText), true);
        TQVVerifyConfirmFile verify;
        const int32_t result = verify.VerifyFile(strFileLocation, std::string(kFileName));
        Log(std::string(kBackedUpText) + verify.strBackupFile(), false);
        bool error = false;
        const std::string line = verify.ResultLine(result, error);
        Log(line, error);
        return 0;
      });
}

// Any kind of entry at the path counts, not only a regular file.
bool TQVConfirmFile::DoesTransactionFileExist() {
  if (strFileLocation.empty()) return false;
  struct stat st;
  return ::stat(FilePath().c_str(), &st) == 0;
}

// The guard works on local copies of the code and message. A check that simply returns 1 therefore
// leaves the object's error untouched.
int32_t TQVConfirmFile::ValidateFileIntegrity() {
  int32_t code = 0;
  std::string message;
  const int32_t result =
      common::Guard(kIntegrityClass, "ValidateFileIntegrity", code, message, 1, [&]() -> int32_t {
        std::string text;
        const auto r = platform::ReadWholeFile(FilePath(), text);
        // A missing file counts as sound, and any other read failure does not.
        if (!r.ok()) return r.code() == ENOENT ? 0 : 1;
        const auto lines = SplitLines(text);
        // A sound file needs at least a header and a trailer.
        if (lines.size() <= 1) return 1;
        std::vector<std::string> f;
        if (!Split(lines[0], f) || f.size() < 2) return 1;
        const int64_t n = common::MervascoString::SafeCLng(f[1]);
        // The line count must equal the count plus two. For example, a header count of 3 needs
        // exactly 5 lines. A negative count never matches, because at least two lines are present
        // here.
        if (static_cast<int64_t>(lines.size()) != n + 2) return 1;
        for (int64_t i = 1; i <= n; ++i)
          if (!IsSoundRecordLine(lines[i])) return 1;
        const auto trailer = TrimLeadingSpaces(lines[n + 1]);
        return !trailer.empty() && trailer[0] == 'T' ? 0 : 1;
      });
  // The object's error is set only when the guard filled in a code.
  if (code != 0) Fail(code, message);
  return result;
}

int32_t TQVConfirmFile::BuildConfirmRecord(int32_t lQuorvaneIndex, const std::string& strMerchantID,
                                           const std::string& strClientID,
                                           const std::string& strConfirmPacket,
                                           std::string& strRecord) {
  return common::Guard(
      kFileClass, "BuildConfirmRecord", error_code_, error_message_, 1, [&]() -> int32_t {
        // The fields are written in the order that BreakOutConfirmRecord reads them back.
        std::vector<std::string> f = {std::to_string(lQuorvaneIndex), strMerchantID, strClientID,
                                      strConfirmPacket};
        common::CSVRecord csv;
        if (csv.BuildPacket(f, kRecordFields, strRecord) != 0)
          throw common::RuntimeFailure(csv.strErrorMessage());
        return 0;
      });
}

// Fields after the fourth are ignored. Each caller points oTxInfo at a local transaction before
// calling.
int32_t TQVConfirmFile::BreakOutConfirmRecord(const std::string& strRecord, Fields& fields,
                                              TQvConfirmPacket& oPacket) {
  return common::Guard(kFileClass, "BreakOutConfirmRecord", error_code_, error_message_, 1,
                       [&]() -> int32_t {
                         std::vector<std::string> f;
                         if (!Split(strRecord, f) || f.size() < kRecordFields)
                           return Fail(kTooFewFieldsError, std::string(kTooFewFieldsText));
                         fields.lQuorvaneIndex = common::MervascoString::SafeCLng(f[0]);
                         fields.strMerchantID = f[1];
                         fields.strClientID = f[2];
                         fields.strConfirmPacket = f[3];
                         if (oPacket.BreakOutRequestPacket(fields.strConfirmPacket) != 0)
                           return Fail(oPacket.lErrorCode(), oPacket.strErrorMessage());
                         return 0;
                       });
}

// The number is the record's position in the file, counting from 1, and goes into the log line.
void TQVConfirmFile::LogRecordFailure(int32_t number) {
  LogCode(error_code_,
          std::string(kRecordNumberText) + std::to_string(number) + ". " + error_message_);
}

// The merchant is compared with the record's field. The client and the reference are compared with
// the decoded packet, not with the record's client field. A record that cannot be decoded is
// logged and treated as not matching.
bool TQVConfirmFile::BelongsTo(const std::string& record, int32_t number,
                               const std::string& merchant, const std::string& client,
                               int32_t reference, Fields* out) {
  Fields fields;
  QVClientTransInfo tx;
  TQvConfirmPacket packet;
  packet.oTxInfo = &tx;
  if (BreakOutConfirmRecord(record, fields, packet) != 0) {
    LogRecordFailure(number);
    return false;
  }
  const bool belongs = fields.strMerchantID == merchant && packet.strClientID == client &&
                       packet.lTransRefNo == reference;
  if (belongs && out) *out = std::move(fields);
  return belongs;
}

// Record operations and index operations report through separate code sets, so a failure shows
// which kind of call made it.
const TQVConfirmFile::Codes TQVConfirmFile::kRecordCodes = {
    kOpenError, kOpenText,     kHeaderError, kHeaderText,  kReadError,
    kReadText,  kPublishError, kPublishText, kBackupError, kBackupText};
const TQVConfirmFile::Codes TQVConfirmFile::kIndexCodes = {
    kIndexOpenError, kIndexOpenText,     kIndexHeaderError, kIndexHeaderText,  kIndexReadError,
    kIndexReadText,  kIndexPublishError, kIndexPublishText, kIndexBackupError, kIndexBackupText};

// Maps a read outcome to the code set's failure. A short file falls out of the switch and is
// reported with the read code and the path.
int32_t TQVConfirmFile::ReadFailure(counted_file::ReadOutcome outcome,
                                    const platform::Status& status, const std::string& path,
                                    const Codes& codes) {
  switch (outcome) {
    case counted_file::ReadOutcome::kRead:
      return 0;
    case counted_file::ReadOutcome::kMissing:
      return MissingFile(path, codes.open, codes.open_text);
    case counted_file::ReadOutcome::kUnreadable:
      if (platform::IsNotRegularFile(status))
        return Fail(codes.open, std::string(codes.open_text) + " " + status.context());
      return Fail(codes.open,
                  std::string(codes.open_text) + " " + path + std::strerror(status.code()));
    case counted_file::ReadOutcome::kNoHeader:
      return Fail(codes.header, std::string(codes.header_text));
    case counted_file::ReadOutcome::kShort:
      break;
  }
  return Fail(codes.read, std::string(codes.read_text) + " " + path);
}

// The path is returned even when the read fails, so callers can put it in their messages.
int32_t TQVConfirmFile::ReadRecords(std::vector<std::string>& records, std::string& path) {
  path = FilePath();
  counted_file::Content content = counted_file::Read(path);
  if (ReadFailure(content.outcome, content.status, path, kRecordCodes) != 0) return 1;
  records = std::move(content.records);
  return 0;
}

// Rewrite takes the lock, reads the records, runs the callback and publishes. It also mirrors the
// file to the backup path when one is given.
int32_t TQVConfirmFile::Change(const Codes& codes, const counted_file::Change& change) {
  const std::string path = FilePath();
  const std::string backup =
      bBackupFile ? platform::ResolvePath(platform::JoinPath(strBackupFileLocation, kFileName))
                  : std::string();
  const counted_file::RewriteResult result =
      counted_file::Rewrite(path, backup, platform::Millis(kLockTimeoutMs), change);
  using Failure = counted_file::RewriteResult::Failure;
  switch (result.failure) {
    case Failure::kNone:
      break;
    case Failure::kLock:
      return Fail(codes.open, std::string(kLockText) + result.lock_path);
    case Failure::kRead:
      return ReadFailure(result.read, result.status, path, codes);
    // These failures leave the error as it stands. The stopping callbacks in this file set it
    // through MissingFile before returning kStop.
    case Failure::kPrepare:
    case Failure::kStopped:
      return 1;
    case Failure::kPublish:
      return Fail(codes.publish, std::string(codes.publish_text) + " " + result.status.ToString());
  }
  // The change is made: a failed backup is reported in the log only, and
  // the next change brings the backup up to date.
  if (!result.backup.ok())
    LogCode(codes.backup, std::string(codes.backup_text) + " " + result.backup.ToString());
  return 0;
}

int32_t TQVConfirmFile::AddTransaction(int32_t lQuorvaneIndex, const std::string& strMerchantID,
                                       const std::string& strClientID,
                                       const std::string& strConfirmPacket) {
  return common::Guard(kFileClass, "AddTransaction", error_code_, error_message_, 1,
                       [&]() -> int32_t {
                         std::string record;
                         if (BuildConfirmRecord(lQuorvaneIndex, strMerchantID, strClientID,
                                                strConfirmPacket, record) != 0)
                           return 1;
                         // Adding ignores whether the file existed, while the deletes stop on a
                         // missing file.
                         return Change(kRecordCodes, [&](std::vector<std::string>& records, bool) {
                           records.push_back(record);
                           return Decision::kPublish;
                         });
                       });
}

int32_t TQVConfirmFile::DeleteRecord(const std::string& strMerchantID,
                                     const std::string& strTxOwner, int32_t lTransRefNo) {
  return common::Guard(
      kFileClass, "DeleteRecord", error_code_, error_message_, 1, [&]() -> int32_t {
        // Every matching record is removed, not just the first. A record that cannot be decoded is
        // logged and kept.
        return Change(kRecordCodes, [&](std::vector<std::string>& records, bool exists) {
          if (!exists) {
            MissingFile(FilePath(), kOpenError, kOpenText);
            return Decision::kStop;
          }
          std::vector<std::string> kept;
          for (size_t i = 0; i < records.size(); ++i) {
            if (!BelongsTo(records[i], static_cast<int32_t>(i + 1), strMerchantID, strTxOwner,
                           lTransRefNo, nullptr))
              kept.push_back(std::move(records[i]));
          }
          records = std::move(kept);
          return Decision::kPublish;
        });
      });
}

int32_t TQVConfirmFile::MissingFile(const std::string& path, int32_t code, std::string_view text) {
  return Fail(code, std::string(text) + " " + path + std::strerror(ENOENT));
}

int32_t TQVConfirmFile::DeleteRecordsByRecordIndex(const std::vector<int32_t>& lRecordIds,
                                                   int32_t lNoRecordsToDelete) {
  return common::Guard(
      kFileClass, "DeleteRecordsByRecordIndex", error_code_, error_message_, 1, [&]() -> int32_t {
        // Only the first count entries of the list are used, and a negative count means none. For
        // example, ids {3,5,0} with a count of 2 use 3 and 5. With a count of -1 the file is not
        // touched and the result is 0.
        const size_t wanted =
            std::min(lRecordIds.size(), static_cast<size_t>(std::max(lNoRecordsToDelete, 0)));
        if (wanted == 0) return 0;
        return Change(kIndexCodes, [&](std::vector<std::string>& records, bool exists) {
          if (!exists) {
            MissingFile(FilePath(), kIndexOpenError, kIndexOpenText);
            return Decision::kStop;
          }
          RemoveListed(lRecordIds, wanted, records);
          return Decision::kPublish;
        });
      });
}

// Records are first marked and only then dropped. This way each number names a position as read in
// this rewrite, and earlier removals do not shift it.
void TQVConfirmFile::RemoveListed(const std::vector<int32_t>& lRecordIds, size_t wanted,
                                  std::vector<std::string>& records) const {
  std::vector<bool> removed(records.size(), false);
  for (size_t k = 0; k < wanted; ++k) {
    const int32_t number = lRecordIds[k];
    const bool in_range = number >= 1 && static_cast<size_t>(number) <= records.size();
    const auto listed = listed_.find(number);
    if (listed == listed_.end()) {
      // A number this object did not list stands for itself.
      if (in_range) removed[number - 1] = true;
      continue;
    }
    // The line read at that number: still there, moved, or gone.
    if (in_range && !removed[number - 1] && records[number - 1] == listed->second) {
      removed[number - 1] = true;
      continue;
    }
    for (size_t i = 0; i < records.size(); ++i) {
      if (!removed[i] && records[i] == listed->second) {
        removed[i] = true;
        break;
      }
    }
  }
  std::vector<std::string> kept;
  for (size_t i = 0; i < records.size(); ++i)
    if (!removed[i]) kept.push_back(std::move(records[i]));
  records = std::move(kept);
}

// Returns 2 with the first matching record, 0 when none matches, and 1 when the file cannot be
// read.
int32_t TQVConfirmFile::GetRecord(int32_t& lQuorvaneIndex, const std::string& strMerchantID,
                                  const std::string& strTxOwner, int32_t lTransRefNo,
                                  std::string& strConfirmPacket) {
  return common::Guard(kFileClass, "GetRecord", error_code_, error_message_, 1, [&]() -> int32_t {
    std::vector<std::string> records;
    std::string path;
    if (ReadRecords(records, path) != 0) return 1;
    for (size_t i = 0; i < records.size(); ++i) {
      Fields fields;
      if (BelongsTo(records[i], static_cast<int32_t>(i + 1), strMerchantID, strTxOwner, lTransRefNo,
                    &fields)) {
        lQuorvaneIndex = fields.lQuorvaneIndex;
        strConfirmPacket = fields.strConfirmPacket;
        return 2;
      }
    }
    return 0;
  });
}

int32_t TQVConfirmFile::GetRecordByRecordIndex(int32_t& lQuorvaneIndex, std::string& strMerchantID,
                                               std::string& strClientID,
                                               std::string& strConfirmPacket,
                                               int32_t lRecordIndex) {
  return common::Guard(
      kFileClass, "GetRecordByRecordIndex", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> records;
        std::string path;
        if (ReadRecords(records, path) != 0) return 1;
        // An index outside 1 to the record count is reported as a read failure of the file.
        if (lRecordIndex < 1 || static_cast<size_t>(lRecordIndex) > records.size())
          return Fail(kReadError, std::string(kReadText) + " " + path);
        Fields fields;
        QVClientTransInfo tx;
        TQvConfirmPacket packet;
        packet.oTxInfo = &tx;
        if (BreakOutConfirmRecord(records[lRecordIndex - 1], fields, packet) != 0) {
          LogRecordFailure(lRecordIndex);
          return 1;
        }
        lQuorvaneIndex = fields.lQuorvaneIndex;
        strMerchantID = fields.strMerchantID;
        strClientID = fields.strClientID;
        strConfirmPacket = fields.strConfirmPacket;
        return 0;
      });
}

int32_t TQVConfirmFile::GetRecordIdsBasedOnQuorvaneIndex(int32_t lQuorvaneIndex,
                                                         std::vector<int32_t>& lRecordIds,
                                                         int32_t& lNoRecords) {
  return common::Guard(kFileClass, "GetRecordIdsBasedOnQuorvaneIndex", error_code_, error_message_,
                       1, [&]() -> int32_t {
                         std::vector<std::string> records;
                         std::string path;
                         if (ReadRecords(records, path) != 0) return 1;
                         std::vector<int32_t> ids;
                         std::map<int32_t, std::string> listed;
                         for (size_t i = 0; i < records.size(); ++i) {
                           const int32_t number = static_cast<int32_t>(i + 1);
                           Fields fields;
                           QVClientTransInfo tx;
                           TQvConfirmPacket packet;
                           packet.oTxInfo = &tx;
                           if (BreakOutConfirmRecord(records[i], fields, packet) != 0) {
                             LogRecordFailure(number);
                             continue;
                           }
                           // Records of other switch indexes, and records whose packet has the
                           // pending confirm type, are not listed.
                           if (fields.lQuorvaneIndex != lQuorvaneIndex ||
                               packet.lConfirmType == TQvConfirmPacket::kPendingConfirmType)
                             continue;
                           ids.push_back(number);
                           listed.emplace(number, records[i]);
                         }
                         lNoRecords = static_cast<int32_t>(ids.size());
                         // When nothing matches, the count is 0 and the list holds a single 0. No
                         // record has the number 0, so RemoveListed ignores it.
                         if (ids.empty()) ids.push_back(0);
                         lRecordIds = std::move(ids);
                         // The listed lines are replaced only on a successful read, so a failed
                         // call keeps the earlier map.
                         listed_ = std::move(listed);
                         return 0;
                       });
}

// ---- TQVVerifyConfirmFile ---------------------------------------------------

int32_t TQVVerifyConfirmFile::VerifyFile(const std::string& strLocation,
                                         const std::string& strFile) {
  // Only the message is kept on the object, and the guard's code goes to a local. named is the
  // location as given and is used in the message, while path is normalised and resolved for the
  // read.
  int32_t code = 0;
  return common::Guard(kVerifyClass, "VerifyFile", code, error_message_, kFailed, [&]() -> int32_t {
    const std::string named = platform::AddTrailingSeparator(strLocation) + strFile;
    const std::string path =
        platform::ResolvePath(platform::JoinPath(platform::NormalisePath(strLocation), strFile));
    std::string text;
    if (const auto r = platform::ReadWholeFile(path, text); !r.ok()) {
      if (r.code() == ENOENT) return kNotFound;
      error_message_ = std::string(kOpenFailedText) + named + "]";
      return kFailed;
    }
    // A file with no lines is replaced by an empty store, and the write's outcome is not checked.
    if (SplitLines(text).empty()) {
      CreateEmptyFile(path);
      return kEmptyFileCreated;
    }
    // The repair publishes nothing unless it succeeds, so
    // on failure the file is still the one copied away.
    return FixConfirmFile(path, text);
  });
}

int32_t TQVVerifyConfirmFile::FixConfirmFile(const std::string& strPath,
                                             const std::string& strContent) {
  int32_t code = 0;
  return common::Guard(
      kFixClass, "FixConfirmFile", code, error_message_, kRepairFailed, [&]() -> int32_t {
        // Clears the state of any earlier run, so one verifier can repair more than once.
        lRecordCount = 0;
        udtRecords.clear();
        backup_file_.clear();
        // The damaged file is kept before anything replaces it, under a name
        // of its own: an earlier copy is never overwritten.
        const platform::Result<std::string> copy =
            counted_file::KeepDatedCopy(platform::DirName(strPath), CopyName(), strContent);
        if (!copy.ok()) {
          error_message_ = copy.status().ToString();
          return kRepairFailed;
        }
        backup_file_ = *copy;
        for (const std::string& line : SplitLines(strContent)) {
          // Header and trailer lines are dropped, and FileText writes new ones for the records
          // kept.
          if (!line.empty() && (line[0] == 'H' || line[0] == 'T')) continue;
          AddRecordToList(line);
        }
        std::vector<std::string> records;
        records.reserve(udtRecords.size());
        for (const ConfirmRecordPair& pair : udtRecords) {
          // A transaction with both kinds of record keeps the confirmed line under the pending
          // line's first character. For example, pending "3,..." and confirmed "1,..." give "3,"
          // followed by the rest of the confirmed line.
          if (!pair.strConfirmedRecord.empty() && !pair.strPendingRecord.empty()) {
            std::string line = pair.strConfirmedRecord;
            line[0] = pair.strPendingRecord[0];
            // Only sound lines are filed; a merge that would not be one (a
            // record led by spaces) keeps the confirmed record as it is.
            if (!IsSoundRecordLine(line)) line = pair.strConfirmedRecord;
            records.push_back(std::move(line));
          } else if (!pair.strConfirmedRecord.empty()) {
            records.push_back(pair.strConfirmedRecord);
          } else {
            records.push_back(pair.strPendingRecord);
          }
        }
        // The records are written in the order each transaction first appeared, and the file is
        // replaced atomically.
        if (const auto r = platform::WriteFileAtomically(strPath, FileText(records)); !r.ok()) {
          error_message_ = r.ToString();
          return kRepairFailed;
        }
        return kRepaired;
      });
}

void TQVVerifyConfirmFile::AddRecordToList(const std::string& strRecord) {
  try {
    // A line the integrity check would reject is left out, so the repaired
    // file passes it.
    std::vector<std::string> f;
    if (!IsSoundRecordLine(strRecord) || !Split(strRecord, f)) return;
    QVClientTransInfo tx;
    TQvConfirmPacket packet;
    packet.oTxInfo = &tx;
    int32_t reference = 0;
    int32_t type = 0;
    std::string client;
    // When the packet cannot be decoded, the reference stays 0, the type 0 and the client empty.
    // Such lines are paired with each other by merchant alone, and they are filed as confirmed.
    if (packet.BreakOutRequestPacket(f[3]) == 0) {
      reference = packet.lTransRefNo;
      type = packet.lConfirmType;
      client = packet.strClientID;
    }
    // When a transaction's pending or confirmed line appears again, it replaces the earlier one,
    // so the last line of each kind is kept.
    const bool pending = type == TQvConfirmPacket::kPendingConfirmType;
    auto pair = std::find_if(udtRecords.begin(), udtRecords.end(), [&](const auto& p) {
      return p.lTransRefNo == reference && p.strMerchantID == f[1] && p.strClientID == client;
    });
    if (pair == udtRecords.end()) {
      ConfirmRecordPair added;
      added.lTransRefNo = reference;
      added.strMerchantID = f[1];
      added.strClientID = client;
      udtRecords.push_back(std::move(added));
      pair = udtRecords.end() - 1;
      // lRecordCount counts transactions, not lines.
      ++lRecordCount;
    }
    (pending ? pair->strPendingRecord : pair->strConfirmedRecord) = strRecord;
  } catch (...) {
    // A line that cannot be filed is left out of the repaired file.
  }
}

void TQVVerifyConfirmFile::CreateEmptyFile(const std::string& strPath) {
  platform::WriteFileAtomically(strPath, FileText({}));
}

// Every result other than the three successes is an error line that ends with the kept message.
std::string TQVVerifyConfirmFile::ResultLine(int32_t lResult, bool& bError) const {
  bError = false;
  switch (lResult) {
    case kNotFound:
      return std::string(kNotFoundLine);
    case kEmptyFileCreated:
      return std::string(kEmptyLine);
    case kRepaired:
      return std::string(kRepairedLine);
    default:
      bError = true;
      return std::string(kRepairFailedLine) + error_message_ + "]";
  }
}

}  // namespace qvclient
