// TQVClientPublicKey: asks the switch (or the PIN entry device) for the RSA
// public key under which the session key is to be sent, and stores the
// answer in a key-file object; writing the file is the caller's step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/link/key_file.h"

namespace qvclient {

class TQVClientPublicKey {
 public:
  static constexpr std::string_view kClassName = "TQVClientPublicKey";
  static constexpr int32_t kRequestType = 24;
  // The type handed to the controller after a refused session key: the
  // request then travels without encryption (its header still says 24).
  static constexpr int32_t kDeclinedRequestType = 63;
  static constexpr std::string_view kRequestPayload = "0";
  static constexpr int16_t kAnswerFields = 4;

  static constexpr int32_t kBreakOutCode = 30201;
  static constexpr int32_t kFieldCountCode = 30202;
  static constexpr int32_t kExpiryCode = 30203;
  static constexpr std::string_view kBreakOutText =
      "Failed breaking out public key response packet.";
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in public key response packet.";
  static constexpr std::string_view kExpiryText =
      "Invalid key expiry date in public key response packet.";

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // Fills strKey, lKeyIndex, dtKeyExpiryDate and lKeySize of `oKeyFile`
  // from the answer. 0 success, 1 failure.
  int32_t GetPublicKey(TQvEncryptionKeyFile& oKeyFile, bool bSessionDeclined,
                       const std::string& strMerchantID, const std::string& strClientID,
                       bool bTxRequest);

 private:
  int32_t BreakOutPayLoad(const std::string& payload, TQvEncryptionKeyFile& oKeyFile);
  int32_t Fail(int32_t code, std::string_view text);

  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
