// What the switch-link classes ask of the process's connection controller:
// one exchange with the switch or the PIN entry device, the AES keys of the
// current connections, whether the link is secure, the ids of the current
// login, and the idle check that the connection monitor runs.
// The connection controller implements it; QVClient::State().oConnectionControl
// holds the process's one controller.
#pragma once

#include <cstdint>
#include <string>

namespace qvclient {

class QVClientTransInfo;

class TQVConnectionControl {
 public:
  // Time-out kinds of SendAndReceive: the index of the time-out setting.
  static constexpr int32_t kPublicKeyTimeout = 0;
  static constexpr int32_t kSessionKeyTimeout = 1;
  static constexpr int32_t kPingTimeout = 16;

  virtual ~TQVConnectionControl() = default;

  // Sends `strOutPacket` (header and payload; `lPacketType` decides its
  // encryption) and reads the answer's clear header and payload, waiting as
  // long as the setting `lPacketTimeoutType` names. `bTallomaxPacket` sends
  // it straight to the PIN entry device. 0 when an answer was read, 1 on
  // failure with lErrorCode and strErrorMessage set.
  virtual int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                                 const std::string& strOutPacket, std::string& strInHeader,
                                 std::string& strInPayload, bool bTallomaxPacket,
                                 QVClientTransInfo* oTransInfo) = 0;

  // The code (decimal text) and text of the last failure.
  virtual std::string lErrorCode() const = 0;
  virtual std::string strErrorMessage() const = 0;

  // Hexadecimal AES key and IV of the switch connection, and of the secure
  // channel to the PIN entry device.
  virtual std::string GetAesSessionKey() const = 0;
  virtual std::string GetAesInitVector() const = 0;
  virtual std::string GetTxAesSessionKey() const = 0;
  virtual std::string GetTxAesInitVector() const = 0;

  // True while the switch link is protected by a session key exchanged
  // under the switch's public key.
  virtual bool IsSecureConnection() const = 0;
  // The merchant and client ids of the current login; empty when nobody is
  // logged in.
  virtual std::string GetCurrentMerchantID() const = 0;
  virtual std::string GetCurrentClientID() const = 0;

  // Checks the idle switch link; called by the connection monitor.
  virtual void BackgroundCheckConnection() = 0;
};

}  // namespace qvclient
