// TQVClientEncrypt: wraps a clear packet (header and payload) as an
// encrypted packet of type 23, whose payload is a cipher code, a comma and
// the cipher text of the whole clear packet, and opens such a packet again.
// The caller chooses the cipher, key and IV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQVClientEncrypt {
 public:
  static constexpr std::string_view kClassName = "TQVClientEncrypt";
  static constexpr int32_t kEncryptedType = 23;

  // lEncryptionType: 0 none, 1 printable-character cipher, 2 AES-CBC,
  // 3 AES-OFB, 4 AES-OFB on the PIN-pad channel; any other AES-OFB.
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kPrintable = 1;
  static constexpr int32_t kAesCbc = 2;
  static constexpr int32_t kAesOfb = 3;
  static constexpr int32_t kPinPad = 4;

  static constexpr std::string_view kPrintableCode = "3";
  static constexpr std::string_view kAesCbcCode = "4";
  static constexpr std::string_view kAesOfbCode = "9";
  static constexpr std::string_view kPinPadCode = "S";
  static constexpr std::string_view kActivationCode = "K";
  static constexpr std::string_view kPinPadPrefix = "S,";

  static constexpr int32_t kCipherCode = 30068;
  static constexpr int32_t kBreakOutCode = 30069;
  static constexpr std::string_view kBreakOutText =
      "Unable to break out header from decrypted Quorvane Packet";

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // Wraps `strInPacket`; level 0 passes it on unchanged. The merchant and
  // client ids go into the wrapper's header only for the activation key
  // request, which is enciphered under the key and IV given. 0 or 1.
  int32_t BuildPacket(int32_t lEncryptionType, const std::string& strInPacket,
                      std::string& strOutPacket, const std::string& strSessionKey,
                      const std::string& strIV, bool bResponsePkt, const std::string& strMerchantID,
                      const std::string& strClientID, bool bActivationPublicKeyRequest);

  // Opens the payload of a received type-23 packet and splits the clear
  // packet into header and payload. The cipher follows lEncryptionType; the
  // packet's own code counts only when it is "K". 0 or 1.
  int32_t BreakOutPacket(int32_t lEncryptionType, const std::string& strInPacket,
                         std::string& strOutHeader, std::string& strOutPayload,
                         const std::string& strSessionKey, const std::string& strIV);

  // True when a type-23 payload was enciphered for or by the PIN pad ("S,").
  static bool IsTallomaxEncryptedPacket(const std::string& payload);

 private:
  int32_t Fail(int32_t code, std::string_view text);

  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
