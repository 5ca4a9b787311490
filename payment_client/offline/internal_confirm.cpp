/*
 * Confirms a transaction online with the switch or offline through the offline transaction store,
 * and keeps a local confirm file when local confirm is on. ConfirmTransaction drives the steps.
 * IsSameQuorvane looks the transaction up in the confirm file, restores its stored values and
 * writes the record again at the right index. The confirm is then sent online or offline, and on
 * success DeleteConfirmRecord removes the record. bRecordKept_ carries between these steps whether
 * a record waits in the file, which turns a held-back or failed confirm into success. Errors land
 * in lErrorCode_ and strErrorMessage_ through Fail and TakeError.
 */
#include "payment_client/offline/internal_confirm.h"

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/record/extra_packet_data.h"
#include "platform/format.h"

namespace qvclient {
namespace {

// The confirm type of a stored request: 0, 1, or 2 for any other value.
int32_t StoredConfirmType(int32_t lConfirmType) {
  // Any type other than authorise or decline is stored as a cancel, so the file holds only these
  // three kinds.
  return lConfirmType == QVCONFIRMTRANS_CT_AUTHORISE || lConfirmType == QVCONFIRMTRANS_CT_DECLINE
             ? lConfirmType
             : QVCONFRIMTRANS_CT_CANCEL;
}

// The switch index a record written now takes: 0 in offline mode, else the
// address of the link.
int32_t CurrentIndex(const TQVConnectionControl& control) {
  return control.InOfflineMode() ? 0 : control.GetQuorvaneIndex();
}

// A confirm request of these values, reading and writing `oTxInfo`'s EMV values.
TQvConfirmPacket RequestPacket(int32_t lConfirmType, const std::string& strClientID,
                               int32_t lTransRefNo, const std::string& strAuthCode,
                               bool bUsingMervascoReader, bool bFuelTransaction,
                               QVClientTransInfo& oTxInfo) {
  TQvConfirmPacket packet;
  packet.lConfirmType = lConfirmType;
  packet.strClientID = strClientID;
  packet.lTransRefNo = lTransRefNo;
  packet.strAuthCode = strAuthCode;
  packet.bUsingMervascoReader = bUsingMervascoReader;
  packet.bFuelTransaction = bFuelTransaction;
  // The packet holds a pointer to the caller's oTxInfo, so it must not outlive it; building and
  // breaking out a packet read and write through that pointer.
  packet.oTxInfo = &oTxInfo;
  return packet;
}

}  // namespace

int32_t TQVInternalConfirmTransaction::Fail(int32_t code, std::string_view text) {
  lErrorCode_ = code;
  strErrorMessage_ = std::string(text);
  // Returning 1 lets callers write return Fail(...) as their failure result.
  return 1;
}

template <typename Source>
int32_t TQVInternalConfirmTransaction::TakeError(const Source& source) {
  // Copies the error of whatever packet, file or control failed, code and text alike.
  return Fail(source.lErrorCode(), source.strErrorMessage());
}

template <typename Result, typename Body>
Result TQVInternalConfirmTransaction::RunLogged(std::string_view method, Result failure,
                                                Body&& body) {
  // caught is true only while body runs. If body does not return, it stays true and the error then
  // held in lErrorCode_ and strErrorMessage_ is logged once here; an ordinary failing return is
  // not logged here.
  bool caught = false;
  const Result result =
      common::Guard(kClassName, method, lErrorCode_, strErrorMessage_, failure, [&] {
        caught = true;
        const Result r = body();
        caught = false;
        return r;
      });
  if (caught) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

int32_t TQVInternalConfirmTransaction::ConfirmTransaction(
    const std::string& strClientID, int32_t lTransRefNo, int32_t lConfirmType,
    const std::string& strAuthCode, bool bUsingMervascoReader, QVClientTransInfo& oTxInfo,
    bool bByPassLogin, const std::string& strHeaderMerchantId, const std::string& strHeaderClientId,
    bool bFuelTransaction) {
  // One exchange with the switch: no reconnect and no repeat. Either
  // confirmation answer is taken.
  const auto send_online = [&](TQVConnectionControl& control) -> int32_t {
    std::string payload, packet, answer;
    if (BuildPayload(strClientID, lTransRefNo, lConfirmType, strAuthCode, payload,
                     bUsingMervascoReader, oTxInfo, bFuelTransaction) != 0)
      return 1;
    // The stored-confirm packet type is used when login is bypassed. Empty header IDs fall back to
    // the control's current client and merchant IDs.
    if (key_exchange::BuildRequest(
            bByPassLogin ? kStoredConfirmPacket : kConfirmPacket,
            strHeaderClientId.empty() ? control.GetCurrentClientID() : strHeaderClientId,
            strHeaderMerchantId.empty() ? control.GetCurrentMerchantID() : strHeaderMerchantId,
            payload, packet, lErrorCode_, strErrorMessage_) != 0)
      return 1;
    if (key_exchange::Exchange(kConfirmPacket, kConfirmTimeout, packet, false, kConfirmPacket,
                               answer, lErrorCode_, strErrorMessage_, kStoredConfirmPacket) != 0)
      return 1;
    // The answer's values go into oTxInfo and set the online indicator, referral number and
    // message.
    return BreakOutPayload(answer, oTxInfo);
  };
  const auto steps = [&]() -> int32_t {
    // Reset on each call: only IsSameQuorvane in this call may set it, and the end of steps
    // decides on it.
    bRecordKept_ = false;
    const auto& held = QVClient::State().oConnectionControl;
    if (!QVClient::gIsCommsObjectCreated() || !held)
      return Fail(key_exchange::kNoControllerCode, key_exchange::kNoControllerText);
    TQVConnectionControl& control = *held;
    if (!control.IsClientLoggedIn() && !bByPassLogin)
      return Fail(key_exchange::kNotLoggedInCode, key_exchange::kNotLoggedInText);

    const bool local_confirm = QVClient::RequireParms().bLocalConfirmEnabled;
    bool proceed = true;
    // Confirms sent with login bypassed never touch the confirm file.
    if (local_confirm && !bByPassLogin) {
      proceed = IsSameQuorvane(strClientID, lConfirmType, strAuthCode, bUsingMervascoReader,
                               oTxInfo, lTransRefNo, bFuelTransaction);
      // Held back: it waits in the file for the replay, so it must be there.
      if (!proceed) return bRecordKept_ ? 0 : 1;
    }

    int32_t result = 0;
    // A broken connection fails the confirm and also clears proceed, so the record is not deleted;
    // it can still be kept for the replay.
    if (control.IsConnectionIntact("") != 0) {
      TakeError(control);
      result = 1;
      proceed = false;
    } else if (control.InOfflineMode()) {
      result = OfflineConfirmTransaction(strClientID, lTransRefNo, lConfirmType, strAuthCode,
                                         bFuelTransaction);
    } else {
      result = send_online(control);
    }

    // After a successful send, the record IsSameQuorvane just wrote is removed, so the replay does
    // not send it again.
    if (local_confirm && proceed && !bByPassLogin && result == 0)
      DeleteConfirmRecord(strClientID, lTransRefNo);
    // A till's confirmation whose record is in the file is sent again by the
    // replay; any other failure is the caller's.
    if (local_confirm && result == 1 && !bByPassLogin && bRecordKept_) {
      // Logged here because the result becomes 0, and the log after Guard runs only for a non-zero
      // result.
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
      result = 0;
    }
    return result;
  };
  const int32_t result = common::Guard(kClassName, "ConfirmTransaction", lErrorCode_,
                                       strErrorMessage_, int32_t{1}, steps);
  // Each non-zero result from steps is logged once here.
  if (result != 0) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

int32_t TQVInternalConfirmTransaction::BuildPayload(
    const std::string& strClientID, int32_t lTransRefNo, int32_t lConfirmType,
    const std::string& strAuthCode, std::string& strPayload, bool bUsingMervascoReader,
    QVClientTransInfo& oTxInfo, bool bFuelTransaction) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, int32_t{1}, [&] {
    TQvConfirmPacket packet = RequestPacket(lConfirmType, strClientID, lTransRefNo, strAuthCode,
                                            bUsingMervascoReader, bFuelTransaction, oTxInfo);
    // On failure the packet's error is copied and 1 returned.
    if (packet.BuildRequestPacket(strPayload, false, false) != 0) return TakeError(packet);
    return 0;
  });
}

int32_t TQVInternalConfirmTransaction::BreakOutPayload(const std::string& strPayload,
                                                       QVClientTransInfo& oTxInfo) {
  return common::Guard(kClassName, "BreakOutPayload", lErrorCode_, strErrorMessage_, int32_t{1},
                       [&] {
                         TQvConfirmPacket packet;
                         packet.oTxInfo = &oTxInfo;
                         if (packet.BreakOutResponsePacket(strPayload) != 0)
                           return TakeError(packet);
                         // Only an online-authorised answer marks the confirm online; any other
                         // auth source counts as local.
                         lOnlineIndicator_ = oTxInfo.lAuthSource == QVTRANSINFO_AS_ONLINEAUTH
                                                 ? QVCONFIRMTRANS_OI_ONLINE
                                                 : QVCONFIRMTRANS_OI_LOCAL;
                         strReferralPhoneNumber_ = oTxInfo.strRefTelNo;
                         strMessage_ = oTxInfo.strMessage;
                         return 0;
                       });
}

int32_t TQVInternalConfirmTransaction::OfflineConfirmTransaction(const std::string& strClientID,
                                                                 int32_t lTransRefNo,
                                                                 int32_t lConfirmType,
                                                                 const std::string& strAuthCode,
                                                                 bool bFuelTransaction) {
  return common::Guard(kClassName, "OfflineConfirmTransaction", lErrorCode_, strErrorMessage_,
                       int32_t{1}, [&] {
                         QVClientTransInfo record;
                         record.lTransRefNo = lTransRefNo;
                         record.strAuthCode = strAuthCode;
                         TQVExtraPacketData extra;
                         extra.strClientID = strClientID;
                         extra.bFuelTransaction = bFuelTransaction;
                         TQVOfflineTransaction offline;

                         // The switch form of the request, for the log only.
                         std::string request;
                         {
                           // A separate object builds the copy for the log, so its errors do not
                           // reach this object's error fields. The reader flag is passed as true
                           // whatever the caller used.
                           TQVInternalConfirmTransaction scratch;
                           scratch.BuildPayload(strClientID, lTransRefNo, lConfirmType, strAuthCode,
                                                request, true, record, bFuelTransaction);
                         }
                         // Cancel is the default, so any type other than authorise or decline is
                         // logged and stored as a cancel, as StoredConfirmType does.
                         std::string_view request_line = kCancelRequestLine;
                         std::string_view response_line = kCancelResponseLine;
                         int32_t request_type = TQVOfflineTransaction::kConfirmCancelled;
                         if (lConfirmType == QVCONFIRMTRANS_CT_AUTHORISE) {
                           request_type = TQVOfflineTransaction::kConfirmAuthorised;
                           // A non-empty auth code marks a voice authorisation; that changes only
                           // the log lines, and the request type stays authorised.
                           const bool voice = !strAuthCode.empty();
                           request_line = voice ? kVoiceAuthRequestLine : kAuthoriseRequestLine;
                           response_line = voice ? kVoiceAuthResponseLine : kAuthoriseResponseLine;
                         } else if (lConfirmType == QVCONFIRMTRANS_CT_DECLINE) {
                           request_type = TQVOfflineTransaction::kConfirmDeclined;
                           request_line = kDeclineRequestLine;
                           response_line = kDeclineResponseLine;
                         }
                         QVClient::gLog().Logit(platform::FormatText(request_line, request));

                         // Only the reference number, auth code, client ID and fuel flag reach the
                         // offline store.
                         if (offline.ProcessRequest(request_type, record, extra) != 0)
                           return TakeError(offline);

                         // An offline confirm is always local, with no referral number and no
                         // message.
                         lOnlineIndicator_ = QVCONFIRMTRANS_OI_LOCAL;
                         strReferralPhoneNumber_.clear();
                         strMessage_.clear();
                         QVClient::gLog().Logit(std::string(response_line));
                         return 0;
                       });
}

bool TQVInternalConfirmTransaction::OpenFile(TQVConfirmFile& oFile) {
  const QVClientParms& parms = QVClient::RequireParms();
  // The backup file is asked for only when a backup location is set.
  if (oFile.InitTransactionFile(parms.strConfirmFileLocation, parms.strBackupConfirmFileLocation,
                                !parms.strBackupConfirmFileLocation.empty()) == 0)
    return true;
  // The failure is logged here, so callers only test the bool.
  TakeError(oFile);
  QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return false;
}

bool TQVInternalConfirmTransaction::AppendRecord(
    TQVConfirmFile& oFile, int32_t lQuorvaneIndex, const std::string& strClientID,
    int32_t lConfirmType, const std::string& strAuthCode, bool bUsingMervascoReader,
    QVClientTransInfo& oTxInfo, int32_t lTransRefNo, bool bFuelTransaction) {
  const TQVConnectionControl& control = QVClient::RequireConnectionControl();
  TQvConfirmPacket packet =
      RequestPacket(StoredConfirmType(lConfirmType), strClientID, lTransRefNo, strAuthCode,
                    bUsingMervascoReader, bFuelTransaction, oTxInfo);
  std::string request;
  // The stored form (first flag true) is what the file keeps, unlike the form BuildPayload sends
  // with the flag false.
  if (packet.BuildRequestPacket(request, true, false) != 0) {
    TakeError(packet);
  } else if (oFile.AddTransaction(lQuorvaneIndex, control.GetCurrentMerchantID(),
                                  control.GetCurrentClientID(), request) != 0) {
    TakeError(oFile);
  } else {
    return true;
  }
  QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return false;
}

bool TQVInternalConfirmTransaction::IsSameQuorvane(const std::string& strClientID,
                                                   int32_t lConfirmType,
                                                   const std::string& strAuthCode,
                                                   bool bUsingMervascoReader,
                                                   QVClientTransInfo& oTxInfo, int32_t lTransRefNo,
                                                   bool bFuelTransaction) {
  // false is the failure value handed to Guard, and for the caller it means the confirm is held
  // back.
  return RunLogged("IsSameQuorvane", false, [&] {
    const TQVConnectionControl& control = QVClient::RequireConnectionControl();
    // A till that keeps no records cannot hold a confirmation back.
    const bool keeps_records = !control.GetCurrentClientID().ends_with(kNoRecordClientSuffix);
    TQVConfirmFile file;
    // When the file cannot be opened, a till that keeps records holds the confirm back with
    // bRecordKept_ still false, so the caller fails; a till keeping none sends it.
    if (!OpenFile(file)) return !keeps_records;
    const std::string merchant = control.GetCurrentMerchantID();
    const int32_t current = CurrentIndex(control);
    int32_t index = current;
    std::string stored;
    bool may_send = false;
    // index goes in as the current index; 0 means no record, 1 a lookup error, and any other value
    // a found record, after which index is the one used for the stored record.
    const int32_t found = file.GetRecord(index, merchant, strClientID, lTransRefNo, stored);
    if (found == 0) {
      // A record written now takes the current index.
      index = current;
      QVClient::gLog().Logit(
          platform::FormatText(kNotFoundLine, strClientID, lConfirmType, lTransRefNo, current));
      may_send = true;
    } else if (found == 1) {
      index = current;
      TakeError(file);
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
      // After a lookup error, only a till keeping no records sends.
      may_send = !keeps_records;
    } else {
      // The stored index must be the link's own, or 0 while offline. For example, a link online at
      // index 2 with a record stored under 1 holds the confirm back, while in offline mode a
      // record stored under 0 is sent.
      if ((!control.InOfflineMode() || index != 0) && control.GetQuorvaneIndex() != index) {
        QVClient::gLog().Logit(
            platform::FormatText(kOtherIndexLine, strClientID, lConfirmType, lTransRefNo, current));
        may_send = !keeps_records;
      } else {
        may_send = true;
      }
      // The values recorded at authorisation time go back into the
      // caller's record.
      TQvConfirmPacket packet;
      packet.oTxInfo = &oTxInfo;
      // The values stored at authorisation time overwrite oTxInfo before the new record is built
      // from it.
      packet.BreakOutRequestPacket(stored);
      // The old record is removed so that the append below replaces it instead of adding a second
      // one; a failed delete is logged and the append still runs.
      if (file.DeleteRecord(merchant, strClientID, lTransRefNo) != 0) {
        TakeError(file);
        QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
      }
    }
    // The record is written again in every case, with the stored index when one was found. A
    // held-back confirm thus waits for the replay, and a sent one is removed by
    // DeleteConfirmRecord on success.
    if (keeps_records)
      bRecordKept_ = AppendRecord(file, index, strClientID, lConfirmType, strAuthCode,
                                  bUsingMervascoReader, oTxInfo, lTransRefNo, bFuelTransaction);
    return may_send;
  });
}

void TQVInternalConfirmTransaction::DeleteConfirmRecord(const std::string& strClientID,
                                                        int32_t lTransRefNo) {
  RunLogged("DeleteConfirmRecord", 0, [&] {
    TQVConfirmFile file;
    // When the file cannot be opened, OpenFile has already logged why and the delete is skipped.
    if (OpenFile(file) &&
        file.DeleteRecord(QVClient::RequireConnectionControl().GetCurrentMerchantID(), strClientID,
                          lTransRefNo) != 0) {
      TakeError(file);
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    }
    // 0 only fits RunLogged; nothing is reported to the caller.
    return 0;
  });
}

void TQVInternalConfirmTransaction::AddConfirmToFile(
    int32_t lQuorvaneIndex, const std::string& strClientID, int32_t lConfirmType,
    const std::string& strAuthCode, bool bUsingMervascoReader, QVClientTransInfo& oTxInfo,
    int32_t lTransRefNo) {
  RunLogged("AddConfirmToFile", 0, [&] {
    TQVConfirmFile file;
    if (OpenFile(file))
      AppendRecord(file, lQuorvaneIndex, strClientID, lConfirmType, strAuthCode,
                   bUsingMervascoReader, oTxInfo, lTransRefNo, false);
    return 0;
  });
}

}  // namespace qvclient
