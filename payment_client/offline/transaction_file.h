// TQVTransactionFile: the till's store of offline transactions,
// "QvClientOfflineTrans.csv" in a folder given by the caller, with an
// optional backup copy in a second folder.
//
// Layout, every line ended by CR LF: "H,<n>", the n records, "T,<n>". The
// header's count is the only one read; the trailer is rewritten with every
// change. To this class a record is an opaque line of text; an encrypted
// record is stored as "ENC:" and the hexadecimal AES-CBC cipher text.
//
// Every change reads and rewrites the whole file under the file's advisory
// lock (bounded wait) and publishes it atomically, then the backup copy the
// same way, so a crash leaves the old file or the new one and two tills on
// one folder never lose each other's records. Opening and validating remove
// the temporary files of writers that died.
//
// The records are those present between the header and the trailer: a
// header that miscounts them (or holds no number) is rewritten with their
// count at the next change, and a file that cannot be read as records at
// all is kept as a dated copy beside it before it is first rewritten; each
// repair writes one error line to the client log. Methods return 0 on success
// and 1 on failure with lErrorCode and strErrorMessage set; nothing is
// thrown to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/offline/counted_file.h"

namespace common {
class TQVClientLog;
}

namespace qvclient {

class QVClientParms;

// The AES key and initialisation vector of encrypted records (hexadecimal
// texts). They come from "OfflineTransKey.ini" in the configuration folder;
// without that file the built-in pair applies.
struct OfflineTransKey {
  std::string key;
  std::string iv;
  bool built_in = true;
};

// Reads the key file of `config_folder`. A missing file gives the built-in
// pair (true). A file that is not a regular file owned by this user without
// group or other permissions, or whose values are malformed, gives false
// with `reason`; it is never replaced by the built-in pair.
bool LoadOfflineTransKey(const std::string& config_folder, OfflineTransKey& key,
                         std::string& reason);

// The information line StartClient writes while records are encrypted with
// the built-in pair.
inline constexpr std::string_view kBuiltInKeyWarning =
    "Warning: offline transaction records are encrypted with the built-in key";

// The lines StartClient writes about the key of encrypted records, read from
// the configuration folder of `oParms`: an error line with the reason when
// the key file is present but cannot be used, and kBuiltInKeyWarning once
// when offline working and record encryption are on and the built-in pair
// applies. No key is ever written.
void LogOfflineTransKeyAtStart(const QVClientParms& oParms, common::TQVClientLog& oLog);

class TQVTransactionFile {
 public:
  static constexpr std::string_view kFileName = "QvClientOfflineTrans.csv";
  static constexpr std::string_view kTempFileName = "QvClientOfflineTrans.tmp";
  static constexpr std::string_view kEncryptedPrefix = "ENC:";

  static constexpr int32_t kEmptyLocation = 30108;
  static constexpr std::string_view kEmptyLocationText =
      "Transaction file location is an empty string";
  static constexpr int32_t kEmptyBackupLocation = 30109;
  static constexpr std::string_view kEmptyBackupLocationText =
      "Backup transaction file location is an empty string";
  static constexpr int32_t kDeleteTemp = 30110;
  static constexpr std::string_view kDeleteTempText = "Error deleting temporary transaction file";
  static constexpr int32_t kNoLocation = 30111;
  static constexpr std::string_view kNoLocationText = "Transaction file location does not exist";
  static constexpr int32_t kNoBackupLocation = 30112;
  static constexpr std::string_view kNoBackupLocationText =
      "Backup transaction file location does not exist";
  static constexpr int32_t kOpenFailed = 30113;
  static constexpr std::string_view kOpenFailedText = "Failed opening transaction file";
  static constexpr int32_t kHeaderFailed = 30114;
  static constexpr std::string_view kHeaderFailedText =
      "Failed reading transaction file header record";
  static constexpr int32_t kOpenTempFailed = 30115;
  static constexpr std::string_view kOpenTempFailedText =
      "Failed opening temporary transaction file";
  static constexpr int32_t kWriteFailed = 30116;
  static constexpr std::string_view kWriteFailedText = "Failed writing data to file";
  static constexpr int32_t kReadFailed = 30117;
  static constexpr std::string_view kReadFailedText = "Failed reading data from file";
  static constexpr int32_t kEncryptFailed = 30118;
  static constexpr std::string_view kEncryptFailedText = "Failed encrypting transaction record";
  static constexpr int32_t kPublishFailed = 30119;
  static constexpr std::string_view kPublishFailedText =
      "Failed copying temporary file to transaction file";
  static constexpr int32_t kBackupFailed = 30120;
  static constexpr std::string_view kBackupFailedText =
      "Failed copying transactiuon file to backup location";
  static constexpr int32_t kDecryptFailed = 30121;
  static constexpr std::string_view kDecryptFailedText = "Failed decrypting transaction record";
  static constexpr int32_t kDuplicate = 30290;
  static constexpr std::string_view kDuplicateText =
      "Offline sequence number already used by a stored transaction";
  // The "could not lock <lock path>" reason of a lock time-out.
  static constexpr std::string_view kCouldNotLock = "could not lock ";
  // The error lines of a repair: the file and the records now counted; the
  // file and its copy.
  static constexpr std::string_view kHeaderRepairedLine =
      "Offline transaction file {} repaired: its header now counts the {} records present";
  static constexpr std::string_view kCopyKeptLine =
      "Offline transaction file {} cannot be read as records: kept as {} before it is rewritten";

  // Says whether a stored record (decrypted) is the one looked for.
  using RecordMatch = std::function<bool(const std::string& record)>;

  TQVTransactionFile() = default;
  ~TQVTransactionFile();
  TQVTransactionFile(const TQVTransactionFile&) = delete;
  TQVTransactionFile& operator=(const TQVTransactionFile&) = delete;

  int32_t AddTransaction(const std::string& strFileLocation, bool bBackupFile,
                         const std::string& strBackupFileLocation, bool bEncryptTransaction,
                         const std::string& strTransactionRecord);
  // As AddTransaction, but refuses (30290, file unchanged) when a stored
  // record already matches `same_identity`; the check runs under the lock.
  int32_t AddUniqueTransaction(const std::string& strFileLocation, bool bBackupFile,
                               const std::string& strBackupFileLocation, bool bEncryptTransaction,
                               const std::string& strTransactionRecord,
                               const RecordMatch& same_identity);
  int32_t DeleteRecords(const std::string& strFileLocation, bool bBackupFile,
                        const std::string& strBackupFileLocation,
                        const std::vector<int32_t>& lTransactionLocIds,
                        int32_t lNoTransactionsToDelete);
  // Drops the first record matching `same_identity` and appends
  // `strTransactionRecord` in one locked rewrite. When no record matches
  // (another till removed it meanwhile) the file is left as it is and
  // `*found` (optional) is false.
  int32_t ReplaceTransaction(const std::string& strFileLocation, bool bBackupFile,
                             const std::string& strBackupFileLocation, bool bEncryptTransaction,
                             const RecordMatch& same_identity,
                             const std::string& strTransactionRecord, bool* found = nullptr);
  // Removes the record stored as `strStoredLine` (the line as read, before
  // decryption) while it is still in the file; `*found` (optional) is false
  // when it was no longer there, the file then unchanged.
  int32_t DeleteStoredLine(const std::string& strFileLocation, bool bBackupFile,
                           const std::string& strBackupFileLocation,
                           const std::string& strStoredLine, bool* found = nullptr);
  bool DoesTransactionFileExist(const std::string& strFileLocation);
  int32_t OpenTransactionFile(const std::string& strFileLocation, bool bReadHeaderRecord,
                              int32_t& lTransactionCount);
  int32_t GetNextRecord(std::string& strTransactionRecord, bool bDecrypt);
  void CloseTransactionFile();

  // The line last read by GetNextRecord, as stored.
  const std::string& strLastStoredLine() const { return last_stored_line_; }

  // The key of encrypted records; by default read from the configuration
  // folder of the process's settings at each use.
  void SetKey(const OfflineTransKey& key) {
    key_ = key;
    key_set_ = true;
  }

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

  // The number after the first comma of a header or trailer line; 0 when
  // there is no comma or no number.
  static int32_t GetRecordCount(std::string_view strLine);

 private:
  // Changes the records of the file under its lock.
  using Change = std::function<counted_file::Decision(std::vector<std::string>& records)>;

  int32_t ValidateParameters(std::string& strFileLocation, bool bBackupFile,
                             std::string& strBackupFileLocation);
  int32_t Change_(const char* method, const std::string& strFileLocation, bool bBackupFile,
                  const std::string& strBackupFileLocation, const Change& change);
  bool DeleteLeftOverTemp(const std::string& folder);
  // Keeps a file that cannot be read as records as a dated copy, or words
  // the line of a header repaired; false (with the error set) stops.
  bool Repair(const std::string& path, const counted_file::Survey& found, const std::string& text,
              std::string& repaired_line);
  bool ReadLine(std::string& line);
  bool Key(OfflineTransKey& key, std::string& reason);
  bool Encrypt(const std::string& record, std::string& line);
  bool Decode(const std::string& line, bool bDecrypt, std::string& record);
  void SetError(int32_t code, std::string message);

  // The file of a read pass, whole, and where the next line starts.
  bool open_ = false;
  std::string text_;
  size_t next_ = 0;
  std::string last_stored_line_;
  OfflineTransKey key_;
  bool key_set_ = false;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
