/*
 * Uploads stored offline transactions: first the till's transaction file, then, if configured,
 * those held on the PIN pad. SubmitTransactions marks stored work on the controller for its whole
 * run. SubmitTillFile reopens the file for each record and hands it to SubmitSingleTransactions.
 * That method decodes the record, builds a save or fuel save request, sends it through SendSave
 * with retry, and confirms gift cards. Sent records are deleted from the file, skipped ones move
 * the read position on, and a failed send ends the file pass. SubmitOfflinePedTransactions relays
 * packets between the pad and the switch through Relay. Errors go to lErrorCode_ and
 * strErrorMessage_.
 */
#include "payment_client/offline/submit_offline.h"

#include <memory>
#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/internal_confirm.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/batch_packet.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/trans_info.h"
#include "platform/format.h"

namespace qvclient {
namespace {

// Payload types.
constexpr int32_t kSaveRequest = 1;
// The payload type used to decode a record as it is stored in the transaction file.
constexpr int32_t kOfflineRecord = 4;
constexpr int32_t kSaveResponse = 7;
constexpr int32_t kFuelSaveRequest = 21;

// Packet types and the indexes of their time-out settings.
constexpr int32_t kBatchPacket = 4;
constexpr int32_t kBatchTimeout = 6;
constexpr int32_t kErrorPacket = 7;
constexpr int32_t kPinPadStoredPacket = 10;
constexpr int32_t kClosedPacket = 18;
constexpr int32_t kFuelSavePacket = 45;
constexpr int32_t kFuelSaveTimeout = 26;
constexpr int32_t kSavePacket = 49;
constexpr int32_t kSaveTimeout = 14;

// A record of the fuel layout (the fuel save request inside) has this many
// fields; a card record has more.
constexpr int16_t kFuelRecordFields = 49;

// A scheme whose Upper form contains this anywhere counts as a gift card.
constexpr std::string_view kGiftScheme = "GIFT";

bool IsGiftCard(const std::string& scheme) {
  return offline_module::Upper(scheme).find(kGiftScheme) != std::string::npos;
}

// A record that cannot be split into fields counts as a card record; only exactly 49 fields count
// as the fuel layout.
bool IsFuelLayout(const std::string& record) {
  std::vector<std::string> fields;
  int16_t count = 0;
  return common::CSVRecord().BreakOutFields(fields, count, record) == 0 &&
         count == kFuelRecordFields;
}

// The request header of one packet.
TQVHeaderPkt RequestHeader(int32_t packet_type, const std::string& payload,
                           const std::string& client_id, const std::string& merchant_id) {
  // Only the header fields are set here. Saves pass it unbuilt to SendAndReceiveAndRetry, while
  // the PIN pad batch builds its text separately.
  TQVHeaderPkt header;
  header.lPacketType = packet_type;
  header.lPayLoadLength = static_cast<int32_t>(payload.size());
  header.lPacketDirection = 0;
  header.lAttempt = 1;
  header.lPktErrorCode = 0;
  header.strClientID = client_id;
  header.strMerchantID = merchant_id;
  return header;
}

}  // namespace

int32_t TQVSubmitOfflineTransactions::Fail(int32_t code, std::string_view text) {
  lErrorCode_ = code;
  strErrorMessage_ = std::string(text);
  return 1;
}

template <typename Source>
int32_t TQVSubmitOfflineTransactions::TakeError(const Source& source) {
  if constexpr (requires { source.lErrorCode(); })
    return Fail(source.lErrorCode(), source.strErrorMessage());
  else
    return Fail(source.lErrorCode, source.strErrorMessage());
}

void TQVSubmitOfflineTransactions::LogError() const {
  QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
}

// Guard reports a throw as kThrew. That result is logged and replaced by `failure`, and any other
// result passes through unchanged. SubmitTransactions passes kThrew itself so it can tell a throw
// apart.
template <typename Body>
int32_t TQVSubmitOfflineTransactions::Guarded(std::string_view class_name, const char* method,
                                              int32_t failure, Body&& body) {
  const int32_t result = common::Guard(class_name, method, lErrorCode_, strErrorMessage_, kThrew,
                                       std::forward<Body>(body));
  if (result != kThrew) return result;
  // An unexpected failure is always logged.
  LogError();
  return failure;
}

int32_t TQVSubmitOfflineTransactions::SubmitTransactions(const std::string& strTransactionFileLoc,
                                                         bool bEncryptedTransFile,
                                                         bool bBackupTransFile,
                                                         const std::string& strBackupTransFileLoc,
                                                         bool bUploadReferrals) {
  // A retry's reconnect during the upload starts no replay and no second
  // upload, whoever called it.
  struct StoredWork {
    // Keeps its own shared_ptr, so the controller outlives the upload. EndStoredWork runs on every
    // exit, and with no controller nothing is begun or ended.
    std::shared_ptr<TQVConnectionControl> control = QVClient::State().oConnectionControl;
    StoredWork() {
      if (control) control->BeginStoredWork();
    }
    ~StoredWork() {
      if (control) control->EndStoredWork();
    }
  } const stored_work;
  const int32_t result = Guarded(kClassName, "SubmitTransactions", kThrew, [&]() -> int32_t {
    common::TQVClientLog& log = QVClient::gLog();
    log.Logit(std::string(kCheckingTillLine));
    // Stays 1 when the file is absent or its pass stopped early. The PIN pad upload runs either
    // way, and its result does not change the outcome.
    int32_t outcome = 1;
    if (TQVTransactionFile().DoesTransactionFileExist(strTransactionFileLoc)) {
      if (SubmitTillFile(strTransactionFileLoc, bEncryptedTransFile, bBackupTransFile,
                         strBackupTransFileLoc, bUploadReferrals))
        outcome = 0;
    } else {
      log.Logit(std::string(kNothingOnTillLine));
    }
    if (QVClient::RequireParms().bStoreOfflineTxsOnPed) {
      log.Logit(std::string(kCheckingPedLine));
      SubmitOfflinePedTransactions();
    }
    log.Logit(std::string(kFinishedLine));
    return outcome;
  });
  if (result != kThrew) return result;
  // Only after a throw: a closing line is logged and the result is 1.
  QVClient::gLog().Logit(std::string(kFinishedAfterFailureLine));
  return 1;
}

bool TQVSubmitOfflineTransactions::SubmitTillFile(const std::string& folder, bool decrypt,
                                                  bool backup, const std::string& backup_folder,
                                                  bool upload_referrals) {
  TQVTransactionFile file;
  // Copies and logs the file's error, closes the file and ends the pass with false.
  const auto file_failed = [&] {
    TakeError(file);
    LogError();
    file.CloseTransactionFile();
    return false;
  };
  int32_t count = 0;
  // This first open only counts the records. The count fixes how many passes run, so records added
  // during the upload wait for the next run.
  if (file.OpenTransactionFile(folder, true, count) != 0) return file_failed();
  file.CloseTransactionFile();

  // The file is read from its start for every record, so that the position
  // always counts in the file as it stands after the last removal.
  int32_t position = 1;
  for (int32_t pass = 0; pass < count; ++pass) {
    int32_t now = 0;
    if (file.OpenTransactionFile(folder, true, now) != 0) return file_failed();
    // Example: with 3 records, if the first is left for later the position becomes 2; if another
    // writer meanwhile removed two records, `now` is 1 and the loop stops.
    if (position > now) {
      // Another writer removed records meanwhile: none is left to read.
      file.CloseTransactionFile();
      break;
    }
    std::string record;
    // Reads `position` records from the start, so `record` ends as the one at that position. Its
    // stored line is taken before closing and identifies it for deletion.
    for (int32_t p = 1; p <= position; ++p)
      if (file.GetNextRecord(record, decrypt) != 0) return file_failed();
    const std::string stored_line = file.strLastStoredLine();
    file.CloseTransactionFile();

    // Left-for-later and unusable records stay in the file and are stepped over by moving the
    // position on. A failed send ends the pass, so later records wait for the next run.
    switch (SubmitSingleTransactions(record, upload_referrals)) {
      case kSent: {
        // Removed as it was read; the next record moves up into this place.
        bool found = false;
        if (file.DeleteStoredLine(folder, backup, backup_folder, stored_line, &found) != 0) {
          TakeError(file);
          LogError();
          return false;
        }
        // The stored line was no longer in the file. The record is decoded again only to log its
        // reference and ids.
        if (!found) {
          QVClientTransInfo t;
          TQVExtraPacketData extra;
          TQVPayLoadPacket().BreakOutPacket(kOfflineRecord, t, record, &extra);
          QVClient::gLog().Logit(platform::FormatText(kChangedMeanwhileLine, t.lTransRefNo,
                                                      extra.strMerchantID, extra.strClientID));
        }
        break;
      }
      case kSendFailed:
        return false;
      default:
        ++position;
        break;
    }
  }
  return true;
}

int32_t TQVSubmitOfflineTransactions::SubmitSingleTransactions(const std::string& strRecord,
                                                               bool bUploadReferrals) {
  // A throw counts as a failed send, so it ends the till file pass.
  return Guarded(kClassName, "SubmitSingleTransactions", kSendFailed, [&]() -> int32_t {
    QVClientTransInfo t;
    t.InitFields();
    TQVExtraPacketData extra;
    TQVPayLoadPacket payload;
    const auto payload_failed = [&](int32_t outcome) {
      TakeError(payload);
      LogError();
      return outcome;
    };
    if (payload.BreakOutPacket(kOfflineRecord, t, strRecord, &extra) != 0)
      return payload_failed(kUnusable);
    // Unconfirmed and referred transactions stay stored unless the caller asks for referrals to be
    // uploaded.
    if (!bUploadReferrals && (t.lResponseCode == QVTRANSINFO_RC_UNCONFIRMED ||
                              t.lResponseCode == QVTRANSINFO_RC_REFERRED))
      return kLeftForLater;

    const bool gift = IsGiftCard(t.strScheme);
    const QVTRANSINFO_RESPONSECODE stored_response = t.lResponseCode;
    // A gift card goes up as unconfirmed with the gift flag set, and its stored response is kept
    // for the confirmation. Other cards carry the reference number as text, for example 1234 gives
    // "1234": in strUserRef2 outside credit/debit, in strUserRef4 for credit/debit.
    if (gift) {
      extra.bQuillseyGiftCardTxn = true;
      t.lResponseCode = QVTRANSINFO_RC_UNCONFIRMED;
    } else if (t.lCardClass != QVTRANSINFO_CC_CREDITDEBIT) {
      t.strUserRef2 = std::to_string(t.lTransRefNo);
    } else {
      t.strUserRef4 = std::to_string(t.lTransRefNo);
    }

    // The record's layout decides the request: the fuel save for a record
    // of the fuel layout, whatever its card class.
    const bool fuel = IsFuelLayout(strRecord);
    std::string request;
    if (payload.BuildPacket(fuel ? kFuelSaveRequest : kSaveRequest, t, request, &extra) != 0)
      return payload_failed(kUnusable);
    std::string answer;
    const int32_t sent = SendSave(fuel ? kFuelSavePacket : kSavePacket,
                                  fuel ? kFuelSaveTimeout : kSaveTimeout, request, extra, answer);
    if (sent != kSent) return sent;
    // A plain card save needs nothing from the answer; only fuel and gift saves read it.
    if (!fuel && !gift) return kSent;
    // The answer is read as payload type 7 into the same record. Failing to read it counts as a
    // failed send, which ends the pass.
    if (payload.BreakOutPacket(kSaveResponse, t, answer) != 0) return payload_failed(kSendFailed);
    if (gift) {
      // The confirmation follows the stored outcome: a transaction declined
      // offline is confirmed as declined.
      t.lResponseCode = stored_response;
      // The confirmation's result is not checked here, so the record counts as sent either way.
      ConfirmGiftCardTransaction(t, extra);
    }
    return kSent;
  });
}

int32_t TQVSubmitOfflineTransactions::SendSave(int32_t packet_type, int32_t timeout,
                                               const std::string& payload,
                                               const TQVExtraPacketData& extra,
                                               std::string& answer) {
  TQVConnectionControl& control = QVClient::RequireConnectionControl();
  // Under the ids the transaction was stored with.
  TQVHeaderPkt header = RequestHeader(packet_type, payload, extra.strClientID, extra.strMerchantID);
  std::string in_header;
  // The switch takes a save it already has once only (by its reference), so
  // a save lost with the link may be sent again after a reconnect.
  switch (control.SendAndReceiveAndRetry(header, packet_type, timeout, payload, in_header, answer,
                                         false, nullptr, true)) {
    case 0:
      if (header.lPacketType != packet_type)
        return Fail(kUnexpectedCode, kUnexpectedText), kSendFailed;
      return kSent;
    case 1:
      return Fail(kOfflineCode, kOfflineText), kSendFailed;
    default:
      return TakeError(control), kSendFailed;
  }
}

int32_t TQVSubmitOfflineTransactions::ConfirmGiftCardTransaction(QVClientTransInfo& oTxInfo,
                                                                 TQVExtraPacketData& oExtraInfo) {
  return Guarded(kClassName, "ConfirmGiftCardTransaction", 1, [&]() -> int32_t {
    // A cancelled transaction is confirmed as cancelled whatever its response. Otherwise a decline
    // maps to decline and anything else to authorise, and only authorise carries the auth code.
    const int32_t confirm_type = oTxInfo.bTransactionCancelled ? QVCONFRIMTRANS_CT_CANCEL
                                 : oTxInfo.lResponseCode == QVTRANSINFO_RC_DECLINED
                                     ? QVCONFIRMTRANS_CT_DECLINE
                                     : QVCONFIRMTRANS_CT_AUTHORISE;
    // A confirmation taken from a store (packet 53, no login needed) under
    // the ids the transaction was stored with.
    TQVInternalConfirmTransaction confirm;
    if (confirm.ConfirmTransaction(
            oExtraInfo.strClientID, oTxInfo.lTransRefNo, confirm_type,
            confirm_type == QVCONFIRMTRANS_CT_AUTHORISE ? oTxInfo.strAuthCode : std::string(), true,
            oTxInfo, true, oExtraInfo.strMerchantID, oExtraInfo.strClientID, false) != 0)
      return TakeError(confirm);
    return 0;
  });
}

// The packet already holds its header and is sent unchanged. Relay fails only when the send or the
// answer header fails. An error answer still returns 0 with the error fields filtered, leaving the
// caller to act on `answer_type`.
int32_t TQVSubmitOfflineTransactions::Relay(int32_t packet_type, int32_t timeout,
                                            const std::string& packet, bool to_pin_pad,
                                            std::string& in_header, std::string& in_payload,
                                            int32_t& answer_type) {
  TQVConnectionControl& control = QVClient::RequireConnectionControl();
  if (control.SendAndReceive(packet_type, timeout, packet, in_header, in_payload, to_pin_pad,
                             nullptr) != 0)
    return TakeError(control);
  TQVHeaderPkt header;
  if (header.BreakOutPacket(in_header) != 0) return TakeError(header);
  answer_type = header.lPacketType;
  if (answer_type == kErrorPacket)
    QVClient::gFilterError(header.lPktErrorCode, in_payload, lErrorCode_, strErrorMessage_);
  return 0;
}

int32_t TQVSubmitOfflineTransactions::SubmitOfflinePedTransactions() {
  return Guarded(kPedClassName, "SubmitOfflinePedTransactions", 1, [&]() -> int32_t {
    // The batch request asks the pad for all its transactions, under the ids of the current login.
    const TQVConnectionControl& control = QVClient::RequireConnectionControl();
    TQvBatchPacket batch;
    batch.lBatchMode = MRVQVBATCH_BM_ALLTRANSACTIONS;
    std::string payload;
    if (batch.BuildBatchPayload(payload) != 0) return TakeError(batch);
    TQVHeaderPkt header = RequestHeader(kBatchPacket, payload, control.GetCurrentClientID(),
                                        control.GetCurrentMerchantID());
    std::string header_text;
    if (header.BuildPacket(header_text) != 0) return TakeError(header);

    // The PIN pad answers with a stored transaction (10 or 49) to pass on,
    // or with 4 when it holds no more.
    std::string pad_header, pad_payload;
    int32_t pad_type = 0;
    if (Relay(kBatchPacket, kBatchTimeout, header_text + payload, true, pad_header, pad_payload,
              pad_type) != 0)
      return 1;
    // Each stored transaction from the pad goes to the switch as a save. The switch's reply,
    // whether an error, 10 or 49, goes back to the pad in a batch packet, and the pad's next
    // answer decides whether the loop continues.
    while (pad_type == kPinPadStoredPacket || pad_type == kSavePacket) {
      std::string switch_header, switch_payload;
      int32_t switch_type = 0;
      if (Relay(kSavePacket, kSaveTimeout, pad_header + pad_payload, false, switch_header,
                switch_payload, switch_type) != 0)
        return 1;
      if (switch_type == kClosedPacket) return Fail(kClosedCode, kClosedText);
      if (switch_type != kErrorPacket && switch_type != kPinPadStoredPacket &&
          switch_type != kSavePacket)
        return Fail(kUnexpectedCode, kUnexpectedText);
      if (Relay(kBatchPacket, kBatchTimeout, switch_header + switch_payload, true, pad_header,
                pad_payload, pad_type) != 0)
        return 1;
    }
    // With 4 the pad holds nothing more. With 7 the pad's error has already been filtered into the
    // error fields by Relay.
    switch (pad_type) {
      case kBatchPacket:
        return 0;
      case kErrorPacket:
        return 1;  // the PIN pad's error, filtered
      case kClosedPacket:
        return Fail(kClosedCode, kClosedText);
      default:
        return Fail(kUnexpectedCode, kUnexpectedText);
    }
  });
}

// SubmitTransactions is the one method this table exposes to platform automation, under its own
// name.
const platform::automation::MemberTable<TQVSubmitOfflineTransactions>&
TQVSubmitOfflineTransactions::Members() {
  using namespace platform::automation;
  using C = TQVSubmitOfflineTransactions;
  static const MemberTable<C> table = {
      Method<&C::SubmitTransactions>("SubmitTransactions"),
  };
  return table;
}

}  // namespace qvclient
