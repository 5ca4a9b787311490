// The process's connection controller as every class below the session sees
// it: the objects and settings copy of a session, the recorded login and
// offline state, one exchange with the switch or the PIN entry device, the
// AES keys of the current connections, the link checks that the connection
// monitor runs, and the Allstar validation object kept between the card
// enquiry and the authorisation of a fuel card. The session's controller
// implements it; QVClient::State().oConnectionControl holds the process's
// one controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "payment_client/link/offline_mode.h"

namespace qvclient {

class QVClientParms;
class QVClientTransInfo;
class TQVHeaderPkt;
class TQvClientStandinCheck;
class allstarValidation;

class TQVConnectionControl : public OfflineMode {
 public:
  // Time-out kinds of SendAndReceive: the index of the time-out setting.
  static constexpr int32_t kPublicKeyTimeout = 0;
  static constexpr int32_t kSessionKeyTimeout = 1;
  static constexpr int32_t kPingTimeout = 16;

  // Copies `oParms` whole into the process's settings copy and makes the
  // process's address fallback, log and communications object. 0 or 1.
  virtual int32_t CreateObjects(const QVClientParms& oParms) = 0;
  // Stops the communications object and releases it, the settings copy and
  // the address fallback. Never fails.
  virtual void DestroyObjects() = 0;

  // True in offline mode; otherwise whether the switch link answers (a dead
  // link stops the client).
  virtual bool StillConnected() = 0;
  // 0 intact (or offline), 1 with 30001 when the switch link is closed.
  // `strCallingFn` is not read.
  virtual int32_t IsConnectionIntact(const std::string& strCallingFn) = 0;

  // The offline privileges and POS features of a till from the card
  // configuration. 0, or 1 with the reader's code and text.
  virtual int32_t GetOfflineClientDetails(int32_t& lOfflineClientPrivileges,
                                          int32_t& lOfflineClientPosFeatures,
                                          const std::string& strClientID,
                                          const std::string& strMerchantID) = 0;
  // Records a till's POS features in the card configuration; failures are ignored.
  virtual void UpdatePosFeatures(const std::string& strMerchantID, const std::string& strClientID,
                                 int32_t lPosFeatures) = 0;

  // The recorded login.
  virtual void SetClientAsLoggedIn(const std::string& strMerchantID,
                                   const std::string& strClientID) = 0;
  virtual void SetClientAsLoggedOut() = 0;
  virtual bool IsClientLoggedIn() const = 0;
  // The ids of the recorded login; empty without one.
  virtual std::string GetCurrentMerchantID() const = 0;
  virtual std::string GetCurrentClientID() const = 0;

  // Sends `strOutPacket` (header and payload; `lPacketType` decides its
  // encryption) and reads the answer's clear header and payload, waiting as
  // long as the setting `lPacketTimeoutType` names. `bTallomaxPacket` sends
  // it straight to the PIN entry device. 0 when an answer was read, 1 on
  // failure with lErrorCode and strErrorMessage set.
  virtual int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                                 const std::string& strOutPacket, std::string& strInHeader,
                                 std::string& strInPayload, bool bTallomaxPacket,
                                 QVClientTransInfo* oTransInfo) = 0;

  // Sends the request of header `oHdr` (filled by the caller) and payload
  // `strOutPayload`, recovering from a lost link where it can. -1 failed
  // (lErrorCode and strErrorMessage say why; an error packet from the switch
  // arrives filtered), 1 the client is offline and nothing was answered, 0
  // answered: `oHdr` then holds the answer's header and `strInPayload` its
  // payload. `lPacketType` is the type the exchange is made as.
  // A failed exchange or a closing packet from the switch whose code is a
  // retry error moves the link to the next switch address (logging in again
  // when the error filter asks for it) and sends the request again.
  // `bMayResend` false: a request that reached the switch link is never sent
  // a second time; the failure of its exchange is the result.
  virtual int32_t SendAndReceiveAndRetry(TQVHeaderPkt& oHdr, int32_t lPacketType,
                                         int32_t lPacketTimeoutType,
                                         const std::string& strOutPayload, std::string& strInHeader,
                                         std::string& strInPayload, bool bTallomaxPacket,
                                         QVClientTransInfo* oTxInfo, bool bMayResend = true) = 0;

  // Moves the link away from a switch that authorises in standin: logs out
  // and tries the other configured switch addresses in turn, logging in and
  // repeating `oStandIn`'s check on each, and carries on at the first that is
  // not in standin; when none is, back at the address it started from. 0
  // carry on, 1 failed (lErrorCode and strErrorMessage say why).
  virtual int32_t StandInReConnect(QVClientTransInfo& oTxInfo, TQvClientStandinCheck& oStandIn) = 0;

  // Marks stored work running (the replay of stored confirmations, the
  // upload of stored offline transactions): a connect made meanwhile, such
  // as a retry's reconnect, starts neither, so nothing stored is sent twice
  // over. Calls nest; each Begin is matched by one End.
  virtual void BeginStoredWork() {}
  virtual void EndStoredWork() {}

  // Checks the idle switch link; called by the connection monitor.
  virtual void BackgroundCheckConnection() = 0;

  // Hexadecimal AES key and IV of the switch connection, and of the secure
  // channel to the PIN entry device.
  virtual std::string GetAesSessionKey() const = 0;
  virtual std::string GetAesInitVector() const = 0;
  virtual std::string GetTxAesSessionKey() const = 0;
  virtual std::string GetTxAesInitVector() const = 0;

  // Makes a new random AES key (128 bits for encryption level 2, else 256)
  // and IV, for the switch connection or, with `bTallomaxKey`, for the
  // secure channel to the PIN entry device. 0, or 1 with lErrorCode and
  // strErrorMessage set. A controller that cannot make keys answers 1.
  virtual int32_t GenerateSessionKeyAndIv(int32_t /*lEncryptionType*/, bool /*bTallomaxKey*/) {
    return 1;
  }

  // 1 to 3: the switch address of the current link; -1 when unknown.
  virtual int32_t GetQuorvaneIndex() const = 0;
  // Whether the switch link is secure; false when unknown.
  virtual bool IsSecureConnection() const = 0;

  // Keeps a shared reference to the validation object of an Allstar card,
  // beside the digest of the card it belongs to, and hands both back. A null
  // object drops the one kept.
  virtual void StoreAllstarValidationObject(std::shared_ptr<allstarValidation> validation,
                                            const std::string& strCardDigest) = 0;
  virtual void GetAllstarValidationObject(std::shared_ptr<allstarValidation>& validator,
                                          std::string& strCardDigest) const = 0;

  // The code and text of the last failure.
  virtual int32_t lErrorCode() const = 0;
  virtual std::string strErrorMessage() const = 0;
};

}  // namespace qvclient
