/*
 * Sends a session key to the switch and reports whether it was accepted. EncryptRsa wraps the key
 * under the given public key. The IV, the wrapped key and the key index, joined by commas, go out
 * as a type 25 request through key_exchange with the session-key time-out. Only an answer that
 * trims to A counts as acceptance.
 */
#include "payment_client/link/session_key.h"

#include "common/encryption.h"
#include "common/failure.h"
#include "common/trim_spaces.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/key_exchange.h"

namespace qvclient {

int32_t TQVClientSessionKey::SendSessionKey(const std::string& strPublicKey,
                                            const std::string& strSessionKey,
                                            const std::string& strIV, int32_t lPublicRsaKeyIndex,
                                            bool bTxRequest) {
  return common::Guard(kClassName, "SendSessionKey", error_code_, error_message_, int32_t{1}, [&] {
    common::TEncryption encryption;
    std::string wrapped_key;
    // An RSA failure stops before any packet is built, with kRsaCode and the encryption's message.
    if (encryption.EncryptRsa(strPublicKey, strSessionKey, wrapped_key) != 0) {
      error_code_ = kRsaCode;
      error_message_ = encryption.strErrorMessage();
      return int32_t{1};
    }
    const std::string payload =
        strIV + "," + wrapped_key + "," + std::to_string(lPublicRsaKeyIndex);
    std::string packet, answer;
    if (key_exchange::BuildRequest(kRequestType, "", "", payload, packet, error_code_,
                                   error_message_) != 0 ||
        key_exchange::Exchange(kRequestType, TQVConnectionControl::kSessionKeyTimeout, packet,
                               bTxRequest, kRequestType, answer, error_code_, error_message_) != 0)
      return int32_t{1};
    // Spaces around the answer are ignored, so a padded A is accepted, while a lower-case a or a
    // longer word is rejected.
    if (common::TrimSpaces(answer) == kAccepted) return int32_t{0};
    error_code_ = kRejectedCode;
    error_message_ = kRejectedText;
    return int32_t{1};
  });
}

}  // namespace qvclient
