/*
 * Confirms, declines or cancels a transaction by handing it to TQVInternalConfirmTransaction, and
 * does the work around that call. ConfirmTransaction runs ConfirmSteps under common::Guard, with 1
 * as the failure result and the error fields to fill. ConfirmSteps runs these steps in order: it
 * may force the card class to credit/debit, writes the request line, tells the PIN pad the outcome
 * when offline, runs the internal confirmation, copies its error or its results into this object,
 * writes the outcome line and then bumps the fallback counter. The results stay readable through
 * the getters and the late-bound member table until the next call.
 */
#include "payment_client/session/qvclient_confirm_transaction.h"

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/notify_confirm.h"

namespace qvclient {

// The trace line for a confirmation. Authorise, "C1", 42 and "1234" give "ABOUT TO CONFIRM
// TRANSACTION: ConfirmType=Confirm as authorised , ClientId=C1, TransactionReference=42,
// AuthCode=1234". The type texts end in a space, so a space comes before the comma.
std::string QVClientConfirmTransaction::ConfirmRequestLine(const std::string& strClientID,
                                                           int32_t lTransRefNo,
                                                           int32_t lConfirmType,
                                                           const std::string& strAuthCode) {
  // Any value that is neither authorise nor decline is written as cancelled.
  const std::string_view type = lConfirmType == QVCONFIRMTRANS_CT_AUTHORISE ? kAuthoriseTypeText
                                : lConfirmType == QVCONFIRMTRANS_CT_DECLINE ? kDeclineTypeText
                                                                            : kCancelTypeText;
  return std::string(kRequestLine) + std::string(type) + ", ClientId=" + strClientID +
         ", TransactionReference=" + std::to_string(lTransRefNo) + ", AuthCode=" + strAuthCode;
}

int32_t QVClientConfirmTransaction::ConfirmTransaction(
    const std::string& strClientID, int32_t lTransRefNo, QVCONFIRMTRANS_CONFIRMTYPE lConfirmType,
    const std::string& strAuthCode, bool bUsingMervascoReader, QVClientTransInfo& oTxInfo,
    QVCONFIRMTRANS_CARDCLASS lCardClass) {
  // The lambda captures by reference, which is valid because Guard runs it inside this call.
  return common::Guard(kClassName, "ConfirmTransaction", lErrorCode_, strErrorMessage_, int32_t{1},
                       [&] {
                         return ConfirmSteps(strClientID, lTransRefNo, lConfirmType, strAuthCode,
                                             bUsingMervascoReader, oTxInfo, lCardClass);
                       });
}

int32_t QVClientConfirmTransaction::ConfirmSteps(const std::string& strClientID,
                                                 int32_t lTransRefNo, int32_t lConfirmType,
                                                 const std::string& strAuthCode,
                                                 bool bUsingMervascoReader,
                                                 QVClientTransInfo& oTxInfo, int32_t lCardClass) {
  const QVClientParms& parms = QVClient::RequireParms();
  // With this setting a fuel card is confirmed as credit/debit, so the fuel flag passed to the
  // internal confirmation below is false.
  if (parms.bUseAuthPacketForFuel) lCardClass = QVCONFIRMTRANS_CC_CREDITDEBIT;
  // The request is logged before the PIN pad is told anything and before the confirmation is
  // attempted.
  LogConfirmRequest(strClientID, lTransRefNo, lConfirmType, strAuthCode);

  // This is evaluated afresh at each use, so the fallback test at the end sees the link mode as it
  // is after the confirmation. A missing connection controller counts as online.
  const auto offline = [] {
    const auto& control = QVClient::State().oConnectionControl;
    return control && control->InOfflineMode();
  };
  // The PIN pad is told only while offline and only when bNotifyConfirm is set.
  if (offline() && parms.bNotifyConfirm) NotifyConfirmToPinPad(lConfirmType, strAuthCode);

  TQVInternalConfirmTransaction confirm;
  int32_t result = 0;
  // Any nonzero result from the internal confirmation counts as failure. The fuel flag is true
  // only for the fuel card class.
  if (confirm.ConfirmTransaction(strClientID, lTransRefNo, lConfirmType, strAuthCode,
                                 bUsingMervascoReader, oTxInfo, false, "", "",
                                 lCardClass == QVCONFIRMTRANS_CC_FUELTRANSACTION) != 0) {
    // On failure the online indicator, referral number and message keep whatever the previous call
    // left.
    lErrorCode_ = confirm.lErrorCode();
    strErrorMessage_ = confirm.strErrorMessage();
    result = 1;
    QVClient::gLog().Logit(std::string(kFailedLine) + std::to_string(lTransRefNo));
  } else {
    // The internal confirmation's indicator is an int32_t, cast to this class's enum.
    lOnlineIndicator_ = static_cast<QVCONFIRMTRANS_ONLINEINDICATOR>(confirm.lOnlineIndicator());
    strReferralPhoneNumber_ = confirm.strReferralPhoneNumber();
    strMessage_ = confirm.strMessage();
    QVClient::gLog().Logit(std::string(kSucceededLine) + std::to_string(lTransRefNo));
  }

  // Transactions made over a fallback switch address are counted, whatever
  // their outcome.
  if (!offline() && parms.lOperatingMode == QVPARMS_OM_TCPIPCOMMS) {
    // If no IP controller exists, nothing is counted.
    if (const auto& fallback = QVClient::State().oIPController)
      fallback->IncrementFallbackCounter();
  }
  return result;
}

// OrOnFailure absorbs a failure to build or write the line, so logging never stops the
// confirmation.
void QVClientConfirmTransaction::LogConfirmRequest(const std::string& strClientID,
                                                   int32_t lTransRefNo, int32_t lConfirmType,
                                                   const std::string& strAuthCode) {
  common::OrOnFailure(0, [&] {
    QVClient::gLog().Logit(ConfirmRequestLine(strClientID, lTransRefNo, lConfirmType, strAuthCode));
    return 0;
  });
}

// A failure while notifying is absorbed the same way. The confirmation goes on regardless of the
// PIN pad.
void QVClientConfirmTransaction::NotifyConfirmToPinPad(int32_t lConfirmType,
                                                       const std::string& strAuthCode) {
  common::OrOnFailure(0, [&] {
    TQvClientNotifyConfirm notify;
    if (lConfirmType == QVCONFIRMTRANS_CT_AUTHORISE) {
      // An auth code of "1234" gives "AUTH CODE:1234". An empty code gives "AUTHORISED".
      const std::string message = strAuthCode.empty() ? std::string(kAuthorisedMessage)
                                                      : std::string(kAuthCodeMessage) + strAuthCode;
      notify.Notify(TQvClientNotifyConfirm::kAuthorised, strAuthCode, message);
    } else if (lConfirmType == QVCONFIRMTRANS_CT_DECLINE) {
      notify.Notify(TQvClientNotifyConfirm::kDeclined, strAuthCode, std::string(kDeclinedMessage));
    } else {
      // A cancellation, or any other type, sends an empty message.
      notify.Notify(TQvClientNotifyConfirm::kCancelled, strAuthCode, "");
    }
    return 0;
  });
}

const platform::automation::MemberTable<QVClientConfirmTransaction>&
QVClientConfirmTransaction::Members() {
  using namespace platform::automation;
  using C = QVClientConfirmTransaction;
  // A function-local static, built once on the first call and shared by every instance.
  static const MemberTable<C> table = {
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lOnlineIndicator>("lOnlineIndicator"),
      ReadOnly<&C::strReferralPhoneNumber>("strReferralPhoneNumber"),
      ReadOnly<&C::strMessage>("strMessage"),
      Method<&C::ConfirmTransaction>("ConfirmTransaction", 1),
  };
  return table;
}

}  // namespace qvclient
