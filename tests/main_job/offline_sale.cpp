#include "tests/main_job/offline_sale.h"

#include "tests/main_job/sale.h"

namespace mainjob {
namespace {

using namespace qvclient;

template <typename Source>
void Fail(OfflineOutcome& outcome, const char* step, const Source& source) {
  outcome.failed_step = step;
  outcome.code = source.lErrorCode();
  outcome.text = source.strErrorMessage();
}

void SellOffline(OfflineOutcome& outcome, const std::string& client_id) {
  QVClientTransaction transaction;
  outcome.sale = ChipSaleRecord();
  outcome.sale.strSaleAmount = std::to_string(kOfflineSaleAmount);
  outcome.auth_result = transaction.AuthTransaction(outcome.sale);
  if (outcome.auth_result != 0) return Fail(outcome, "offline AuthTransaction", transaction);
  if (outcome.sale.lResponseCode != QVTRANSINFO_RC_AUTHORISED &&
      outcome.sale.lResponseCode != QVTRANSINFO_RC_UNCONFIRMED) {
    outcome.failed_step = "offline AuthTransaction";
    outcome.code = outcome.sale.lResponseCode;
    outcome.text = "the sale was not approved: " + outcome.sale.strMessage;
    return;
  }
  // The till ends the sale by confirming it as authorised.
  QVClientConfirmTransaction confirm;
  outcome.confirm_result =
      confirm.ConfirmTransaction(client_id, outcome.sale.lTransRefNo, QVCONFIRMTRANS_CT_AUTHORISE,
                                 outcome.sale.strAuthCode, false, outcome.sale);
  if (outcome.confirm_result != 0) Fail(outcome, "offline ConfirmTransaction", confirm);
}

}  // namespace

OfflineOutcome RunOfflineSale(const QVClientParms& parms, const std::string& password) {
  OfflineOutcome outcome;
  QVClientParms offline = parms;
  offline.bOfflineModeEnabled = true;
  QVClientSession session;
  if (session.StartClient(offline, true, true) != QVClientSession::kOffline) {
    Fail(outcome, "offline StartClient", session);
    session.StopClient();
    return outcome;
  }
  QVClientLogin login;
  if (login.Login(offline.strMerchantID, offline.strClientID, password, QVSESSION_CT_PAYTERMINAL) !=
      QVLOGIN_LR_LOGGEDIN) {
    Fail(outcome, "offline Login", login);
  } else {
    SellOffline(outcome, offline.strClientID);
  }
  if (session.StopClient() != 0 && outcome.failed_step.empty())
    Fail(outcome, "offline StopClient", session);
  return outcome;
}

}  // namespace mainjob
