/*
 * Implements the controller's setup and teardown of the shared module state (a private copy of the
 * settings, the address controller, the masking log and the transport), its link checks, and the
 * offline client details kept in the card configuration. It also records the login with unmasked
 * log lines, runs exchanges one at a time, and holds the Allstar validation object. Most public
 * operations run their body through Run, so a thrown failure becomes error 30000 and the given
 * failure result rather than escaping. CreateObjects must come first, because the transport and
 * the settings copy are null before it and again after DestroyObjects.
 */
#include "payment_client/session/connection_controller.h"

#include <utility>

#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/ip_controller.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_log_masker.h"

namespace qvclient {

int32_t QvConnectionController::CreateObjects(const QVClientParms& oParms) {
  // The settings are copied into a new object before being stored, so a caller who changes its own
  // settings afterwards does not alter what the module uses.
  return Run("CreateObjects", 1, [&] {
    QVClient::ModuleState& state = QVClient::State();
    auto copy = std::make_unique<QVClientParms>();
    oParms.CopyTo(*copy);
    state.oParms = std::move(copy);
    state.oIPController = std::make_unique<TQvClientIPController>();
    // Logging is configured from the stored copy, not from the caller's object.
    const QVClientParms& parms = *state.oParms;
    // The payload masker makes ordinary log lines hide card data; only LogitUnmasked bypasses it.
    auto log = std::make_shared<common::TQVClientLog>(std::make_unique<PayloadPacketLogMasker>());
    log->InitialiseLogging(parms.strLogFilePath, parms.strLogFileName, parms.bLoggingEnabled,
                           parms.bLogControlPackets, parms.bLogProcessingPackets,
                           parms.bArchiveLogFile);
    state.oLog = std::move(log);
    oComm_ = std::make_unique<TQuorvaneComms>();
    // A fresh transport means no login and no PIN-pad key or IV carried over from an earlier
    // session.
    bLoggedIn_ = false;
    strTxAesSessionKey_.clear();
    strTxAesInitVector_.clear();
    return 0;
  });
}

void QvConnectionController::DestroyObjects() {
  // Each step runs even when one before it failed.
  try {
    // StopClient may throw; swallowing it lets the resets below still run. A second DestroyObjects
    // finds oComm_ null and skips this.
    if (oComm_) oComm_->StopClient();
  } catch (...) {
  }
  oComm_.reset();
  // Passing null also clears the stored card digest.
  StoreAllstarValidationObject(nullptr, std::string());
  // The log in module state is left in place, so logging still works after teardown.
  QVClient::State().oParms.reset();
  QVClient::State().oIPController.reset();
}

bool QvConnectionController::StillConnected() {
  try {
    // Offline working counts as connected without asking the transport.
    if (bOfflineMode_) return true;
    return oComm_ != nullptr && oComm_->Connected();
  } catch (...) {
    return false;
  }
}

// The caller name is not used.
int32_t QvConnectionController::IsConnectionIntact(const std::string&) {
  return Run("IsConnectionIntact", 1, [&] {
    if (bOfflineMode_) return 0;
    // Before CreateObjects this throws, which Run turns into 30000 with the
    // "TQVConnectionControl.IsConnectionIntact() Failed - " text.
    if (!oComm_) throw common::RuntimeFailure("Object variable or With block variable not set");
    if (oComm_->bConnectionClosed()) {
      strErrorMessage_ = kClosedText;
      lErrorCode_ = kClosedCode;
      return 1;
    }
    return 0;
  });
}

void QvConnectionController::BackgroundCheckConnection() {
  try {
    if (oComm_) oComm_->CheckConnection();
  } catch (...) {
  }
}

int32_t QvConnectionController::GetOfflineClientDetails(int32_t& lOfflineClientPrivileges,
                                                        int32_t& lOfflineClientPosFeatures,
                                                        const std::string& strClientID,
                                                        const std::string& strMerchantID) {
  return Run("GetOfflineClientDetails", 1, [&] {
    const auto& parms = QVClient::State().oParms;
    if (!parms) throw common::RuntimeFailure("Object variable or With block variable not set");
    TQVCardConfiguration config;
    // Because || short-circuits, the POS features are read only when the privileges were read
    // successfully.
    if (config.GetOfflineClientPrivileges(parms->strOfflineConfigFileLocation, strMerchantID,
                                          strClientID, lOfflineClientPrivileges) != 0 ||
        config.GetOfflineClientPosFeatures(parms->strOfflineConfigFileLocation, strMerchantID,
                                           strClientID, lOfflineClientPosFeatures) != 0) {
      lErrorCode_ = config.lErrorCode();
      strErrorMessage_ = config.strErrorMessage();
      return 1;
    }
    return 0;
  });
}

void QvConnectionController::UpdatePosFeatures(const std::string& strMerchantID,
                                               const std::string& strClientID,
                                               int32_t lPosFeatures) {
  try {
    const auto& parms = QVClient::State().oParms;
    // With no settings, or on any exception, the update is silently skipped.
    if (!parms) return;
    TQVCardConfiguration().UpdatePosFeatures(parms->strOfflineConfigFileLocation, strMerchantID,
                                             strClientID, lPosFeatures);
  } catch (...) {
  }
}

void QvConnectionController::SetClientAsLoggedIn(const std::string& strMerchantID,
                                                 const std::string& strClientID) {
  strCurrentClientID_ = strClientID;
  strCurrentMerchantID_ = strMerchantID;
  bLoggedIn_ = true;
  // The download client reads the ids from this line: never masked.
  QVClient::gLog().LogitUnmasked(strMerchantID + "," + strClientID + kLoggedInText + ModeText());
}

void QvConnectionController::SetClientAsLoggedOut() {
  // Without a login, nothing is logged and nothing changes.
  if (!bLoggedIn_) return;
  // The line is written before the ids are cleared and uses the mode at logout time, which can
  // differ from the mode at login.
  QVClient::gLog().LogitUnmasked(strCurrentMerchantID_ + "," + strCurrentClientID_ +
                                 kLoggedOutText + ModeText());
  strCurrentMerchantID_.clear();
  strCurrentClientID_.clear();
  bLoggedIn_ = false;
}

std::string QvConnectionController::GetCurrentMerchantID() const {
  // Stale ids are never returned once logged out; the same holds for GetCurrentClientID.
  return bLoggedIn_ ? strCurrentMerchantID_ : std::string();
}

std::string QvConnectionController::GetCurrentClientID() const {
  return bLoggedIn_ ? strCurrentClientID_ : std::string();
}

int32_t QvConnectionController::SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                                               const std::string& strOutPacket,
                                               std::string& strInHeader, std::string& strInPayload,
                                               bool bTallomaxPacket,
                                               QVClientTransInfo* oTransInfo) {
  return Run("SendAndReceive", 1, [&] {
    // Waiting for the lock here would wait for ourselves.
    if (exchange_thread_.load() == std::this_thread::get_id())
      throw common::RuntimeFailure(kExchangeInProgressText);
    std::lock_guard lock(exchange_mutex_);
    exchange_thread_ = std::this_thread::get_id();
    // Release is declared after the lock, so its destructor clears the thread id before the mutex
    // is released, on a normal return or a throw. The next thread to take the lock then never sees
    // this thread's id.
    struct Release {
      std::atomic<std::thread::id>& thread;
      ~Release() { thread = std::thread::id(); }
    } release{exchange_thread_};
    if (!oComm_) throw common::RuntimeFailure("Object variable or With block variable not set");
    // The PIN-pad path passes neither the packet type nor the transaction info.
    const int32_t result =
        bTallomaxPacket
            ? oComm_->TxSendAndReceive(lPacketTimeoutType, strOutPacket, strInHeader, strInPayload)
            : oComm_->SendAndReceive(lPacketType, lPacketTimeoutType, strOutPacket, strInHeader,
                                     strInPayload, oTransInfo);
    if (result != 0) {
      // The transport's error is copied so callers read it from the controller.
      strErrorMessage_ = oComm_->strErrorMessage();
      lErrorCode_ = oComm_->lErrorCode();
      return 1;
    }
    return 0;
  });
}

int32_t QvConnectionController::GetQuorvaneIndex() const {
  // -1 means there is no transport.
  return oComm_ ? oComm_->lConnectionIndex() : -1;
}

bool QvConnectionController::IsSecureConnection() const {
  return oComm_ ? oComm_->bSecureConnection : false;
}

void QvConnectionController::StoreAllstarValidationObject(
    std::shared_ptr<allstarValidation> validation, const std::string& strCardDigest) {
  oAllstarValidation_ = std::move(validation);
  // A digest is kept only together with a non-null validation object.
  strAllstarCardDigest_ = oAllstarValidation_ ? strCardDigest : std::string();
}

void QvConnectionController::GetAllstarValidationObject(
    std::shared_ptr<allstarValidation>& validator, std::string& strCardDigest) const {
  // The caller gets a shared reference to the same object, not a copy of it.
  validator = oAllstarValidation_;
  strCardDigest = strAllstarCardDigest_;
}

}  // namespace qvclient
