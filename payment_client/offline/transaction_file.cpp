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
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace qvclient {

namespace {

using counted_file::Decision;

constexpr char kClass[] = "TQVTransactionFile";
constexpr platform::Millis kLockWait{10000};

constexpr char kKeyFileName[] = "OfflineTransKey.ini";
constexpr char kKeySection[] = "OFFLINE TRANSACTION FILE";
constexpr char kBuiltInKey[] = "3B7E1F04A9C25D86E0F3172B4C9D6A85F1E27C3094BA6D58E2C7130F9A4B6D21";
constexpr char kBuiltInIv[] = "7D2A91C4E05B38F6A1D4C7092E5B8F30";

bool IsHex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool FolderExists(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LoadOfflineTransKey(const std::string& config_folder, OfflineTransKey& key,
                         std::string& reason) {
  if (config_folder.empty()) {
    key = OfflineTransKey{kBuiltInKey, kBuiltInIv, true};
    return true;
  }
  const std::string path = platform::ResolvePath(
      platform::JoinPath(platform::NormalisePath(config_folder), kKeyFileName));
  struct stat st {};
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
  if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return true;
  SetError(kDeleteTemp, std::string(kDeleteTempText) + " " + temp + ": " + std::strerror(errno));
  return false;
}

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
    const counted_file::RewriteResult result = counted_file::Rewrite(
        path, backup_path, kLockWait,
        [&](std::vector<std::string>& records, bool) { return change(records); },
        [&] { return DeleteLeftOverTemp(folder); });
    switch (result.failure) {
      case Failure::kNone:
        break;
      case Failure::kLock:
        SetError(kOpenFailed, std::string(kOpenFailedText) + " " + path + " " +
                                  std::string(kCouldNotLock) + result.lock_path);
        return 1;
      case Failure::kRead:
        if (result.read == counted_file::ReadOutcome::kUnreadable) {
          SetError(kOpenFailed,
                   std::string(kOpenFailedText) + " " + path + " " + result.status.ToString());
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
    if (!result.backup.ok()) {
      // The change is stored; only the copy lags. The next change brings it
      // up to date, so the caller is told of success.
      SetError(kBackupFailed, std::string(kBackupFailedText) + " : " + path + " -> " + backup_path +
                                  " " + result.backup.ToString());
      auto& log = QVClient::State().oLog;
      if (log) log->LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    }
    return 0;
  });
}

bool TQVTransactionFile::Key(OfflineTransKey& key, std::string& reason) {
  if (key_set_) {
    key = key_;
    return true;
  }
  auto& parms = QVClient::State().oParms;
  return LoadOfflineTransKey(parms ? parms->strConfigFileLocation : std::string(), key, reason);
}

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

int32_t TQVTransactionFile::DeleteRecords(const std::string& strFileLocation, bool bBackupFile,
                                          const std::string& strBackupFileLocation,
                                          const std::vector<int32_t>& lTransactionLocIds,
                                          int32_t lNoTransactionsToDelete) {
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
        CloseTransactionFile();
        std::string folder = strFileLocation;
        std::string no_backup;
        if (ValidateParameters(folder, false, no_backup) != 0) return 1;
        const std::string path = folder + std::string(kFileName);
        if (FileExists(folder + std::string(kTempFileName))) {
          platform::FileLock lock;
          const std::string lock_path = platform::LockPathFor(path);
          if (!lock.Lock(lock_path, kLockWait).ok()) {
            SetError(kOpenFailed,
                     std::string(kOpenFailedText) + " " + std::string(kCouldNotLock) + lock_path);
            return 1;
          }
          if (!DeleteLeftOverTemp(folder)) return 1;
        }
        // The file is only ever replaced whole, so the open handle reads one
        // complete version however long the pass lasts.
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) {
          SetError(kOpenFailed, std::string(kOpenFailedText) + " " + std::strerror(errno));
          return 1;
        }
        read_folder_ = folder;
        if (!bReadHeaderRecord) return 0;
        std::string header;
        if (!ReadLine(header)) {
          SetError(kReadFailed, std::string(kReadFailedText) + " " + path + " " + "end of file");
          return 1;
        }
        lTransactionCount = GetRecordCount(header);
        return 0;
      });
}

bool TQVTransactionFile::ReadLine(std::string& line) {
  line.clear();
  if (!file_) return false;
  bool any = false;
  int c;
  while ((c = std::fgetc(file_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

int32_t TQVTransactionFile::GetNextRecord(std::string& strTransactionRecord, bool bDecrypt) {
  return common::Guard(
      kClass, "GetNextRecord", lErrorCode_, strErrorMessage_, int32_t{1}, [&]() -> int32_t {
        std::string line;
        if (!ReadLine(line)) {
          SetError(kReadFailed, std::string(kReadFailedText) + " " + std::string(kFileName));
          return 1;
        }
        last_stored_line_ = line;
        if (!Decode(line, bDecrypt, strTransactionRecord)) return 1;
        return 0;
      });
}

void TQVTransactionFile::CloseTransactionFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  read_folder_.clear();
}

}  // namespace qvclient
