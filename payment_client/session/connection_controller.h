// The process's connection controller: takes the session's settings copy,
// makes the address fallback, the log and the transport, and keeps the
// recorded login, the offline flag, the AES keys of the switch link and of
// the PIN-pad channel and the Allstar validation object of a fuel-card
// transaction. Connecting, the key exchange and the exchanges with retry
// build on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "payment_client/link/connection_control.h"
#include "payment_client/session/quorvane_comms.h"

namespace qvclient {

class QvConnectionController final : public TQVConnectionControl {
 public:
  static constexpr const char* kClassName = "TQVConnectionControl";
  static constexpr int32_t kClosedCode = 30001;
  static constexpr const char* kClosedText = "Connection to Quorvane closed";
  static constexpr int32_t kNoExchangeCode = 30003;
  static constexpr const char* kNoExchangeText =
      "Communications object not created. Must start client";
  static constexpr const char* kLoggedInText = " logged in, Mode=";
  static constexpr const char* kLoggedOutText = " logged out, Mode=";
  static constexpr const char* kOnlineText = "Online";
  static constexpr const char* kOfflineText = "Offline";

  int32_t CreateObjects(const QVClientParms& oParms) override;
  void DestroyObjects() override;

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

  // The exchange itself comes with the relay of the PIN-pad dialogue; until
  // then it fails with 30003.
  int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                         const std::string& strOutPacket, std::string& strInHeader,
                         std::string& strInPayload, bool bTallomaxPacket,
                         QVClientTransInfo* oTransInfo) override;
  // For now one exchange without reconnecting: the answer's header is read
  // into `oHdr`, error and closing packets fail filtered, and offline gives 1.
  int32_t SendAndReceiveAndRetry(TQVHeaderPkt& oHdr, int32_t lPacketType,
                                 int32_t lPacketTimeoutType, const std::string& strOutPayload,
                                 std::string& strInHeader, std::string& strInPayload,
                                 bool bTallomaxPacket, QVClientTransInfo* oTxInfo,
                                 bool bMayResend = true) override;

  std::string GetAesSessionKey() const override { return strAesSessionKey_; }
  std::string GetAesInitVector() const override { return strAesInitVector_; }
  std::string GetTxAesSessionKey() const override { return strTxAesSessionKey_; }
  std::string GetTxAesInitVector() const override { return strTxAesInitVector_; }
  int32_t GetQuorvaneIndex() const override;
  bool IsSecureConnection() const override;

  void StoreAllstarValidationObject(std::shared_ptr<allstarValidation> validation) override;
  void GetAllstarValidationObject(std::shared_ptr<allstarValidation>& validator) const override;

  int32_t lErrorCode() const override { return lErrorCode_; }
  std::string strErrorMessage() const override { return strErrorMessage_; }
  // The transport; null outside CreateObjects .. DestroyObjects.
  TQuorvaneComms* oComm() const { return oComm_.get(); }

  // Set by connecting (and by tests).
  void SetOfflineMode(bool offline) { bOfflineMode_ = offline; }

 private:
  // Runs `body` as the public operation `method`: an unexpected failure sets
  // 30000 and its text, writes the error line and gives `failure`.
  template <typename Result, typename Body>
  Result Run(const char* method, Result failure, Body&& body);
  const char* ModeText() const { return bOfflineMode_ ? kOfflineText : kOnlineText; }

  std::unique_ptr<TQuorvaneComms> oComm_;
  bool bLoggedIn_ = false;
  bool bOfflineMode_ = false;
  std::string strAesSessionKey_, strAesInitVector_;
  std::string strCurrentMerchantID_, strCurrentClientID_;
  std::string strTxAesSessionKey_, strTxAesInitVector_;
  std::shared_ptr<allstarValidation> oAllstarValidation_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
