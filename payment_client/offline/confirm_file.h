// TQVConfirmFile: the local confirmation store "QvClientConfirm.csv", one
// record for every transaction whose confirmation has not reached the switch
// yet. The file is single-byte text with CR LF line ends (LF alone is read
// too): "H,<n>", n records, "T,<n>". A record holds the switch index, the
// merchant id, the client id and the confirm request in its 24-field file
// form, quoted by CSVRecord.
//
// The file is shared between processes. Every change reads and rewrites it
// under an exclusive lock on its lock file, waiting at most ten seconds, and
// publishes the new content atomically; then, when configured, it refreshes
// the backup copy the same way under the same lock. Readers need no lock: a
// published file is always whole.
//
// Opening removes the temporary files of writers that died and refuses a
// path that is not a regular file (a link, FIFO, socket, device or folder).
//
// TQVVerifyConfirmFile repairs a file that fails the integrity check: it
// keeps a dated copy of the damaged file (never over an earlier copy),
// merges the pending record of each transaction with its confirmed record,
// keeps only the lines the integrity check accepts and writes matching
// header and trailer counts, so a repaired file passes the check.
//
// Methods return 0 on success and 1 on failure with lErrorCode and
// strErrorMessage set, unless stated; nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/counted_file.h"

namespace qvclient {

class TQVConfirmFile {
 public:
  static constexpr std::string_view kFileName = "QvClientConfirm.csv";
  // How long a change waits for another writer to finish.
  static constexpr int32_t kLockTimeoutMs = 10000;

  static constexpr int32_t kEmptyLocationError = 30179;
  static constexpr std::string_view kEmptyLocationText =
      "Confirm transaction file location is an empty string";
  static constexpr int32_t kEmptyBackupLocationError = 30180;
  static constexpr std::string_view kEmptyBackupLocationText =
      "Backup confirm transaction file location is an empty string";
  static constexpr int32_t kMissingLocationError = 30182;
  static constexpr std::string_view kMissingLocationText =
      "Confirm transaction file location does not exist";
  static constexpr int32_t kMissingBackupLocationError = 30183;
  static constexpr std::string_view kMissingBackupLocationText =
      "Backup confirm transaction file location does not exist";
  static constexpr int32_t kOpenError = 30184;
  static constexpr std::string_view kOpenText = "Failed opening confirm transaction file";
  static constexpr int32_t kHeaderError = 30185;
  static constexpr std::string_view kHeaderText =
      "Failed reading confirm transaction file header record";
  static constexpr int32_t kReadError = 30188;
  static constexpr std::string_view kReadText = "Failed reading data from confirm transaction file";
  static constexpr int32_t kPublishError = 30190;
  static constexpr std::string_view kPublishText =
      "Failed copying temporary file to confirm transaction file";
  static constexpr int32_t kBackupError = 30191;
  static constexpr std::string_view kBackupText =
      "Failed copying confirm transaction file to backup location";
  static constexpr int32_t kTooFewFieldsError = 30193;
  static constexpr std::string_view kTooFewFieldsText =
      "Too few fields in confirm file record packet";
  // Removal by record number.
  static constexpr int32_t kIndexOpenError = 30113;
  static constexpr std::string_view kIndexOpenText = "Failed opening transaction file";
  static constexpr int32_t kIndexHeaderError = 30114;
  static constexpr std::string_view kIndexHeaderText =
      "Failed reading transaction file header record";
  static constexpr int32_t kIndexReadError = 30117;
  static constexpr std::string_view kIndexReadText = "Failed reading data from file";
  static constexpr int32_t kIndexPublishError = 30119;
  static constexpr std::string_view kIndexPublishText =
      "Failed copying temporary file to transaction file";
  static constexpr int32_t kIndexBackupError = 30120;
  static constexpr std::string_view kIndexBackupText =
      "Failed copying transactiuon file to backup location";
  // A lock that could not be had within the time-out.
  static constexpr std::string_view kLockText = "could not lock ";
  // The per-record line of a record that cannot be broken out, before its text.
  static constexpr std::string_view kRecordNumberText = "Confirm Record Number=";
  // The integrity check's catch-all text.
  static constexpr std::string_view kIntegrityFailedText =
      "TQvConfirmFile.ValidateFileIntegrity() Failed - ";
  // The lines of a repair at opening.
  static constexpr std::string_view kRepairingText =
      "Integrity check on confirmation file failed. Attempting to repair...";
  static constexpr std::string_view kBackedUpText = "Confirmation file backed up to ";

  // The folder, ending in a separator; the backup folder, ending in one when
  // used; refresh the backup after each change.
  std::string strFileLocation;
  std::string strBackupFileLocation;
  bool bBackupFile = false;

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // Checks and stores the folders (a setting with "\" separators is
  // accepted), then checks the file and repairs it when damaged.
  int32_t InitTransactionFile(const std::string& strConfirmFileLocation,
                              const std::string& strBackupConfirmFileLocation,
                              bool bBackupConfirmFile);
  bool DoesTransactionFileExist();
  int32_t AddTransaction(int32_t lQuorvaneIndex, const std::string& strMerchantID,
                         const std::string& strClientID, const std::string& strConfirmPacket);
  // Removes every record of the transaction (strTxOwner is the client id).
  int32_t DeleteRecord(const std::string& strMerchantID, const std::string& strTxOwner,
                       int32_t lTransRefNo);
  // Removes the records numbered by the first lNoRecordsToDelete entries of
  // lRecordIds. Numbers listed by this object's last
  // GetRecordIdsBasedOnQuorvaneIndex stand for the lines read then: when
  // another writer has moved such a line, the line is found again by its
  // content, and a line that is gone is skipped.
  int32_t DeleteRecordsByRecordIndex(const std::vector<int32_t>& lRecordIds,
                                     int32_t lNoRecordsToDelete);
  // 0 not found, 1 failure, 2 found (the first record of the transaction).
  int32_t GetRecord(int32_t& lQuorvaneIndex, const std::string& strMerchantID,
                    const std::string& strTxOwner, int32_t lTransRefNo,
                    std::string& strConfirmPacket);
  int32_t GetRecordByRecordIndex(int32_t& lQuorvaneIndex, std::string& strMerchantID,
                                 std::string& strClientID, std::string& strConfirmPacket,
                                 int32_t lRecordIndex);
  // The numbers of the records of one switch index that are not pending;
  // lRecordIds holds exactly lNoRecords entries, one 0 when there are none.
  int32_t GetRecordIdsBasedOnQuorvaneIndex(int32_t lQuorvaneIndex, std::vector<int32_t>& lRecordIds,
                                           int32_t& lNoRecords);

  // The file's full path, empty before InitTransactionFile.
  std::string FilePath() const;

 private:
  friend class TQVConfirmFileTestPeer;

  // The codes and texts of one family of operations.
  struct Codes {
    int32_t open;
    std::string_view open_text;
    int32_t header;
    std::string_view header_text;
    int32_t read;
    std::string_view read_text;
    int32_t publish;
    std::string_view publish_text;
    int32_t backup;
    std::string_view backup_text;
  };
  static const Codes kRecordCodes;
  static const Codes kIndexCodes;

  struct Fields {
    int32_t lQuorvaneIndex = 0;
    std::string strMerchantID;
    std::string strClientID;
    std::string strConfirmPacket;
  };

  // The four fields as one line; each private step reports an unexpected
  // failure under its own name.
  int32_t BuildConfirmRecord(int32_t lQuorvaneIndex, const std::string& strMerchantID,
                             const std::string& strClientID, const std::string& strConfirmPacket,
                             std::string& strRecord);
  int32_t BreakOutConfirmRecord(const std::string& strRecord, Fields& fields,
                                TQvConfirmPacket& oPacket);
  int32_t ValidateParameters(std::string& strLocation, std::string& strBackupLocation,
                             bool bBackupConfirmFile);
  // 0 sound, 1 damaged.
  int32_t ValidateFileIntegrity();

  int32_t Fail(int32_t code, std::string text);
  // The opening failure of an operation that needs the file to exist.
  int32_t MissingFile(const std::string& path, int32_t code, std::string_view text);
  // 0 for a read that gave the records; otherwise 1 with the failure's
  // code and text.
  int32_t ReadFailure(counted_file::ReadOutcome outcome, const platform::Status& status,
                      const std::string& path, const Codes& codes);
  // Reads the file's records; 0 or 1 with the failure's code and text.
  int32_t ReadRecords(std::vector<std::string>& records, std::string& path);
  // One locked change of the file and its backup copy; 0 or 1.
  int32_t Change(const Codes& codes, const counted_file::Change& change);
  // Drops the records that the first `wanted` numbers of `lRecordIds` stand for.
  void RemoveListed(const std::vector<int32_t>& lRecordIds, size_t wanted,
                    std::vector<std::string>& records) const;
  // True when the record belongs to the transaction; a record that cannot be
  // broken out is logged with its number and belongs to none.
  bool BelongsTo(const std::string& record, int32_t number, const std::string& merchant,
                 const std::string& client, int32_t reference, Fields* fields);
  void LogRecordFailure(int32_t number);

  int32_t error_code_ = 0;
  std::string error_message_;
  // The record lines at the numbers the last listing returned.
  std::map<int32_t, std::string> listed_;
};

class TQVVerifyConfirmFile {
 public:
  static constexpr int32_t kFailed = 0;
  static constexpr int32_t kNotFound = 1;
  static constexpr int32_t kEmptyFileCreated = 2;
  static constexpr int32_t kRepairFailed = 4;
  static constexpr int32_t kRepaired = 5;
  static constexpr std::string_view kBackupSuffix = "_QVCLIENTCONFIRM.csv";
  static constexpr std::string_view kOpenFailedText = "Failed opening confirm file [";
  static constexpr std::string_view kVerifyFailedText =
      "TQVVerifyConfirmFile.VerifyFile() Failed - ";
  static constexpr std::string_view kFixFailedText =
      "TQVverifyCONfirmFile.FixConfirmFile() Failed - ";
  // The line logged after the backup's path for each result.
  static constexpr std::string_view kRepairFailedLine = "Failed repairing confirmation file [";
  static constexpr std::string_view kNotFoundLine =
      "Confirmation file not found - new file created";
  static constexpr std::string_view kEmptyLine =
      "Confirm file is empty - added header and trailor records";
  static constexpr std::string_view kRepairedLine = "Successfully repaired confirmation file";

  struct ConfirmRecordPair {
    std::string strPendingRecord;
    std::string strConfirmedRecord;
    int32_t lTransRefNo = 0;
    // The pair's owner: the record's merchant id and the request's client id.
    std::string strMerchantID;
    std::string strClientID;
  };

  int32_t lRecordCount = 0;
  std::vector<ConfirmRecordPair> udtRecords;

  const std::string& strErrorMessage() const { return error_message_; }
  const std::string& strBackupFile() const { return backup_file_; }

  // 0 failed, 1 no file, 2 empty file given its header and trailer, 4 repair
  // failed (the file is as it was), 5 repaired.
  int32_t VerifyFile(const std::string& strLocation, const std::string& strFile);

  // The line InitTransactionFile logs for a result, and whether it is an error.
  std::string ResultLine(int32_t lResult, bool& bError) const;

 private:
  friend class TQVVerifyConfirmFileTestPeer;

  int32_t FixConfirmFile(const std::string& strPath, const std::string& strContent);
  void AddRecordToList(const std::string& strRecord);
  void CreateEmptyFile(const std::string& strPath);

  std::string error_message_;
  std::string backup_file_;
};

}  // namespace qvclient
