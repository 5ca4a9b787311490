// The process's connection controller: takes the session's settings copy,
// makes the address fallback, the log and the transport, and keeps the
// recorded login, the offline flag, the AES keys of the switch link and of
// the PIN-pad channel and the Allstar validation object of a fuel-card
// transaction. It connects to the switch (online, or offline where that is
// allowed), agrees the AES session key of the link under the switch's RSA
// public key, and enrols a till by fetching that key under a temporary key
// made from an activation code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/session/quorvane_comms.h"

namespace qvclient {

class TQvEncryptionKeyFile;
class TQVConfirmFile;
class TQVInternalConfirmTransaction;

class QvConnectionController : public TQVConnectionControl {
 public:
  static constexpr const char* kClassName = "TQVConnectionControl";
  static constexpr int32_t kClosedCode = 30001;
  static constexpr const char* kClosedText = "Connection to Quorvane closed";
  static constexpr const char* kLoggedInText = " logged in, Mode=";
  static constexpr const char* kLoggedOutText = " logged out, Mode=";
  static constexpr const char* kOnlineText = "Online";
  static constexpr const char* kOfflineText = "Offline";
  static constexpr const char* kExchangeInProgressText = "Exchange already in progress";
  static constexpr const char* kForcedOfflineLine = "Operating in forced offline mode";
  static constexpr const char* kOfflineLine = "Operating in offline mode";
  static constexpr const char* kOnlineLine = "Operating in online mode";
  static constexpr const char* kKeyExchangeFailedLine =
      "Session key exchange failed, lServerIndex=";
  static constexpr const char* kKeyReplacedLine =
      "Switch public key replaced: old key fingerprint={}, new key fingerprint={}";
  static constexpr const char* kStandInClassName = "TQvConnectionControl";
  static constexpr const char* kRetryLine = "Re-attempting after retry error";
  // Reconnects of one retrying exchange, at most.
  static constexpr int32_t kMaxRetryReconnects = 2;
  static constexpr int32_t kDigestCode = 30037;
  static constexpr int32_t kNoAesKeyCode = 30053;
  static constexpr int32_t kNoAesIvCode = 30054;
  // Attempts at agreeing a session key before Connect gives up.
  static constexpr int kKeyAttempts = 3;

  QvConnectionController() = default;
  ~QvConnectionController() override;
  QvConnectionController(const QvConnectionController&) = delete;
  QvConnectionController& operator=(const QvConnectionController&) = delete;

  // "QvClient Dll v<major>.<minor>.<revision>".
  static std::string VersionLine();

  int32_t CreateObjects(const QVClientParms& oParms) override;
  void DestroyObjects() override;

  // Opens the switch link (any address for lServerIndex 0, else that one),
  // or works offline where the settings allow it, and agrees the session
  // key when the link is secure or the encryption level needs one. 0
  // working (online or offline), 1 error, 2 key file unreadable (the link
  // stays open).
  int32_t Connect(bool bForceOfflineMode, bool bMakeSecureConnection, int32_t lServerIndex,
                  bool bStartupConnection, bool bUploadOfflineReferrals);
  // Closes the links and forgets the login. 0, or 1 (for instance while an
  // exchange runs) keeping the login.
  int32_t Disconnect();
  // A new AES key (128 bits for level 2, else 256) and IV for the switch
  // link, or with bTallomaxKey for the PIN-pad channel. 0 or 1.
  int32_t GenerateSessionKeyAndIv(int32_t lEncryptionType, bool bTallomaxKey) override;
  // Enrolment: fetches the switch's public key under a key made from the
  // activation code and writes the key file. 0 or 1.
  int32_t GenerateEncryptionKeyFile(const std::string& strMerchantID,
                                    const std::string& strClientID,
                                    const std::string& strActivationCode);

  bool StillConnected() override;
  int32_t IsConnectionIntact(const std::string& strCallingFn) override;
  void BackgroundCheckConnection() override;

  int32_t GetOfflineClientDetails(int32_t& lOfflineClientPrivileges,
                                  int32_t& lOfflineClientPosFeatures,
                                  const std::string& strClientID,
                                  const std::string& strMerchantID) override;
  void UpdatePosFeatures(const std::string& strMerchantID, const std::string& strClientID,
                         int32_t lPosFeatures) override;

  void SetClientAsLoggedIn(const std::string& strMerchantID,
                           const std::string& strClientID) override;
  void SetClientAsLoggedOut() override;
  bool IsClientLoggedIn() const override { return bLoggedIn_; }
  bool InOfflineMode() const override { return bOfflineMode_; }
  std::string GetCurrentMerchantID() const override;
  std::string GetCurrentClientID() const override;

  // One exchange through the transport, to the switch (the PIN-pad dialogue
  // relayed in between) or, with `bTallomaxPacket`, straight to the PIN pad.
  // Exchanges are serialised: one from another thread waits for the running
  // one to end; one started on the same thread while one runs (from the
  // event pump during a read) fails at once with 30000.
  int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                         const std::string& strOutPacket, std::string& strInHeader,
                         std::string& strInPayload, bool bTallomaxPacket,
                         QVClientTransInfo* oTransInfo) override;
  // The exchange of a request that may be repeated: a retry error (from
  // "FilterError.ini") or a closing packet disconnects, logs out first and in
  // again afterwards when the filter file asks for it, reconnects to the
  // next switch address (at most two reconnects, the first without offline
  // fall-back) and sends the request again; never on a serial link.
  int32_t SendAndReceiveAndRetry(TQVHeaderPkt& oHdr, int32_t lPacketType,
                                 int32_t lPacketTimeoutType, const std::string& strOutPayload,
                                 std::string& strInHeader, std::string& strInPayload,
                                 bool bTallomaxPacket, QVClientTransInfo* oTxInfo,
                                 bool bMayResend = true) override;
  int32_t StandInReConnect(QVClientTransInfo& oTxInfo, TQvClientStandinCheck& oStandIn) override;

  // Held while stored confirmations are replayed or stored offline
  // transactions uploaded. A connect made meanwhile (a retry's reconnect)
  // neither replays nor uploads, so no record is sent twice.
  class StoredWorkScope {
   public:
    explicit StoredWorkScope(QvConnectionController& control) : control_(control) {
      control_.BeginStoredWork();
    }
    ~StoredWorkScope() { control_.EndStoredWork(); }
    StoredWorkScope(const StoredWorkScope&) = delete;
    StoredWorkScope& operator=(const StoredWorkScope&) = delete;

   private:
    QvConnectionController& control_;
  };
  bool StoredWorkRunning() const { return stored_work_depth_ > 0; }
  void BeginStoredWork() override { ++stored_work_depth_; }
  void EndStoredWork() override { --stored_work_depth_; }

  std::string GetAesSessionKey() const override { return strAesSessionKey_; }
  std::string GetAesInitVector() const override { return strAesInitVector_; }
  std::string GetTxAesSessionKey() const override { return strTxAesSessionKey_; }
  std::string GetTxAesInitVector() const override { return strTxAesInitVector_; }
  int32_t GetQuorvaneIndex() const override;
  bool IsSecureConnection() const override;

  void StoreAllstarValidationObject(std::shared_ptr<allstarValidation> validation,
                                    const std::string& strCardDigest) override;
  void GetAllstarValidationObject(std::shared_ptr<allstarValidation>& validator,
                                  std::string& strCardDigest) const override;

  int32_t lErrorCode() const override { return lErrorCode_; }
  std::string strErrorMessage() const override { return strErrorMessage_; }
  // The transport; null outside CreateObjects .. DestroyObjects.
  TQuorvaneComms* oComm() const { return oComm_.get(); }

  // Set by connecting (and by tests).
  void SetOfflineMode(bool offline) { bOfflineMode_ = offline; }

 protected:
  // The single-address connect and the disconnect of the replay of stored
  // confirmations: one attempt, no offline fall-back, no upload.
  int32_t InternalConnect(int32_t lServerIndex, bool bMakeSecureConnection);
  void InternalDisconnect();
  // The connect's two hooks: the replay of stored confirmations before a
  // start-up connect opens the link (never failing the connect), and the
  // upload of stored offline transactions after a connect that ends online.
  virtual void ProcessLocalConfirmRequests(bool bMakeSecureConnection);
  virtual void SubmitOfflineTransactions(bool bUploadOfflineReferrals);

 private:
  // The replay of one switch index's confirmed records.
  class ReplayLogin;
  void ReplayIndex(TQVConfirmFile& file, TQVInternalConfirmTransaction& confirm, int32_t index,
                   bool bMakeSecureConnection);

  // How one attempt at agreeing a session key ended.
  enum class KeyAttempt { kAccepted, kNoKey, kRefused, kRefreshFailed };

  const QVClientParms& Parms() const;
  TQuorvaneComms& Comm() const;
  // The secure link flag: asked for by the caller or the settings, never on
  // a serial link.
  bool SecureLink(bool bMakeSecureConnection) const;
  // Whether the link needs a session key.
  bool NeedsSessionKey(bool secure) const;
  // bOfflineMode and its line; the caller's result is 0.
  void GoOffline();
  void OnlineLine() const;
  int32_t ExchangeSessionKey(TQvEncryptionKeyFile& oKeyFile, bool secure);
  KeyAttempt TrySessionKey(TQvEncryptionKeyFile& oKeyFile, bool secure);
  // Sends the session key again under a refreshed public key.
  bool SendKeyAgain(const TQvEncryptionKeyFile& oKeyFile);
  int32_t GetNewRsaPublicKey(TQvEncryptionKeyFile& oKeyFile, bool bSessionDeclined,
                             const std::string& strMerchantID, const std::string& strClientID);
  int32_t GetNewPublicKeyDetails(const std::string& strMerchantID, const std::string& strClientID,
                                 const std::string& strActivationCode,
                                 TQvEncryptionKeyFile& oKeyFile);
  void TakeCommError();
  template <typename Source>
  int32_t TakeError(const Source& source);

  // The next switch address after `lIndex` (1 to 3) when moving on.
  static int32_t NextQuorvaneIndex(int32_t lIndex) { return lIndex == 2 ? 3 : (lIndex + 1) % 3; }
  // The other configured switch addresses than `lCurrentIndex`'s, ascending,
  // leaving out the empty ones and those with the current address's text.
  void GetAlternativeQuorvaneIndexes(std::vector<int32_t>& oList, int32_t& lCount,
                                     int32_t lCurrentIndex) const;
  std::string GetQuorvaneAddress(int32_t lIndex) const;
  // The retrying exchange's reconnects after a retry error; true when one
  // succeeded (or the controller fell back to offline working).
  struct RetryState;
  bool ReconnectForRetry(RetryState& state, TQVHeaderPkt& oHdr);
  // Clears the address fallback's stored state after a failed retry.
  void ResetAddressFallback();

  // Runs `body` as the public operation `method`: an unexpected failure sets
  // 30000 and its text, writes the error line and gives `failure`.
  template <typename Result, typename Body>
  Result Run(const char* method, Result failure, Body&& body) {
    return RunAs(kClassName, method, failure, std::forward<Body>(body));
  }
  template <typename Result, typename Body>
  Result RunAs(const char* class_name, const char* method, Result failure, Body&& body);
  const char* ModeText() const { return bOfflineMode_ ? kOfflineText : kOnlineText; }

  std::unique_ptr<TQuorvaneComms> oComm_;
  // One exchange at a time, and the thread running it.
  std::mutex exchange_mutex_;
  std::atomic<std::thread::id> exchange_thread_{};
  bool bLoggedIn_ = false;
  bool bOfflineMode_ = false;
  std::string strAesSessionKey_, strAesInitVector_;
  std::string strCurrentMerchantID_, strCurrentClientID_;
  std::string strTxAesSessionKey_, strTxAesInitVector_;
  std::shared_ptr<allstarValidation> oAllstarValidation_;
  std::string strAllstarCardDigest_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  int stored_work_depth_ = 0;
};

template <typename Result, typename Body>
Result QvConnectionController::RunAs(const char* class_name, const char* method, Result failure,
                                     Body&& body) {
  bool failed = false;
  Result result = common::Guard(class_name, method, lErrorCode_, strErrorMessage_, failure, [&] {
    failed = true;
    Result r = body();
    failed = false;
    return r;
  });
  if (failed) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

}  // namespace qvclient
