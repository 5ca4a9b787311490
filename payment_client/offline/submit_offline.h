// TQVSubmitOfflineTransactions: sends the transactions authorised while the
// client was offline to the switch once a connection stands. The till's
// offline transaction file is worked record by record: each record goes as a
// save request (the fuel save for a record of the fuel layout) under the ids
// it was stored with, and is removed once the switch has answered it. A
// gift-card transaction is confirmed at once after its save. Transactions
// the PIN entry device keeps in its own store are passed on by relaying the
// device's packets to the switch and the switch's answers back.
//
// A record is removed by what was read (the line as stored, which carries
// the merchant, the client and the reference), never by its position: a
// record that another writer changed or removed meanwhile stays as it is.
//
// The class works through the process's connection controller and log. It
// reports through its result and the log; its error fields are private.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/member_table.h"

namespace qvclient {

class QVClientTransInfo;
class TQVExtraPacketData;

class TQVSubmitOfflineTransactions {
 public:
  static constexpr std::string_view kClassName = "TQVSubmitOfflineTransactions";
  // The PIN-pad part reports its unexpected failures under this spelling.
  static constexpr std::string_view kPedClassName = "TQvSubmitOfflineTransactions";

  static constexpr std::string_view kCheckingTillLine =
      "Checking for offline transactions on till to submit to server...";
  static constexpr std::string_view kNothingOnTillLine =
      "No offline transactions on till to submit.";
  static constexpr std::string_view kCheckingPedLine =
      "Checking for offline transactions on ped to submit to server...";
  static constexpr std::string_view kFinishedLine =
      "Offline transaction submission process finished.";
  static constexpr std::string_view kFinishedAfterFailureLine =
      "Offline transaction submission process finished";
  // Reference, merchant id, client id.
  static constexpr std::string_view kChangedMeanwhileLine =
      "Offline transaction {} of {}/{} changed while it was uploaded; it stays in the file";

  static constexpr int32_t kClosedCode = 30001;
  static constexpr std::string_view kClosedText = "Connection to Quorvane closed";
  static constexpr int32_t kUnexpectedCode = 30002;
  static constexpr std::string_view kUnexpectedText = "Got unexpected packet from Quorvane";
  static constexpr int32_t kOfflineCode = 30095;
  static constexpr std::string_view kOfflineText =
      "Offline mode not supported for this request type";

  // Results of SubmitSingleTransactions.
  static constexpr int32_t kSent = 0;
  static constexpr int32_t kUnusable = 1;
  static constexpr int32_t kLeftForLater = 2;
  static constexpr int32_t kSendFailed = 3;

  // Uploads the till's file in `strTransactionFileLoc` (records encrypted
  // when `bEncryptedTransFile`; the backup copy in `strBackupTransFileLoc`
  // kept when `bBackupTransFile`), referred and unconfirmed transactions
  // only with `bUploadReferrals`; then, when the settings keep offline
  // transactions on the PIN pad, the PIN pad's store. 0 when the till's file
  // existed and was worked through without a stop; 1 otherwise.
  int32_t SubmitTransactions(const std::string& strTransactionFileLoc, bool bEncryptedTransFile,
                             bool bBackupTransFile, const std::string& strBackupTransFileLoc,
                             bool bUploadReferrals);

  // The members for late binding.
  static const platform::automation::MemberTable<TQVSubmitOfflineTransactions>& Members();

 private:
  // Tests reach the private steps and error fields through it.
  friend class SubmitOfflineTestPeer;

  // One stored record (clear text) to the switch: kSent, kUnusable,
  // kLeftForLater or kSendFailed.
  int32_t SubmitSingleTransactions(const std::string& strRecord, bool bUploadReferrals);
  // The relay between the PIN pad's store and the switch. 0 or 1.
  int32_t SubmitOfflinePedTransactions();
  // The confirmation of a gift-card transaction whose save was answered.
  // 0 or 1.
  int32_t ConfirmGiftCardTransaction(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);

  // The file pass of SubmitTransactions; false after a stop.
  bool SubmitTillFile(const std::string& folder, bool decrypt, bool backup,
                      const std::string& backup_folder, bool upload_referrals);
  // One save exchange through the retrying exchange: kSent with the answer's
  // payload, or kSendFailed with the error set.
  int32_t SendSave(int32_t packet_type, int32_t timeout, const std::string& payload,
                   const TQVExtraPacketData& extra, std::string& answer);
  // One exchange of the PIN-pad relay; 0 with the answer's packet type, or 1.
  int32_t Relay(int32_t packet_type, int32_t timeout, const std::string& packet, bool to_pin_pad,
                std::string& in_header, std::string& in_payload, int32_t& answer_type);

  // The result of a guarded body that threw.
  static constexpr int32_t kThrew = -1;
  // Runs `body` as `method`: an unexpected failure sets 30000 and its text
  // under `class_name`, is logged, and gives `failure`.
  template <typename Body>
  int32_t Guarded(std::string_view class_name, const char* method, int32_t failure, Body&& body);
  int32_t Fail(int32_t code, std::string_view text);
  template <typename Source>
  int32_t TakeError(const Source& source);
  void LogError() const;

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
