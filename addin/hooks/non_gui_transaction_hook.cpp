/*
 * Runs a card payment with no window, as a session of separate calls on TNonGuiTransactionHook2.
 * StartTransaction opens the log, the payment-client session and the login, and CardEnquiry waits
 * for the card and keeps a partial record in oQvRecord_. AuthoriseTransaction completes and sends
 * that record, stores the answer as a file named by strTransactionReference_ and builds the
 * merchant receipt. ConfirmTransaction later loads that file by reference under an exclusive lock,
 * confirms it, renames it as done and builds both receipts, and EndTransaction closes the session.
 * A call made without the session or record it needs fails at once. Every call except
 * AbortTransaction claims the hook busy guard; AbortTransaction only raises the atomic flag that
 * the card wait and the authorisation loop check.
 */
#include "addin/hooks/non_gui_transaction_hook.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "addin/core/addin_state.h"
#include "addin/core/process_qv_request.h"
#include "addin/core/transaction_results.h"
#include "addin/hooks/serialise_trans_info.h"
#include "addin/receipts/receipt.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/text_operations.h"
#include "common/mervasco_string.h"
#include "common/pad_extract.h"
#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/version.h"

namespace ccaddin {

using namespace qvclient;

namespace {

// The pause between two polls of the card reader.
constexpr platform::Millis kCardPollPause{300};
// The longest a confirmation waits for another confirmer of the same record.
constexpr platform::Millis kRecordLockTimeout{30000};
// The reference's length, and where its date and time stand (from 0).
constexpr size_t kReferenceLength = 24;
// A reference is a 10-digit transaction number, '_', the date as YYYYMMDD from index 11, '_', then
// the time as HHMM from index 20: 10+1+8+1+4 = 24 characters. This is the name SaveTransInfoRecord
// gives a record, less its extension.
constexpr size_t kDateAt = 11, kTimeAt = 20;

// Returns the shared settings, not a copy; LoadTransInfoRecord writes through this reference.
AddinSettings& Settings() {
  return CreditCardCommon::Settings();
}

// localtime_r fills this function's own tm instead of a shared static one.
std::tm LocalNow() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

// `value` in decimal, "0"s in front up to `width` digits.
std::string Digits(int value, int32_t width) {
  // For example, Digits(5, 4) gives "0005" and Digits(7, 2) gives "07".
  return common::PadExtract().PadString(std::to_string(value), 2, width);
}

// tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1.
std::chrono::year_month_day DateOf(const std::tm& tm) {
  return std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
}

// The receipt folder with a trailing separator, as the records use it.
std::string RecordFolder() {
  // The path is normalised and ends in a separator, so a file name can be appended directly.
  return CreditCardCommon::AddTrailingBackslash(
      platform::NormalisePath(Settings().strReceiptFileLocation));
}

// Written into each saved record and compared on load, so a record saved under another merchant or
// client id is refused.
RecordOwner SessionOwner() {
  return {Settings().strQuorvaneMerchantId, Settings().strQuorvaneClientId};
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

}  // namespace

// An fd_ below 0 means Open never got a descriptor. Closing it also releases the flock lock.
TNonGuiTransactionHook2::RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

// path_ is set first so that path() names the file even when Open fails. O_NOFOLLOW makes a
// symbolic link at the path fail to open.
platform::Status TNonGuiTransactionHook2::RecordFile::Open(const std::string& path) {
  path_ = path;
  const platform::Result<int> opened = platform::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (!opened.ok()) return opened.status();
  fd_ = *opened;
  const auto failed = [&](int error) { return platform::Status::PosixError(path, error); };
  int lock_error = 0;
  // Retries a non-blocking exclusive lock until it is taken, a non-retry error occurs, or
  // kRecordLockTimeout passes. EWOULDBLOCK (held elsewhere) and EINTR just retry.
  const bool locked = platform::PumpUntil(
      [&] {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        lock_error = errno;
        return lock_error != EWOULDBLOCK && lock_error != EINTR;
      },
      platform::Deadline::In(kRecordLockTimeout));
  // PumpUntil returns false only at the deadline, which is reported as ETIMEDOUT.
  if (!locked) return failed(ETIMEDOUT);
  // lock_error keeps the last failure even after a later success, so only a non-retry error counts
  // here; a lock won after EWOULDBLOCK passes.
  if (lock_error != 0 && lock_error != EWOULDBLOCK && lock_error != EINTR)
    return failed(lock_error);
  struct stat open_stat {};
  struct stat path_stat {};
  if (::fstat(fd_, &open_stat) != 0) return failed(errno);
  // After the wait, the path must still name the locked file. If another confirmer renamed it with
  // the confirmed suffix meanwhile, lstat fails or finds another inode, and EALREADY tells
  // LoadTransInfoRecord that the record is already confirmed.
  if (::lstat(path.c_str(), &path_stat) != 0 || path_stat.st_ino != open_stat.st_ino ||
      path_stat.st_dev != open_stat.st_dev)
    return failed(EALREADY);
  return platform::Status::OK();
}

TNonGuiTransactionHook2::TNonGuiTransactionHook2() = default;
TNonGuiTransactionHook2::~TNonGuiTransactionHook2() = default;

// Only the exact 24-character shape passes: digits everywhere except '_' at indexes 10 and 19. So
// no separator or dot from the reference reaches the path built from it.
bool TNonGuiTransactionHook2::IsRecordReference(std::string_view reference) {
  if (reference.size() != kReferenceLength) return false;
  for (size_t i = 0; i < reference.size(); ++i) {
    const bool separator = i == kDateAt - 1 || i == kTimeAt - 1;
    const char c = reference[i];
    if (separator ? c != '_' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// Returns 0 once connected and logged in, or 1 with strErrorMessage_ set. Each call builds a new
// log, session and parameters and drops any card record, so a card read in an earlier session is
// never sent in this one.
int32_t TNonGuiTransactionHook2::StartTransaction() {
  const HookBusyGuard guard;
  if (!guard.Claimed()) {
    strErrorMessage_ = kTransactionInProgress;
    return 1;
  }
  try {
    // Both flags start clear, so a fall forward in an earlier session does not turn off E2EE in
    // this one's enquiry.
    bAbortRequested_ = false;
    bFallForward_ = false;
    CreditCardCommon::LoadAddinSettings();
    const AddinSettings& s = Settings();
    oLog_ = std::make_unique<TAddinLog>();
    oLog_->StartLog(s.strConfigFileLocation, false);
    oSession_ = std::make_unique<QVClientSession>();
    oParms_ = std::make_unique<QVClientParms>();
    oQvRecord_.reset();
    oParms_->SetSettingsFromConfigFile(s.strConfigFileLocation, s.strConfigFileName);
    // Set after the config file is read, so the file cannot turn automatic DCC on.
    oParms_->bAutomaticDcc = false;
    // With no receipt folder set, nothing is created or cleaned up.
    if (!s.strReceiptFileLocation.empty()) {
      platform::CreateFolders(RecordFolder());
      RemoveLeftOverReceiptTemporaries(RecordFolder());
    }
    TProcessQvRequest driver;
    if (driver.Connect(*oSession_, *oParms_, s.strConfigFileLocation, s.strConfigFileName) ==
        TProcessQvRequest::kOk) {
      QVClientLogin login;
      if (driver.ProcessLogin(login, s.strQuorvaneMerchantId, s.strQuorvaneClientId,
                              s.strQuorvanePassword) == TProcessQvRequest::kOk)
        return 0;
      // A failed login disconnects, but the session and log objects stay until EndTransaction.
      strErrorMessage_ = kLoginFailed;
      driver.Disconnect(*oSession_);
      return 1;
    }
  } catch (...) {
    // As a failed connection.
  }
  // Reached after a failed connect or any exception in the steps above.
  strErrorMessage_ = kServerConnectionFailed;
  return 1;
}

// Removes the card, logs out, disconnects and ends the log, in that order. The members are reset
// after the catch, so an exception still frees them. With no session it returns at once and resets
// nothing.
void TNonGuiTransactionHook2::EndTransaction() {
  const HookBusyGuard guard;
  if (!guard.Claimed()) {
    strErrorMessage_ = kTransactionInProgress;
    return;
  }
  try {
    if (!oSession_) return;
    QVClientRemoveCard remove;
    remove.RemoveCard();
    QVClientLogin login;
    login.Logout();
    TProcessQvRequest().Disconnect(*oSession_);
    if (oLog_) oLog_->EndLog(false);
  } catch (...) {
    // Ends silently.
  }
  oParms_.reset();
  oSession_.reset();
  oLog_.reset();
}

void TNonGuiTransactionHook2::AbortTransaction() {
  // Takes no guard, so it can be called while CardEnquiry or AuthoriseTransaction holds the guard;
  // they see the flag at their next check.
  bAbortRequested_ = true;
}

TRANSACTION_RETURNCODE TNonGuiTransactionHook2::CardEnquiry(
    MERVASCO_TRANSACTIONTYPE lTransactionType, TRANSACTION_DATAENTRY lDataEntryType,
    int32_t lTransactionAmount, TTillInformation& oTillInfo) {
  const HookBusyGuard guard;
  if (!guard.Claimed()) {
    strErrorMessage_ = kTransactionInProgress;
    return RETURNCODE_FAILED;
  }
  // The work sits in DoCardEnquiry so that AuthoriseTransaction can rerun it under the guard it
  // already holds.
  return DoCardEnquiry(lTransactionType, lDataEntryType, lTransactionAmount, oTillInfo);
}

TRANSACTION_RETURNCODE TNonGuiTransactionHook2::DoCardEnquiry(
    MERVASCO_TRANSACTIONTYPE lTransactionType, TRANSACTION_DATAENTRY lDataEntryType,
    int32_t lTransactionAmount, const TTillInformation& oTillInfo) {
  TRANSACTION_RETURNCODE result = RETURNCODE_FAILED;
  strErrorMessage_.clear();
  bAbortRequested_ = false;
  // Needs StartTransaction's log and session; without them it fails with no message.
  if (!oLog_ || !oSession_) return result;
  try {
    const AddinSettings& s = Settings();
    oLog_->LogStartTransaction(lTransactionType == MRV_TT_SALE, lTransactionAmount, 0, 0, false, 0,
                               true);
    TProcessQvRequest driver;
    QVCARDENQUIRY_DATAENTRY entry = QVCARDENQUIRY_DE_SWIPED;
    // Any entry type other than DATAENTRY_CHIPORTAP counts as present at once and goes straight to
    // the enquiry as swiped. Only chip-or-tap starts a reader transaction and waits for the card.
    bool present = lDataEntryType != DATAENTRY_CHIPORTAP;
    bool timed_out = false;
    bool go_on = true;
    if (!present) {
      const std::string address = oTillInfo.JoinedAddress();
      QVTRANSINFO_TRANSTYPES type = QVTRANSINFO_TT_SALE;
      // A type other than refund, pre-authorisation or final authorisation starts as a sale.
      if (lTransactionType == MRV_TT_REFUND) type = QVTRANSINFO_TT_REFUND;
      if (lTransactionType == MRV_TT_PREAUTH) type = QVTRANSINFO_TT_PREAUTHSALE;
      if (lTransactionType == MRV_TT_FINALAUTH) type = QVTRANSINFO_TT_FINALSALE;
      QVClientStartTransaction start;
      if (driver.ProcessStartTransaction(
              start, s.strbaseCurrency, lTransactionAmount, 0, 0, type, oTillInfo.strMerchantName,
              address, s.strPedLanguageCode, s.strChipDeviceName, s.bE2EEEnabled && !bFallForward_,
              s.bExternalSwipe, true, !bFallForward_) != TProcessQvRequest::kOk) {
        strErrorMessage_ = kAuthorisationFailed;
        go_on = false;
      } else {
        // The card wait, bounded by the setting; an abort ends it at once.
        const platform::Deadline deadline =
            platform::Deadline::In(std::chrono::seconds(s.lCardWaitTimeout));
        QVClientCardReaderStatus reader;
        bool ended = false;
        // The deadline is lCardWaitTimeout seconds from the start. For example, a setting of 60
        // allows about a minute of polls, kCardPollPause apart.
        while (!ended && !bAbortRequested_ && !present) {
          if (deadline.Expired()) {
            timed_out = true;
            break;
          }
          platform::DoEvents();
          // A failed status request ends the wait the same way as an unavailable reader.
          if (reader.GetCardReaderStatus() != 0) {
            strErrorMessage_ = kCardReaderUnavailable;
            ended = true;
            continue;
          }
          switch (reader.lCurrentStatus()) {
            case QVCARDREADERSTATUS_CS_CARDNOTACCEPTED:
            case QVCARDREADERSTATUS_CS_MAGSTRIPECAPTURED:
              strErrorMessage_ = kCardNotAccepted;
              ended = true;
              break;
            case QVCARDREADERSTATUS_CS_CARDINSERTED:
            case QVCARDREADERSTATUS_CS_CARDOPENED:
              entry = QVCARDENQUIRY_DE_DIPPED;
              present = true;
              break;
            case QVCARDREADERSTATUS_CS_TAPPED:
              entry = QVCARDENQUIRY_DE_TAPPED;
              present = true;
              break;
            case QVCARDREADERSTATUS_CS_READERUNAVAILABLE:
              strErrorMessage_ = kCardReaderUnavailable;
              ended = true;
              break;
            // Magstripe fallback returns RETURNCODE_MAGSTRIPEFALLBACK with no message and skips
            // the enquiry, because the card never became present.
            case QVCARDREADERSTATUS_CS_MAGFALLBACK:
              result = RETURNCODE_MAGSTRIPEFALLBACK;
              ended = true;
              break;
            default:
              break;
          }
          if (ended || present) break;
          // Waits out the poll pause, but wakes as soon as AbortTransaction sets the flag.
          platform::PumpUntil([this] { return bAbortRequested_.load(); },
                              platform::Deadline::In(kCardPollPause));
        }
        // On abort or timeout the card is asked out and the cause is named; abort wins if both are
        // set.
        if (bAbortRequested_ || timed_out) {
          QVClientRemoveCard remove;
          remove.RemoveCard();
          strErrorMessage_ = bAbortRequested_ ? kAbortedByOperator : kCardWaitTimedOut;
          go_on = false;
        } else if (!present) {
          // The wait was ended by a reader state, so the message or fallback result set in the
          // loop stands.
          go_on = false;
        }
      }
    }
    if (go_on) {
      QVClientCardEnquiry enquiry;
      const int32_t status =
          driver.ProcessCardEnquiry(enquiry, QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "", entry);
      // kSwipeOnTill gives the fallback result and keeps no record.
      if (status == TProcessQvRequest::kSwipeOnTill) {
        result = RETURNCODE_MAGSTRIPEFALLBACK;
      } else if (status != TProcessQvRequest::kOk) {
        strErrorMessage_ = kCardEnquiryFailed;
      } else {
        QVClientTransInfo record;
        // Only the fields each entry needs are kept: track 2 for a swipe, PAN and expiry for
        // anything keyed, and nothing more for a chip or tap read.
        switch (enquiry.lDataEntry()) {
          case QVCARDENQUIRY_DE_SWIPED:
            record.lDataEntry = QVTRANSINFO_DE_SWIPED;
            record.strTrack2Data = enquiry.strTrackData();
            break;
          case QVCARDENQUIRY_DE_DIPPED:
            record.lDataEntry = QVTRANSINFO_DE_DIPPED;
            break;
          case QVCARDENQUIRY_DE_TAPPED:
            record.lDataEntry = QVTRANSINFO_DE_TAPPED;
            break;
          default:
            record.lDataEntry = QVTRANSINFO_DE_KEYED;
            record.strPAN = enquiry.strCardNumber();
            record.strExpiryDate = enquiry.strExpiryDate();
            break;
        }
        // This is the record AuthoriseTransaction requires; only a successful enquiry replaces it.
        oQvRecord_ = std::move(record);
        // Cashback is offered only when the card allows sale with cash and bCashback is on;
        // otherwise the result is plain success.
        result = enquiry.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_SALEWCASH) && s.bCashback
                     ? RETURNCODE_CASHBACKALLOWED
                     : RETURNCODE_SUCCESS;
      }
    }
    LogFailure(result);
  } catch (...) {
    // Ends with the result held.
  }
  return result;
}

// Returns true when it wrote a failure line. An abort takes precedence over the result.
// RETURNCODE_SUCCESS and RETURNCODE_CASHBACKALLOWED write nothing and return false, and
// AuthoriseTransaction then logs the end of the transaction instead.
bool TNonGuiTransactionHook2::LogFailure(TRANSACTION_RETURNCODE result) {
  if (bAbortRequested_)
    oLog_->LogError(std::string(kAbortedLine));
  else if (result == RETURNCODE_FAILED)
    oLog_->LogError(strErrorMessage_);
  else if (result == RETURNCODE_MAGSTRIPEFALLBACK)
    oLog_->LogError(std::string(kFallbackLine));
  else
    return false;
  return true;
}

void TNonGuiTransactionHook2::SetSaleFields(MERVASCO_TRANSACTIONTYPE lTransactionType,
                                            int32_t lTransactionAmount, int32_t lCashbackAmount,
                                            const TTillInformation& oTillInfo) {
  // Requires oQvRecord_ from a successful enquiry and fills the sale details into it in place.
  QVClientTransInfo& r = *oQvRecord_;
  r.strISOCode = Settings().strbaseCurrency;
  r.strSaleAmount = std::to_string(lTransactionAmount);
  r.strCashAmount = std::to_string(lCashbackAmount);
  r.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  // strUserRef3 carries the store, till and receipt numbers and the add-in's version, in the
  // layout of kUserRef3Format.
  r.strUserRef3 =
      platform::FormatText(kUserRef3Format, oTillInfo.strStoreNumber, oTillInfo.strTillNumber,
                           oTillInfo.strReceiptNumber, platform::kVersionMajor,
                           platform::kVersionMinor, platform::kVersionRevision);
  switch (lTransactionType) {
    case MRV_TT_SALE:
      // A sale with cashback above 0 goes as sale with cash. A type outside the four leaves the
      // record's type unchanged.
      r.lTransactionType = lCashbackAmount > 0 ? QVTRANSINFO_TT_SWC : QVTRANSINFO_TT_SALE;
      break;
    case MRV_TT_REFUND:
      r.lTransactionType = QVTRANSINFO_TT_REFUND;
      break;
    case MRV_TT_PREAUTH:
      r.lTransactionType = QVTRANSINFO_TT_PREAUTHSALE;
      break;
    case MRV_TT_FINALAUTH:
      r.lTransactionType = QVTRANSINFO_TT_FINALSALE;
      break;
    default:
      break;
  }
}

TRANSACTION_RETURNCODE TNonGuiTransactionHook2::AuthoriseTransaction(
    MERVASCO_TRANSACTIONTYPE lTransactionType, int32_t lTransactionAmount, int32_t lCashbackAmount,
    TTillInformation& oTillInfo, TTransactionInfo& oTransInfo) {
  const HookBusyGuard guard;
  if (!guard.Claimed()) {
    strErrorMessage_ = kTransactionInProgress;
    return RETURNCODE_FAILED;
  }
  TRANSACTION_RETURNCODE result = RETURNCODE_FAILED;
  // The previous reference, receipt and message are cleared first, so a failed call never shows
  // the last call's outputs.
  strErrorMessage_.clear();
  strTransactionReference_.clear();
  strMerchantReceipt_.clear();
  bAbortRequested_ = false;
  // Fails without a message unless CardEnquiry has left a record and the session is open.
  if (!oQvRecord_ || !oLog_ || !oSession_) return result;
  try {
    SetSaleFields(lTransactionType, lTransactionAmount, lCashbackAmount, oTillInfo);
    TProcessQvRequest driver;
    QVClientTransaction transaction;
    // Runs once, except that a fall forward rereads the card and loops; the abort flag is checked
    // before each send.
    for (bool done = false; !done;) {
      if (bAbortRequested_) break;
      done = true;
      switch (driver.ProcessTransaction(transaction, *oQvRecord_)) {
        case TProcessQvRequest::kOk:
          StoreAnswer(oTillInfo, oTransInfo, result);
          break;
        case TProcessQvRequest::kSwipeOnTill:
          result = RETURNCODE_MAGSTRIPEFALLBACK;
          break;
        case TProcessQvRequest::kFallForward: {
          // Set before the reread so that DoCardEnquiry starts the reader without E2EE; it stays
          // set until the next StartTransaction.
          bFallForward_ = true;
          const TRANSACTION_RETURNCODE again =
              DoCardEnquiry(lTransactionType, DATAENTRY_CHIPORTAP, lTransactionAmount, oTillInfo);
          if (again == RETURNCODE_FAILED) {
            strErrorMessage_ = kAuthorisationFailed;
          } else if (again == RETURNCODE_MAGSTRIPEFALLBACK) {
            result = RETURNCODE_MAGSTRIPEFALLBACK;
          } else {
            // The reread replaced oQvRecord_, so the sale fields are written again before the next
            // send.
            SetSaleFields(lTransactionType, lTransactionAmount, lCashbackAmount, oTillInfo);
            done = false;
          }
          break;
        }
        default:
          strErrorMessage_ = kAuthorisationFailed;
          break;
      }
    }
    if (!LogFailure(result)) oLog_->LogEndTransaction(oTransInfo);
  } catch (...) {
    // Ends with the result held.
  }
  return result;
}

// Copies the answer into oTransInfo, builds the merchant receipt stamped with the current time,
// and keeps the record for ConfirmTransaction. RETURNCODE_SUCCESS means the answer was kept, not
// that it was authorised; the response code is in oTransInfo.
void TNonGuiTransactionHook2::StoreAnswer(const TTillInformation& oTillInfo,
                                          TTransactionInfo& oTransInfo,
                                          TRANSACTION_RETURNCODE& result) {
  const AddinSettings& s = Settings();
  QVClientTransInfo& record = *oQvRecord_;
  CreditCardCommon::SetNonGuiTransactionInfoResult(record, oTransInfo);
  const std::tm now = LocalNow();
  TReceipt receipt;
  receipt.dtDate = DateOf(now);
  // The time is HHMM, so 9:05 gives "0905". The same date and time go into the record's name, so
  // ConfirmTransaction can rebuild them from the reference.
  receipt.strTime = Digits(now.tm_hour, 2) + Digits(now.tm_min, 2);
  receipt.lCurrencyExponent = s.lBaseCurrencyExponent;
  receipt.WriteReceiptFile(record, oTillInfo, s.strReceiptFileLocation, true, false, "", true);
  strMerchantReceipt_ = receipt.strReceipt();
  // Set on the record before saving, so the stored copy carries the exponent.
  record.lCurrencyExponent = s.lBaseCurrencyExponent;
  if (SaveTransInfoRecord(*oLog_, record, receipt.dtDate, receipt.strTime) == 0) {
    result = RETURNCODE_SUCCESS;
    return;
  }
  strErrorMessage_ = kSaveFailed;
  // An authorisation that cannot be kept for its confirmation is cancelled
  // now, so that the customer is not charged for a sale nobody can confirm.
  if (record.lResponseCode == QVTRANSINFO_RC_AUTHORISED) {
    TProcessQvRequest driver;
    QVClientConfirmTransaction confirm;
    driver.ProcessConfirm(confirm, record, s.strQuorvaneClientId, record.lTransRefNo, "",
                          QVCONFRIMTRANS_CT_CANCEL);
    record.bTransactionCancelled = true;
    CreditCardCommon::SetNonGuiTransactionInfoResult(record, oTransInfo);
  }
}

int16_t TNonGuiTransactionHook2::SaveTransInfoRecord(
    TAddinLog& oLog, const QVClientTransInfo& oRecord,
    const std::chrono::year_month_day& dtReceiptDate, const std::string& strReceiptTime) {
  try {
    const std::string folder = RecordFolder();
    // The name is the 10-digit transaction number, the receipt date and time, and
    // kRecordExtension. Without the extension it has exactly the shape IsRecordReference accepts.
    const std::string name =
        common::PadExtract().PadString(std::to_string(oRecord.lTransRefNo), 2, 10) + "_" +
        Digits(static_cast<int>(dtReceiptDate.year()), 4) +
        Digits(static_cast<int>(static_cast<unsigned>(dtReceiptDate.month())), 2) +
        Digits(static_cast<int>(static_cast<unsigned>(dtReceiptDate.day())), 2) + "_" +
        strReceiptTime + std::string(kRecordExtension);
    const std::string line = TSerialiseTransInfo().SerialiseObject(oRecord, SessionOwner());
    // An empty line means serialisation failed, and nothing is written.
    if (line.empty()) {
      oLog.LogError(platform::FormatText(kSerialiseFailureFormat, kSaveFailed));
      strErrorMessage_ = kSaveFailed;
      return 1;
    }
    // Written atomically as one CRLF-ended line, so a reader finds either no file or the whole
    // record.
    const platform::Status stored = platform::WriteFileAtomically(folder + name, line + "\r\n");
    if (!stored.ok()) {
      oLog.LogError(
          platform::FormatText(kPathFailureFormat, kSaveFailed, folder + name, stored.ToString()));
      strErrorMessage_ = kSaveFailed;
      return 1;
    }
    strTransactionReference_ = name.substr(0, name.size() - kRecordExtension.size());
    return 0;
  } catch (...) {
    return 1;
  }
}

int16_t TNonGuiTransactionHook2::LoadTransInfoRecord(TAddinLog& oLog,
                                                     const std::string& strReference,
                                                     QVClientTransInfo& oRecord, RecordFile& file) {
  // The read failure stays as the message until the last check passes, so any refusal or exception
  // leaves it set.
  strErrorMessage_ = kReadFailed;
  try {
    // Adds a trailing separator to the shared setting itself, where it stays for the rest of the
    // session.
    Settings().strReceiptFileLocation =
        CreditCardCommon::AddTrailingBackslash(Settings().strReceiptFileLocation);
    const std::string folder = RecordFolder();
    const std::string path = folder + strReference + std::string(kRecordExtension);
    const auto refuse = [&](std::string_view why) {
      oLog.LogError(platform::FormatText(kRecordRefusedFormat, kReadFailed, path, why));
      return int16_t{1};
    };
    // The reference's shape is checked before any file is touched.
    if (!IsRecordReference(strReference)) return refuse(kBadReferenceText);
    // EALREADY means another confirmation renamed the file while this one waited. A path that is
    // not a regular file gives the open's own context, and any other error gives its errno text.
    if (const platform::Status opened = file.Open(path); !opened.ok())
      return refuse(opened.code() == EALREADY            ? std::string(kConfirmedText)
                    : platform::IsNotRegularFile(opened) ? opened.context()
                                                         : ErrnoText(opened.code()));
    std::string text;
    // Read through the locked descriptor rather than the path, so the text is that of the file
    // that holds the lock.
    if (const platform::Status read = platform::ReadWholeFile(file.fd(), path, text); !read.ok()) {
      oLog.LogError(platform::FormatText(kReadFailureFormat, kReadFailed, read.ToString()));
      return 1;
    }
    // Only the first line counts, up to the first CR or LF.
    const std::string line = text.substr(0, text.find_first_of("\r\n"));
    RecordOwner owner;
    if (!TSerialiseTransInfo().DeSerialiseObject(line, oRecord, &owner))
      return refuse(kNotWholeText);
    // A record made under another merchant or client id is refused, even when its reference
    // matches.
    if (owner != SessionOwner()) return refuse(kOtherOwnerText);
    strErrorMessage_.clear();
    return 0;
  } catch (...) {
    return 1;
  }
}

std::chrono::year_month_day TNonGuiTransactionHook2::GetRecordDate(
    const std::string& strReference) {
  // Reads YYYYMMDD from index 11 when the reference is long enough to hold it (19 characters). A
  // shorter reference gives today's date.
  if (strReference.size() >= 19) {
    const auto number = [&](size_t at, size_t n) {
      return common::MervascoString::SafeCLng(strReference.substr(at, n));
    };
    return std::chrono::year_month_day{
        std::chrono::year(number(kDateAt, 4)),
        std::chrono::month(static_cast<unsigned>(number(kDateAt + 4, 2))),
        std::chrono::day(static_cast<unsigned>(number(kDateAt + 6, 2)))};
  }
  return DateOf(LocalNow());
}

std::string TNonGuiTransactionHook2::GetRecordTime(const std::string& strReference) {
  // Returns HHMM from index 20 for a full 24-character reference, or an empty string otherwise.
  return strReference.size() >= kReferenceLength ? strReference.substr(kTimeAt, 4) : "";
}

bool TNonGuiTransactionHook2::ConfirmTransaction(TRANSACTION_CONFIRMTYPE lConfirmType,
                                                 const std::string& strTransactionReference,
                                                 const std::string& strAuthCode,
                                                 TTillInformation& oTillInfo,
                                                 TTransactionInfo& oTransInfo) {
  const HookBusyGuard guard;
  if (!guard.Claimed()) {
    strErrorMessage_ = kTransactionInProgress;
    return false;
  }
  bool result = false;
  // Needs an open session; without one it returns false without logging or pruning receipts.
  if (!oLog_ || !oSession_) return result;
  try {
    const AddinSettings& s = Settings();
    oLog_->LogConfirm(lConfirmType, strTransactionReference, strAuthCode);
    QVClientTransInfo record;
    RecordFile file;
    // A confirm type outside the authorised-to-cancelled range is refused before the record is
    // read.
    if (lConfirmType < CONFIRMTYPE_AUTHORISED || lConfirmType > CONFIRMTYPE_CANCELLED) {
      strErrorMessage_ = kConfirmationFailed;
    } else if (LoadTransInfoRecord(*oLog_, strTransactionReference, record, file) == 0) {
      TProcessQvRequest driver;
      QVClientConfirmTransaction confirm;
      const QVCONFIRMTRANS_CONFIRMTYPE type =
          lConfirmType == CONFIRMTYPE_AUTHORISED ? QVCONFIRMTRANS_CT_AUTHORISE
          : lConfirmType == CONFIRMTYPE_DECLINED ? QVCONFIRMTRANS_CT_DECLINE
                                                 : QVCONFRIMTRANS_CT_CANCEL;
      // The record keeps its lock from LoadTransInfoRecord until file goes out of scope at the end
      // of the try. A second confirmer therefore waits, then finds the file renamed.
      if (driver.ProcessConfirm(confirm, record, s.strQuorvaneClientId, record.lTransRefNo,
                                strAuthCode, type) != TProcessQvRequest::kOk) {
        strErrorMessage_ = kConfirmationFailed;
      } else {
        // Marked at once, so that no later call confirms it again.
        const std::string done = file.path() + std::string(kConfirmedSuffix);
        // A failed rename is only logged; the confirmation has already been sent and still counts.
        if (std::rename(file.path().c_str(), done.c_str()) != 0)
          oLog_->LogError(platform::FormatText(kMarkFailureFormat, file.path(), ErrnoText(errno)));
        switch (lConfirmType) {
          case CONFIRMTYPE_CANCELLED:
            record.bTransactionCancelled = true;
            break;
          case CONFIRMTYPE_DECLINED:
            record.lResponseCode = QVTRANSINFO_RC_DECLINED;
            break;
          case CONFIRMTYPE_AUTHORISED:
            record.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
            // An auth code given by the caller replaces the stored one and becomes the message. An
            // empty one leaves the record's own.
            if (!strAuthCode.empty()) {
              record.strAuthCode = strAuthCode;
              record.strMessage = "AUTH CODE: " + strAuthCode;
            }
            break;
        }
        CreditCardCommon::SetNonGuiTransactionInfoResult(record, oTransInfo);
        TReceipt receipt;
        // Date and time come from the reference, so the receipts carry the time of the
        // authorisation, not of the confirmation.
        receipt.dtDate = GetRecordDate(strTransactionReference);
        receipt.strTime = GetRecordTime(strTransactionReference);
        receipt.lCurrencyExponent = s.lBaseCurrencyExponent;
        // The customer copy is built first and goes to oTransInfo; the merchant copy then goes to
        // strMerchantReceipt_.
        receipt.WriteReceiptFile(record, oTillInfo, s.strReceiptFileLocation, false, false, "",
                                 true);
        oTransInfo.strCustomerReceipt = receipt.strReceipt();
        receipt.WriteReceiptFile(record, oTillInfo, s.strReceiptFileLocation, true, false, "",
                                 true);
        strMerchantReceipt_ = receipt.strReceipt();
        result = true;
      }
    }
    if (result)
      oLog_->LogEndTransaction(oTransInfo);
    else
      oLog_->LogError(strErrorMessage_);
  } catch (...) {
    // The clean-up runs all the same.
  }
  // Old receipts are pruned whether or not the confirmation succeeded, and even after an
  // exception.
  CreditCardCommon::DeleteOldReceipts();
  return result;
}

// Exposes the six calls and the three outputs read-only; the outputs are what a late-bound caller
// reads after each call.
const platform::automation::MemberTable<TNonGuiTransactionHook2>&
TNonGuiTransactionHook2::Members() {
  using namespace platform::automation;
  using C = TNonGuiTransactionHook2;
  static const MemberTable<C> table = {
      Method<&C::StartTransaction>("StartTransaction").WithId(0x60030003),
      Method<&C::EndTransaction>("EndTransaction").WithId(0x60030004),
      Method<&C::AbortTransaction>("AbortTransaction").WithId(0x60030005),
      Method<&C::AuthoriseTransaction>("AuthoriseTransaction").WithId(0x60030006),
      Method<&C::CardEnquiry>("CardEnquiry").WithId(0x60030007),
      Method<&C::ConfirmTransaction>("ConfirmTransaction").WithId(0x60030008),
      ReadOnly<&C::strErrorMessage>("strErrorMessage").WithId(0x68030002),
      ReadOnly<&C::strMerchantReceipt>("strMerchantReceipt").WithId(0x68030001),
      ReadOnly<&C::strTransactionReference>("strTransactionReference").WithId(0x68030000),
  };
  return table;
}

// TNonGuiTransactionHook lists only authorise and confirm, with the same three outputs.
const platform::automation::MemberTable<TNonGuiTransactionHook>& TNonGuiTransactionHook::Members() {
  using namespace platform::automation;
  using C = TNonGuiTransactionHook;
  static const MemberTable<C> table = {
      Method<&C::AuthoriseTransaction>("AuthoriseTransaction").WithId(0x60030003),
      Method<&C::ConfirmTransaction>("ConfirmTransaction").WithId(0x60030004),
      ReadOnly<&C::strErrorMessage>("strErrorMessage").WithId(0x68030002),
      ReadOnly<&C::strMerchantReceipt>("strMerchantReceipt").WithId(0x68030001),
      ReadOnly<&C::strTransactionReference>("strTransactionReference").WithId(0x68030000),
  };
  return table;
}

}  // namespace ccaddin
