// TQVClientSessionKey: hands the AES session key and IV to the switch (or
// the PIN entry device): the IV in clear, the key under the switch's RSA
// public key, and that key's index. The switch answers "A" to accept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQVClientSessionKey {
 public:
  static constexpr std::string_view kClassName = "TQVClientSessionKey";
  static constexpr int32_t kRequestType = 25;
  static constexpr std::string_view kAccepted = "A";

  static constexpr int32_t kRsaCode = 30072;
  static constexpr int32_t kRejectedCode = 30073;
  static constexpr std::string_view kRejectedText = "Session key rejected by Quorvane";

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // 0 when the key was accepted; 1 on failure or rejection (30073).
  int32_t SendSessionKey(const std::string& strPublicKey, const std::string& strSessionKey,
                         const std::string& strIV, int32_t lPublicRsaKeyIndex, bool bTxRequest);

 private:
  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
