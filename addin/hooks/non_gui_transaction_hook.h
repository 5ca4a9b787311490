// The non-GUI transaction hook of unattended self-service devices: card
// payments through the add-in without any window. One object drives one
// session of the payment client: StartTransaction (settings, log, connect,
// login), then per transaction CardEnquiry, AuthoriseTransaction and, once
// the caller has decided, ConfirmTransaction with the reference of the
// stored record; EndTransaction last. AbortTransaction ends a card wait.
//
// The authorised record is kept between authorisation and confirmation as
// one line in "<reference>.rcpt" in the receipt folder, written atomically
// (mode 0640). The reference is the switch's transaction reference padded
// to 10 digits, "_", the receipt date YYYYMMDD, "_" and the time HHMM. A
// record belongs to the merchant and client that stored it, is confirmed
// under an advisory lock on its file, and once confirmed is renamed to
// "<reference>.rcpt.done", so it is never confirmed twice.
//
// Every member but AbortTransaction and the texts holds the add-in's busy
// guard while it runs: a member called while another hook call runs returns
// its failure result with "TRANSACTION IN PROGRESS". Nothing is thrown to
// the caller.
//
// TNonGuiTransactionHook is the earlier form of the interface: its members
// do nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addin/core/addin_log.h"
#include "addin/core/hook_enums.h"
#include "addin/core/transaction_info.h"
#include "addin/settings/till_information.h"
#include "payment_client/qvclient.h"
#include "platform/automation/member_table.h"
#include "platform/status.h"

namespace ccaddin {

enum TRANSACTION_RETURNCODE : int32_t {
  RETURNCODE_SUCCESS = 0,
  RETURNCODE_FAILED = 1,
  RETURNCODE_MAGSTRIPEFALLBACK = 2,
  RETURNCODE_CASHBACKALLOWED = 3,
};

enum TRANSACTION_DATAENTRY : int32_t {
  DATAENTRY_CHIPORTAP = 0,
  DATAENTRY_SWIPE = 1,
};

enum TRANSACTION_CONFIRMTYPE : int32_t {
  CONFIRMTYPE_AUTHORISED = 0,
  CONFIRMTYPE_DECLINED = 1,
  CONFIRMTYPE_CANCELLED = 2,
};

class TNonGuiTransactionHook2 {
 public:
  static constexpr std::string_view kServerConnectionFailed = "SERVER CONNECTION FAILED";
  static constexpr std::string_view kLoginFailed = "LOGIN FAILED";
  static constexpr std::string_view kAuthorisationFailed = "AUTHORISATION FAILED";
  static constexpr std::string_view kCardReaderUnavailable = "CARDREADER UNAVAILABLE";
  static constexpr std::string_view kCardNotAccepted = "CARD NOT ACCEPTED";
  static constexpr std::string_view kAbortedByOperator = "ABORTED BY OPERATOR";
  static constexpr std::string_view kCardWaitTimedOut = "CARD WAIT TIMED OUT";
  static constexpr std::string_view kCardEnquiryFailed = "CARDENQUIRY FAILED";
  static constexpr std::string_view kSaveFailed = "SAVE TRANSACTION TO FILE FAILED";
  static constexpr std::string_view kReadFailed = "READ TRANSACTION FROM FILE FAILED";
  static constexpr std::string_view kConfirmationFailed = "CONFIRMATION FAILED";
  static constexpr std::string_view kTransactionInProgress = "TRANSACTION IN PROGRESS";
  // Log lines.
  static constexpr std::string_view kAbortedLine = "Transaction aborted by operator";
  static constexpr std::string_view kFallbackLine = "Fallback to magstripe";
  static constexpr const char* kPathFailureFormat = "{} [{}] - {}";
  static constexpr const char* kSerialiseFailureFormat =
      "{} [ Failed serialising transaction info object ]";
  static constexpr const char* kReadFailureFormat =
      "{} [ Failed reading serialised object from file ] - {}";
  static constexpr const char* kRecordRefusedFormat = "{} [{}] - {}";
  static constexpr std::string_view kNotWholeText = "record damaged or incomplete";
  static constexpr std::string_view kOtherOwnerText = "record of another merchant or client";
  static constexpr std::string_view kConfirmedText = "record already confirmed";
  static constexpr std::string_view kBadReferenceText = "invalid transaction reference";
  static constexpr const char* kMarkFailureFormat = "Confirmed record not marked [{}] - {}";
  static constexpr const char* kUserRef3Format = "{}:{}:{}:v{}.{}.{}:SELFSERVICE";
  // The record file's extension, and the mark of a confirmed record.
  static constexpr std::string_view kRecordExtension = ".rcpt";
  static constexpr std::string_view kConfirmedSuffix = ".done";

  TNonGuiTransactionHook2();
  ~TNonGuiTransactionHook2();
  TNonGuiTransactionHook2(const TNonGuiTransactionHook2&) = delete;
  TNonGuiTransactionHook2& operator=(const TNonGuiTransactionHook2&) = delete;

  // 0 connected and logged in, 1 failed.
  int32_t StartTransaction();
  void EndTransaction();
  void AbortTransaction();
  TRANSACTION_RETURNCODE AuthoriseTransaction(MERVASCO_TRANSACTIONTYPE lTransactionType,
                                              int32_t lTransactionAmount, int32_t lCashbackAmount,
                                              TTillInformation& oTillInfo,
                                              TTransactionInfo& oTransInfo);
  TRANSACTION_RETURNCODE CardEnquiry(MERVASCO_TRANSACTIONTYPE lTransactionType,
                                     TRANSACTION_DATAENTRY lDataEntryType,
                                     int32_t lTransactionAmount, TTillInformation& oTillInfo);
  bool ConfirmTransaction(TRANSACTION_CONFIRMTYPE lConfirmType,
                          const std::string& strTransactionReference,
                          const std::string& strAuthCode, TTillInformation& oTillInfo,
                          TTransactionInfo& oTransInfo);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  const std::string& strMerchantReceipt() const { return strMerchantReceipt_; }
  const std::string& strTransactionReference() const { return strTransactionReference_; }

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TNonGuiTransactionHook2>& Members();

  // Whether `reference` has the form of a stored record's reference: ten
  // digits, "_", eight digits, "_", four digits.
  static bool IsRecordReference(std::string_view reference);

 private:
  friend class NonGuiHookTestPeer;

  // The open record file of a confirmation, locked (flock) for the length
  // of the confirmation; the lock goes with the descriptor.
  class RecordFile {
   public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    // Opens and locks `path`, waiting a bounded time for another holder;
    // what is not a regular file, or a link, is refused without waiting.
    // The failure's errno is EALREADY when the file was confirmed (renamed)
    // while this waited for the lock.
    platform::Status Open(const std::string& path);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

   private:
    int fd_ = -1;
    std::string path_;
  };

  TRANSACTION_RETURNCODE DoCardEnquiry(MERVASCO_TRANSACTIONTYPE lTransactionType,
                                       TRANSACTION_DATAENTRY lDataEntryType,
                                       int32_t lTransactionAmount,
                                       const TTillInformation& oTillInfo);
  // The log of a member's end: the abort, the failure's text or the
  // fallback. False for a success, which the caller logs as it needs.
  bool LogFailure(TRANSACTION_RETURNCODE result);
  // Writes the sale fields into oQvRecord.
  void SetSaleFields(MERVASCO_TRANSACTIONTYPE lTransactionType, int32_t lTransactionAmount,
                     int32_t lCashbackAmount, const TTillInformation& oTillInfo);
  // The record stored after an answer of the switch: 0 stored; otherwise
  // an authorised answer is cancelled at the switch and mapped again.
  void StoreAnswer(const TTillInformation& oTillInfo, TTransactionInfo& oTransInfo,
                   TRANSACTION_RETURNCODE& result);

  int16_t SaveTransInfoRecord(TAddinLog& oLog, const qvclient::QVClientTransInfo& oRecord,
                              const std::chrono::year_month_day& dtReceiptDate,
                              const std::string& strReceiptTime);
  int16_t LoadTransInfoRecord(TAddinLog& oLog, const std::string& strReference,
                              qvclient::QVClientTransInfo& oRecord, RecordFile& file);
  static std::chrono::year_month_day GetRecordDate(const std::string& strReference);
  static std::string GetRecordTime(const std::string& strReference);

  std::string strErrorMessage_;
  std::string strMerchantReceipt_;
  std::string strTransactionReference_;
  std::unique_ptr<qvclient::QVClientSession> oSession_;
  std::unique_ptr<qvclient::QVClientParms> oParms_;
  std::unique_ptr<TAddinLog> oLog_;
  std::atomic<bool> bAbortRequested_{false};
  std::optional<qvclient::QVClientTransInfo> oQvRecord_;
  bool bFallForward_ = false;
};

// The earlier interface: every member returns False or the empty text and
// touches nothing.
class TNonGuiTransactionHook {
 public:
  bool AuthoriseTransaction(MERVASCO_TRANSACTIONTYPE, int32_t, TTillInformation&,
                            TTransactionInfo&) {
    return false;
  }
  bool ConfirmTransaction(TRANSACTION_CONFIRMTYPE, const std::string&, const std::string&,
                          TTillInformation&, TTransactionInfo&) {
    return false;
  }
  std::string strErrorMessage() const { return {}; }
  std::string strMerchantReceipt() const { return {}; }
  std::string strTransactionReference() const { return {}; }

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TNonGuiTransactionHook>& Members();
};

}  // namespace ccaddin
