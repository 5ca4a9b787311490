/*
 * Drives the payment client through a day offline and the upload that follows it. RunOfflineSale
 * copies the parameters with offline working switched on, requires the start to answer kOffline,
 * logs in and lets SellOffline authorise and confirm a sale of kOfflineSaleAmount. RunUpload
 * starts the client expecting kOnline and uses OfflineRecords to count the offline file's records
 * before and after. Each outcome keeps one failed step, with its code and text copied by Fail from
 * the failing object. After StartClient is called, StopClient is called on every path, and its
 * failure is reported only when no earlier step failed.
 */
#include "tests/main_job/offline_sale.h"

#include "common/mervasco_string.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "tests/main_job/sale.h"

namespace mainjob {
namespace {

using namespace qvclient;

// Works with any object that has lErrorCode and strErrorMessage, so the session, login,
// transaction and confirmation can all report through it.
template <typename Source>
void Fail(OfflineOutcome& outcome, const char* step, const Source& source) {
  outcome.failed_step = step;
  outcome.code = source.lErrorCode();
  outcome.text = source.strErrorMessage();
}

void SellOffline(OfflineOutcome& outcome, const std::string& client_id) {
  QVClientTransaction transaction;
  outcome.sale = ChipSaleRecord();
  // Replaces the amount that ChipSaleRecord set, so this sale is 2500 rather than 1234 minor
  // units.
  outcome.sale.strSaleAmount = std::to_string(kOfflineSaleAmount);
  outcome.auth_result = transaction.AuthTransaction(outcome.sale);
  if (outcome.auth_result != 0) return Fail(outcome, "offline AuthTransaction", transaction);
  // Offline, either answer lets the sale go on to the till's confirmation; any other answer is
  // reported with the response code as its code.
  if (outcome.sale.lResponseCode != QVTRANSINFO_RC_AUTHORISED &&
      outcome.sale.lResponseCode != QVTRANSINFO_RC_UNCONFIRMED) {
    outcome.failed_step = "offline AuthTransaction";
    outcome.code = outcome.sale.lResponseCode;
    outcome.text = "the sale was not approved: " + outcome.sale.strMessage;
    return;
  }
  // The till ends the sale by confirming it as authorised.
  QVClientConfirmTransaction confirm;
  // The confirmation writes its answer back into outcome.sale, so the record returned is the one
  // after confirmation.
  outcome.confirm_result =
      confirm.ConfirmTransaction(client_id, outcome.sale.lTransRefNo, QVCONFIRMTRANS_CT_AUTHORISE,
                                 outcome.sale.strAuthCode, false, outcome.sale);
  if (outcome.confirm_result != 0) Fail(outcome, "offline ConfirmTransaction", confirm);
}

}  // namespace

OfflineOutcome RunOfflineSale(const QVClientParms& parms, const std::string& password) {
  OfflineOutcome outcome;
  // A copy, so the caller's parameters keep their own offline setting.
  QVClientParms offline = parms;
  offline.bOfflineModeEnabled = true;
  QVClientSession session;
  // The second argument is true only in this forced-offline start; kOnline counts as a failure
  // here.
  if (const int32_t started = session.StartClient(offline, true, true);
      started != QVClientSession::kOffline) {
    Fail(outcome, "offline StartClient", session);
    // A start that falls back to another mode may leave no error, so the answer itself is turned
    // into text.
    if (outcome.code == 0 && outcome.text.empty()) outcome.text = StartAnswerText(started);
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

int32_t OfflineRecords(const std::string& folder) {
  std::string text;
  if (!platform::ReadWholeFile(platform::JoinPath(folder, "QvClientOfflineTrans.csv"), text).ok() ||
      text.rfind("H,", 0) != 0)
    return -1;
  // The count is the text between "H," and the first CR or LF: "H,3\r\n..." gives substr(2, 1) =
  // "3", so 3. With no line break, find_first_of gives npos and the rest of the text is taken.
  return common::MervascoString::SafeCLng(text.substr(2, text.find_first_of("\r\n") - 2));
}

UploadOutcome RunUpload(const QVClientParms& parms) {
  UploadOutcome outcome;
  QVClientParms online = parms;
  online.bOfflineModeEnabled = true;
  // Counted before the start because the online start is what uploads the stored records.
  outcome.records_before = OfflineRecords(online.strOfflineTransFileLocation);
  QVClientSession session;
  if (const int32_t started = session.StartClient(online, false, true);
      started != QVClientSession::kOnline) {
    outcome.failed_step = "upload StartClient";
    outcome.code = session.lErrorCode();
    outcome.text = session.strErrorMessage();
    if (outcome.code == 0 && outcome.text.empty()) outcome.text = StartAnswerText(started);
  }
  // The client is stopped even after a failed start.
  if (session.StopClient() != 0 && outcome.failed_step.empty()) {
    outcome.failed_step = "upload StopClient";
    outcome.code = session.lErrorCode();
    outcome.text = session.strErrorMessage();
  }
  outcome.records_left = OfflineRecords(online.strOfflineTransFileLocation);
  // A missing file gives -1, which is not 0, so it is also reported here as records left.
  if (outcome.failed_step.empty() && outcome.records_left != 0) {
    outcome.failed_step = "upload";
    outcome.text = "stored offline transactions left: " + std::to_string(outcome.records_left);
  }
  return outcome;
}

}  // namespace mainjob
