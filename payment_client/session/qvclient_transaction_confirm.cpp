// The pending record that an answered authorisation leaves in the local
// confirmation file, tying the transaction to the switch address that
// authorised it until the till confirms it.
#include <string>

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/internal_confirm.h"
#include "payment_client/session/qvclient_transaction.h"

namespace qvclient {

// Returns 0 both when a record is written and when the rules below decide that none is due. Only a
// failure inside the steps returns 1.
int32_t QVClientTransaction::AddConfirmationToFile(QVClientTransInfo& oTxInfo) {
  const auto steps = [&]() -> int32_t {
    const QVClientParms& parms = QVClient::RequireParms();
    const TQVConnectionControl& control = QVClient::RequireConnectionControl();
    const std::string client = control.GetCurrentClientID();
    // Nothing is written when local confirmation is off or the current client ID ends with the
    // no-record suffix. Either case returns 0, so the caller treats the authorisation as complete.
    if (!parms.bLocalConfirmEnabled ||
        client.ends_with(TQVInternalConfirmTransaction::kNoRecordClientSuffix))
      return 0;
    // Referred and declined answers are written only when their own parameter asks for it. Any
    // other response code goes on to be written.
    if ((oTxInfo.lResponseCode == QVTRANSINFO_RC_REFERRED && !parms.bSaveConfirmsForReferrals) ||
        (oTxInfo.lResponseCode == QVTRANSINFO_RC_DECLINED && !parms.bSaveConfirmsForDeclines))
      return 0;

    TQvConfirmPacket packet;
    packet.lConfirmType = TQvConfirmPacket::kPendingConfirmType;
    packet.strClientID = client;
    packet.lTransRefNo = oTxInfo.lTransRefNo;
    packet.bUsingMervascoReader = false;
    packet.bFuelTransaction = oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL;
    // The packet points at the caller's record rather than holding a copy, so the request is built
    // from the answer as it now stands.
    packet.oTxInfo = &oTxInfo;
    std::string request;
    // A request that could not be built is not written as an empty record.
    if (packet.BuildRequestPacket(request, true, false) != 0)
      return Fail(packet.lErrorCode(), packet.strErrorMessage());

    TQVConfirmFile file;
    // The backup location takes part only when it is non-empty.
    if (file.InitTransactionFile(parms.strConfirmFileLocation, parms.strBackupConfirmFileLocation,
                                 !parms.strBackupConfirmFileLocation.empty()) != 0)
      return Fail(file.lErrorCode(), file.strErrorMessage());
    // In offline mode the record is filed under index 0. Otherwise it is filed under the switch
    // index currently in use.
    const int32_t index = control.InOfflineMode() ? 0 : control.GetQuorvaneIndex();
    if (file.AddTransaction(index, control.GetCurrentMerchantID(), client, request) != 0)
      return Fail(file.lErrorCode(), file.strErrorMessage());
    return 0;
  };
  const int32_t result = common::Guard(kClassName, "AddConfirmationToFile", lErrorCode_,
                                       strErrorMessage_, int32_t{1}, steps);
  // A failed write, including one caught by the guard, is logged here with the code and text left
  // on the object.
  if (result != 0) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

}  // namespace qvclient
