// The replay of stored confirmations at a start-up connection: each switch
// index with confirmed records is worked on its own connection (or through
// the offline processing for index 0), and the records that went through
// are removed in one rewrite per index.
#include <string>
#include <vector>

#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/internal_confirm.h"
#include "payment_client/session/connection_controller.h"

namespace qvclient {
namespace {

constexpr const char* kCheckingLine = "Checking for local transaction confirmation requests...";
constexpr const char* kFoundText = " transaction confirmation requests found for QuorvaneIndex(";
constexpr const char* kProcessedText =
    " transaction confirmation request(s) processed for QuorvaneIndex(";
constexpr const char* kFinishedLine = "Local transaction confirmation request processing finished.";
constexpr int32_t kLastQuorvaneIndex = 3;

void LogFileError(const TQVConfirmFile& file) {
  QVClient::gLog().LogErrorCodeAndMsg(file.lErrorCode(), file.strErrorMessage());
}

}  // namespace

// The record's ids as the recorded login while its confirmation runs, so
// that the packet header carries them. Afterwards the login is as it was:
// none at start-up, the till's own during a retry's reconnect.
class QvConnectionController::ReplayLogin {
 public:
  ReplayLogin(QvConnectionController& control, const std::string& merchant,
              const std::string& client)
      : control_(control),
        merchant_(control.strCurrentMerchantID_),
        client_(control.strCurrentClientID_),
        logged_in_(control.bLoggedIn_) {
    control_.strCurrentMerchantID_ = merchant;
    control_.strCurrentClientID_ = client;
    control_.bLoggedIn_ = true;
  }
  ~ReplayLogin() {
    control_.strCurrentMerchantID_ = merchant_;
    control_.strCurrentClientID_ = client_;
    control_.bLoggedIn_ = logged_in_;
  }
  ReplayLogin(const ReplayLogin&) = delete;
  ReplayLogin& operator=(const ReplayLogin&) = delete;

 private:
  QvConnectionController& control_;
  const std::string merchant_, client_;
  const bool logged_in_;
};

void QvConnectionController::ProcessLocalConfirmRequests(bool bMakeSecureConnection) {
  Run("ProcessLocalConfirmRequests", 0, [&] {
    const QVClientParms& parms = Parms();
    TQVConfirmFile file;
    TQVInternalConfirmTransaction confirm;
    QVClient::gLog().Logit(kCheckingLine);
    if (file.InitTransactionFile(parms.strConfirmFileLocation, parms.strBackupConfirmFileLocation,
                                 !parms.strBackupConfirmFileLocation.empty()) != 0) {
      LogFileError(file);
    } else if (file.DoesTransactionFileExist()) {
      for (int32_t index = 0; index <= kLastQuorvaneIndex; ++index)
        ReplayIndex(file, confirm, index, bMakeSecureConnection);
    }
    QVClient::gLog().Logit(kFinishedLine);
    return 0;
  });
}

void QvConnectionController::ReplayIndex(TQVConfirmFile& file,
                                         TQVInternalConfirmTransaction& confirm, int32_t index,
                                         bool bMakeSecureConnection) {
  std::vector<int32_t> ids;
  int32_t count = 0;
  if (file.GetRecordIdsBasedOnQuorvaneIndex(index, ids, count) != 0) {
    LogFileError(file);
    return;
  }
  if (count == 0) return;
  QVClient::gLog().Logit(std::to_string(count) + kFoundText + std::to_string(index) + ")");
  if (index == 0) {
    // Records made offline go to the offline processing.
    if (Parms().bStoreOfflineTxsOnPed) Comm().StartClient(false, true, 0, false);
    bOfflineMode_ = true;
  } else if (InternalConnect(index, bMakeSecureConnection) != 0) {
    return;  // the records wait for the next start-up
  }

  std::vector<int32_t> confirmed;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = ids[static_cast<size_t>(i)];
    int32_t record_index = 0;
    std::string merchant, client, request;
    if (file.GetRecordByRecordIndex(record_index, merchant, client, request, id) != 0) {
      LogFileError(file);
      continue;
    }
    QVClientTransInfo tx;
    TQvConfirmPacket packet;
    packet.oTxInfo = &tx;
    packet.BreakOutRequestPacket(request);
    const ReplayLogin login(*this, merchant, client);
    if (confirm.ConfirmTransaction(packet.strClientID, packet.lTransRefNo, packet.lConfirmType,
                                   packet.strAuthCode, packet.bUsingMervascoReader, tx, true, "",
                                   "", packet.bFuelTransaction) == 0)
      confirmed.push_back(id);
  }
  if (!confirmed.empty() &&
      file.DeleteRecordsByRecordIndex(confirmed, static_cast<int32_t>(confirmed.size())) != 0)
    LogFileError(file);
  QVClient::gLog().Logit(std::to_string(confirmed.size()) + kProcessedText + std::to_string(index) +
                         ")");
  if (index != 0) InternalDisconnect();
}

}  // namespace qvclient
