/*
 * Keeps the till's offline transaction file, one header line followed by one line per record, with
 * records optionally stored as prefixed AES-CBC text. Every change goes through Change_, which
 * validates the folders and hands a callback to counted_file::Rewrite; that callback edits the
 * record lines under the file's lock and returns kPublish, kKeep or kStop. Reading is separate and
 * needs no lock while it runs: OpenTransactionFile takes one whole snapshot of the file,
 * GetNextRecord walks it line by line, and CloseTransactionFile drops it. Public methods return 0
 * or 1 and leave the reason in lErrorCode_ and strErrorMessage_, which are set through SetError or
 * by common::Guard when the body throws.
 */
#include "payment_client/offline/transaction_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/encryption.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/counted_file.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace qvclient {

namespace {

using counted_file::Decision;

// The class name under which common::Guard reports a failure of any method here.
constexpr char kClass[] = "TQVTransactionFile";
// How long a rewrite, or the removal of a dead writer's leftovers, waits for the file's lock
// before giving up.
constexpr platform::Millis kLockWait{10000};

constexpr char kKeyFileName[] = "OfflineTransKey.ini";
constexpr char kKeySection[] = "OFFLINE TRANSACTION FILE";
// The key and IV used when no configuration folder is set or the key file is absent;
// LoadOfflineTransKey marks this case with built_in set to true.
constexpr char kBuiltInKey[] = "3B7E1F04A9C25D86E0F3172B4C9D6A85F1E27C3094BA6D58E2C7130F9A4B6D21";
constexpr char kBuiltInIv[] = "7D2A91C4E05B38F6A1D4C7092E5B8F30";

// Used both to check the key file's values and to tell an unprefixed encrypted line from plain
// text; the empty string is rejected, so "" is never taken as hex.
bool IsHex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// stat follows symbolic links, so a link that points to a directory counts as a folder here.
bool FolderExists(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files whose temporaries are this store's: the file and its dated
// copies.
bool IsOurs(std::string_view name) {
  // Only this store's file and its dated copies are matched, so clearing temporaries never touches
  // other files' temporaries in a shared folder.
  return name == TQVTransactionFile::kFileName ||
         counted_file::IsDatedCopyOf(name, TQVTransactionFile::kFileName);
}

// The file error of a read that failed: the refusal of a path that is not
// a regular file names the path; any other is the system's text.
std::string FileError(const platform::Status& status) {
  // A path that is not a regular file is reported by its context, which names the path; for any
  // other failure, errno's text describes the failure better than the path.
  return platform::IsNotRegularFile(status) ? status.context() : std::strerror(status.code());
}

// Writes nothing when the process has no log.
void LogError(const std::string& line) {
  if (const auto& log = QVClient::State().oLog) log->Logit(line, true);
}

}  // namespace

// Fails only when a key file exists but cannot be used; a missing file or an empty folder falls
// back to the built-in key, and reason is then left untouched.
bool LoadOfflineTransKey(const std::string& config_folder, OfflineTransKey& key,
                         std::string& reason) {
  if (config_folder.empty()) {
    key = OfflineTransKey{kBuiltInKey, kBuiltInIv, true};
    return true;
  }
  const std::string path = platform::ResolvePath(
      platform::JoinPath(platform::NormalisePath(config_folder), kKeyFileName));
  struct stat st {};
  // lstat does not follow links, so a key file that is a symbolic link fails the regular-file test
  // below.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      reason = path + ": " + std::strerror(errno);
      return false;
    }
    key = OfflineTransKey{kBuiltInKey, kBuiltInIv, true};
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = path + " is not a regular file";
    return false;
  }
  // The file must belong to the effective user, and the 077 mask rejects any group or other
  // permission bit, so a mode of 0640 fails while 0600 passes.
  if (st.st_uid != ::geteuid()) {
    reason = path + " is not owned by this user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    reason = path + " may be read or written by others than its owner";
    return false;
  }
  platform::IniSnapshot ini = platform::IniSnapshot::Read(path);
  auto k = ini.Find(kKeySection, "Key");
  auto iv = ini.Find(kKeySection, "IV");
  // 64 hex characters make 32 bytes of key and 32 make 16 bytes of IV; whether the letters are
  // upper or lower case does not matter.
  if (!k || k->size() != 64 || !IsHex(*k)) {
    reason = path + ": Key must be 64 hexadecimal characters";
    return false;
  }
  if (!iv || iv->size() != 32 || !IsHex(*iv)) {
    reason = path + ": IV must be 32 hexadecimal characters";
    return false;
  }
  key = OfflineTransKey{std::string(*k), std::string(*iv), false};
  return true;
}

// Checks the key once at start so that a broken key file shows in the log before any transaction
// needs it. The warning is written only when the built-in key would actually encrypt records.
void LogOfflineTransKeyAtStart(const QVClientParms& oParms, common::TQVClientLog& oLog) {
  OfflineTransKey key;
  std::string reason;
  if (!LoadOfflineTransKey(oParms.strConfigFileLocation, key, reason)) {
    oLog.Logit(reason, true);
    return;
  }
  if (key.built_in && oParms.bOfflineModeEnabled && oParms.bOfflineEncryptTransFile) {
    oLog.Logit(std::string(kBuiltInKeyWarning));
  }
}

// Only the snapshot in memory is released; no file handle stays open between calls.
TQVTransactionFile::~TQVTransactionFile() {
  CloseTransactionFile();
}

void TQVTransactionFile::SetError(int32_t code, std::string message) {
  lErrorCode_ = code;
  strErrorMessage_ = std::move(message);
}

int32_t TQVTransactionFile::GetRecordCount(std::string_view strLine) {
  return counted_file::RecordCount(strLine);
}

// Both folders are in-out: each is resolved and given a trailing separator, so callers can append
// kFileName directly. The empty checks run before the existence checks, and the backup folder is
// looked at only when bBackupFile is set.
int32_t TQVTransactionFile::ValidateParameters(std::string& strFileLocation, bool bBackupFile,
                                               std::string& strBackupFileLocation) {
  return common::Guard(
      kClass, "ValidateParameters", lErrorCode_, strErrorMessage_, int32_t{1}, [&]() -> int32_t {
        if (strFileLocation.empty()) {
          SetError(kEmptyLocation, std::string(kEmptyLocationText));
          return 1;
        }
        strFileLocation = platform::AddTrailingSeparator(platform::ResolvePath(strFileLocation));
        if (bBackupFile) {
          if (strBackupFileLocation.empty()) {
            SetError(kEmptyBackupLocation, std::string(kEmptyBackupLocationText));
            return 1;
          }
          strBackupFileLocation =
              platform::AddTrailingSeparator(platform::ResolvePath(strBackupFileLocation));
        }
        if (!FolderExists(strFileLocation)) {
          SetError(kNoLocation, std::string(kNoLocationText));
          return 1;
        }
        if (bBackupFile && !FolderExists(strBackupFileLocation)) {
          SetError(kNoBackupLocation, std::string(kNoBackupLocationText));
          return 1;
        }
        return 0;
      });
}

// Removes a temporary file of the old fixed name; the caller holds the lock.
bool TQVTransactionFile::DeleteLeftOverTemp(const std::string& folder) {
  const std::string temp = folder + std::string(kTempFileName);
  // A temporary file that is already gone counts as removed, so running this twice, or on a clean
  // folder, succeeds.
  if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return true;
  SetError(kDeleteTemp, std::string(kDeleteTempText) + " " + temp + ": " + std::strerror(errno));
  return false;
}

// Returns false only when the dated copy of a header-less file cannot be written. A file with a
// miscounted header is not copied; its log line waits in repaired_line until the rewrite is
// published.
bool TQVTransactionFile::Repair(const std::string& path, const counted_file::Survey& found,
                                const std::string& text, std::string& repaired_line) {
  if (found.damage == counted_file::Damage::kNoHeader) {
    // Nothing in it can be told a record: the whole file is kept first.
    const platform::Result<std::string> copy =
        counted_file::KeepDatedCopy(platform::DirName(path), kFileName, text);
    if (!copy.ok()) {
      SetError(kWriteFailed, std::string(kWriteFailedText) + " " + copy.status().ToString());
      return false;
    }
    LogError(platform::FormatText(kCopyKeptLine, path, *copy));
    return true;
  }
  repaired_line = platform::FormatText(kHeaderRepairedLine, path, found.present);
  return true;
}

// All edits share this path: validate the folders, then let Rewrite lock the file, read it, repair
// it if needed, clear leftovers, apply change and publish the result. The caller's folder strings
// are copied, so ValidateParameters does not change them.
int32_t TQVTransactionFile::Change_(const char* method, const std::string& strFileLocation,
                                    bool bBackupFile, const std::string& strBackupFileLocation,
                                    const Change& change) {
  return common::Guard(kClass, method, lErrorCode_, strErrorMessage_, int32_t{1}, [&]() -> int32_t {
    std::string folder = strFileLocation;
    std::string backup_folder = strBackupFileLocation;
    if (ValidateParameters(folder, bBackupFile, backup_folder) != 0) return 1;
    const std::string path = folder + std::string(kFileName);
    const std::string backup_path =
        bBackupFile ? backup_folder + std::string(kFileName) : std::string();

    using Failure = counted_file::RewriteResult::Failure;
    // The line of a header repaired, written once the file is published.
    std::string repaired_line;
    const counted_file::RewriteResult result = counted_file::Rewrite(
        path, backup_path, kLockWait,
        [&](std::vector<std::string>& records, bool) { return change(records); },
        [&] {
          // DeleteLeftOverTemp sets the error itself when it fails, which is why the kPrepare case
          // below adds no text of its own.
          if (!DeleteLeftOverTemp(folder)) return false;
          platform::RemoveLeftOverTemporaries(folder, IsOurs);
          if (!backup_path.empty()) platform::RemoveLeftOverTemporaries(backup_path);
          return true;
        },
        [&](const counted_file::Survey& found, const std::string& text) {
          return Repair(path, found, text, repaired_line);
        });
    // kPrepare and kStopped return 1 without a new error, because the callback that stopped has
    // already called SetError (for example Decode, Encrypt or the duplicate check).
    switch (result.failure) {
      case Failure::kNone:
        break;
      case Failure::kLock:
        SetError(kOpenFailed, std::string(kOpenFailedText) + " " + path + " " +
                                  std::string(kCouldNotLock) + result.lock_path);
        return 1;
      case Failure::kRead:
        if (result.read == counted_file::ReadOutcome::kUnreadable) {
          SetError(kOpenFailed, std::string(kOpenFailedText) + " " +
                                    (platform::IsNotRegularFile(result.status)
                                         ? result.status.context()
                                         : path + " " + result.status.ToString()));
        } else if (result.read == counted_file::ReadOutcome::kNoHeader) {
          SetError(kHeaderFailed, std::string(kHeaderFailedText));
        } else {
          SetError(kReadFailed, std::string(kReadFailedText) + " " + path);
        }
        return 1;
      case Failure::kPrepare:
      case Failure::kStopped:
        return 1;
      case Failure::kPublish:
        SetError(kPublishFailed, std::string(kPublishFailedText) + " : " +
                                     result.status.ToString() + " -> " + path);
        return 1;
    }
    // Logged only once the rewrite is published, so a failed rewrite never reports a repair that
    // was not stored.
    if (!repaired_line.empty()) LogError(repaired_line);
    if (!result.backup.ok()) {
      // The change is stored; only the copy lags. The next change brings it
      // up to date, so the caller is told of success.
      SetError(kBackupFailed, std::string(kBackupFailedText) + " : " + path + " -> " + backup_path +
                                  " " + result.backup.ToString());
      // The method still returns 0 here, so logging now is the only way this copy failure is
      // reported.
      auto& log = QVClient::State().oLog;
      if (log) log->LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    }
    return 0;
  });
}

// A key set on the object takes precedence; otherwise it is loaded from the configuration on each
// call, and when no parameters are loaded the empty folder selects the built-in key.
bool TQVTransactionFile::Key(OfflineTransKey& key, std::string& reason) {
  if (key_set_) {
    key = key_;
    return true;
  }
  auto& parms = QVClient::State().oParms;
  return LoadOfflineTransKey(parms ? parms->strConfigFileLocation : std::string(), key, reason);
}

// The stored line is kEncryptedPrefix followed by the cipher text; the prefix lets Decode
// recognise encrypted lines whatever its bDecrypt says.
bool TQVTransactionFile::Encrypt(const std::string& record, std::string& line) {
  OfflineTransKey key;
  std::string reason;
  if (!Key(key, reason)) {
    SetError(kEncryptFailed, std::string(kEncryptFailedText) + " " + reason);
    return false;
  }
  common::TEncryption enc;
  std::string cipher;
  if (enc.EncryptAesCbc(key.key, key.iv, record, cipher) != 0) {
    // The record itself may hold card data: the reason is given instead.
    SetError(kEncryptFailed, std::string(kEncryptFailedText) + " " + enc.strErrorMessage());
    return false;
  }
  line = std::string(kEncryptedPrefix) + cipher;
  return true;
}

// There are three cases: a prefixed line is always decrypted; an unprefixed line is decrypted when
// bDecrypt is set and it is all hex; anything else is returned as the record. For example, "A1B2"
// is decrypted with bDecrypt true and returned unchanged with false.
bool TQVTransactionFile::Decode(const std::string& line, bool bDecrypt, std::string& record) {
  std::string_view cipher;
  if (line.starts_with(kEncryptedPrefix)) {
    cipher = std::string_view(line).substr(kEncryptedPrefix.size());
  } else if (bDecrypt && IsHex(line)) {
    cipher = line;
  } else {
    record = line;
    return true;
  }
  OfflineTransKey key;
  std::string reason;
  if (!Key(key, reason)) {
    SetError(kDecryptFailed, std::string(kDecryptFailedText) + " " + reason);
    return false;
  }
  common::TEncryption enc;
  if (enc.DecryptAesCbc(key.key, key.iv, std::string(cipher), record) != 0) {
    SetError(kDecryptFailed, std::string(kDecryptFailedText));
    return false;
  }
  return true;
}

// A null match skips the identity check, so the same record may be added more than once.
int32_t TQVTransactionFile::AddTransaction(const std::string& strFileLocation, bool bBackupFile,
                                           const std::string& strBackupFileLocation,
                                           bool bEncryptTransaction,
                                           const std::string& strTransactionRecord) {
  return AddUniqueTransaction(strFileLocation, bBackupFile, strBackupFileLocation,
                              bEncryptTransaction, strTransactionRecord, nullptr);
}

int32_t TQVTransactionFile::AddUniqueTransaction(const std::string& strFileLocation,
                                                 bool bBackupFile,
                                                 const std::string& strBackupFileLocation,
                                                 bool bEncryptTransaction,
                                                 const std::string& strTransactionRecord,
                                                 const RecordMatch& same_identity) {
  // Every stored line is decoded and tested before the append; the first match stops the rewrite
  // with kDuplicate, and the file is left as it was.
  return Change_("AddTransaction", strFileLocation, bBackupFile, strBackupFileLocation,
                 [&](std::vector<std::string>& records) {
                   if (same_identity) {
                     for (const std::string& line : records) {
                       std::string record;
                       if (!Decode(line, bEncryptTransaction, record)) return Decision::kStop;
                       if (same_identity(record)) {
                         SetError(kDuplicate, std::string(kDuplicateText));
                         return Decision::kStop;
                       }
                     }
                   }
                   std::string line = strTransactionRecord;
                   if (bEncryptTransaction && !Encrypt(strTransactionRecord, line))
                     return Decision::kStop;
                   records.push_back(std::move(line));
                   return Decision::kPublish;
                 });
}

// Ids are 1-based record positions, not counting the header, and must be ascending, because each
// id is matched only after the one before it. Ids {2,4} on records A B C D E leave A C E; with
// {4,2} only D goes, since 2 is never reached.
int32_t TQVTransactionFile::DeleteRecords(const std::string& strFileLocation, bool bBackupFile,
                                          const std::string& strBackupFileLocation,
                                          const std::vector<int32_t>& lTransactionLocIds,
                                          int32_t lNoTransactionsToDelete) {
  // A zero count returns without locking or rewriting the file. A negative count is clamped to 0,
  // so the file is rewritten with nothing removed.
  if (lNoTransactionsToDelete == 0) return 0;
  return Change_("DeleteRecords", strFileLocation, bBackupFile, strBackupFileLocation,
                 [&](std::vector<std::string>& records) {
                   std::vector<std::string> kept;
                   size_t i = 0;
                   const size_t to_delete =
                       std::min(lTransactionLocIds.size(),
                                static_cast<size_t>(std::max<int32_t>(lNoTransactionsToDelete, 0)));
                   for (size_t j = 1; j <= records.size(); ++j) {
                     if (i < to_delete && lTransactionLocIds[i] == static_cast<int64_t>(j)) {
                       ++i;
                       continue;
                     }
                     kept.push_back(std::move(records[j - 1]));
                   }
                   records = std::move(kept);
                   return Decision::kPublish;
                 });
}

int32_t TQVTransactionFile::ReplaceTransaction(const std::string& strFileLocation, bool bBackupFile,
                                               const std::string& strBackupFileLocation,
                                               bool bEncryptTransaction,
                                               const RecordMatch& same_identity,
                                               const std::string& strTransactionRecord,
                                               bool* found) {
  if (found) *found = false;
  // Only the first matching record is replaced, and its new line goes to the end of the file, so
  // its position changes. When nothing matches, the file is kept as it is, found stays false, and
  // 0 is still returned.
  return Change_("ReplaceTransaction", strFileLocation, bBackupFile, strBackupFileLocation,
                 [&](std::vector<std::string>& records) {
                   bool dropped = false;
                   for (auto it = records.begin(); it != records.end(); ++it) {
                     std::string record;
                     if (!Decode(*it, bEncryptTransaction, record)) return Decision::kStop;
                     if (same_identity(record)) {
                       records.erase(it);
                       dropped = true;
                       break;
                     }
                   }
                   if (!dropped) {
                     return Decision::kKeep;
                   }
                   if (found) *found = true;
                   std::string line = strTransactionRecord;
                   if (bEncryptTransaction && !Encrypt(strTransactionRecord, line))
                     return Decision::kStop;
                   records.push_back(std::move(line));
                   return Decision::kPublish;
                 });
}

// Lines are compared exactly as stored (cipher text included), so this matches the line
// GetNextRecord saves in last_stored_line_. A line that another writer changed meanwhile no longer
// matches and is left in place.
int32_t TQVTransactionFile::DeleteStoredLine(const std::string& strFileLocation, bool bBackupFile,
                                             const std::string& strBackupFileLocation,
                                             const std::string& strStoredLine, bool* found) {
  if (found) *found = false;
  return Change_("DeleteStoredLine", strFileLocation, bBackupFile, strBackupFileLocation,
                 [&](std::vector<std::string>& records) {
                   for (auto it = records.begin(); it != records.end(); ++it) {
                     if (*it == strStoredLine) {
                       records.erase(it);
                       if (found) *found = true;
                       return Decision::kPublish;
                     }
                   }
                   return Decision::kKeep;
                 });
}

// True only for a regular file, and an empty location is false without touching the disk.
bool TQVTransactionFile::DoesTransactionFileExist(const std::string& strFileLocation) {
  if (strFileLocation.empty()) return false;
  return FileExists(platform::ResolvePath(
      platform::JoinPath(platform::NormalisePath(strFileLocation), std::string(kFileName))));
}

int32_t TQVTransactionFile::OpenTransactionFile(const std::string& strFileLocation,
                                                bool bReadHeaderRecord,
                                                int32_t& lTransactionCount) {
  return common::Guard(
      kClass, "OpenTransactionFile", lErrorCode_, strErrorMessage_, int32_t{1}, [&]() -> int32_t {
        // Any earlier snapshot is dropped first, so reopening always starts again from the first
        // line.
        CloseTransactionFile();
        std::string folder = strFileLocation;
        std::string no_backup;
        if (ValidateParameters(folder, false, no_backup) != 0) return 1;
        const std::string path = folder + std::string(kFileName);
        // What writers that died left goes under the file's lock, taken only
        // when there is something to remove.
        platform::FileLock lock;
        const std::string lock_path = platform::LockPathFor(path);
        // Takes the lock at most once, and only when there turns out to be something to remove.
        auto locked = [&] { return lock.Locked() || lock.Lock(lock_path, kLockWait).ok(); };
        if (FileExists(folder + std::string(kTempFileName))) {
          if (!locked()) {
            SetError(kOpenFailed,
                     std::string(kOpenFailedText) + " " + std::string(kCouldNotLock) + lock_path);
            return 1;
          }
          if (!DeleteLeftOverTemp(folder)) return 1;
        }
        platform::RemoveLeftOverTemporaries(folder, IsOurs, locked);
        // The lock is released before the read, because the snapshot does not depend on holding
        // it.
        lock.Unlock();
        // The file is only ever replaced whole, so one read holds one
        // complete version however long the pass lasts.
        platform::Status read = platform::CheckStorePath(path);
        if (read.ok()) read = platform::ReadWholeFile(path, text_);
        if (!read.ok()) {
          text_.clear();
          SetError(kOpenFailed, std::string(kOpenFailedText) + " " + FileError(read));
          return 1;
        }
        open_ = true;
        next_ = 0;
        // Without the header read, lTransactionCount is left untouched and the first ReadLine
        // returns the header line itself.
        if (!bReadHeaderRecord) return 0;
        std::string header;
        if (!ReadLine(header)) {
          SetError(kReadFailed, std::string(kReadFailedText) + " " + path + " " + "end of file");
          return 1;
        }
        lTransactionCount = GetRecordCount(header);
        // A header that miscounts the records present does not hide any.
        const counted_file::Survey found = counted_file::SurveyText(text_, false);
        // The count of records actually present replaces the header's count; a header saying 3
        // over 5 records gives 5.
        if (found.damage == counted_file::Damage::kCount)
          lTransactionCount = static_cast<int32_t>(found.present);
        return 0;
      });
}

// Returns false once past the last line, which for "H\r\nA\n" means after "H" and "A". A final
// line with no newline is still returned, and a trailing carriage return is stripped.
bool TQVTransactionFile::ReadLine(std::string& line) {
  line.clear();
  if (!open_ || next_ >= text_.size()) return false;
  const size_t end = text_.find('\n', next_);
  line = text_.substr(next_, end == std::string::npos ? std::string::npos : end - next_);
  next_ = end == std::string::npos ? text_.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

int32_t TQVTransactionFile::GetNextRecord(std::string& strTransactionRecord, bool bDecrypt) {
  return common::Guard(
      kClass, "GetNextRecord", lErrorCode_, strErrorMessage_, int32_t{1}, [&]() -> int32_t {
        std::string line;
        if (!ReadLine(line)) {
          SetError(kReadFailed, std::string(kReadFailedText) + " " + std::string(kFileName));
          return 1;
        }
        // Saved before decoding, so the caller can remove the exact stored line even when decoding
        // it fails.
        last_stored_line_ = line;
        if (!Decode(line, bDecrypt, strTransactionRecord)) return 1;
        return 0;
      });
}

void TQVTransactionFile::CloseTransactionFile() {
  open_ = false;
  text_.clear();
  next_ = 0;
}

}  // namespace qvclient
